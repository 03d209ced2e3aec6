#include "systemguard/SystemGuardReport.h"

#include "systemguard/SystemDir.h"
#include "text/DisplayText.h"

#include <sys/stat.h>

namespace {
// The locale's long time format without its time zone part.
QString longTimeFormat(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    return out.simplified();
}
} // namespace

QString generalDateText(const QDateTime& when, const QLocale& locale)
{
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() == QTime(0, 0))
        return date;
    return date + u' ' + locale.toString(when.time(), longTimeFormat(locale));
}

QString kilobyteText(qint64 bytes, const QLocale& locale)
{
    QLocale plain(locale);
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(double(bytes) / 1000.0, 'g', 15);
}

SystemGuardReport describeNewFile(const QString& systemDir, const QString& name, const QLocale& locale)
{
    SystemGuardReport report;
    report.name = name;
    report.systemDir = systemDir;
    report.fullPath = systemDir + name;
    const QByteArray rawPath = encodeFileName(report.fullPath);
    report.shownName = visibleFileName(encodeFileName(name));
    report.shownSystemDir = visibleFileName(encodeFileName(systemDir));
    report.shownFullPath = visibleFileName(rawPath);
    struct stat info;
    if (::stat(rawPath.constData(), &info) == 0) {
        report.time = generalDateText(QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec), locale);
        report.size = kilobyteText(info.st_size, locale);
        report.bytes = info.st_size;
    }
    return report;
}

QString reportRowText(const SystemGuardReport& report)
{
    return QStringLiteral("SYSTEM DIRECTORY FILE CREATION! File Created: Less than 6 seconds ago.") +
           QStringLiteral(" | ") + QStringLiteral("File Creation/Modified Timestamp: ") + report.time +
           QStringLiteral(" | ") + QStringLiteral("File Size (kb): ") + report.size +
           QStringLiteral(" kilobytes (kb)") + QStringLiteral(" | ") + QStringLiteral("Filename: ") +
           report.shownName + QStringLiteral(" | ") + QStringLiteral("Path: ") + report.shownSystemDir +
           QStringLiteral(" | ") + QStringLiteral("Fullpath: ") + report.shownFullPath;
}

QString unwatchableRowText(const QString& systemDir, const DirectoryStatus& status)
{
    return QStringLiteral("Unable to monitor System directory - Path: ") +
           visibleFileName(encodeFileName(systemDir)) + QStringLiteral(" | Reason: ") +
           displayText(status.reason);
}

QString unwatchedPlaceRowText(const QString& directory, const DirectoryStatus& status)
{
    return QStringLiteral("Unable to monitor program directory - Path: ") + directory +
           QStringLiteral(" | Reason: ") + displayText(status.reason);
}

QString watchedPlaceRowText(const QString& directory)
{
    return QStringLiteral("Now monitoring program directory - Path: ") + directory;
}

QString fileTypeText(const QString& name)
{
    const QString ending = name.right(4).toUpper();
    if (ending == QLatin1String(".EXE"))
        return QStringLiteral("Executable (.EXE) File - Application's Executable File.");
    if (ending == QLatin1String(".DLL"))
        return QStringLiteral(
            "Dyanmic Link Library (.DLL) File - Used by another application, contains complicated "
            "functions for other programs.");
    if (ending == QLatin1String(".VBS"))
        return QStringLiteral("Visual Basic Script (.VBS) File - Used in Script Worms viruses.");
    return QString();
}
