#pragma once

#include "systemguard/SystemDir.h"
#include "systemguard/SystemGuardPlaces.h"

#include <QByteArray>

#include <sys/types.h>

#include <chrono>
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

    // Reads the names again; what reading found.
    const DirectoryStatus& refresh();
    const DirectoryStatus& status() const { return m_status; }

    // Whether the starting state has been taken since the last forget().
    bool watched() const { return m_watched; }
    // What the directory holds now is known; its files that are not programs
    // are sorted out by classify().
    void takeBaseline();
    // Back to the state before takeBaseline(): nothing known.
    void forget();
    // Sorts out starting files that are not programs until budget is spent;
    // true when none is left.
    bool classify(std::chrono::milliseconds budget);
    bool classified() const { return m_toClassify.empty(); }

    // Names of the listing that are neither known nor passed over, in byte
    // order. Reads the change notes first.
    std::vector<std::string> newNames();

    // Whether the named file is a program file, looked at now.
    bool isProgram(const std::string& name) const;

    void addToBaseline(const std::string& name);
    bool inBaseline(const std::string& name) const { return m_known.count(name) != 0; }
    void passOver(const std::string& name);
    bool passedOver(const std::string& name) const { return m_other.count(name) != 0; }

    // Whether the kernel tells this place's changes; without it the files
    // passed over are looked at again at every look.
    bool notified() const { return m_notify >= 0; }

    // The name of path if it lies directly in this directory, else empty.
    std::string nameOf(const QByteArray& path) const;

private:
    void readNotes();
    void swapped(const struct stat& info);
    // Follows links that stay inside the directory; true with info and the
    // final name when they end at a regular file.
    bool resolve(const std::string& name, struct stat& info, std::string& final) const;

    SystemGuardPlace m_place;
    QByteArray m_raw; // the directory's raw path, ending in '/'
    DirectoryStatus m_status;
    std::string m_listing; // names as read, NUL-separated
    std::string m_scratch;
    bool m_watched = false;
    std::unordered_set<std::string> m_known;
    std::unordered_set<std::string> m_other;
    std::vector<std::string> m_toClassify;
    std::vector<std::string> m_new;
    bool m_newValid = false;
    int m_notify = -1;
    int m_watch = -1; // the watch of the directory in m_notify
    // The directory watched since takeBaseline().
    dev_t m_directoryDevice = 0;
    ino_t m_directoryInode = 0;
};
