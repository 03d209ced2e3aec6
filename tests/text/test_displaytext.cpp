/*
 * Tests the helpers that turn untrusted text and file-name bytes into something a person can read.
 * Each check slot has a matching _data slot that adds named rows, and QTest runs the check once
 * per row. Control characters become backslash escapes (\n, \x1B). Invisible, format and direction
 * characters and lone surrogates become <U+XXXX>. Bytes that are not UTF-8 survive a decode/encode
 * round trip and show as \xNN. Long text is cut to a limit, never inside a surrogate pair or an
 * escape, and ends with its original length.
 */
#include "text/DisplayText.h"

#include <QTest>

class TestDisplayText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void visible_data();
    void visible();
    void plainTextIsShared();
    void fileName_data();
    void fileName();
    void fileNameCodecRoundTrips_data();
    void fileNameCodecRoundTrips();
    void cut_data();
    void cut();
    void displayTextOfHugeText();
};

void TestDisplayText::visible_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Builds each QString from a UTF-16 literal, so the letters beyond ASCII and the characters
    // beyond the Basic Multilingual Plane in the rows reach the test exactly as written.
    const auto s = [](const char16_t* text) { return QStringView(text).toString(); };
    QTest::newRow("plain") << s(u"svchost.exe") << s(u"svchost.exe");
    QTest::newRow("letters beyond ASCII") << s(u"Ärger 東京 😀.dll") << s(u"Ärger 東京 😀.dll");
    QTest::newRow("newline") << s(u"svchost.exe\nx.dll") << s(u"svchost.exe\\nx.dll");
    QTest::newRow("CR, tab") << s(u"a\rb\tc") << s(u"a\\rb\\tc");
    // The length 5 is given explicitly: without it the view would stop at the embedded NUL and
    // hold only "a". ASCII controls use short or \xNN escapes.
    QTest::newRow("NUL, escape, DEL")
        << QStringView(u"a\0b\x1B\x7F", 5).toString() << s(u"a\\x00b\\x1B\\x7F");
    // C1 controls are not escaped with a backslash as ASCII controls are; they show as <U+XXXX>
    // with four upper-case hex digits.
    QTest::newRow("C1 next line") << s(u"a\u0085b\u009F") << s(u"a<U+0085>b<U+009F>");
    QTest::newRow("right-to-left override") << s(u"invoice\u202Efdp.exe") << s(u"invoice<U+202E>fdp.exe");
    QTest::newRow("Arabic letter mark") << s(u"a\u061Cb") << s(u"a<U+061C>b");
    QTest::newRow("zero widths and marks")
        << s(u"\u200B\u200C\u200D\u200E\u200F") << s(u"<U+200B><U+200C><U+200D><U+200E><U+200F>");
    QTest::newRow("embeddings") << s(u"\u202A\u202B\u202C\u202D") << s(u"<U+202A><U+202B><U+202C><U+202D>");
    QTest::newRow("word joiner to isolates")
        << s(u"\u2060\u2065\u2066\u2069") << s(u"<U+2060><U+2065><U+2066><U+2069>");
    QTest::newRow("byte order mark") << s(u"\uFEFFa.exe") << s(u"<U+FEFF>a.exe");
    QTest::newRow("line and paragraph separators") << s(u"a\u2028b\u2029c") << s(u"a<U+2028>b<U+2029>c");
    QTest::newRow("soft hyphen, Hangul filler") << s(u"a\u00ADb\u3164") << s(u"a<U+00AD>b<U+3164>");
    // A tag character outside the Basic Multilingual Plane shows as one code point with five hex
    // digits, not as its two surrogate halves.
    QTest::newRow("tag character") << s(u"a\U000E0041") << s(u"a<U+E0041>");
    // An unpaired surrogate code unit is shown by its own value, whether it is a high or a low
    // one.
    QTest::newRow("lone high surrogate") << QStringView(u"a\xD800z", 3).toString() << s(u"a<U+D800>z");
    QTest::newRow("lone low surrogate") << QStringView(u"a\xDC41", 2).toString() << s(u"a<U+DC41>");
    // After 0xFF, the byte 0xC3 starts a two-byte UTF-8 sequence, but '(' is not a continuation
    // byte, so both bytes stay undecoded and each shows as \xNN.
    QTest::newRow("byte that was not UTF-8")
        << decodeFileName(QByteArray("a\xff\xc3(")) << s(u"a\\xFF\\xC3(");
    // A backslash in the input is not doubled, so a Windows path reads as typed even though
    // escapes also use backslashes.
    QTest::newRow("backslash kept") << s(u"C:\\WINDOWS\\x.exe") << s(u"C:\\WINDOWS\\x.exe");
}

void TestDisplayText::visible()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(visibleText(text), expected);
}

void TestDisplayText::plainTextIsShared()
{
    // 1 << 20 is 1,048,576 characters. The equal constData pointers show that text needing no
    // escape comes back sharing the input's buffer instead of a new one.
    const QString big(1 << 20, u'x');
    QCOMPARE(visibleText(big).constData(), big.constData());
    const QString letters = QStringLiteral("Ärger.dll");
    QCOMPARE(visibleText(letters).constData(), letters.constData());
}

