/*
 * Cuts text at its first NUL or, when there is none, trims its edge spaces, and reports platform
 * family 2, the NT family, unconditionally.
 */
#include "process/Process.h"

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
