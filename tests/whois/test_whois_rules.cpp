/*
 * Table-driven checks of the whois helpers: the server RecommendWhoisServer picks for an address
 * or host name, the contents of Whois::serverList and the per-server host names, the strings
 * IsValidIP accepts, and how query text becomes bytes and CR LF lines. Each *_data slot fills
 * named rows that QTest passes one at a time to the slot of the same name, which fetches the
 * columns and compares them.
 */
#include "whois/WhoisServers.h"

#include <QSet>
#include <QTest>

namespace {
const QString kRipe = QStringLiteral("whois.ripe.net");
const QString kArin = QStringLiteral("whois.arin.net");
const QString kApnic = QStringLiteral("whois.apnic.net");
const QString kUnknown = QStringLiteral("Unknown");
} // namespace

class TestWhoisRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows give the text typed so far and the server expected. They mix dotted addresses, partial
    // numbers and host names so that the order in which the rules are tried is covered.
    void recommend_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("server");
        // Typing 202 digit by digit.
        QTest::newRow("empty") << QString() << kUnknown;
        // A prefix of a known first field matches nothing until the field is complete: 2 and 20
        // give Unknown, while 202 gives APNIC.
        QTest::newRow("2") << QStringLiteral("2") << kUnknown;
        QTest::newRow("20") << QStringLiteral("20") << kUnknown;
        QTest::newRow("202") << QStringLiteral("202") << kApnic;
        QTest::newRow("leading zero still in range") << QStringLiteral("0203.1.1.1") << kApnic;
        // Second-field ranges under 24.
        QTest::newRow("24 in 192-195") << QStringLiteral("24.193.5.6") << kApnic;
        // With 24 as the first field, the second field chooses the server: 134 lies in 132-135 and
        // gives RIPE, while 1 lies in no listed range.
        QTest::newRow("24 in 132-135") << QStringLiteral("24.134.0.1") << kRipe;
        QTest::newRow("24 elsewhere") << QStringLiteral("24.1.1.1") << kUnknown;
        // 198.17.117 before the row taking every 198.
        QTest::newRow("198.17.117") << QStringLiteral("198.17.117.3") << kRipe;
        // One step past 198.17.117 falls through to the general 198 row, so this gives ARIN rather
        // than RIPE.
        QTest::newRow("198.17.118") << QStringLiteral("198.17.118.3") << kArin;
        QTest::newRow("199") << QStringLiteral("199.0.0.1") << kArin;
        QTest::newRow("200") << QStringLiteral("200.1.2.3") << kArin;
        QTest::newRow("201") << QStringLiteral("201.1.2.3") << kUnknown;
        QTest::newRow("141 low") << QStringLiteral("141.9.1.1") << kRipe;
        // Boundary rows: 85 is still inside the 141 range and 100 is outside it. Likewise, 254
        // under 145 matches while 255 does not.
        QTest::newRow("141 at 85") << QStringLiteral("141.85.1.1") << kRipe;
        QTest::newRow("141 high") << QStringLiteral("141.100.1.1") << kUnknown;
        QTest::newRow("151 in 3-5") << QStringLiteral("151.4.0.1") << kRipe;
        QTest::newRow("151.82") << QStringLiteral("151.82.0.1") << kRipe;
        QTest::newRow("151 beyond 93") << QStringLiteral("151.95.1.1") << kUnknown;
        QTest::newRow("164 in 128-143") << QStringLiteral("164.130.2.2") << kRipe;
        QTest::newRow("145 at 254") << QStringLiteral("145.254.0.1") << kRipe;
        QTest::newRow("145 at 255") << QStringLiteral("145.255.0.1") << kUnknown;
        QTest::newRow("192.106.196") << QStringLiteral("192.106.196.1") << kRipe;
        QTest::newRow("192.106.198") << QStringLiteral("192.106.198.1") << kUnknown;
        QTest::newRow("62") << QStringLiteral("62.1.1.1") << kRipe;
        QTest::newRow("169.210") << QStringLiteral("169.210.4.4") << kApnic;
        // Ranges hold for plain digit strings only.
        QTest::newRow("sign in field 2") << QStringLiteral("141.+5.0.1") << kUnknown;
        QTest::newRow("blank in field 2") << QStringLiteral("141. 5.0.1") << kUnknown;
        QTest::newRow("empty field 2") << QStringLiteral("141..0.1") << kUnknown;
        QTest::newRow("non-ASCII digit")
            << QStringLiteral("141.") + QChar(0x0665) + QStringLiteral(".0.1") << kUnknown;
        QTest::newRow("huge number") << QStringLiteral("99999999999999999999999.1.1.1") << kUnknown;
        // Unlike 0203 above, the padded 0193 yields Unknown, so zero padding does not reach every
        // address row.
        QTest::newRow("quoted values are exact") << QStringLiteral("0193.1.1.1") << kUnknown;
        // Suffixes, letter case ignored.
        QTest::newRow(".com") << QStringLiteral("www.example.com")
                              << QStringLiteral("whois.networksolutions.com");
        QTest::newRow(".CO.UK") << QStringLiteral("WWW.EXAMPLE.CO.UK") << QStringLiteral("whois.nic.uk");
        QTest::newRow(".net.sg") << QStringLiteral("host.net.sg") << QStringLiteral("whois.sgnic.sg");
        // A suffix must end the text exactly: a trailing dot or blank after .com gives Unknown.
        QTest::newRow(".com then dot") << QStringLiteral("example.com.") << kUnknown;
        QTest::newRow(".com then blank") << QStringLiteral("example.com ") << kUnknown;
        QTest::newRow(".au") << QStringLiteral("example.com.au") << QStringLiteral("whois.auda.org.au");
        QTest::newRow(".ad.jp") << QStringLiteral("foo.ad.jp") << QStringLiteral("whois.jprs.jp");
        QTest::newRow("plain .jp") << QStringLiteral("foo.co.jp") << kUnknown;
        QTest::newRow(".mil") << QStringLiteral("army.mil") << QStringLiteral("whois.nic.mil");
        QTest::newRow("suffix needs its dot") << QStringLiteral("com") << kUnknown;
        // Address rows come first, whatever the text.
        QTest::newRow("193 name ending in .org") << QStringLiteral("193.example.org") << kRipe;
        // A host name that begins with 193 is taken as an address, because address rows are tried
        // before suffixes.
        QTest::newRow("193 name ending in .com") << QStringLiteral("193.example.com") << kRipe;
    }
    void recommend()
    {
        QFETCH(QString, text);
        QFETCH(QString, server);
        QCOMPARE(RecommendWhoisServer(text), server);
    }

    // Pins the menu of servers: its count, its first five entries and its last entry. It also
    // checks that the AUNIC host is recommended for .au but not offered in the list.
    void serverList()
    {
        const QStringList list = Whois::serverList();
        QCOMPARE(list.size(), 25);
        QCOMPARE(list.mid(0, 4),
                 (QStringList{kRipe, kArin, kApnic, QStringLiteral("whois.networksolutions.com")}));
        QCOMPARE(list.at(4), QStringLiteral("whois.iis.se"));
        QCOMPARE(list.at(24), QStringLiteral("whois.nic.uk"));
        QVERIFY(!list.contains(QStringLiteral("whois.auda.org.au")));
        // Every server has its own host name, and every recommendation is listed
        // except AUNIC.
        QSet<QString> all;
        // Walking the Server enum from 0 to kServerCount-1 relies on its values being contiguous.
        // The set size check then shows that no two values share a host name.
        for (int i = 0; i < Whois::kServerCount; ++i) {
            const QString host = Whois::hostName(static_cast<Whois::Server>(i));
            QVERIFY(!host.isEmpty());
            all.insert(host);
        }
        QCOMPARE(all.size(), Whois::kServerCount);
        // Each of these suffixes must recommend a host that the list offers. The name is passed to
        // QVERIFY2 so that a failing row can be identified.
        for (const char* name : {"a.se", "a.ac", "a.as", "a.br", "a.cc", "a.ch", "a.fr", "a.gov", "a.hm",
                                 "a.li", "a.lk", "a.mm", "a.mx", "a.nu", "a.sh", "a.tj", "a.tm"})
            QVERIFY2(list.contains(RecommendWhoisServer(QLatin1String(name))), name);
    }

    void isValidIP_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("10.0.0.1") << QStringLiteral("10.0.0.1") << true;
        QTest::newRow("shortest") << QStringLiteral("0.0.0.0") << true;
        QTest::newRow("longest") << QStringLiteral("255.255.255.255") << true;
        // Only the first four fields are checked: a fifth field, even a non-numeric one, still
        // passes.
        QTest::newRow("five fields") << QStringLiteral("1.2.3.4.5") << true;
        QTest::newRow("junk after a fourth dot") << QStringLiteral("1.2.3.4.xyz") << true;
        QTest::newRow("too short") << QStringLiteral("1.2.3") << false;
        QTest::newRow("three fields") << QStringLiteral("10.200.30") << false;
        QTest::newRow("field above 255") << QStringLiteral("300.1.1.1") << false;
        QTest::newRow("256 last") << QStringLiteral("1.1.1.256") << false;
        QTest::newRow("16 characters") << QStringLiteral("100.100.100.1000") << false;
        QTest::newRow("first field not a number") << QStringLiteral("abc.1.2.3") << false;
        QTest::newRow("empty field") << QStringLiteral("1..2.3.4") << false;
        QTest::newRow("sign") << QStringLiteral("+1.2.3.4") << false;
        QTest::newRow("blank") << QStringLiteral(" 1.2.3.4") << false;
        QTest::newRow("www.") << QStringLiteral("www.a.com") << false;
    }
    void isValidIP()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(IsValidIP(text), valid);
    }

    void protocolText()
    {
        // A query is the text as UTF-8 followed by CR LF; an empty query is CR LF alone.
        QCOMPARE(Whois::queryBytes(QStringLiteral("example.com")), QByteArray("example.com\r\n"));
        QCOMPARE(Whois::queryBytes(QString()), QByteArray("\r\n"));
        // ü is two UTF-8 bytes. The literal is split because a c right after \xbc would be read as
        // another hex digit.
        QCOMPARE(Whois::queryBytes(QStringLiteral("b\u00fccher.de")), QByteArray("b\xc3\xbc"
                                                                                 "cher.de\r\n"));
        QCOMPARE(Whois::withCrLf(QStringLiteral("a\nb\n")), QStringLiteral("a\r\nb\r\n"));
        // Every LF gets a CR in front, even an LF already preceded by CR, and text without any LF
        // is unchanged.
        QCOMPARE(Whois::withCrLf(QStringLiteral("a\r\nb")), QStringLiteral("a\r\r\nb"));
        QCOMPARE(Whois::withCrLf(QStringLiteral("no line end")), QStringLiteral("no line end"));
    }
};

QTEST_APPLESS_MAIN(TestWhoisRules)
#include "test_whois_rules.moc"
