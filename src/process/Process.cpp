#include "process/Process.h"

#include "process/ProcFsProcessTable.h"
#include "process/ProcessTable.h"

namespace {
// The lookups of the running program. The control remembers the processes
// it handed out, so that a kill of one of them checks it is still the same
// program.
ProcessControl& processControl()
{
    static ProcFsProcessTable table;
    static ProcessControl control(table);
    return control;
}
} // namespace

QString StripNulls(const QString& text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        return text.left(nul);
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

std::int32_t GetWindowsPlatform()
{
    return 2;
}

std::int32_t FindProcessId(const QString& text)
{
    return processControl().findProcessId(text);
}

std::int32_t KillProcess(std::int32_t id)
{
    return processControl().killProcess(id);
}
