/*
 * Drives VirusGuard against a temporary registry store from CoreTestEnv, with a RecordingPresenter
 * that keeps the entries and alert-gate tickets it is handed. Each test writes values under
 * numbered auto-start keys, calls StartVirusGuard to take the baseline and then poll() to compare
 * against it. It checks the logged report rows and the presenter's calls. The presenter never
 * closes an alert, so each test releases the recorded ticket itself through env.alert. Until it
 * does, the shared gate stays taken and further findings are held back.
 */
#include "support/CoreTestSupport.h"

#include "virusguard/AutoStartKeys.h"
#include "virusguard/VirusGuard.h"

#include <QTest>

namespace {
// Virus-Guard's decisions on a temporary store, with a presenter that only
// records: no widgets.
struct Fixture
{
    CoreTestEnv env;
    RecordingPresenter presenter;
    VirusGuard guard{*env.context, presenter};

    // Points the registry at the root and path of auto-start key n, then writes name with data as
    // a REG_SZ string; the class key, section key, value key and type are set before setValue,
    // which writes the value they select.
    void put(int n, const QString& name, const QString& data)
    {
        cRegistry& reg = *env.registry;
        reg.setClassKey(AutoStart::key(n).root);
        reg.setSectionKey(AutoStart::key(n).path);
        reg.setValueKey(name);
        reg.setValueType(Reg::REG_SZ);
        reg.setValue(RegVariant::fromText(data));
    }
    // EnumerateValues fills out and a count, and only the first count names are searched, so
    // entries in out beyond count are not taken as present.
    bool has(int n, const QString& name)
    {
        cRegistry& reg = *env.registry;
        reg.setClassKey(AutoStart::key(n).root);
        reg.setSectionKey(AutoStart::key(n).path);
        QStringList out;
        std::int32_t count = 0;
        reg.EnumerateValues(out, count);
        return out.mid(0, count).contains(name);
    }
    // Counts every logged row carrying the alert header; silent mode logs these rows without
    // showing anything, so this counts findings rather than presenter calls.
    int reports() const
    {
        return int(env.texts().filter(QStringLiteral("REGISTRY AUTO-START CHANGE!")).size());
    }
};
} // namespace

class TestVirusGuardLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newEntryAlertsOnceAndRemoveDeletesIt()
    {
        Fixture f;
        f.put(1, QStringLiteral("Old"), QStringLiteral("/opt/old"));
        f.guard.StartVirusGuard();
        // Both new entries appear after the baseline, on keys 1 and 4, so the first poll shows
        // only one of them and holds the other behind the gate.
        f.put(1, QStringLiteral("Dropper"), QStringLiteral("/tmp/dropper --quiet"));
        f.put(4, QStringLiteral("Other"), QStringLiteral("/tmp/other"));
        f.guard.poll();
        QCOMPARE(f.reports(), 1);
        QCOMPARE(f.presenter.shown(), 1);
        const VirusGuardEntry entry = f.presenter.entries.at(0);
        QCOMPARE(entry.key, 1);
        QCOMPARE(entry.name, QStringLiteral("Dropper"));
        QCOMPARE(entry.data, QStringLiteral("/tmp/dropper --quiet"));
        QVERIFY(!entry.running);

        f.guard.poll();
        QCOMPARE(f.reports(), 1); // the gate is held: "Other" waits

        f.guard.RemoveEntry(entry);
        // The recorded ticket is released by hand; without this the gate stays held and the next
        // poll could not report "Other".
        f.env.alert.release(f.presenter.tickets.at(0));
        QVERIFY(!f.has(1, QStringLiteral("Dropper")));
        QVERIFY(f.env.texts().last().startsWith(
            QStringLiteral("Sucessfully removed suspicious Registry entry. Registry Key Class: ")));
        f.guard.poll();
        QCOMPARE(f.reports(), 2);
        QCOMPARE(f.presenter.entries.at(1).name, QStringLiteral("Other"));
        QCOMPARE(f.presenter.entries.at(1).key, 4);
    }

    // Polls of an unchanged store read almost nothing; an entry that came
    // while another alert was up is still reported once the gate is free,
    // though the store has not changed since.
    void entryWaitingForTheGateIsReportedFromAnUnchangedStore()
    {
        Fixture f;
        f.put(1, QStringLiteral("Old"), QStringLiteral("/opt/old"));
        f.guard.StartVirusGuard();
        // Holding the gate from outside makes the guard find "Late" but have no gate to show it
        // with.
        const AlertGate::Ticket other = f.env.alert.take(); // another guard's alert
        QVERIFY(other);
        f.put(1, QStringLiteral("Late"), QStringLiteral("/tmp/late"));
        f.guard.poll();
        f.guard.poll();
        QCOMPARE(f.reports(), 0);
        f.env.alert.release(other);
        f.guard.poll();
        QCOMPARE(f.reports(), 1);
        QCOMPARE(f.presenter.entries.at(0).name, QStringLiteral("Late"));
        f.guard.IgnoreEvent(f.presenter.entries.at(0));
        f.env.alert.release(f.presenter.tickets.at(0));
        f.guard.poll();
        f.guard.poll();
        // After IgnoreEvent and the release, two more polls report nothing, so the handled entry
        // is not raised again.
        QCOMPARE(f.reports(), 1);
        // Stopped and started again: the store as it is becomes the baseline.
        f.guard.StopVirusGuard();
        f.put(1, QStringLiteral("WhileOff"), QStringLiteral("/tmp/off"));
        f.guard.StartVirusGuard();
        f.guard.poll();
        QCOMPARE(f.reports(), 1);
    }

    void ignoredEntryJoinsItsKeysBaseline()
    {
        Fixture f;
        f.guard.StartVirusGuard();
        f.put(2, QStringLiteral("Tool"), QStringLiteral("/opt/tool"));
        f.guard.poll();
        QCOMPARE(f.presenter.shown(), 1);
        f.guard.IgnoreEntry(f.presenter.entries.at(0));
        f.env.alert.release(f.presenter.tickets.at(0));
        // IgnoreEntry adds the name to key 2's baseline but leaves the value in the store, which
        // the next line confirms.
        QVERIFY(f.guard.baseline(2).contains(QStringLiteral("Tool")));
        QVERIFY(f.has(2, QStringLiteral("Tool")));
        f.guard.poll();
        QCOMPARE(f.reports(), 1);
    }

    // A huge entry is not read whole: its start is enough to find the
    // program, and the row says how large it is.
    void hugeEntryIsCutForShowingOnly()
    {
        Fixture f;
        f.guard.StartVirusGuard();
        const QString data = QStringLiteral("/tmp/x ") + QString(10 * 1024 * 1024, QLatin1Char('A'));
        f.put(1, QStringLiteral("Huge"), data);
        f.guard.poll();
        QCOMPARE(f.presenter.shown(), 1);
        const VirusGuardEntry& entry = f.presenter.entries.at(0);
        // Worked numbers: "/tmp/x " is 7 characters plus 10 * 1024 * 1024 = 10485760 'A's, giving
        // 10485767; the closing NUL makes 10485768, the size the row reports at 140.
        QCOMPARE(entry.cutFrom, qint64(data.size()) + 1); // stored with its closing NUL
        // Only kEntryDataLimit characters are kept, and they are the start of the data, as checked
        // by startsWith.
        QCOMPARE(entry.data.size(), VirusGuard::kEntryDataLimit);
        QVERIFY(data.startsWith(entry.data));
        const QString row = f.env.texts().last();
        QVERIFY2(row.size() < 2000, qPrintable(QString::number(row.size())));
        QVERIFY2(row.contains(QStringLiteral("\u2026 (10485768 bytes) | Registry Key Class: ")),
                 qPrintable(row));
        // The HTML log must stay small too, not only the plain-text row.
        QVERIFY(f.env.htmlFile().size() < 100000);
    }

    void silentModeLogsIntoTheBaselineAndFreesTheGate()
    {
        Fixture f;
        f.env.settings.virusSilent = true;
        f.guard.StartVirusGuard();
        f.put(1, QStringLiteral("A"), QStringLiteral("/a"));
        f.put(1, QStringLiteral("B"), QStringLiteral("/b"));
        f.guard.poll();
        QCOMPARE(f.reports(), 2);
        QCOMPARE(f.presenter.shown(), 0);
        // In silent mode both entries are logged, nothing reaches the presenter, and the gate is
        // left free.
        QVERIFY(!f.env.alert.showing());
    }
};

QTEST_GUILESS_MAIN(TestVirusGuardLogic)
#include "test_virusguardlogic.moc"
