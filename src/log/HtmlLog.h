#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Writer of EVENTLOG.html: a session header per run, six appends per row.
// Every write opens the file for appending and closes it again.
namespace HtmlLog {

inline constexpr char kBuildText[] = "1.562.WIN95/98/2000/NT/ME";

// Escapes & < > " and writes every character outside ASCII as a numeric
// character reference, so the file reads the same under any encoding.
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

// Opens the file for appending (creating it), writes each piece in turn and
// closes it; false when it could not be opened or written.
bool append(const QString& path, const QList<QByteArray>& pieces);

} // namespace HtmlLog
