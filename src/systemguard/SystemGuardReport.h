#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// What System-Guard says about a new file: the same texts go into the log
// row and into the alert window.
struct SystemGuardReport
{
    QString name;      // file name without path
    QString systemDir; // with its closing '/'
    QString fullPath;  // systemDir followed by name
    QString time;      // last modified, in the user's general date format
    QString size;      // bytes / 1000, without unit
};

// Reads the file's time and size at this moment. A file that has gone since
// it was listed gets empty time and size texts.
SystemGuardReport describeNewFile(const QString& systemDir, const QString& name,
                                  const QLocale& locale = QLocale());

// Short date, a blank and the long time (without a time zone); the date
// alone at exactly midnight.
QString generalDateText(const QDateTime& when, const QLocale& locale = QLocale());

// bytes / 1000 as a plain decimal number: up to 15 significant digits, no
// thousands separators, the locale's decimal separator, no trailing zeros.
QString kilobyteText(qint64 bytes, const QLocale& locale = QLocale());

// The log row of a new file.
QString reportRowText(const SystemGuardReport& report);

// The description of a file by the last four characters of its name; empty
// for any other ending.
QString fileTypeText(const QString& name);
