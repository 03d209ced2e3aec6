#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

struct DirectoryStatus;

// What System-Guard says about a new file: the same texts go into the log
// row and into the alert window.
//
// name, systemDir and fullPath are the lossless texts of SystemDir.h: the
// name is what goes into the baseline and to the process lookup, never into
// a label. The shown... texts are for people: every byte that does not
// decode and every character that would hide, reorder or break the line is
// made visible (text/DisplayText.h), so two different names never look alike.
struct SystemGuardReport
{
    QString name;      // what the answers name the file by: SystemGuard's key
    QString systemDir; // the watched directory, with its closing '/'
    QString fullPath;  // systemDir followed by the file's name
    QString shownName;
    QString shownSystemDir;
    QString shownFullPath;
    QString time; // last modified, in the user's general date format
    QString size; // bytes / 1000, without unit

    qint64 bytes = -1; // the size; -1 when the file had gone
};

// Reads the file's time and size at this moment, from the file that the raw
// name names. A file that has gone since it was listed gets empty time and
// size texts.
SystemGuardReport describeNewFile(const QString& systemDir, const QString& name,
                                  const QLocale& locale = QLocale());

// Short date, a blank and the long time (without a time zone); the date
// alone at exactly midnight.
QString generalDateText(const QDateTime& when, const QLocale& locale = QLocale());

// bytes / 1000 as a plain decimal number: up to 15 significant digits, no
// thousands separators, the locale's decimal separator, no trailing zeros.
QString kilobyteText(qint64 bytes, const QLocale& locale = QLocale());

// The log row of a new file, with the shown texts.
QString reportRowText(const SystemGuardReport& report);

// The log row for a system directory that cannot be watched: "Unable to
// monitor System directory - Path: <dir> | Reason: <the system's text>".
QString unwatchableRowText(const QString& systemDir, const DirectoryStatus& status);

// The log rows for a program directory beside the system directory that
// cannot be watched ("Unable to monitor program directory - Path: <dir> |
// Reason: <the system's text>"), and that is watched again.
QString unwatchedPlaceRowText(const QString& directory, const DirectoryStatus& status);
QString watchedPlaceRowText(const QString& directory);

// The description of a file by the last four characters of its name; empty
// for any other ending.
QString fileTypeText(const QString& name);
