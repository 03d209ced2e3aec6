#pragma once

#include <QString>

#include <cstdint>

// The text up to its first NUL; with no NUL, the text without leading and
// trailing spaces (spaces only).
QString StripNulls(const QString& text);

// Platform family: 1 for the Windows 95 family, 2 for the NT family (what
// this platform reports), anything else for none.
std::int32_t GetWindowsPlatform();

// Id of the first running process (ascending ids) whose executable path
// contains text; 0 when none.
std::int32_t FindProcessId(const QString& text);

// Terminates the process; nonzero only when it was terminated.
std::int32_t KillProcess(std::int32_t id);
