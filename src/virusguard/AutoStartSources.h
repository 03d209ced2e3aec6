#pragma once

#include "virusguard/AutoStartSource.h"

#include <functional>
#include <memory>
#include <vector>

struct AutoStartPlaces;

// The places Virus-Guard watches beside the registry store, in poll order:
// the Wine prefix's registry, XDG autostart, systemd units, cron,
// /etc/ld.so.preload and the shell start files.
std::vector<std::unique_ptr<AutoStartSource>> makeAutoStartSources(const AutoStartPlaces& places);

namespace AutoStartFiles {

// Called on a place's reader thread before each file of the place is
// opened, with the file's path; none by default. A test makes it wait to
// stand for a mount that does not answer.
void setReadHook(std::function<void(const QString& path)> hook);

// Called by commentOut once the file is replaced and before it is read again
// to check that no copy of the line is left; none by default. A test writes
// a copy meanwhile.
void setEditHook(std::function<void()> hook);

// How long Virus-Guard lets helper programs run.
inline constexpr int kCrontabTimeoutMs = 5000;
inline constexpr int kWineTimeoutMs = 60000;

// The program a command starts: its first word (or the quoted part it
// begins with), looked up on searchPath (a PATH value) when it holds no '/',
// with links resolved. Empty when it names nothing that can be run.
QString programPath(const QString& program, const QString& searchPath);

// The first word of a command line, or the part in quotes it starts with.
QString firstWord(const QString& command);

// Why an entry about to be removed is no longer what was reported (its
// data changed), or an empty text when it still is.
using Recheck = std::function<QString()>;

// Moves file (a link is moved as a link, never followed) into removedDir,
// beside a record "<kept name>.from" whose first line is the path it came
// from. A name too long to keep with its record is kept shortened (the
// record has it whole). recheck runs once the file is pinned down; a file
// swapped meanwhile is left where it is and the removal fails. removedDir and
// the directory above it must be the user's own and not links.
AutoStartRemoval moveAway(const QString& file, const QString& removedDir, const Recheck& recheck = {});
// Puts a file moved away by moveAway back where it came from; refuses to
// replace a file that is there again.
AutoStartRemoval restore(const QString& keptAt);
// Turns every live line of file that reads line (blanks around it aside)
// into a comment that names Tarvolt and the day, and fails when a copy is
// still there afterwards. A file that is a link is refused. The file is
// replaced whole (a new file beside it, synced, renamed over it) and keeps
// its mode, owner and extended attributes; where that cannot be done it is
// left as it is and the removal fails.
AutoStartRemoval commentOut(const QString& file, const QString& line);

} // namespace AutoStartFiles
