/*
 * Turns a new file's stat data into the texts System-Guard logs and shows. readFileFacts takes the
 * look at the file, describeNewFile builds a SystemGuardReport from those facts and the locale,
 * and reportRowText joins the report's shown fields into one log row. name, systemDir and fullPath
 * stay lossless; each shown text goes back through encodeFileName to raw bytes and then through
 * visibleFileName, so hidden characters and stray bytes become visible. The remaining functions
 * build fixed log rows for directories that cannot be watched, stop answering or answer again, and
 * describe a file by its name's ending.
 */
#include "systemguard/SystemGuardReport.h"

#include "systemguard/SystemDir.h"
#include "text/DisplayText.h"

#include <sys/stat.h>

namespace {
// The locale's long time format without its time zone part.
QString longTimeFormat(const QLocale& locale)
{
    // Drops each unquoted 't' (the time zone) and keeps any 't' inside quoted literal text; the
    // quote marks themselves are copied, since the toggle happens before the copy. simplified()
    // then removes the blank the zone leaves, e.g. "HH:mm:ss t" becomes "HH:mm:ss".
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
    // A file modified at exactly 00:00:00 therefore shows the date alone, as a date-only value
    // would.
    if (when.time() == QTime(0, 0))
        return date;
    return date + u' ' + locale.toString(when.time(), longTimeFormat(locale));
}

QString kilobyteText(qint64 bytes, const QLocale& locale)
{
    QLocale plain(locale);
    // Without group separators, 1234567 bytes gives "1234.567" rather than "1,234.567". The 'g'
    // format with 15 significant digits drops trailing zeros, so 1500 gives "1.5", 1000 gives "1",
    // and a German locale gives "1,5".
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(double(bytes) / 1000.0, 'g', 15);
}

FileFacts readFileFacts(const QByteArray& path)
{
    FileFacts facts;
    struct stat info;
    // stat follows links. On failure the defaults stay (present false, bytes -1), and
    // describeNewFile leaves time and size empty. Only whole seconds of the times are kept, and
    // type stays Unknown.
    if (::stat(path.constData(), &info) == 0) {
        facts.present = true;
        facts.bytes = info.st_size;
        facts.modified = info.st_mtim.tv_sec;
        facts.changed = info.st_ctim.tv_sec;
    }
    return facts;
}

SystemGuardReport describeNewFile(const QString& systemDir, const QString& name, const QLocale& locale)
{
    // The file is looked at now, and programPlace is false, so age and type stay empty.
    return describeNewFile(systemDir, name, readFileFacts(encodeFileName(systemDir + name)), false, locale);
}

SystemGuardReport describeNewFile(const QString& directory, const QString& name, const FileFacts& facts,
                                  bool programPlace, const QLocale& locale)
{
    SystemGuardReport report;
    report.name = name;
    report.systemDir = directory;
    report.fullPath = directory + name;
    // The shown texts come from the raw bytes, so a carried byte shows as \xNN and a hiding
    // character as <U+XXXX>.
    report.shownName = visibleFileName(encodeFileName(name));
    report.shownSystemDir = visibleFileName(encodeFileName(directory));
    report.shownFullPath = visibleFileName(encodeFileName(report.fullPath));
    // A gone file keeps bytes at -1 and empty time and size texts, which leaves gaps in the log
    // row.
    if (facts.present) {
        report.time = generalDateText(QDateTime::fromSecsSinceEpoch(facts.modified), locale);
        report.size = kilobyteText(facts.bytes, locale);
        report.bytes = facts.bytes;
    }
    report.programPlace = programPlace;
    if (programPlace) {
        // Age is measured from the status change time, so a file renamed into the place or given a
        // new mode counts as new.
        report.age = facts.present ? ageText(QDateTime::currentSecsSinceEpoch() - facts.changed)
                                   : QStringLiteral("Unknown, the file is gone");
        report.type = programTypeText(facts.type);
    }
    return report;
}

// Thresholds with truncating division: 5 gives the fixed phrase, and so does a negative value from
// a clock step. 71 gives "71 seconds ago", 119 stays in seconds, 150 gives "2 minutes ago", 7199
// gives "119 minutes ago", 7200 gives "2 hours ago" and 172800 gives "2 days ago".
QString ageText(qint64 seconds)
{
    if (seconds < 6)
        return QStringLiteral("Less than 6 seconds ago");
    const auto count = [](qint64 n, const char* unit) -> QString {
        return QString::number(n) + u' ' + QLatin1String(unit) + (n == 1 ? QString() : QStringLiteral("s")) +
               QStringLiteral(" ago");
    };
    if (seconds < 120)
        return count(seconds, "second");
    if (seconds < 2 * 3600)
        return count(seconds / 60, "minute");
    if (seconds < 2 * 86400)
        return count(seconds / 3600, "hour");
    return count(seconds / 86400, "day");
}

QString programTypeText(const ProgramType& type)
{
    switch (type.kind) {
    case ProgramType::ElfExecutable:
        return QStringLiteral("ELF Executable File - A Linux program, runs when started by name.");
    case ProgramType::ElfLibrary:
        return QStringLiteral("ELF Shared Library File - Loaded into the programs that use it.");
    case ProgramType::Script:
        // The interpreter is raw bytes from the "#!" line, so it is made visible before it goes
        // into the text.
        return QStringLiteral("Script File - Run by ") + visibleFileName(type.interpreter) +
               QStringLiteral(" when started by name.");
    case ProgramType::Other:
        return QStringLiteral("Executable File - Neither an ELF program nor a script.");
    // Unknown, the kind of a system-directory file, gives empty text, so report.type stays empty.
    case ProgramType::Unknown:
        break;
    }
    return QString();
}

QString reportRowText(const SystemGuardReport& report)
{
    if (report.programPlace) {
        return QStringLiteral("PROGRAM DIRECTORY FILE CREATION! File Created: ") + report.age +
               QStringLiteral(". | File Creation/Modified Timestamp: ") + report.time +
               QStringLiteral(" | File Size (kb): ") + report.size + QStringLiteral(" kilobytes (kb)") +
               QStringLiteral(" | File Type: ") + report.type + QStringLiteral(" | Filename: ") +
               report.shownName + QStringLiteral(" | Path: ") + report.shownSystemDir +
               QStringLiteral(" | Fullpath: ") + report.shownFullPath;
    }
    // The system-directory row always says "Less than 6 seconds ago", whatever the file's times
    // are.
    return QStringLiteral("SYSTEM DIRECTORY FILE CREATION! File Created: Less than 6 seconds ago.") +
           QStringLiteral(" | ") + QStringLiteral("File Creation/Modified Timestamp: ") + report.time +
           QStringLiteral(" | ") + QStringLiteral("File Size (kb): ") + report.size +
           QStringLiteral(" kilobytes (kb)") + QStringLiteral(" | ") + QStringLiteral("Filename: ") +
           report.shownName + QStringLiteral(" | ") + QStringLiteral("Path: ") + report.shownSystemDir +
           QStringLiteral(" | ") + QStringLiteral("Fullpath: ") + report.shownFullPath;
}

QString unwatchableRowText(const QString& systemDir, const DirectoryStatus& status)
{
    // The reason passes through displayText, so it is made visible and cut at kDisplayLimit
    // characters with a length mark.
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

QString silentPlaceRowText(const QString& directory)
{
    return QStringLiteral("Unable to monitor program directory - Path: ") + directory +
           QStringLiteral(" | Reason: It does not answer. It is checked again once it answers.");
}

QString answeringPlaceRowText(const QString& directory)
{
    return QStringLiteral("Checking program directory again - Path: ") + directory;
}

QString silentSystemDirRowText(const QString& systemDir)
{
    return QStringLiteral("Unable to monitor System directory - Path: ") + systemDir +
           QStringLiteral(" | Reason: It does not answer. It is checked again once it answers.");
}

QString answeringSystemDirRowText(const QString& systemDir)
{
    return QStringLiteral("Checking System directory again - Path: ") + systemDir;
}

QString fileTypeText(const QString& name)
{
    // The ending is upper-cased, so "setup.exe" and "SETUP.Exe" both match. A name shorter than
    // four characters yields a shorter ending that matches nothing.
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
