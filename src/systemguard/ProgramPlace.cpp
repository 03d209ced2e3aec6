#include "systemguard/ProgramPlace.h"

#include "text/DisplayText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A name a directory gives that may hold a program: not ".", "..", a
// directory or a device, pipe or socket.
bool mayHoldProgram(const dirent* entry)
{
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
        return false;
    switch (entry->d_type) {
    case DT_REG:
    case DT_LNK:
    case DT_UNKNOWN:
        return true;
    default:
        return false;
    }
}

bool sharedObjectName(const std::string& name)
{
    const std::size_t n = name.size();
    return (n > 3 && name.compare(n - 3, 3, ".so") == 0) || name.find(".so.") != std::string::npos;
}

constexpr uint32_t kNoteMask = IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR;
// What says that a name now holds other content or another file.
constexpr uint32_t kReplaced = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE;
} // namespace

ProgramPlace::ProgramPlace(SystemGuardPlace place) : m_place(std::move(place))
{
    if (!m_place.directory.endsWith(u'/'))
        m_place.directory += u'/';
    m_raw = encodeFileName(m_place.directory);
}

ProgramPlace::~ProgramPlace()
{
    forget();
}

const DirectoryStatus& ProgramPlace::refresh()
{
    m_status =
        readDirectoryNames(m_raw, m_scratch, [](int, const dirent* entry) { return mayHoldProgram(entry); });
    if (m_scratch != m_listing) {
        m_listing.swap(m_scratch);
        m_newValid = false;
    }
    if (m_watched && m_status.listed()) {
        struct stat info;
        if (::stat(m_raw.constData(), &info) == 0 &&
            (info.st_dev != m_directoryDevice || info.st_ino != m_directoryInode))
            swapped(info);
    }
    return m_status;
}

void ProgramPlace::swapped(const struct stat& info)
{
    // Another directory was put in place of the watched one (a rename over
    // it): watch the new one, and none of its files is known.
    m_directoryDevice = info.st_dev;
    m_directoryInode = info.st_ino;
    if (m_notify >= 0) {
        ::inotify_rm_watch(m_notify, m_watch);
        m_watch = ::inotify_add_watch(m_notify, m_raw.constData(), kNoteMask);
        if (m_watch < 0) {
            ::close(m_notify);
            m_notify = -1;
        }
    }
    m_known.clear();
    m_other.clear();
    m_toClassify.clear();
    m_newValid = false;
}

void ProgramPlace::takeBaseline()
{
    forget();
    m_watched = true;
    m_notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notify >= 0) {
        m_watch = ::inotify_add_watch(m_notify, m_raw.constData(), kNoteMask);
        if (m_watch < 0) {
            ::close(m_notify);
            m_notify = -1;
        }
    }
    // Which directory is watched: one renamed over it is another.
    struct stat info;
    if (::stat(m_raw.constData(), &info) == 0) {
        m_directoryDevice = info.st_dev;
        m_directoryInode = info.st_ino;
    }
    const char* p = m_listing.data();
    const char* const end = p + m_listing.size();
    while (p < end) {
        const std::string name(p);
        p += name.size() + 1;
        m_known.insert(name);
        m_toClassify.push_back(name);
    }
    m_newValid = false;
}

void ProgramPlace::forget()
{
    if (m_notify >= 0)
        ::close(m_notify);
    m_notify = -1;
    m_watch = -1;
    m_watched = false;
    m_known.clear();
    m_other.clear();
    m_toClassify.clear();
    m_toClassify.shrink_to_fit();
    m_new.clear();
    m_newValid = false;
}

