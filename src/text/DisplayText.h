#pragma once

#include <QByteArray>
#include <QString>

// Outside texts (file names, registry names and data, host names) as they
// may be shown in a label, a list row or a log row: nothing in them can hide,
// reorder or break the line of what is shown.

// The longest outside text a label or a row shows before it is cut.
inline constexpr qsizetype kDisplayLimit = 512;

// text with every character that does not show as itself made visible:
// control characters as \n, \r, \t or \xNN (C0 and DEL) and <U+0085> (C1);
// bidirectional, invisible and format characters, line and paragraph
// separators, non-characters and lone surrogates as <U+202E> and the like,
// except U+DC80 to U+DCFF, which carry bytes that were not UTF-8 (see
// decodeFileName) and show as the byte, \xFF.
// Any other character is kept. Returns text itself (shared) when nothing
// needs showing.
QString visibleText(const QString& text);

// A raw file name: decoded as UTF-8, each byte that does not decode shown as
// \xFF, the rest as visibleText shows it.
QString visibleFileName(const QByteArray& raw);

// text cut to at most max characters (a surrogate pair is never split),
// followed by a visible mark with the whole length, e.g.
// "abc… (10485760 characters)". Text within max is returned as it is.
QString cutForDisplay(const QString& text, qsizetype max = kDisplayLimit);

// visibleText of text, cut to about max characters as cutForDisplay does
// (never inside an escape), the mark giving text's own length. Only the
// shown part of text is looked at, so a text of any size costs little.
QString displayText(const QString& text, qsizetype max = kDisplayLimit);

// File names as the file system holds them are bytes, mostly UTF-8. These two
// carry them losslessly in a QString: a byte that is not part of valid UTF-8
// becomes the lone surrogate U+DC00 + byte, which valid UTF-8 never yields,
// so two different raw names always give two different texts and
// encodeFileName(decodeFileName(raw)) == raw.
QString decodeFileName(const QByteArray& raw);
QByteArray encodeFileName(const QString& name);
