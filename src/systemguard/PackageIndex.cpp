#include "systemguard/PackageIndex.h"

#include "text/DisplayText.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The whole of a file below dir, or false.
bool readWhole(int dir, const char* name, std::string& out)
{
    out.clear();
    const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        out.append(buffer, std::size_t(n));
    }
}

// Keeps the listed paths that lie directly in a watched directory.
class Collector
{
public:
    Collector(const QByteArray& root, const std::vector<QByteArray>& directories, PackageIndex::Paths& out)
        : m_root(root.constData(), std::size_t(root.size())), m_out(out)
    {
        for (const QByteArray& d : directories)
            m_directories.emplace_back(d.constData(), std::size_t(d.size()));
        // With /usr merged, /bin/ls of a package's list is /usr/bin/ls.
        for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
            struct stat info;
            const std::string path = m_root + top;
            if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
                m_merged.emplace_back(std::string(top) + '/');
        }
    }

    void add(std::string_view listed)
    {
        if (listed.empty() || listed.front() != '/')
            return;
        keep(listed);
        for (const std::string& top : m_merged) {
            if (listed.substr(0, top.size()) == top) {
                keep(std::string("/usr") + std::string(listed));
                break;
            }
        }
    }

private:
    void keep(std::string_view listed)
    {
        m_path.assign(m_root);
        m_path.append(listed);
        const std::size_t slash = m_path.rfind('/');
        if (slash == std::string::npos || slash + 1 == m_path.size())
            return;
        const std::string_view parent(m_path.data(), slash + 1);
        for (const std::string& directory : m_directories) {
            if (parent == directory) {
                m_out.insert(m_path);
                return;
            }
        }
    }

    std::string m_root;
    std::vector<std::string> m_directories;
    std::vector<std::string> m_merged;
    std::string m_path;
    PackageIndex::Paths& m_out;
};

template <typename Each> void forEachLine(const std::string& text, Each each)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        each(std::string_view(text.data() + begin, end - begin));
        begin = end + 1;
    }
}
} // namespace

PackageIndex::PackageIndex(const QString& database, const QString& root, std::vector<QByteArray> directories,
                           int settleSeconds, QObject* parent)
    : QObject(parent), m_database(encodeFileName(database)), m_root(encodeFileName(root)),
      m_directories(std::move(directories)), m_settleSeconds(settleSeconds)
{
}

PackageIndex::~PackageIndex()
{
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

PackageIndex::Paths PackageIndex::build(const QByteArray& database, const QByteArray& root,
                                        const std::vector<QByteArray>& directories,
                                        const std::atomic<bool>& cancel)
{
    Paths paths;
    Collector collector(root, directories, paths);
    std::string text;
    const int base = ::open(database.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0)
        return paths;
    // A diverted file keeps its package under its new name: every second
    // line of each three.
    if (readWhole(base, "diversions", text)) {
        int line = 0;
        forEachLine(text, [&](std::string_view path) {
            if (line++ % 3 == 1)
                collector.add(path);
        });
    }
    const int infoFd = ::openat(base, "info", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(base);
    if (infoFd < 0)
        return paths;
    DIR* info = ::fdopendir(infoFd);
    if (!info) {
        ::close(infoFd);
        return paths;
    }
    while (const dirent* entry = ::readdir(info)) {
        if (cancel)
            break;
        const std::size_t length = std::strlen(entry->d_name);
        if (length <= 5 || std::memcmp(entry->d_name + length - 5, ".list", 5) != 0)
            continue;
        if (readWhole(::dirfd(info), entry->d_name, text))
            forEachLine(text, [&](std::string_view path) { collector.add(path); });
    }
    ::closedir(info);
    return paths;
}

PackageIndex::Stamp PackageIndex::look(const QByteArray& database)
{
    Stamp stamp;
    if (database.isEmpty())
        return stamp;
    struct stat info;
    stamp.present = ::stat(QByteArray(database + "/info").constData(), &info) == 0 && S_ISDIR(info.st_mode);
    if (!stamp.present)
        return stamp;
    stamp.info = info.st_mtim;
    stamp.lastActivity = info.st_mtim.tv_sec;
    struct stat updates;
    if (::stat(QByteArray(database + "/updates").constData(), &updates) == 0)
        stamp.lastActivity = std::max(stamp.lastActivity, updates.st_mtim.tv_sec);
    return stamp;
}

void PackageIndex::update(const Stamp& stamp)
{
    if (m_database.isEmpty())
        return;
    m_present = stamp.present;
    if (!m_present)
        return;
    m_infoStamp = stamp.info;
    m_lastActivity = stamp.lastActivity;
    if (!m_building && !(m_haveIndex && sameTime(m_builtStamp, m_infoStamp)))
        start(m_infoStamp);
}

PackageIndex::View PackageIndex::view() const
{
    View view;
    view.noDatabase = m_database.isEmpty();
    view.paths = m_paths;
    view.current = m_haveIndex && !m_building;
    view.builtFrom = m_builtStamp;
    view.settleSeconds = m_settleSeconds;
    return view;
}

PackageIndex::Answer PackageIndex::View::owner(const QByteArray& path, const Stamp& now) const
{
    if (paths && paths->count(std::string(path.constData(), std::size_t(path.size()))) != 0)
        return Owned;
    if (noDatabase || !now.present)
        return NotOwned;
    if (!current || !sameTime(builtFrom, now.info))
        return Unsure;
    const time_t since = ::time(nullptr) - now.lastActivity;
    if (since >= 0 && since < settleSeconds)
        return Unsure;
    return NotOwned;
}

void PackageIndex::start(const timespec& stamp)
{
    if (m_worker.joinable())
        m_worker.join(); // done: it has handed over its index
    m_building = true;
    m_worker = std::thread([this, stamp, database = m_database, root = m_root, directories = m_directories] {
        auto paths = std::make_shared<const Paths>(build(database, root, directories, m_cancel));
        if (m_cancel)
            return;
        // Handed over on the owner's thread; the destructor waits for this
        // thread, so the object is still there.
        QMetaObject::invokeMethod(
            this, [this, paths, stamp] { finished(paths, stamp); }, Qt::QueuedConnection);
    });
}

void PackageIndex::finished(std::shared_ptr<const Paths> paths, timespec stamp)
{
    m_paths = std::move(paths);
    m_builtStamp = stamp;
    m_haveIndex = true;
    m_building = false;
    ++m_builds;
    Q_EMIT built();
}

bool PackageIndex::ready() const
{
    if (m_database.isEmpty() || !m_present)
        return true;
    return m_haveIndex && !m_building && sameTime(m_builtStamp, m_infoStamp);
}

std::size_t PackageIndex::size() const
{
    return m_paths ? m_paths->size() : 0;
}

PackageIndex::Answer PackageIndex::owner(const QByteArray& path) const
{
    if (m_paths && m_paths->count(std::string(path.constData(), std::size_t(path.size()))) != 0)
        return Owned;
    if (m_database.isEmpty() || !m_present)
        return NotOwned;
    if (!ready())
        return Unsure;
    const time_t now = ::time(nullptr);
    const time_t since = now - m_lastActivity;
    if (since >= 0 && since < m_settleSeconds)
        return Unsure;
    return NotOwned;
}
