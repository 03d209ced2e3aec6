/*
 * Finds processes by the executable they run and kills them through a ProcessTable. Each process
 * that findProcessId hands out is remembered as an identity (id, path, start time) in a bounded
 * deque. killProcess uses that identity, or else the current one, and the mayKill check it gives
 * the table re-reads path and start time after pinning. A newer process that reuses the id is
 * therefore not signalled. mayTerminate applies the same permission rule at lookup and at kill
 * time.
 */
#include "process/ProcessTable.h"

#include <algorithm>

bool NamesExecutable(const QString& text, const QString& path)
{
    // Example: text "opt/updater", path "/opt/updater": a suffix, shorter, without a leading '/',
    // and preceded by '/', so true. "pdater" is preceded by 'u', so false.
    if (text.isEmpty() || text.endsWith(u'/') || !path.endsWith(text))
        return false;
    if (path.size() == text.size() || text.startsWith(u'/'))
        return true;
    return path.at(path.size() - text.size() - 1) == u'/';
}

std::int32_t ProcessControl::findProcessId(const QString& text)
{
    std::optional<Identity> first;
    for (const std::int32_t id : m_table.processIds()) {
        const std::optional<QString> path = m_table.executablePath(id);
        if (!path || !NamesExecutable(text, *path))
            continue;
        const std::optional<std::uint64_t> start = m_table.startTime(id);
        if (!start)
            continue; // ended while we looked
        const Identity found{id, *path, *start};
        // The first killable match returns at once; otherwise the lowest-id match is kept as the
        // fallback.
        if (mayTerminate(id)) {
            remember(found);
            return id;
        }
        if (!first)
            first = found;
    }
    if (!first)
        return 0;
    remember(*first);
    return first->id;
}

std::int32_t ProcessControl::killProcess(std::int32_t id)
{
    // Signals to 0 or a negative id would reach whole process groups; 1 is
    // the system's init.
    if (id <= 1 || id == m_table.ownId() || !mayTerminate(id))
        return 0;

    Identity expected;
    const auto known = std::find_if(m_found.rbegin(), m_found.rend(),
                                    [id](const Identity& entry) { return entry.id == id; });
    if (known != m_found.rend()) {
        expected = *known;
        // std::next(known).base() is the forward iterator to the same element that known points
        // at.
        m_found.erase(std::next(known).base());
    } else {
        // Not handed out by a lookup: the process the id names right now.
        const std::optional<QString> path = m_table.executablePath(id);
        const std::optional<std::uint64_t> start = m_table.startTime(id);
        if (!path || !start)
            return 0;
        expected = {id, *path, *start};
    }
    // Captures expected by reference; kill calls mayKill before returning, while expected is still
    // alive.
    const auto mayKill = [this, &expected] { return isSame(expected) && mayTerminate(expected.id); };
    return m_table.kill(id, mayKill, kKillWait) ? 1 : 0;
}

bool ProcessControl::isSame(const Identity& expected) const
{
    const std::optional<QString> path = m_table.executablePath(expected.id);
    const std::optional<std::uint64_t> start = m_table.startTime(expected.id);
    return path && start && *path == expected.path && *start == expected.start;
}

bool ProcessControl::mayTerminate(std::int32_t id) const
{
    if (id <= 1 || id == m_table.ownId())
        return false;
    const ProcessOwner us = m_table.ownOwner();
    if (us.effective == 0)
        return true;
    const std::optional<ProcessOwner> them = m_table.owner(id);
    // Without root, both the real and the effective id of the target must equal our real id.
    return them && them->real == us.real && them->effective == us.real;
}

void ProcessControl::remember(const Identity& found)
{
    // Erasing first keeps each id at most once; the newest identity goes last.
    std::erase_if(m_found, [&found](const Identity& known) { return known.id == found.id; });
    m_found.push_back(found);
    // The deque holds at most 32 identities; the oldest is dropped first.
    if (m_found.size() > kRemembered)
        m_found.pop_front();
}
