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

// How long Virus-Guard lets helper programs run.
inline constexpr int kCrontabTimeoutMs = 5000;
inline constexpr int kWineTimeoutMs = 60000;

// The program a command starts: its first word (or the quoted part it
// begins with), looked up on searchPath (a PATH value) when it holds no '/',
// with links resolved. Empty when it names nothing that can be run.
QString programPath(const QString& program, const QString& searchPath);

// The first word of a command line, or the part in quotes it starts with.
QString firstWord(const QString& command);

// Moves file (a link is moved as a link) into removedDir, beside a record
// "<kept name>.from" whose first line is the path it came from.
AutoStartRemoval moveAway(const QString& file, const QString& removedDir);
// Puts a file moved away by moveAway back where it came from; refuses to
// replace a file that is there again.
AutoStartRemoval restore(const QString& keptAt);
// Turns the first live line of file that reads line (blanks around it aside)
// into a comment that names Tarvolt and the day. The file keeps its mode.
AutoStartRemoval commentOut(const QString& file, const QString& line);

} // namespace AutoStartFiles
