#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Writer of EVENTLOG.html: a session header per run, one append per row (its
// six pieces in order, in one write).
// Every write opens the file for appending and closes it again. The file is
// only ever appended to when it is a regular file of this user's, reached
// without a final symbolic link, and a write lands whole or not at all.
namespace HtmlLog {

inline constexpr char kBuildText[] = "1.562.WIN95/98/2000/NT/ME";

// Escapes & < > " and writes every character outside printable ASCII as a
// numeric character reference, so the file reads the same under any encoding
// and holds no raw control bytes. NUL, which has no valid reference, becomes
// &#xFFFD; (the replacement character).
QByteArray escape(const QString& text);

// "mm/dd/yyyy-hh:mm:ss" in local time.
QString dateTimeText(const QDateTime& when);

// The session header: one write.
QByteArray sessionHeader(const QDateTime& when);

// The six pieces of one row, in write order.
QList<QByteArray> rowPieces(const QString& number, const QString& category, const QString& dateTime,
                            const QString& text);

// Directory + separator (unless it already ends with one) + "EVENTLOG.html".
QString logPath(const QString& directory);

// Opens the file for appending (creating it, mode 0600), writes the pieces
// in turn (in one write) and closes it. Refuses a final symbolic link, anything but a regular
// file, a file owned by another user and a file with further hard links. When
// a write fails part-way the file is cut back to where this call began, so it
// always ends on a whole row. False when the pieces are not in the file;
// reason then says why, in words.
bool append(const QString& path, const QList<QByteArray>& pieces, QString* reason = nullptr);

} // namespace HtmlLog
