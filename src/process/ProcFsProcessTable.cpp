/*
 * Reads the Linux process table from a /proc-style directory chosen at construction, and stops
 * processes through it. Lookups build "ROOT/PID/LEAF" paths in fixed buffers and read the small
 * entries with plain system calls. The stat line is split after its last ')' so that a command
 * name holding blanks or parentheses cannot shift the fields. kill pins the process with a process
 * descriptor, asks mayKill only once it is pinned, sends SIGKILL through the descriptor and polls
 * it until the deadline. Where the kernel lacks descriptors, it signals by id and watches hasEnded
 * in short sleeps.
 */
#include "process/ProcFsProcessTable.h"

#include "text/DisplayText.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
// Defined only when the system headers lack the name, so the code still builds against older
// headers.
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

namespace {
// executablePath chops this suffix off the link target; sizeof counts its NUL, hence the "- 1"
// there.
constexpr char kDeletedMark[] = " (deleted)";

// Called directly: the C library's declarations of these two lack C linkage
// for C++ in some versions.
int openProcessDescriptor(pid_t id)
{
    // Gives a descriptor, or -1 with errno set; ENOSYS there sends kill() to its fallback.
    return int(::syscall(SYS_pidfd_open, id, 0u));
}

int signalProcessDescriptor(int pidfd, int signal)
{
    // Null info and zero flags: a plain signal, returning 0 on success or -1 with errno.
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

// The path of an entry of a process's directory, "ROOT/PID/LEAF", built in
// place: the end of a kill is watched in a loop. Null when it does not fit.
class EntryPath
{
public:
    // snprintf returns the length it wanted, so n at or above the buffer size means truncation.
    // Example: root "/proc", id 42, leaf "stat" gives "/proc/42/stat", n = 13, which fits.
    EntryPath(const QByteArray& root, std::int32_t id, const char* leaf)
    {
        const int n = std::snprintf(m_text, sizeof m_text, "%s/%d/%s", root.constData(), int(id), leaf);
        m_fits = n > 0 && std::size_t(n) < sizeof m_text;
    }
    const char* get() const { return m_fits ? m_text : nullptr; }

private:
    // Stack storage, so the hasEnded loop in kill allocates nothing per check.
    char m_text[PATH_MAX];
    bool m_fits = false;
};

// Reads a whole small file (a /proc entry) with plain system calls.
QByteArray readSmallFile(const EntryPath& path)
{
    // Empty for an unbuildable path, a failed open or no data; callers read empty as "no such
    // entry".
    QByteArray out;
    if (!path.get())
        return out;
    const int fd = ::open(path.get(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is retried; any other error stops with what was read so far.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    ::close(fd);
    return out;
}
// The fields of /proc/PID/stat after the command name, which may hold
// blanks and parentheses: the first is field 3 (the state).
QList<QByteArray> statFieldsFrom3(const QByteArray& stat)
{
    // The last ')' is used because the name itself may contain one. Example: "7 (a) b) S 1 ..."
    // cuts after "b)", and mid(close + 2) starts at "S". With no ')', the list is empty.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 2).split(' ');
}

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline)
{
    // Rounded up, so a remainder under 1 ms still counts as 1 ms and does not end the wait early;
    // past deadlines give 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}
} // namespace

// The root is kept in the local 8-bit file-name encoding for direct use with opendir and open.
ProcFsProcessTable::ProcFsProcessTable(const QString& procRoot) : m_root(QFile::encodeName(procRoot)) {}

std::vector<std::int32_t> ProcFsProcessTable::processIds() const
{
    std::vector<std::int32_t> ids;
    DIR* dir = ::opendir(m_root.constData());
    if (!dir)
        return ids;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Only names starting with 1 to 9 can be process ids; this skips ".", "..", "self" and
        // names with a leading zero.
        if (*name < '1' || *name > '9')
            continue;
        std::int64_t id = 0;
        const char* p = name;
        // The loop stops once id passes INT32_MAX, so the 64-bit value cannot overflow.
        for (; *p >= '0' && *p <= '9' && id <= INT32_MAX; ++p)
            id = id * 10 + (*p - '0');
        // The whole name must be digits and within range: "12ab" and "99999999999" are skipped.
        if (*p == '\0' && id <= INT32_MAX)
            ids.push_back(std::int32_t(id));
    }
    ::closedir(dir);
    // readdir order is unspecified, and processIds promises ascending ids.
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<QString> ProcFsProcessTable::executablePath(std::int32_t id) const
{
    if (id <= 0)
        return std::nullopt;
    const EntryPath link(m_root, id, "exe");
    if (!link.get())
        return std::nullopt;
    // readlink writes no NUL and fills at most the buffer. A result as long as the buffer may be
    // cut, so the buffer doubles (4096, 8192, ...) up to 1 MiB, then gives up.
    QByteArray target(4096, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink(link.get(), target.data(), size_t(target.size()));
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
    return decodeFileName(target);
}

std::optional<std::uint64_t> ProcFsProcessTable::startTime(std::int32_t id) const
{
    if (id <= 0)
        return std::nullopt;
    const QList<QByteArray> fields = statFieldsFrom3(readSmallFile(EntryPath(m_root, id, "stat")));
    // Field 22 is the start time; the list starts at field 3, so its index is 19.
    constexpr int kStartField = 22 - 3;
    if (fields.size() <= kStartField)
        return std::nullopt;
    bool ok = false;
    const std::uint64_t start = fields.at(kStartField).toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(start) : std::nullopt;
}

std::optional<ProcessOwner> ProcFsProcessTable::owner(std::int32_t id) const
{
    if (id <= 0)
        return std::nullopt;
    const QByteArray status = readSmallFile(EntryPath(m_root, id, "status"));
    // "Uid:" followed by the real, effective, saved and file-system ids.
    const qsizetype at = status.indexOf("\nUid:");
    if (at < 0)
        return std::nullopt;
    const qsizetype end = status.indexOf('\n', at + 1);
    // The offset 5 skips "\nUid:", and simplified() turns the tab separators into single blanks.
    // Example: "Uid:\t1000\t1000\t0\t1000" gives "1000", "1000", "0", "1000".
    const QList<QByteArray> fields = status.mid(at + 5, end < 0 ? -1 : end - at - 5).simplified().split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    bool realOk = false;
    bool effectiveOk = false;
    const ProcessOwner owner{fields.at(0).toUInt(&realOk), fields.at(1).toUInt(&effectiveOk)};
    if (!realOk || !effectiveOk)
        return std::nullopt;
    return owner;
}

std::int32_t ProcFsProcessTable::ownId() const
{
    return std::int32_t(::getpid());
}

ProcessOwner ProcFsProcessTable::ownOwner() const
{
    return {std::uint32_t(::getuid()), std::uint32_t(::geteuid())};
}

bool ProcFsProcessTable::hasEnded(std::int32_t id) const
{
    const QByteArray stat = readSmallFile(EntryPath(m_root, id, "stat"));
    if (stat.isEmpty())
        return true; // reaped
    const QList<QByteArray> fields = statFieldsFrom3(stat);
    // An entry that cannot be parsed counts as not ended, so kill keeps waiting instead of
    // reporting success.
    if (fields.isEmpty() || fields.first().isEmpty())
        return false;
    const char state = fields.first().at(0);
    return state == 'Z' || state == 'X';
}

bool ProcFsProcessTable::kill(std::int32_t id, const std::function<bool()>& mayKill,
                              std::chrono::milliseconds wait)
{
    if (id <= 0)
        return false;
    // The deadline is taken before anything else, so the whole call, fallback included, is bounded
    // by wait.
    const Clock::time_point deadline = Clock::now() + wait;
    const int pidfd = openProcessDescriptor(pid_t(id));
    // Only ENOSYS leads to the fallback; any other failure, such as a process already gone,
    // returns false without a signal.
    if (pidfd < 0) {
        // Kernels before 5.3 have no process descriptors: check, then signal
        // by id, which leaves the short gap the descriptor would close, and
        // watch /proc for the end.
        if (errno != ENOSYS || !mayKill() || ::kill(pid_t(id), SIGKILL) != 0)
            return false;
        for (;;) {
            if (hasEnded(id))
                return true;
            const int left = millisecondsLeft(deadline);
            if (left == 0)
                return false;
            // Sleeps at most 2 ms per round, less near the deadline: with 1 ms left, it sleeps 1
            // ms.
            const timespec pause{0, long(std::min(left, 2)) * 1000000L};
            ::nanosleep(&pause, nullptr);
        }
    }
    bool ended = false;
    // mayKill runs after the descriptor pins the process, so its check cannot be undone by the id
    // passing to another process before the signal.
    if (mayKill() && signalProcessDescriptor(pidfd, SIGKILL) == 0) {
        // The descriptor turns readable once the process has ended.
        pollfd watch{pidfd, POLLIN, 0};
        for (;;) {
            // After an interruption, the wait is recomputed from the same deadline. A timeout
            // returns 0, leaving ended false.
            const int ready = ::poll(&watch, 1, millisecondsLeft(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            ended = ready > 0 && (watch.revents & POLLIN) != 0;
            break;
        }
    }
    ::close(pidfd);
    return ended;
}
