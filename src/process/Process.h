#pragma once

#include <QString>

#include <cstdint>

// The text up to its first NUL; with no NUL, the text without leading and
// trailing spaces (spaces only).
QString StripNulls(const QString& text);

// Platform family: 1 for the Windows 95 family, 2 for the NT family (what
// this platform reports), anything else for none.
std::int32_t GetWindowsPlatform();

// Finding and terminating processes: ProcessControl (process/ProcessTable.h),
// over the table the program is given.
