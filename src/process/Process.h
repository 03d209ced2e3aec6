#pragma once

#include <QString>

#include <cstdint>

// The text up to its first NUL; with no NUL, the text without leading and
// trailing spaces (spaces only).
QString StripNulls(const QString& text);

// Platform family: 1 for the Windows 95 family, 2 for the NT family (what
// this platform reports), anything else for none.
std::int32_t GetWindowsPlatform();

// Id of a running process whose executable the text names: its whole path,
// or its last path components ("updater" or "/opt/updater" for
// /opt/updater). Of several, the first in ascending id order that
// KillProcess may terminate, else the first. 0 when none.
std::int32_t FindProcessId(const QString& text);

// Terminates the process and waits briefly (ProcessControl::kKillWait) for
// it to end; nonzero only when it has ended. Never signals id 1, ids below,
// Tarvolt itself or another user's process (unless running as root).
std::int32_t KillProcess(std::int32_t id);
