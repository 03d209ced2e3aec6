#include "netguard/AttemptLedger.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

sockaddr_storage address(const char* text)
{
    sockaddr_storage s{};
    if (::inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in*>(&s)->sin_addr) == 1) {
        s.ss_family = AF_INET;
    } else {
        ::inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6*>(&s)->sin6_addr);
        s.ss_family = AF_INET6;
    }
    return s;
}

AttemptSource source(const char* text)
{
    const sockaddr_storage s = address(text);
    return AttemptSource::fromSockaddr(reinterpret_cast<const sockaddr*>(&s));
}

AttemptSource ipv4(quint32 a)
{
    AttemptSource s;
    s.lo = a;
    s.bits = 32;
    return s;
}

// Attempts in rows plus attempts in folds: what the ledger accounted for.
struct Tally
{
    qint64 rows = 0;
    qint64 folded = 0;
    std::vector<FoldedAttempts> folds;
    void take(std::vector<FoldedAttempts> closed)
    {
        for (FoldedAttempts& f : closed) {
            folded += f.count;
            folds.push_back(std::move(f));
        }
    }
};

constexpr qint64 kSecond = 1'700'000'000'000; // a whole second, in ms
constexpr int kPerSource = AttemptLedger::kRowsWaitingPerSource;

} // namespace

