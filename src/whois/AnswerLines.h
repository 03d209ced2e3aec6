#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace Whois {

// Splits a whois answer into lines as its bytes arrive and decodes each line
// on its own: UTF-8 when the line is valid UTF-8, Latin-1 when it is not, so
// a stray byte changes the reading of its own line only. A line longer than
// kMaxLineBytes (its LF not counted) is cut into pieces of at most that many bytes (never inside a
// UTF-8 character), so the unfinished line held here stays small whatever the
// server sends.
class AnswerLines
{
public:
    static constexpr qsizetype kMaxLineBytes = 2048;

    // Takes the next bytes and returns the lines they finish, in order. A line
    // that ended with LF keeps it; a piece cut at the length limit has none
    // and is always followed by more bytes of the same line.
    QStringList take(QByteArrayView bytes);

    // The unfinished line as it now stands. A UTF-8 character whose last bytes
    // have not arrived yet is left out until they do.
    QString partial() const;

    // Ends the answer: returns the unfinished line (possibly empty) and
    // forgets it.
    QString finish();

    // Forgets everything held and frees its memory.
    void clear();

    qsizetype heldBytes() const { return m_pending.size(); }

    // One line's bytes as text: UTF-8 if they are valid UTF-8, else Latin-1.
    static QString decodeLine(QByteArrayView line);

private:
    QByteArray m_pending;
};

} // namespace Whois
