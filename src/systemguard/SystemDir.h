#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>
#include <vector>

struct dirent;

// The directory System-Guard watches: $TARVOLT_SYSTEM_DIR when set, else the
// Windows system directory of the user's Wine prefix ($WINEPREFIX, default
// ~/.wine, then drive_c/windows/system32). Always ends in '/'. Read from the
// environment at every call.
QString GetSystemDir();

// Paths and names here are texts made by decodeFileName (text/DisplayText.h)
// from the bytes the file system holds, and go back to it through
// encodeFileName: no name is lost or merged with another on the way. Show
// them with visibleFileName(encodeFileName(name)).

// What reading a directory found.
struct DirectoryStatus
{
    enum State
    {
        Listed,     // read to its end
        Missing,    // the path or a part of it does not exist, or is not a directory
        Unreadable, // there, but it could not be opened or read to its end
    };
    State state = Listed;
    int error = 0;  // the errno of the failure; 0 when listed
    QString reason; // the system's text for error; empty when listed

    bool listed() const { return state == Listed; }
    // A failure to open or read a directory, from its errno.
    static DirectoryStatus fromError(int error);
    friend bool operator==(const DirectoryStatus& a, const DirectoryStatus& b)
    {
        return a.state == b.state && a.error == b.error;
    }
    friend bool operator!=(const DirectoryStatus& a, const DirectoryStatus& b) { return !(a == b); }
};

// The names in a directory (its path as raw bytes) that keep(the directory's
// descriptor, the entry) accepts, each followed by a NUL, into out (cleared
// first; its capacity is kept). A directory that cannot be read to its end
// leaves out empty.
DirectoryStatus readDirectoryNames(const QByteArray& directory, std::string& out,
                                   const std::function<bool(int, const dirent*)>& keep);

// Names (without path) of the regular files in directory whose names end in
// .EXE, .VBS or .DLL in any letter case, hidden ones included, in the order
// the directory gives them. A missing or unreadable directory lists as empty.
// Only entries whose type the directory does not tell are looked at further.
std::vector<QString> listProgramFiles(const QString& directory);

// The same listing as raw names, each followed by a NUL, into out (which is
// cleared first; its capacity is kept, so reading an unchanged directory
// again allocates nothing). A directory that cannot be read to its end
// leaves out empty. An empty path lists nothing and counts as listed.
DirectoryStatus readProgramFileNames(const QString& directory, std::string& out);
// The names of such a buffer, decoded.
std::vector<QString> decodeProgramFileNames(const std::string& names);

// Whether a name passes the listing's pattern "*.EXE;*.VBS;*.DLL".
bool matchesProgramPattern(const QString& name);

// The listing's fixed order: by name ignoring letter case, then by case.
bool listingLess(const QString& a, const QString& b);