class TestAttemptLedger : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sourceKeys_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("key");
        QTest::newRow("IPv4") << "192.0.2.7"
                              << "192.0.2.7";
        QTest::newRow("IPv4-mapped counts as IPv4") << "::ffff:192.0.2.7"
                                                    << "192.0.2.7";
        QTest::newRow("IPv6 by its /64") << "fd00::1234:5678"
                                         << "fd00::/64";
        QTest::newRow("another address of that /64") << "fd00::ffff:1"
                                                     << "fd00::/64";
        QTest::newRow("the next /64") << "fd00:0:0:1::1"
                                      << "fd00:0:0:1::/64";
        QTest::newRow("loopback IPv6") << "::1"
                                       << "::/64";
    }
    void sourceKeys()
    {
        QFETCH(QString, peer);
        QFETCH(QString, key);
        QCOMPARE(source(peer.toLatin1().constData()).text(), key);
        QCOMPARE(source("10.1.2.3").network(24).text(), QStringLiteral("10.1.2.0/24"));
        QCOMPARE(source("2001:db8:aaaa:bbbb::1").network(48).text(), QStringLiteral("2001:db8:aaaa::/48"));
    }

    // A source gets a row per attempt while its rows are written; past the
    // rows it may have waiting, it folds for the rest of that second into one
    // count per port, with the first and last time; other sources are not
    // held back; the next second starts with rows again.
    void foldsPerSourcePortAndSecond()
    {
        AttemptLedger ledger;
        Tally tally;
        const AttemptSource a = source("192.0.2.1");
        const AttemptSource b = source("192.0.2.2");

        for (int i = 0; i < kPerSource; ++i) {
            QVERIFY(ledger.admit(a, 1080, kSecond + i).row);
            ++tally.rows;
        }
        for (int i = 0; i < 100; ++i)
            QVERIFY(!ledger.admit(a, i % 2 ? 1080 : 1243, kSecond + 100 + i).row);
        QVERIFY(ledger.admit(b, 1080, kSecond + 300).row); // another source keeps its rows
        ++tally.rows;
        // Its rows written, a still folds until the second is over.
        for (int i = 0; i < kPerSource; ++i)
            ledger.rowWritten(a);
        QVERIFY(!ledger.admit(a, 1080, kSecond + 999).row);
        tally.take(ledger.takeClosed(kSecond + 999));
        QCOMPARE(tally.folded, 0); // the second is not over

        // The next second: rows again; the first attempt of the new second
        // closes the old second's folds.
        QVERIFY(ledger.admit(a, 1080, kSecond + 1000).row);
        ++tally.rows;
        QVERIFY(ledger.hasClosed());
        tally.take(ledger.takeClosed(kSecond + 1000));
        tally.take(ledger.takeClosed(kSecond + 5000, true));
        QCOMPARE(tally.folds.size(), size_t(2));
        for (const FoldedAttempts& f : tally.folds) {
            QCOMPARE(f.source, a);
            QVERIFY(!f.byNetwork);
            if (f.port == 1080) {
                QCOMPARE(f.count, 51);
                QCOMPARE(f.firstMs, kSecond + 101);
                QCOMPARE(f.lastMs, kSecond + 999);
            } else {
                QCOMPARE(f.port, 1243);
                QCOMPARE(f.count, 50);
                QCOMPARE(f.firstMs, kSecond + 100);
                QCOMPARE(f.lastMs, kSecond + 198);
            }
        }
        QCOMPARE(tally.rows + tally.folded, ledger.attemptsAdmitted());
        QCOMPARE(ledger.attemptsFolded(), tally.folded);
    }

    // A flood from more sources than the table holds: the table stays at its
    // size, further sources are counted by their /24 (then /8) and say so,
    // every attempt is in a row or a fold, and the tables empty once all is
    // written.
    void sourceTableIsBounded()
    {
        AttemptLedger ledger;
        Tally tally;
        std::vector<AttemptSource> rowSources;
        // 10.x.y.z: 65,536 /24 networks of 256 addresses; one second.
        constexpr quint32 kSources = 300'000;
        for (quint32 i = 0; i < kSources; ++i) {
            const AttemptLedger::Admission a =
                ledger.admit(ipv4(0x0A000000u + i * 211u), 1080, kSecond + i % 1000);
            if (a.row) {
                ++tally.rows;
                rowSources.push_back(a.source);
            }
            QVERIFY(ledger.sourceCount() <= AttemptLedger::kMaxSources);
            QVERIFY(ledger.networkCount() <= AttemptLedger::kMaxNetworks + 256);
        }
        QCOMPARE(tally.rows, qint64(AttemptLedger::kMaxSources));
        tally.take(ledger.takeClosed(kSecond + 1000));
        bool sawSlash24 = false, sawSlash8 = false;
        for (const FoldedAttempts& f : tally.folds) {
            QVERIFY(f.byNetwork);
            sawSlash24 |= f.source.bits == 24;
            sawSlash8 |= f.source.bits == 8;
        }
        QVERIFY(sawSlash24);
        QVERIFY(sawSlash8);
        QCOMPARE(tally.rows + tally.folded, qint64(kSources));
        for (const AttemptSource& s : rowSources)
            ledger.rowWritten(s);
        QCOMPARE(ledger.sourceCount(), 0);
        QCOMPARE(ledger.networkCount(), 0);
        QCOMPARE(ledger.rowsWaiting(), 0);
        QVERIFY(!ledger.hasOpenFolds());
    }

    // However many sources, no more rows wait than the ledger allows; the
    // rest fold, each to its own source.
    void rowsWaitingAreBounded()
    {
        AttemptLedger ledger;
        for (quint32 i = 0; i < quint32(AttemptLedger::kMaxRowsWaiting) / kPerSource * 2; ++i)
            for (int k = 0; k < kPerSource; ++k)
                ledger.admit(ipv4(0xC0000000u + i), 1080, kSecond);
        QVERIFY(ledger.rowsWaiting() <= AttemptLedger::kMaxRowsWaiting);
        QVERIFY(ledger.attemptsFolded() > 0);
        qint64 folded = 0;
        for (const FoldedAttempts& f : ledger.takeClosed(kSecond, true))
            folded += f.count;
        QCOMPARE(ledger.rowsWaiting() + folded, ledger.attemptsAdmitted());
    }
};

QTEST_APPLESS_MAIN(TestAttemptLedger)
#include "test_attemptledger.moc"
