#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Reading the text files in which Wine keeps a prefix's registry (user.reg,
// system.reg): "[Key\\Path] stamp" section lines followed by value lines
// such as "Name"="text", @="text", "Name"=str(2):"text", "Name"=dword:0000002a
// or "Name"=hex(2):41,00,00,00 (long hex values go on after a trailing
// backslash). Texts escape \\, \", control characters (\n, \t, \e, ...),
// other characters as \x followed by up to four hex digits, and octal \ooo.
namespace WineRegistry {

struct Value
{
    QString name; // empty for the default value (@)
    QString data; // text values as text (up to the first NUL), numbers in decimal, other data as hex
};

// Undoes the escapes of a quoted text that starts at pos (just after the
// opening quote) and ends at the first unescaped delim; pos is left after
// the delim (or at the end).
QString unescape(QByteArrayView text, qsizetype& pos, char delim);

// The values of those of keys (paths below the file's root, compared
// without letter case) that the file holds, each list in file order. The
// result is keyed by the key's case-folded path.
QHash<QString, QList<Value>> values(const QByteArray& file, const QStringList& keys);

} // namespace WineRegistry
