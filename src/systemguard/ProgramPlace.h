#pragma once

#include "systemguard/PackageIndex.h"
#include "systemguard/SystemDir.h"
#include "systemguard/SystemGuardPlaces.h"
#include "systemguard/SystemGuardReport.h"

#include <QByteArray>

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// One program directory under watch: its names, compared with the names
// already known at each look, so that only new names are ever opened.
//
// A program file here is a regular file that is executable by someone and
// starts with an ELF header or "#!", or a shared object (a name ending in
// .so or holding .so.) that starts with an ELF header. A symbolic link counts
// by the file it names only while it stays inside the directory; a link out
// of it is not followed. Names are raw bytes, compared exactly.
//
// Every name is in one of three sets: known (in the starting state, or
// handled since), not a program (looked at and passed over), or new. A file
// that was not a program is looked at again when the kernel says its mode or
// content changed (inotify), so a chmod +x makes it new. A known file that is
// written or replaced (another file renamed or linked over its name) is new
// again. A directory renamed over the watched one is watched in its place,
// and none of its files is known.
class ProgramPlace
{
public:
    explicit ProgramPlace(SystemGuardPlace place);
    ~ProgramPlace();
    ProgramPlace(const ProgramPlace&) = delete;
    ProgramPlace& operator=(const ProgramPlace&) = delete;

    const QString& settingName() const { return m_place.settingName; }
    const QString& directory() const { return m_place.directory; }
    const QByteArray& rawDirectory() const { return m_raw; }

    // A new program file that no package owns.
    struct Found
    {
        std::string name;
        FileFacts facts;
    };
    struct Look
    {
        DirectoryStatus status;
        bool started = false;         // this look took the starting state
        std::vector<Found> found;     // in byte order
        bool more = false;            // new names were left unopened
        PackageIndex::Stamp packages; // the package database as this look saw it
    };
    // One look at the place, all of it on the caller's thread: lists the
    // directory, takes the starting state when there is none, sorts out the
    // starting files that are not programs, reads the change notes, then
    // opens the new names in byte order until most program files that no
    // package owns are found. A new file a package owns becomes known; one
    // the database is unsure of waits. Made for a reader's thread (one look
    // at a time): every other member may be called meanwhile, from any
    // thread, and never waits for the file system.
    Look look(const PackageIndex::View& packages, const QByteArray& database, std::size_t most);

    // Whether the starting state has been taken since the last forget().
    bool watched() const;
    // Back to the state before the first look: nothing known. A look under
    // way when this is called changes nothing more.
    void forget();

    void addToBaseline(const std::string& name);
    bool inBaseline(const std::string& name) const;
    void passOver(const std::string& name);
    bool passedOver(const std::string& name) const;

    // Whether the kernel tells this place's changes; without it the files
    // passed over are looked at again at every look.
    bool notified() const;

    // The name of path if it lies directly in this directory, else empty.
    std::string nameOf(const QByteArray& path) const;

    // What the file name names is, when it is a program file, looked at now.
    std::optional<FileFacts> examine(const std::string& name) const;

private:
    // With m_mutex held.
    void readNotes();
    void forgetLocked();
    // Sorts out the starting files; false when the state was forgotten
    // meanwhile.
    bool classifyAll(quint64 epoch);
    // Follows links that stay inside the directory; true with info and the
    // final name when they end at a regular file.
    bool resolve(const std::string& name, struct stat& info, std::string& final) const;

    const SystemGuardPlace m_place;
    QByteArray m_raw; // the directory's raw path, ending in '/'

    mutable std::mutex m_mutex; // guards everything below
    quint64 m_epoch = 0;        // bumped by forget()
    std::string m_listing;      // names as read, NUL-separated
    bool m_watched = false;
    std::unordered_set<std::string> m_known;
    std::unordered_set<std::string> m_other;
    std::vector<std::string> m_toClassify;
    int m_notify = -1;
    int m_watch = -1; // the watch of the directory in m_notify
    // The directory watched since the starting state was taken.
    dev_t m_directoryDevice = 0;
    ino_t m_directoryInode = 0;
};
