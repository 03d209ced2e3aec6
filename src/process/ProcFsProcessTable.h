#pragma once

#include "process/ProcessTable.h"

// The process table of Linux, read from /proc: the executable path is the
// target of /proc/PID/exe, the start time field 22 of /proc/PID/stat.
// Termination goes through a process file descriptor, whose readiness
// tells when the process has ended.
class ProcFsProcessTable : public ProcessTable
{
public:
    explicit ProcFsProcessTable(const QString& procRoot = QStringLiteral("/proc"));

    std::vector<std::int32_t> processIds() const override;
    // A running program whose file was deleted keeps its original path: the
    // kernel's " (deleted)" mark is taken off.
    std::optional<QString> executablePath(std::int32_t id) const override;
    std::optional<std::uint64_t> startTime(std::int32_t id) const override;
    std::optional<ProcessOwner> owner(std::int32_t id) const override;
    std::int32_t ownId() const override;
    ProcessOwner ownOwner() const override;
    bool kill(std::int32_t id, const std::function<bool()>& mayKill, std::chrono::milliseconds wait) override;

private:
    // Gone from /proc, or a zombie.
    bool hasEnded(std::int32_t id) const;

    QByteArray m_root;
};