bool ProgramPlace::resolve(const std::string& name, struct stat& info, std::string& final) const
{
    final = name;
    for (int hop = 0; hop < 8; ++hop) {
        const QByteArray path = m_raw + QByteArray::fromStdString(final);
        if (::lstat(path.constData(), &info) != 0)
            return false;
        if (S_ISREG(info.st_mode))
            return true;
        if (!S_ISLNK(info.st_mode))
            return false;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.constData(), target, sizeof target);
        if (length <= 0 || std::size_t(length) >= sizeof target)
            return false;
        std::string next(target, std::size_t(length));
        if (next.rfind("./", 0) == 0)
            next.erase(0, 2);
        else if (next.size() > std::size_t(m_raw.size()) &&
                 next.compare(0, std::size_t(m_raw.size()), m_raw.constData()) == 0)
            next.erase(0, std::size_t(m_raw.size()));
        // Anything else leads out of the directory (or to it, or a parent).
        if (next.empty() || next.find('/') != std::string::npos || next == "." || next == "..")
            return false;
        final = std::move(next);
    }
    return false;
}

bool ProgramPlace::isProgram(const std::string& name) const
{
    struct stat info;
    std::string final;
    if (!resolve(name, info, final))
        return false;
    const bool executable = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    const bool sharedObject = sharedObjectName(name) || sharedObjectName(final);
    if (!executable && !sharedObject)
        return false;
    const QByteArray path = m_raw + QByteArray::fromStdString(final);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    char head[4] = {};
    ssize_t got = -1;
    struct stat opened;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        do
            got = ::read(fd, head, sizeof head);
        while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    if (got >= 4 && std::memcmp(head,
                                "\x7f"
                                "ELF",
                                4) == 0)
        return true;
    return executable && got >= 2 && head[0] == '#' && head[1] == '!';
}

bool ProgramPlace::classify(std::chrono::milliseconds budget)
{
    const auto deadline = std::chrono::steady_clock::now() + budget;
    std::size_t looked = 0;
    while (!m_toClassify.empty()) {
        if (++looked % 64 == 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
        const std::string name = std::move(m_toClassify.back());
        m_toClassify.pop_back();
        // Only what a glance at the inode tells: a file that may hold a
        // program stays known without being opened.
        struct stat info;
        std::string final;
        bool mayBeProgram = false;
        if (resolve(name, info, final))
            mayBeProgram = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 || sharedObjectName(name) ||
                           sharedObjectName(final);
        if (!mayBeProgram && m_known.erase(name) != 0) {
            m_other.insert(name);
            m_newValid = false;
        }
    }
    m_toClassify.shrink_to_fit();
    return true;
}

void ProgramPlace::readNotes()
{
    if (m_notify < 0) {
        // Nothing tells us of a chmod: look at every passed-over file again.
        if (!m_other.empty()) {
            m_other.clear();
            m_newValid = false;
        }
        return;
    }
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(m_notify, buffer, sizeof buffer);
        if (got <= 0)
            return;
        for (const char* p = buffer; p < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                m_other.clear();
                m_newValid = false;
            } else if (event->wd != m_watch || event->len == 0) {
                continue; // of a directory no longer watched
            } else if (m_other.erase(std::string(event->name)) != 0) {
                m_newValid = false;
            } else if ((event->mask & kReplaced) && m_known.erase(std::string(event->name)) != 0) {
                // A known name whose file was written or replaced is looked
                // at again as a new one.
                m_newValid = false;
            }
        }
    }
}

std::vector<std::string> ProgramPlace::newNames()
{
    readNotes();
    if (m_newValid)
        return m_new;
    m_new.clear();
    const char* p = m_listing.data();
    const char* const end = p + m_listing.size();
    std::string name;
    while (p < end) {
        name.assign(p);
        p += name.size() + 1;
        if (m_known.count(name) == 0 && m_other.count(name) == 0)
            m_new.push_back(name);
    }
    std::sort(m_new.begin(), m_new.end());
    m_newValid = true;
    return m_new;
}

void ProgramPlace::addToBaseline(const std::string& name)
{
    m_other.erase(name);
    if (m_known.insert(name).second)
        m_newValid = false;
}

void ProgramPlace::passOver(const std::string& name)
{
    if (m_other.insert(name).second)
        m_newValid = false;
}

std::string ProgramPlace::nameOf(const QByteArray& path) const
{
    if (!path.startsWith(m_raw) || path.size() == m_raw.size())
        return {};
    const QByteArray rest = path.mid(m_raw.size());
    if (rest.contains('/'))
        return {};
    return rest.toStdString();
}
