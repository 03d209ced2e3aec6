#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// Who a process runs as: its real and effective user ids.
struct ProcessOwner
{
    std::uint32_t real = 0;
    std::uint32_t effective = 0;
};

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
    // Who the process runs as; nothing when it has ended.
    virtual std::optional<ProcessOwner> owner(std::int32_t id) const = 0;
    // Our own process id, and who we run as.
    virtual std::int32_t ownId() const = 0;
    virtual ProcessOwner ownOwner() const = 0;
    // Pins the process so its id cannot pass to another one, then sends it
    // SIGKILL, but only when mayKill() still holds once it is pinned. Waits
    // at most `wait` for it to end. True only when the process has ended
    // (gone, or a zombie waiting for its parent) by then.
    virtual bool kill(std::int32_t id, const std::function<bool()>& mayKill,
                      std::chrono::milliseconds wait) = 0;
};

// True when text names the executable at path: the whole path, or its last
// components starting on a '/' boundary. "updater", "opt/updater" and
// "/opt/updater" name /opt/updater; "/", "opt", "pdater" and "/opt/" do not.
// Letter case counts; the empty text names nothing.
bool NamesExecutable(const QString& text, const QString& path);

// Finds a process by the executable it runs and terminates it. Remembers
// what it handed out, so a later kill of that id only hits the process that
// was found and not a newer one that reuses its id.
class ProcessControl
{
public:
    // How long a kill waits for the process to end; the caller is the
    // user-interface thread.
    static constexpr std::chrono::milliseconds kKillWait{80};

    explicit ProcessControl(ProcessTable& table) : m_table(table) {}

    // Id of a process whose executable the text names (NamesExecutable);
    // of several, the first in ascending id order that we may terminate,
    // else the first one. 0 when none.
    std::int32_t findProcessId(const QString& text);
    // SIGKILL to the process; nonzero only when it has ended within
    // kKillWait. Refused (0, no signal): ids 1 and below, our own process,
    // and processes of another user unless we run as root.
    std::int32_t killProcess(std::int32_t id);

private:
    struct Identity
    {
        std::int32_t id = 0;
        QString path;
        std::uint64_t start = 0;
    };
    bool isSame(const Identity& expected) const;
    bool mayTerminate(std::int32_t id) const;
    void remember(const Identity& found);

    static constexpr std::size_t kRemembered = 32;
    ProcessTable& m_table;
    std::deque<Identity> m_found; // newest last
};
