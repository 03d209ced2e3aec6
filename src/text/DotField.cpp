#include "text/DotField.h"

QString GetDotField(const QString& text, int n)
{
    const QString work = text + QLatin1Char('.');
    int count = 0;
    qsizetype position = 0; // 0-based; the walk below is the 1-based one shifted by one
    qsizetype start = 0;
    QString field;
    while (count < n && position + 1 < work.size()) {
        position = work.indexOf(QLatin1Char('.'), start);
        field = work.mid(start, position - start);
        ++count;
        start = position + 1;
    }
    return count < n ? QString() : field;
}
