#include "process/ProcFsProcessTable.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

namespace {
constexpr char kDeletedMark[] = " (deleted)";

// Called directly: the C library's declarations of these two lack C linkage
// for C++ in some versions.
int openProcessDescriptor(pid_t id)
{
    return int(::syscall(SYS_pidfd_open, id, 0u));
}

int signalProcessDescriptor(int pidfd, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

// Reads a whole small file (a /proc entry) with plain system calls.
QByteArray readSmallFile(const QByteArray& path)
{
    QByteArray out;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    ::close(fd);
    return out;
}
} // namespace

ProcFsProcessTable::ProcFsProcessTable(QString procRoot) : m_root(QFile::encodeName(procRoot)) {}

std::vector<std::int32_t> ProcFsProcessTable::processIds() const
{
    std::vector<std::int32_t> ids;
    DIR* dir = ::opendir(m_root.constData());
    if (!dir)
        return ids;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9')
            continue;
        std::int64_t id = 0;
        const char* p = name;
        for (; *p >= '0' && *p <= '9' && id <= INT32_MAX; ++p)
            id = id * 10 + (*p - '0');
        if (*p == '\0' && id <= INT32_MAX)
            ids.push_back(std::int32_t(id));
    }
    ::closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<QString> ProcFsProcessTable::executablePath(std::int32_t id) const
{
    if (id <= 0)
        return std::nullopt;
    const QByteArray link = m_root + "/" + QByteArray::number(id) + "/exe";
    QByteArray target(4096, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink(link.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return std::nullopt;
        if (n < target.size()) {
            target.truncate(n);
            break;
        }
        if (target.size() >= (1 << 20))
            return std::nullopt;
        target.resize(target.size() * 2);
    }
    if (target.endsWith(kDeletedMark))
        target.chop(qsizetype(sizeof kDeletedMark - 1));
    return QFile::decodeName(target);
}

std::optional<std::uint64_t> ProcFsProcessTable::startTime(std::int32_t id) const
{
    if (id <= 0)
        return std::nullopt;
    const QByteArray stat = readSmallFile(m_root + "/" + QByteArray::number(id) + "/stat");
    // The command name in field 2 may hold blanks and parentheses; the fields
    // after its closing parenthesis start with field 3.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    constexpr int kStartField = 22 - 3;
    if (fields.size() <= kStartField)
        return std::nullopt;
    bool ok = false;
    const std::uint64_t start = fields.at(kStartField).toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(start) : std::nullopt;
}

std::int32_t ProcFsProcessTable::ownId() const
{
    return std::int32_t(::getpid());
}

bool ProcFsProcessTable::kill(std::int32_t id, const std::function<bool()>& isSame)
{
    if (id <= 0)
        return false;
    const int pidfd = openProcessDescriptor(pid_t(id));
    if (pidfd < 0) {
        // Kernels before 5.3 have no process descriptors: check, then signal
        // by id, which leaves the short gap the descriptor would close.
        if (errno == ENOSYS && isSame())
            return ::kill(pid_t(id), SIGKILL) == 0;
        return false;
    }
    const bool delivered = isSame() && signalProcessDescriptor(pidfd, SIGKILL) == 0;
    ::close(pidfd);
    return delivered;
}
