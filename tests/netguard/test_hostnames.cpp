#include "netguard/HostNameCache.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

QString address(int i)
{
    return QStringLiteral("2001:db8::%1").arg(i, 0, 16);
}

QStringList addresses(int from, int count)
{
    QStringList list;
    for (int i = from; i < from + count; ++i)
        list.append(address(i));
    return list;
}

// A resolver that answers only when the test says so: it keeps each
// lookup's answer callback and context, in the order lookups began.
struct HeldLookups
{
    QStringList started;
    QHash<QString, std::function<void(const QString&)>> answers;
    QHash<QString, QPointer<QObject>> contexts;

    HostNameCache::Lookup lookup()
    {
        return [this](const QString& a, QObject* context, std::function<void(const QString&)> done) {
            started.append(a);
            answers.insert(a, std::move(done));
            contexts.insert(a, context);
        };
    }
    void answer(const QString& a, const QString& name) { answers.value(a)(name); }
};

// Records the addresses resolved() reports, in order.
struct Resolved
{
    explicit Resolved(HostNameCache& cache)
    {
        QObject::connect(&cache, &HostNameCache::resolved, &cache,
                         [this](const QString& a) { list.append(a); });
    }
    QStringList list;
};

} // namespace

class TestHostNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void silentLookupsAllSettleWithinOneTimeLimit();
    void answeredLookupsMakeRoomForWaitingOnes();
    void fullQueueSettlesAtOnce();
    void lateAnswerReplacesNoNameUntilGivenUp();
    void cacheKeepsMostRecentlyUsed();
    void evictedNoNameIsNoNameAgain();
};

void TestHostNames::silentLookupsAllSettleWithinOneTimeLimit()
{
    // More addresses than lookups may run: the ones beyond wait, yet all of
    // them settle one time limit after their request, not one after another.
    constexpr int kExtra = 100;
    const int count = int(HostNameCache::kMaxInFlight) + kExtra;
    HostNameCache cache;
    HeldLookups resolver;
    cache.setLookup(resolver.lookup());
    cache.setTimeout(300);
    Resolved resolved(cache);
    const QStringList all = addresses(0, count);
    QElapsedTimer clock;
    clock.start();
    for (const QString& a : all)
        cache.request(a);
    QCOMPARE(resolver.started, all.mid(0, HostNameCache::kMaxInFlight));
    QCOMPARE(cache.lookupsInFlight(), HostNameCache::kMaxInFlight);
    QCOMPARE(cache.queuedCount(), kExtra);
    QVERIFY(resolved.list.isEmpty());
    QVERIFY(!cache.cached(all.first()));
    QVERIFY(!cache.cached(all.last()));

    QTRY_COMPARE(resolved.list.size(), count);
    // Far from the count times the limit that one lookup at a time would take.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(resolved.list, all);
    for (const QString& a : {all.first(), all.last()})
        QCOMPARE(cache.cached(a), std::optional<QString>(QString()));
    // The waiting ones were answered "no name" and never looked up; the
    // running ones stay open for a late answer.
    QCOMPARE(cache.queuedCount(), 0);
    QCOMPARE(resolver.started.size(), HostNameCache::kMaxInFlight);
    QCOMPARE(cache.lookupsInFlight(), HostNameCache::kMaxInFlight);
}

void TestHostNames::answeredLookupsMakeRoomForWaitingOnes()
{
    HostNameCache cache;
    HeldLookups resolver;
    cache.setLookup(resolver.lookup());
    cache.setTimeout(60000);
    const QStringList all = addresses(0, int(HostNameCache::kMaxInFlight) + 3);
    for (const QString& a : all)
        cache.request(a);
    QCOMPARE(cache.queuedCount(), 3);
    // Asking again for a name on its way changes nothing.
    cache.request(all.first());
    cache.request(all.last());
    QCOMPARE(cache.queuedCount(), 3);
    QCOMPARE(resolver.started.size(), HostNameCache::kMaxInFlight);

    resolver.answer(all.at(0), QStringLiteral("first.example"));
    resolver.answer(all.at(1), QString());
    QCOMPARE(cache.cached(all.at(0)), std::optional<QString>(QStringLiteral("first.example")));
    QCOMPARE(cache.cached(all.at(1)), std::optional<QString>(QString()));
    // Their places went to the oldest waiting requests.
    QCOMPARE(resolver.started, all.mid(0, HostNameCache::kMaxInFlight + 2));
    QCOMPARE(cache.queuedCount(), 1);
    QCOMPARE(cache.lookupsInFlight(), HostNameCache::kMaxInFlight);
    // The answered lookups' contexts go away.
    QTRY_VERIFY(!resolver.contexts.value(all.at(0)));
    QVERIFY(resolver.contexts.value(all.at(2)));
}

