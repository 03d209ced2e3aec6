#pragma once

#include <QString>

#include <string>
#include <vector>

// The directory System-Guard watches: $TARVOLT_SYSTEM_DIR when set, else the
// Windows system directory of the user's Wine prefix ($WINEPREFIX, default
// ~/.wine, then drive_c/windows/system32). Always ends in '/'. Read from the
// environment at every call.
QString GetSystemDir();

// Names (without path) of the regular files in directory whose names end in
// .EXE, .VBS or .DLL in any letter case, hidden ones included, in the order
// the directory gives them. A missing or unreadable directory lists as empty.
// Only entries whose type the directory does not tell are looked at further.
std::vector<QString> listProgramFiles(const QString& directory);

// The same listing as raw names, each followed by a NUL, into out (which is
// cleared first; its capacity is kept, so reading an unchanged directory
// again allocates nothing).
void readProgramFileNames(const QString& directory, std::string& out);
// The names of such a buffer, decoded.
std::vector<QString> decodeProgramFileNames(const std::string& names);

// Whether a name passes the listing's pattern "*.EXE;*.VBS;*.DLL".
bool matchesProgramPattern(const QString& name);

// The listing's fixed order: by name ignoring letter case, then by case.
bool listingLess(const QString& a, const QString& b);
