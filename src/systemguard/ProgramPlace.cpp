#include "systemguard/ProgramPlace.h"

#include "text/DisplayText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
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

// Reads a 16, 32 or 64-bit field of an ELF header in its byte order.
std::uint64_t elfField(const unsigned char* p, int size, bool big)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= std::uint64_t(p[big ? size - 1 - i : i]) << (8 * i);
    return value;
}

// What an ELF file is: a file of type ET_DYN is a program when it asks for a
// program interpreter (a position-independent executable), else a library.
ProgramType::Kind elfKind(int fd, const unsigned char* head, std::size_t got)
{
    if (got < 64)
        return ProgramType::Other;
    const bool wide = head[4] == 2;
    const bool big = head[5] == 2;
    const std::uint64_t type = elfField(head + 16, 2, big);
    if (type == 2)
        return ProgramType::ElfExecutable;
    if (type != 3)
        return ProgramType::Other;
    const std::uint64_t offset = wide ? elfField(head + 32, 8, big) : elfField(head + 28, 4, big);
    const std::uint64_t entrySize = elfField(head + (wide ? 54 : 42), 2, big);
    const std::uint64_t count = elfField(head + (wide ? 56 : 44), 2, big);
    if (entrySize < 4 || count == 0 || entrySize * count > 65536)
        return ProgramType::ElfLibrary;
    std::vector<unsigned char> table(std::size_t(entrySize * count));
    const ssize_t read = ::pread(fd, table.data(), table.size(), off_t(offset));
    if (read < 0)
        return ProgramType::ElfLibrary;
    for (std::size_t at = 0; at + 4 <= std::size_t(read); at += std::size_t(entrySize)) {
        if (elfField(table.data() + at, 4, big) == 3) // PT_INTERP
            return ProgramType::ElfExecutable;
    }
    return ProgramType::ElfLibrary;
}

// The "#!" line after its two characters, without blanks around it.
QByteArray interpreterOf(const char* head, std::size_t got)
{
    QByteArray line(head + 2, qsizetype(got - 2));
    const qsizetype end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    line = line.trimmed();
    return line.left(100);
}

constexpr uint32_t kNoteMask = IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR;
// What says that a name now holds other content or another file.
constexpr uint32_t kReplaced = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE;
} // namespace

ProgramPlace::ProgramPlace(SystemGuardPlace place)
    : m_place([&] {
          if (!place.directory.endsWith(u'/'))
              place.directory += u'/';
          return std::move(place);
      }())
{
    m_raw = encodeFileName(m_place.directory);
}

ProgramPlace::~ProgramPlace()
{
    const std::lock_guard lock(m_mutex);
    forgetLocked();
}

ProgramPlace::Look ProgramPlace::look(const PackageIndex::View& packages, const QByteArray& database,
                                      std::size_t most)
{
    Look out;
    std::unique_lock lock(m_mutex);
    const quint64 epoch = m_epoch;
    const bool watched = m_watched;
    const dev_t device = m_directoryDevice;
    const ino_t inode = m_directoryInode;
    lock.unlock();

    // Everything that may wait for the file system happens unlocked.
    std::string listing;
    out.status =
        readDirectoryNames(m_raw, listing, [](int, const dirent* entry) { return mayHoldProgram(entry); });
    out.packages = PackageIndex::look(database);
    if (!out.status.listed())
        return out;
    struct stat info;
    const bool haveInfo = ::stat(m_raw.constData(), &info) == 0;
    // The starting state, or another directory renamed over the watched one
    // (watched in its place, none of its files known): a new watch.
    const bool swapped = watched && haveInfo && (info.st_dev != device || info.st_ino != inode);
    int notify = -1;
    int watch = -1;
    if (!watched || swapped) {
        notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (notify >= 0) {
            watch = ::inotify_add_watch(notify, m_raw.constData(), kNoteMask);
            if (watch < 0) {
                ::close(notify);
                notify = -1;
            }
        }
    }

    lock.lock();
    if (m_epoch != epoch) {
        if (notify >= 0)
            ::close(notify);
        return out;
    }
    m_listing.swap(listing);
    if (!watched || swapped) {
        if (m_notify >= 0)
            ::close(m_notify);
        m_notify = notify;
        m_watch = watch;
        m_directoryDevice = haveInfo ? info.st_dev : 0;
        m_directoryInode = haveInfo ? info.st_ino : 0;
        m_known.clear();
        m_other.clear();
        m_toClassify.clear();
    }
    if (!watched) {
        m_watched = true;
        out.started = true;
        const char* p = m_listing.data();
        const char* const end = p + m_listing.size();
        while (p < end) {
            std::string name(p);
            p += name.size() + 1;
            m_toClassify.push_back(name);
            m_known.insert(std::move(name));
        }
    }
    lock.unlock();
    if (!classifyAll(epoch))
        return out;

    // The new names, in byte order; looked up a slice at a time, so that the
    // owner's thread never waits long for the lock.
    std::vector<std::string> fresh;
    lock.lock();
    readNotes();
    const std::string names = m_listing;
    lock.unlock();
    {
        const char* p = names.data();
        const char* const end = p + names.size();
        while (p < end) {
            lock.lock();
            if (m_epoch != epoch)
                return out;
            for (int n = 0; n < 4096 && p < end; ++n) {
                std::string name(p);
                p += name.size() + 1;
                if (m_known.count(name) == 0 && m_other.count(name) == 0)
                    fresh.push_back(std::move(name));
            }
            lock.unlock();
        }
    }
    std::sort(fresh.begin(), fresh.end());

    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (out.found.size() >= most) {
            out.more = true;
            break;
        }
        const std::string& name = fresh[i];
        std::optional<FileFacts> facts = examine(name);
        const QByteArray path = m_raw + QByteArray::fromStdString(name);
        const PackageIndex::Answer owner =
            facts ? packages.owner(path, out.packages) : PackageIndex::NotOwned;
        lock.lock();
        if (m_epoch != epoch)
            return out;
        if (m_known.count(name) != 0 || m_other.count(name) != 0) {
            lock.unlock();
            continue; // handled meanwhile
        }
        if (!facts) {
            m_other.insert(name);
        } else if (owner == PackageIndex::Owned) {
            m_known.insert(name);
        } else if (owner == PackageIndex::NotOwned) {
            out.found.push_back({name, std::move(*facts)});
        }
        // Unsure: the package database is being changed; decided later.
        lock.unlock();
    }
    return out;
}

