#include "process/ProcessTable.h"

#include "process/Process.h"

#include <algorithm>

std::int32_t ProcessControl::findProcessId(const QString& text)
{
    for (const std::int32_t id : m_table.processIds()) {
        const std::optional<QString> path = m_table.executablePath(id);
        if (!path || !StripNulls(*path).contains(text, Qt::CaseSensitive))
            continue;
        const std::optional<std::uint64_t> start = m_table.startTime(id);
        if (!start)
            continue; // ended while we looked
        std::erase_if(m_found, [id](const Identity& known) { return known.id == id; });
        m_found.push_back({id, *path, *start});
        if (m_found.size() > kRemembered)
            m_found.pop_front();
        return id;
    }
    return 0;
}

std::int32_t ProcessControl::killProcess(std::int32_t id)
{
    // Signals to 0 or a negative id would reach whole process groups.
    if (id <= 0 || id == m_table.ownId())
        return 0;

    Identity expected;
    const auto known = std::find_if(m_found.rbegin(), m_found.rend(),
                                    [id](const Identity& entry) { return entry.id == id; });
    if (known != m_found.rend()) {
        expected = *known;
        m_found.erase(std::next(known).base());
    } else {
        // Not handed out by a lookup: the process the id names right now.
        const std::optional<QString> path = m_table.executablePath(id);
        const std::optional<std::uint64_t> start = m_table.startTime(id);
        if (!path || !start)
            return 0;
        expected = {id, *path, *start};
    }
    return m_table.kill(id, [this, &expected] { return isSame(expected); }) ? 1 : 0;
}

bool ProcessControl::isSame(const Identity& expected) const
{
    const std::optional<QString> path = m_table.executablePath(expected.id);
    const std::optional<std::uint64_t> start = m_table.startTime(expected.id);
    return path && start && *path == expected.path && *start == expected.start;
}
