#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// A view of the running processes and the one way to stop them. The Linux
// implementation reads /proc (ProcFsProcessTable); tests supply their own.
class ProcessTable
{
public:
    virtual ~ProcessTable() = default;

    // Ids of the running processes, ascending.
    virtual std::vector<std::int32_t> processIds() const = 0;
    // The executable the process runs; nothing when it cannot be read
    // (another user's process, a kernel thread, a process that has ended).
    virtual std::optional<QString> executablePath(std::int32_t id) const = 0;
    // When the process started; together with the path it tells a process
    // from a later one that was given the same id.
    virtual std::optional<std::uint64_t> startTime(std::int32_t id) const = 0;
    // Our own process id.
    virtual std::int32_t ownId() const = 0;
    // Pins the process so its id cannot pass to another one, then sends it
    // SIGKILL, but only when isSame() still holds once it is pinned. True
    // only when the signal was delivered.
    virtual bool kill(std::int32_t id, const std::function<bool()>& isSame) = 0;
};

// Finds a process by a piece of its executable path and terminates it.
// Remembers what it handed out, so a later kill of that id only hits the
// process that was found and not a newer one that reuses its id.
class ProcessControl
{
public:
    explicit ProcessControl(ProcessTable& table) : m_table(table) {}

    // Id of the first process, in ascending id order, whose executable path
    // contains text literally, letter case counting; 0 when none.
    std::int32_t findProcessId(const QString& text);
    // SIGKILL to the process; nonzero only when the signal was delivered.
    // Ids of 0 and below and our own id kill nothing and give 0.
    std::int32_t killProcess(std::int32_t id);

private:
    struct Identity
    {
        std::int32_t id = 0;
        QString path;
        std::uint64_t start = 0;
    };
    bool isSame(const Identity& expected) const;

    static constexpr std::size_t kRemembered = 32;
    ProcessTable& m_table;
    std::deque<Identity> m_found; // newest last
};