bool ProgramPlace::watched() const
{
    const std::lock_guard lock(m_mutex);
    return m_watched;
}

void ProgramPlace::forget()
{
    const std::lock_guard lock(m_mutex);
    forgetLocked();
}

void ProgramPlace::forgetLocked()
{
    ++m_epoch;
    if (m_notify >= 0)
        ::close(m_notify);
    m_notify = -1;
    m_watch = -1;
    m_watched = false;
    m_known.clear();
    m_other.clear();
    m_toClassify.clear();
    m_toClassify.shrink_to_fit();
    m_listing.clear();
    m_listing.shrink_to_fit();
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

std::optional<FileFacts> ProgramPlace::examine(const std::string& name) const
{
    struct stat info;
    std::string final;
    if (!resolve(name, info, final))
        return std::nullopt;
    const bool executable = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    const bool sharedObject = sharedObjectName(name) || sharedObjectName(final);
    if (!executable && !sharedObject)
        return std::nullopt;
    const QByteArray path = m_raw + QByteArray::fromStdString(final);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    unsigned char head[128] = {};
    ssize_t got = -1;
    struct stat opened;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        do
            got = ::read(fd, head, sizeof head);
        while (got < 0 && errno == EINTR);
    }
    FileFacts facts;
    facts.present = true;
    facts.bytes = opened.st_size;
    facts.modified = opened.st_mtim.tv_sec;
    facts.changed = opened.st_ctim.tv_sec;
    if (got >= 4 && std::memcmp(head,
                                "\x7f"
                                "ELF",
                                4) == 0) {
        facts.type.kind = elfKind(fd, head, std::size_t(got));
    } else if (executable && got >= 2 && head[0] == '#' && head[1] == '!') {
        facts.type.interpreter = interpreterOf(reinterpret_cast<const char*>(head), std::size_t(got));
        facts.type.kind = facts.type.interpreter.isEmpty() ? ProgramType::Other : ProgramType::Script;
    } else {
        got = -1;
    }
    ::close(fd);
    if (got < 0)
        return std::nullopt;
    return facts;
}

bool ProgramPlace::classifyAll(quint64 epoch)
{
    std::vector<std::string> batch;
    std::vector<std::string> others;
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_epoch != epoch)
                return false;
            for (const std::string& name : others) {
                if (m_known.erase(name) != 0)
                    m_other.insert(name);
            }
            others.clear();
            batch.clear();
            while (!m_toClassify.empty() && batch.size() < 256) {
                batch.push_back(std::move(m_toClassify.back()));
                m_toClassify.pop_back();
            }
            if (batch.empty()) {
                m_toClassify.shrink_to_fit();
                return true;
            }
        }
        // Only what a glance at the inode tells: a file that may hold a
        // program stays known without being opened.
        for (std::string& name : batch) {
            struct stat info;
            std::string final;
            bool mayBeProgram = false;
            if (resolve(name, info, final))
                mayBeProgram = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 ||
                               sharedObjectName(name) || sharedObjectName(final);
            if (!mayBeProgram)
                others.push_back(std::move(name));
        }
    }
}

void ProgramPlace::readNotes()
{
    if (m_notify < 0) {
        // Nothing tells us of a chmod: look at every passed-over file again.
        m_other.clear();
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
            } else if (event->wd != m_watch || event->len == 0) {
                continue; // of a directory no longer watched
            } else if (m_other.erase(std::string(event->name)) != 0) {
            } else if (event->mask & kReplaced) {
                // A known name whose file was written or replaced is looked
                // at again as a new one.
                m_known.erase(std::string(event->name));
            }
        }
    }
}

void ProgramPlace::addToBaseline(const std::string& name)
{
    const std::lock_guard lock(m_mutex);
    if (!m_watched)
        return;
    m_other.erase(name);
    m_known.insert(name);
}

bool ProgramPlace::inBaseline(const std::string& name) const
{
    const std::lock_guard lock(m_mutex);
    return m_known.count(name) != 0;
}

void ProgramPlace::passOver(const std::string& name)
{
    const std::lock_guard lock(m_mutex);
    if (m_watched)
        m_other.insert(name);
}

bool ProgramPlace::passedOver(const std::string& name) const
{
    const std::lock_guard lock(m_mutex);
    return m_other.count(name) != 0;
}

bool ProgramPlace::notified() const
{
    const std::lock_guard lock(m_mutex);
    return m_notify >= 0;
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