void TestHostNames::fullQueueSettlesAtOnce()
{
    HostNameCache cache;
    HeldLookups resolver;
    cache.setLookup(resolver.lookup());
    cache.setTimeout(60000);
    Resolved resolved(cache);
    const int fill = int(HostNameCache::kMaxInFlight + HostNameCache::kMaxQueued);
    for (const QString& a : addresses(0, fill))
        cache.request(a);
    QCOMPARE(cache.lookupsInFlight(), HostNameCache::kMaxInFlight);
    QCOMPARE(cache.queuedCount(), HostNameCache::kMaxQueued);
    QVERIFY(resolved.list.isEmpty());

    const QStringList beyond = addresses(fill, 500);
    for (const QString& a : beyond)
        cache.request(a);
    QCOMPARE(resolved.list, beyond);
    QCOMPARE(cache.cached(beyond.first()), std::optional<QString>(QString()));
    QCOMPARE(cache.lookupsInFlight(), HostNameCache::kMaxInFlight);
    QCOMPARE(cache.queuedCount(), HostNameCache::kMaxQueued);
    QCOMPARE(resolver.started.size(), HostNameCache::kMaxInFlight);
}

void TestHostNames::lateAnswerReplacesNoNameUntilGivenUp()
{
    HostNameCache cache;
    HeldLookups resolver;
    cache.setLookup(resolver.lookup());
    cache.setTimeout(100);
    Resolved resolved(cache);
    const QString slow = address(1);
    const QString lost = address(2);
    cache.request(slow);
    cache.request(lost);
    QTRY_COMPARE(resolved.list, (QStringList{slow, lost}));
    QCOMPARE(cache.cached(slow), std::optional<QString>(QString()));

    // Within the give-up time the late answer is taken (without a second
    // resolved()).
    resolver.answer(slow, QStringLiteral("slow.example"));
    QCOMPARE(cache.cached(slow), std::optional<QString>(QStringLiteral("slow.example")));
    QCOMPARE(resolved.list.size(), 2);
    QCOMPARE(cache.lookupsInFlight(), 1);

    // After it the lookup is dropped: its context goes, its place is free
    // and an answer is no longer taken.
    QTRY_COMPARE(cache.lookupsInFlight(), 0);
    QTRY_VERIFY(!resolver.contexts.value(lost));
    resolver.answer(lost, QStringLiteral("too-late.example"));
    QCOMPARE(cache.cached(lost), std::optional<QString>(QString()));
    QCOMPARE(cache.cachedCount(), 2);
}

void TestHostNames::cacheKeepsMostRecentlyUsed()
{
    HostNameCache cache;
    cache.setLookup([](const QString& a, QObject*, auto done) { done(QStringLiteral("h-") + a); });
    const int max = int(HostNameCache::kMaxEntries);
    for (const QString& a : addresses(0, max))
        cache.request(a);
    QCOMPARE(cache.cachedCount(), max);
    QCOMPARE(cache.lookupsInFlight(), 0);
    // A use keeps address 0; address 1 is then the least recently used.
    QVERIFY(cache.cached(address(0)));
    cache.request(address(max));
    QCOMPARE(cache.cachedCount(), max);
    QCOMPARE(cache.cached(address(0)), std::optional<QString>(QStringLiteral("h-") + address(0)));
    QVERIFY(!cache.cached(address(1)));
    QVERIFY(cache.cached(address(2)));
    QVERIFY(cache.cached(address(max)));

    // However many addresses pass through.
    for (const QString& a : addresses(max + 1, 3 * max))
        cache.request(a);
    QCOMPARE(cache.cachedCount(), max);
    QVERIFY(cache.cached(address(4 * max)));
    QVERIFY(!cache.cached(address(0)));
}

void TestHostNames::evictedNoNameIsNoNameAgain()
{
    // An address whose lookup is silent settles as "no name"; once that has
    // been pushed out of the cache, asking again answers at once instead of
    // waiting on the lookup still open.
    const QString silent = QStringLiteral("192.0.2.1");
    HostNameCache cache;
    cache.setLookup([&silent](const QString& a, QObject*, auto done) {
        if (a != silent)
            done(QStringLiteral("h-") + a);
    });
    cache.setTimeout(50);
    Resolved resolved(cache);
    cache.request(silent);
    QTRY_COMPARE(resolved.list, QStringList{silent});
    for (const QString& a : addresses(0, int(HostNameCache::kMaxEntries)))
        cache.request(a);
    QVERIFY(!cache.cached(silent));
    QCOMPARE(cache.lookupsInFlight(), 1);
    resolved.list.clear();
    cache.request(silent);
    QCOMPARE(resolved.list, QStringList{silent});
    QCOMPARE(cache.cached(silent), std::optional<QString>(QString()));
}

QTEST_GUILESS_MAIN(TestHostNames)
#include "test_hostnames.moc"