void TestDisplayText::fileName_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ASCII") << QByteArray("svchost.exe") << QStringLiteral("svchost.exe");
    QTest::newRow("UTF-8") << QByteArray("\xC3\x84rger.dll") << QStringLiteral("Ärger.dll");
    QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80.exe") << QString::fromUtf16(u"😀.exe");
    // Each byte that cannot start or continue a valid UTF-8 sequence is shown as upper-case \xNN.
    // The valid bytes around it decode normally.
    QTest::newRow("lone byte") << QByteArray("a\xFF.exe") << QStringLiteral("a\\xFF.exe");
    QTest::newRow("Latin-1 name") << QByteArray("caf\xE9.dll") << QStringLiteral("caf\\xE9.dll");
    // A three-byte lead followed by only one continuation byte is incomplete, so both bytes are
    // escaped rather than decoded.
    QTest::newRow("cut sequence") << QByteArray("\xE6\x9D.exe") << QStringLiteral("\\xE6\\x9D.exe");
    // An overlong two-byte form is rejected as UTF-8 requires, so it never decodes into a path
    // separator.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF.exe") << QStringLiteral("\\xC0\\xAF.exe");
    QTest::newRow("encoded surrogate")
        << QByteArray("\xED\xA0\x80.exe") << QStringLiteral("\\xED\\xA0\\x80.exe");
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80")
                                     << QStringLiteral("\\xF4\\x90\\x80\\x80");
    QTest::newRow("newline") << QByteArray("svchost.exe\nx.dll") << QStringLiteral("svchost.exe\\nx.dll");
    // The literal is split after \xAE because "fdp" would otherwise be read as further hex digits
    // of that escape. A validly encoded direction override still shows as <U+202E>.
    QTest::newRow("override, encoded") << QByteArray("invoice\xE2\x80\xAE"
                                                     "fdp.exe")
                                       << QStringLiteral("invoice<U+202E>fdp.exe");
    // Split for the same reason: 'b' is a hex digit. A C1 control that arrives as valid UTF-8
    // still shows as <U+0085> after decoding.
    QTest::newRow("C1 as UTF-8") << QByteArray("a\xC2\x85"
                                               "b")
                                 << QStringLiteral("a<U+0085>b");
}

void TestDisplayText::fileName()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, expected);
    QCOMPARE(visibleFileName(raw), expected);
}

void TestDisplayText::fileNameCodecRoundTrips_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::newRow("ASCII") << QByteArray("KERNEL32.DLL");
    QTest::newRow("UTF-8") << QByteArray("\xC3\x84rger \xF0\x9F\x98\x80.dll");
    QTest::newRow("undecodable") << QByteArray("a\xFF\xFE\x80.exe");
    QTest::newRow("encoded surrogates") << QByteArray("\xED\xB2\x80\xED\xA0\x80");
    QTest::newRow("pair then byte") << QByteArray("\xF0\x9F\x98\x80\xFF");
    QTest::newRow("cut at end") << QByteArray("x\xF0\x9F\x98");
}

void TestDisplayText::fileNameCodecRoundTrips()
{
    QFETCH(QByteArray, raw);
    // encodeFileName must give back the exact original bytes for any input, including undecodable,
    // surrogate-encoding and truncated ones.
    QCOMPARE(encodeFileName(decodeFileName(raw)), raw);
    // A different last byte gives a different text.
    QByteArray other = raw;
    // Flipping the low bit of the last byte, e.g. the final 'L' (0x4C) of "KERNEL32.DLL" becoming
    // 'M' (0x4D), must change the decoded text. Two different names never collapse into one
    // display text here.
    other.back() = char(other.back() ^ 0x01);
    QVERIFY(decodeFileName(other) != decodeFileName(raw));
}

void TestDisplayText::cut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("max");
    QTest::addColumn<QString>("expected");
    QTest::newRow("within") << QStringLiteral("abc") << qsizetype(3) << QStringLiteral("abc");
    // With max 3, "abcd" keeps "abc". It then adds the ellipsis and the full input length of 4.
    QTest::newRow("one over") << QStringLiteral("abcd") << qsizetype(3)
                              << QString::fromUtf16(u"abc\u2026 (4 characters)");
    // The emoji is a surrogate pair, so "ab😀" is 4 UTF-16 units. Keeping 3 would split the pair,
    // so only "ab" is kept. The count is in UTF-16 units, not code points.
    QTest::newRow("pair kept whole") << QString::fromUtf16(u"ab😀") << qsizetype(3)
                                     << QString::fromUtf16(u"ab\u2026 (4 characters)");
    // A max of 0 keeps no text at all, but the suffix still reports the length.
    QTest::newRow("nothing kept") << QStringLiteral("abc") << qsizetype(0)
                                  << QString::fromUtf16(u"\u2026 (3 characters)");
}

void TestDisplayText::cut()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, max);
    QFETCH(QString, expected);
    QCOMPARE(cutForDisplay(text, max), expected);
}

void TestDisplayText::displayTextOfHugeText()
{
    // A 10 MB registry value: the shown text stays short and says how long it was.
    const QString huge = QString(10 * 1024 * 1024 - 1, u'A') + u'\n';
    const QString shown = displayText(huge);
    QCOMPARE(shown, QString(kDisplayLimit, u'A') + QString::fromUtf16(u"\u2026 (10485760 characters)"));

    // Escapes are never split by the cut, and count towards the limit.
    QCOMPARE(displayText(QStringLiteral("ab\ncd"), 3), QString::fromUtf16(u"ab\u2026 (5 characters)"));
    QCOMPARE(displayText(QStringLiteral("ab\ncd"), 4), QString::fromUtf16(u"ab\\n\u2026 (5 characters)"));
    QCOMPARE(displayText(QStringLiteral("ab\ncd"), 6), QStringLiteral("ab\\ncd"));
    // Text exactly at the limit is returned unchanged, with no ellipsis.
    QCOMPARE(displayText(QStringLiteral("abc"), 3), QStringLiteral("abc"));
}

QTEST_GUILESS_MAIN(TestDisplayText)
#include "test_displaytext.moc"
