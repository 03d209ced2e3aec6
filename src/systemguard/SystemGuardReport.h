#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

struct DirectoryStatus;

// What a program file's first bytes say it is.
struct ProgramType
{
    enum Kind
    {
        Unknown, // not looked at (a file of the system directory)
        ElfExecutable,
        ElfLibrary,
        Script, // "#!" and the program that runs it
        Other,  // neither: a program by its name or mode only
    };
    Kind kind = Unknown;
    QByteArray interpreter; // for a script: the program its "#!" line names, raw
};

// A file as a look at it found it: taken where the file system may hang,
// used to describe the file where it may not.
struct FileFacts
{
    bool present = false; // it could be looked at
    qint64 bytes = -1;
    qint64 modified = 0; // last modified, seconds since the epoch
    qint64 changed = 0;  // last status change (made, renamed in, mode changed)
    ProgramType type;
};

// Looks at the file path names (follows links).
FileFacts readFileFacts(const QByteArray& path);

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

    // A file of a program directory beside the system directory: its words
    // say what the place and the file are.
    bool programPlace = false;
    QString age{};  // how long ago it was made or changed, as a phrase
    QString type{}; // what its first bytes say it is
};

// Reads the file's time and size at this moment, from the file that the raw
// name names. A file that has gone since it was listed gets empty time and
// size texts.
SystemGuardReport describeNewFile(const QString& systemDir, const QString& name,
                                  const QLocale& locale = QLocale());
// The same from what a look at the file found. A file of a program directory
// also gets its age (from now) and type.
SystemGuardReport describeNewFile(const QString& directory, const QString& name, const FileFacts& facts,
                                  bool programPlace, const QLocale& locale = QLocale());

// "Less than 6 seconds ago", "71 seconds ago", "5 minutes ago", ...
QString ageText(qint64 seconds);
// What a program file is, in words: "ELF Executable File - ...".
QString programTypeText(const ProgramType& type);

// Short date, a blank and the long time (without a time zone); the date
// alone at exactly midnight.
QString generalDateText(const QDateTime& when, const QLocale& locale = QLocale());

// bytes / 1000 as a plain decimal number: up to 15 significant digits, no
// thousands separators, the locale's decimal separator, no trailing zeros.
QString kilobyteText(qint64 bytes, const QLocale& locale = QLocale());

// The log row of a new file, with the shown texts: the system directory's
// row, or for a program directory its own.
QString reportRowText(const SystemGuardReport& report);

// The log row for a system directory that cannot be watched: "Unable to
// monitor System directory - Path: <dir> | Reason: <the system's text>".
QString unwatchableRowText(const QString& systemDir, const DirectoryStatus& status);

// The log rows for a program directory beside the system directory that
// cannot be watched ("Unable to monitor program directory - Path: <dir> |
// Reason: <the system's text>"), and that is watched again.
QString unwatchedPlaceRowText(const QString& directory, const DirectoryStatus& status);
QString watchedPlaceRowText(const QString& directory);
// The rows for a directory whose read has not come back in time (its mount
// does not answer), and for when it answers again; paths shown.
QString silentPlaceRowText(const QString& directory);
QString answeringPlaceRowText(const QString& directory);
QString silentSystemDirRowText(const QString& systemDir);
QString answeringSystemDirRowText(const QString& systemDir);

// The description of a file by the last four characters of its name; empty
// for any other ending.
QString fileTypeText(const QString& name);
