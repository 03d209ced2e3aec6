/*
 * Unit tests that drive a VirusGuard against a temporary registry store and check what it logs,
 * shows and changes. Each test builds a Fixture, writes values through the shared registry object,
 * starts the guard, and calls poll() by hand. The assertions read the log rows, the alert window's
 * labels and buttons, the guard's baseline and current lists, and the store itself. Alerts are
 * serialised through the environment's alert gate, and closing an alert by one of its buttons is
 * what lets the next new entry be reported. Lists are numbered 1 to 6: HKLM Run, RunOnce and
 * RunServices, then HKCU Run, RunOnce and RunServices.
 */
#include "support/RunningCopy.h"
#include "support/TestSupport.h"

#include "text/DisplayText.h"
#include "ui/MessageBox.h"
#include "ui/Twips.h"
#include "virusguard/AutoStartPlaces.h"
#include "virusguard/VirusGuard.h"
#include "virusguard/VirusGuardMSG.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

#include <unistd.h>

namespace {
// Root identifiers passed to put, erase and names; the data-driven tests carry them as uint
// columns.
constexpr std::uint32_t HKLM = Reg::HKEY_LOCAL_MACHINE;
constexpr std::uint32_t HKCU = Reg::HKEY_CURRENT_USER;
// Key paths are written with backslashes, exactly as the guard shows them in the Registry Key
// Location field of a row.
const QString kRun = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kRunOnce = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
const QString kRunServices = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\RunServices");
// First log row after StartVirusGuard; tests that expect no report compare the whole row list with
// this one entry.
const QString kActivated = QStringLiteral(
    "Virus-Guard: Activated! Your System is now being heuristically monitored for Trojaneous activities.");
// Row that StopVirusGuard appends last.
const QString kDeactivated = QStringLiteral("Virus-Guard: Deactivated! Your System is no longer being "
                                            "heuristically monitored for Trojaneous activities.");

// Builds the exact row the guard logs for a new auto-start value. The last part depends on whether
// a process of the data's program runs, for example running=false gives "... | Program IS NOT
// running.".
QString changeRow(const QString& name, const QString& data, const QString& keyClass, const QString& path,
                  bool running)
{
    return QStringLiteral("Virus-Guard: REGISTRY AUTO-START CHANGE! New Entry Name: ") + name +
           QStringLiteral(" | New Entry Data: ") + data + QStringLiteral(" | Registry Key Class: ") +
           keyClass + QStringLiteral(" | Registry Key Location: ") + path + QStringLiteral(" | ") +
           (running ? QStringLiteral("Program IS running!") : QStringLiteral("Program IS NOT running."));
}

// A guard on a temporary store, with helpers that read and change the store
// through the main registry object. (A second object in this process could
// inherit the first one's file handle after its own closes, which would hide
// a read-only store file.)
struct Fixture
{
    // Declared before guard so the environment exists when guard's initializer takes its context
    // and window set.
    TestEnv env;
    // Tests call StartVirusGuard and poll on this object by hand; the timer it starts only matters
    // in the test that waits for it.
    VirusGuard guard{*env.context, *env.virusWindows};

    // Writes a REG_SZ value. The shared registry object keeps its class, section and value keys
    // between calls, so each helper sets all three before it acts. An empty name writes the
    // unnamed default value.
    void put(std::uint32_t root, const QString& path, const QString& name, const QString& data)
    {
        cRegistry& reg = *env.registry;
        reg.setClassKey(root);
        reg.setSectionKey(path);
        reg.setValueKey(name);
        reg.setValueType(Reg::REG_SZ);
        reg.setValue(RegVariant::fromText(data));
    }
    // Deletes one value under root and path; nothing here checks whether the deletion succeeded.
    void erase(std::uint32_t root, const QString& path, const QString& name)
    {
        cRegistry& reg = *env.registry;
        reg.setClassKey(root);
        reg.setSectionKey(path);
        reg.setValueKey(name);
        reg.DeleteValue();
    }
    // Returns the value names of a key in the store's enumeration order, which is the order the
    // guard reads them in.
    QStringList names(std::uint32_t root, const QString& path)
    {
        cRegistry& reg = *env.registry;
        reg.setClassKey(root);
        reg.setSectionKey(path);
        QStringList out;
        std::int32_t count = 0;
        // EnumerateValues fills out and reports in count how many entries are valid.
        reg.EnumerateValues(out, count);
        // Only the first count entries are kept, so stale slots in out never show in comparisons.
        return out.mid(0, count);
    }
    // The log rows written since the environment was created, oldest first.
    QStringList rows() const { return env.rows(); }
    // The alert currently open, or null when no alert window exists.
    VirusGuardMSG* window() const { return env.virusWindows->alertWindow(); }
    QString field(const char* name) const
    {
        // Falls back to "<no label>" instead of crashing when there is no alert or no such label,
        // so a comparison fails with a readable value.
        auto* label = window() ? window()->findChild<QLabel*>(QLatin1String(name)) : nullptr;
        return label ? label->text() : QStringLiteral("<no label>");
    }
    QPushButton* button(const char* name) const
    {
        return window() ? window()->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
    }
    // Clicks a button of the open alert and waits until the window is gone.
    void click(const char* name)
    {
        // QPointer becomes null once the window object is deleted, which is how the wait below
        // detects that the alert closed.
        QPointer<VirusGuardMSG> w = window();
        // QVERIFY returns from this void helper on failure, so the click is skipped when no alert
        // is open.
        QVERIFY(w);
        QPushButton* b = button(name);
        QVERIFY(b);
        b->click();
        // Polls the event loop until the window is destroyed, which may happen after click()
        // returns.
        QTRY_VERIFY(w.isNull());
    }
};

// Records what the alert window looked like when the alarm sounded.
class SnoopBackend : public AlarmBackend
{
public:
    // onPlay runs synchronously inside the alarm call, so it sees the alert exactly as the guard
    // left it at that moment.
    explicit SnoopBackend(std::function<void()> onPlay) : m_onPlay(std::move(onPlay)) {}
    // Both the named-sound path and the default path run the hook, so the test does not depend on
    // which one the alarm uses.
    bool play(const QString&) override
    {
        m_onPlay();
        return true;
    }
    void playDefault() override { m_onPlay(); }

private:
    // Callback given at construction; it is called once for each alarm played.
    std::function<void()> m_onPlay;
};
} // namespace

// Test slots run in declaration order; each builds its own Fixture or TestEnv, so no store state
// carries over between them.
class TestVirusGuard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Any message box the guard raises is answered Ok at once instead of blocking the test.
    void initTestCase() { MessageBox::setAutoAnswer(MessageBox::Ok); }
    // Cleared before every test so history() holds only the boxes this test raised.
    void init() { MessageBox::clearHistory(); }

    void switchOnTakesBaselineAndReportsNothing();
    void reportsNewEntry_data();
    void reportsNewEntry();
    void lowerKeyFirstOtherAfterClose();
    void sameKeyInEnumerationOrder();
    void notReported_data();
    void notReported();
    void silentModeLogsEveryNewEntry();
    void openAlertOfAnotherGuardDefers();
    void runningState_data();
    void runningState();
    void alarmSoundsAfterFillingBeforeShowing();
    void ignoreActions_data();
    void ignoreActions();
    void removeDeletesAndNextEntryFollows();
    void removeThatCannotDelete_data();
    void removeThatCannotDelete();
    void removeOfChangedValueRefused();
    void terminateRemove_data();
    void terminateRemove();
    void switchOffLeavesAlertAndOnAgainAbsorbs();
    void entryFromAnotherProcessReportedWithinOnePoll_data();
    void entryFromAnotherProcessReportedWithinOnePoll();
    void storeBytesNotUtf8ShownAsEscapes();
    void debugFrameMirrorsLists();
    void reportReadsDataUnderItsOwnRoot();
    void placeEntryInAlert_data();
    void placeEntryInAlert();
};

// Values present before StartVirusGuard form the baseline and are never reported; polls only fill
// the current lists.
void TestVirusGuard::switchOnTakesBaselineAndReportsNothing()
{
    Fixture f;
    f.put(HKLM, kRun, QStringLiteral("Alpha"), QStringLiteral("a.exe"));
    f.put(HKLM, kRun, QStringLiteral("Beta"), QStringLiteral("b.exe"));
    f.put(HKCU, kRunServices, QStringLiteral("Gamma"), QStringLiteral("g.exe"));
    // Unnamed default value under HKCU Run; it shows in baseline(4) as an empty string.
    f.put(HKCU, kRun, QString(), QStringLiteral("default.exe"));

    f.guard.StartVirusGuard();
    QVERIFY(f.guard.isActive());
    // pollInterval() is in milliseconds; the timer test below waits in multiples of it.
    QCOMPARE(f.guard.pollInterval(), 2000);
    QCOMPARE(f.rows(), QStringList{kActivated});
    // The baseline keeps the store's enumeration order, so it equals names() element for element.
    QCOMPARE(f.guard.baseline(1), f.names(HKLM, kRun));
    QCOMPARE(f.guard.baseline(1).size(), 2);
    QCOMPARE(f.guard.baseline(6), QStringList{QStringLiteral("Gamma")});
    QCOMPARE(f.guard.baseline(4), QStringList{QString()});
    // Current lists stay empty until the first poll reads the store.
    QVERIFY(f.guard.current(1).isEmpty());

    // Two polls: the second checks that an unchanged store still produces no row and no alert.
    f.guard.poll();
    f.guard.poll();
    QCOMPARE(f.rows(), QStringList{kActivated});
    QVERIFY(!f.window());
    QVERIFY(!f.env.alert.showing());
    QCOMPARE(f.guard.current(1), f.names(HKLM, kRun));
    QCOMPARE(f.guard.current(6), QStringList{QStringLiteral("Gamma")});
}

// One row per watched key under each root; keyClass is the text the guard writes for that root.
void TestVirusGuard::reportsNewEntry_data()
{
    QTest::addColumn<uint>("root");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("keyClass");
    QTest::newRow("LM Run") << uint(HKLM) << kRun << QStringLiteral("LOCAL-MACHINE");
    QTest::newRow("LM RunOnce") << uint(HKLM) << kRunOnce << QStringLiteral("LOCAL-MACHINE");
    QTest::newRow("LM RunServices") << uint(HKLM) << kRunServices << QStringLiteral("LOCAL-MACHINE");
    QTest::newRow("CU Run") << uint(HKCU) << kRun << QStringLiteral("CURRENT-USER");
    QTest::newRow("CU RunOnce") << uint(HKCU) << kRunOnce << QStringLiteral("CURRENT-USER");
    QTest::newRow("CU RunServices") << uint(HKCU) << kRunServices << QStringLiteral("CURRENT-USER");
}

// A value added after start under one root gives exactly one change row and an open alert, whose
// labels show name, data, class and location.
void TestVirusGuard::reportsNewEntry()
{
    QFETCH(uint, root);
    QFETCH(QString, path);
    QFETCH(QString, keyClass);
    Fixture f;
    // The same path under the other root stays quiet.
    f.put(root == HKLM ? HKCU : HKLM, path, QStringLiteral("Elsewhere"), QStringLiteral("x"));
    f.guard.StartVirusGuard();
    // Baseline poll: only the Activated row exists, so the value under the other root was not
    // reported.
    f.guard.poll();
    QCOMPARE(f.rows().size(), 1);

    // Name and data contain markup so the test can check that labels show it literally.
    const QString data = QStringLiteral("/opt/<b>Updater</b>/upd.exe");
    f.put(root, path, QStringLiteral("Updater <i>1</i>"), data);
    f.guard.poll();
    QCOMPARE(f.rows().size(), 2);
    QCOMPARE(f.rows().at(1), changeRow(QStringLiteral("Updater <i>1</i>"), data, keyClass, path, false));
    QVERIFY(f.env.alert.showing());
    QVERIFY(f.window());
    QVERIFY(f.window()->isVisible());
    QCOMPARE(f.field("regEntryName"), QStringLiteral("Updater <i>1</i>"));
    QCOMPARE(f.field("regEntryData"), data);
    QCOMPARE(f.field("regKeyClass"), keyClass);
    QCOMPARE(f.field("regKeyLocation"), path);
    // PlainText makes the label show "<i>1</i>" as characters instead of italic text.
    QCOMPARE(f.window()->findChild<QLabel*>(QStringLiteral("regEntryName"))->textFormat(), Qt::PlainText);
    // The window's owner is the main window.
    QCOMPARE(f.window()->parentWidget(), f.env.owner.get());

    // While it is open, polls read on but report nothing.
    f.guard.poll();
    QCOMPARE(f.rows().size(), 2);
}

// Two new entries found in one poll: the entry in the lower-numbered list (2, HKLM RunOnce) is
// reported first, while the other waits in current(4) until the alert closes.
void TestVirusGuard::lowerKeyFirstOtherAfterClose()
{
    Fixture f;
    f.guard.StartVirusGuard();
    f.put(HKCU, kRun, QStringLiteral("UserRun"), QStringLiteral("u.exe"));
    f.put(HKLM, kRunOnce, QStringLiteral("MachineOnce"), QStringLiteral("m.exe"));
    f.guard.poll();
    QCOMPARE(f.rows().size(), 2);
    QCOMPARE(f.rows().at(1), changeRow(QStringLiteral("MachineOnce"), QStringLiteral("m.exe"),
                                       QStringLiteral("LOCAL-MACHINE"), kRunOnce, false));
    QCOMPARE(f.guard.current(4), QStringList{QStringLiteral("UserRun")});
    // A second poll with the alert still open adds no row.
    f.guard.poll();
    QCOMPARE(f.rows().size(), 2);

    // Command1 logs an Ignored Event row, so after the next poll there are four rows: Activated,
    // first report, ignore row, second report.
    f.click("Command1");
    QVERIFY(!f.env.alert.showing());
    f.guard.poll();
    QCOMPARE(f.rows().size(), 4);
    QCOMPARE(f.rows().at(3), changeRow(QStringLiteral("UserRun"), QStringLiteral("u.exe"),
                                       QStringLiteral("CURRENT-USER"), kRun, false));
}

// Two new entries in one key are reported in the order the store enumerates them; the test reads
// that order and does not assume it is alphabetical or insertion order.
void TestVirusGuard::sameKeyInEnumerationOrder()
{
    Fixture f;
    f.guard.StartVirusGuard();
    f.put(HKCU, kRunOnce, QStringLiteral("Zulu"), QStringLiteral("z.exe"));
    f.put(HKCU, kRunOnce, QStringLiteral("Alpha"), QStringLiteral("a.exe"));
    const QStringList order = f.names(HKCU, kRunOnce);
    QCOMPARE(order.size(), 2);
    f.guard.poll();
    QCOMPARE(f.field("regEntryName"), order.at(0));
    // Ignore closes the alert, and the next poll reports the remaining entry.
    f.click("Ignore");
    f.guard.poll();
    QCOMPARE(f.field("regEntryName"), order.at(1));
}

// Kinds: 0 renames with only a case change, 1 adds the unnamed default value, 2 deletes and
// re-adds between polls, 3 changes only the data.
void TestVirusGuard::notReported_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("name differs only in case") << 0;
    QTest::newRow("unnamed default value") << 1;
    QTest::newRow("deleted and added again") << 2;
    QTest::newRow("data changed") << 3;
}

// Each kind leaves a value under HKLM RunServices (list 3) that the guard must not report.
void TestVirusGuard::notReported()
{
    QFETCH(int, kind);
    Fixture f;
    f.put(HKLM, kRunServices, QStringLiteral("Svc Host"), QStringLiteral("svc.exe"));
    f.guard.StartVirusGuard();
    switch (kind) {
    case 0:
        f.erase(HKLM, kRunServices, QStringLiteral("Svc Host"));
        f.put(HKLM, kRunServices, QStringLiteral("SVC HOST"), QStringLiteral("svc.exe"));
        // The comparison of names ignores case, so "SVC HOST" matches the baseline's "Svc Host".
        break;
    case 1:
        f.put(HKLM, kRunServices, QString(), QStringLiteral("default.exe"));
        break;
    case 2:
        f.erase(HKLM, kRunServices, QStringLiteral("Svc Host"));
        f.guard.poll();
        // After the deletion is polled the current list is empty, but the baseline still holds the
        // name, so adding it again is not new.
        QVERIFY(f.guard.current(3).isEmpty());
        QCOMPARE(f.guard.baseline(3), QStringList{QStringLiteral("Svc Host")});
        f.put(HKLM, kRunServices, QStringLiteral("Svc Host"), QStringLiteral("svc.exe"));
        break;
    case 3:
        // Only names are compared against the baseline, so new data under a known name is silent.
        f.put(HKLM, kRunServices, QStringLiteral("Svc Host"), QStringLiteral("other.exe"));
        break;
    }
    f.guard.poll();
    // The poll did read the store; the missing report is not caused by an empty read.
    QVERIFY(!f.guard.current(3).isEmpty());
    QCOMPARE(f.rows(), QStringList{kActivated});
    QVERIFY(!f.window());
    QVERIFY(!f.env.alert.showing());
}

// With virusSilent set, one poll logs every new entry, adds it straight to the baseline, and opens
// no alert, even with alarmOn set.
void TestVirusGuard::silentModeLogsEveryNewEntry()
{
    Fixture f;
    f.env.settings.virusSilent = true;
    f.env.settings.alarmOn = true;
    f.guard.StartVirusGuard();
    f.put(HKLM, kRun, QStringLiteral("One"), QStringLiteral("1.exe"));
    f.put(HKCU, kRunServices, QStringLiteral("Two"), QStringLiteral("2.exe"));
    f.guard.poll();
    QCOMPARE(f.rows(), (QStringList{kActivated,
                                    changeRow(QStringLiteral("One"), QStringLiteral("1.exe"),
                                              QStringLiteral("LOCAL-MACHINE"), kRun, false),
                                    changeRow(QStringLiteral("Two"), QStringLiteral("2.exe"),
                                              QStringLiteral("CURRENT-USER"), kRunServices, false)}));
    // Logged entries join the baseline at once, which is why the next poll adds no rows.
    QCOMPARE(f.guard.baseline(1), QStringList{QStringLiteral("One")});
    QCOMPARE(f.guard.baseline(6), QStringList{QStringLiteral("Two")});
    QVERIFY(!f.window());
    QVERIFY(!f.env.alert.showing());
    QVERIFY(f.env.alarmsPlayed.isEmpty());

    f.guard.poll();
    QCOMPARE(f.rows().size(), 3);
    // Empty data is still logged as a change row with an empty New Entry Data field.
    f.put(HKLM, kRunOnce, QStringLiteral("Three"), QString());
    f.guard.poll();
    QCOMPARE(f.rows().size(), 4);
    QCOMPARE(f.rows().at(3),
             changeRow(QStringLiteral("Three"), QString(), QStringLiteral("LOCAL-MACHINE"), kRunOnce, false));
}

// The alert gate is shared by all guards. While another holder's ticket is taken, polls keep
// reading the store but report nothing.
void TestVirusGuard::openAlertOfAnotherGuardDefers()
{
    Fixture f;
    f.guard.StartVirusGuard();
    f.put(HKCU, kRun, QStringLiteral("Late"), QStringLiteral("late.exe"));
    // Holding this ticket makes showing() true without any window of this guard.
    const AlertGate::Ticket other = f.env.alert.take(); // another guard's alert is on screen
    f.guard.poll();
    f.guard.poll();
    QCOMPARE(f.rows(), QStringList{kActivated});
    QVERIFY(!f.window());
    // The unreported entry is already in current(4), yet it is not in the baseline, so it stays
    // pending.
    QCOMPARE(f.guard.current(4), QStringList{QStringLiteral("Late")});

    // After the gate is released, the next poll reports the pending entry and opens the alert.
    f.env.alert.release(other);
    f.guard.poll();
    QCOMPARE(f.rows().size(), 2);
    QCOMPARE(f.field("regEntryName"), QStringLiteral("Late"));
}

// Kinds: 0 data is the path of a running copy, 1 a path that was never started, 2 empty data.
void TestVirusGuard::runningState_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("running") << 0;
    QTest::newRow("not running") << 1;
    QTest::newRow("empty data") << 2;
}

// The running state of the data's program decides the row's last part, the two notice labels, the
// TerminateRemove button and the vertical position of Label13 and Label12.
void TestVirusGuard::runningState()
{
    QFETCH(int, kind);
    Fixture f;
    // Starts a process from a copy at this path in the temporary directory, so its path can be
    // matched as a running program.
    RunningCopy program(f.env.dir.path() + QStringLiteral("/vg-autostart-prog"), 60);
    QVERIFY(program.running());
    const QString data = kind == 0   ? program.path()
                         : kind == 1 ? f.env.dir.filePath(QStringLiteral("not-started.exe"))
                                     : QString();
    f.guard.StartVirusGuard();
    f.put(HKCU, kRunOnce, QStringLiteral("Prog"), data);
    f.guard.poll();
    const bool running = kind == 0;
    QCOMPARE(f.rows().at(1),
             changeRow(QStringLiteral("Prog"), data, QStringLiteral("CURRENT-USER"), kRunOnce, running));
    QVERIFY(f.window());
    auto* notice1 = f.window()->findChild<QLabel*>(QStringLiteral("lblProgramRunning1"));
    auto* notice2 = f.window()->findChild<QLabel*>(QStringLiteral("lblProgramRunning2"));
    QCOMPARE(notice1->isVisible(), running);
    QCOMPARE(notice2->isVisible(), running);
    QCOMPARE(f.button("TerminateRemove")->isEnabled(), running);
    // Without the notices, the labels below them move up by 375 twips; the value is converted with
    // Twips::px, as the design layout is.
    const int shift = running ? 0 : Twips::px(-375);
    QCOMPARE(f.window()->findChild<QLabel*>(QStringLiteral("Label13"))->y(), Twips::px(3360) + shift);
    QCOMPARE(f.window()->findChild<QLabel*>(QStringLiteral("Label12"))->y(), Twips::px(3540) + shift);

    // The next alert starts from the design layout again.
    f.click("Command1");
    f.put(HKCU, kRunOnce, QStringLiteral("Prog2"), program.path());
    f.guard.poll();
    QCOMPARE(f.field("regEntryName"), QStringLiteral("Prog2"));
    QCOMPARE(f.window()->findChild<QLabel*>(QStringLiteral("Label13"))->y(), Twips::px(3360));
    QVERIFY(f.button("TerminateRemove")->isEnabled());
}

// The alarm is played after the alert's labels are filled but before the window is shown; the hook
// records the window's state at that moment.
void TestVirusGuard::alarmSoundsAfterFillingBeforeShowing()
{
    Fixture f;
    QStringList seen;
    f.env.settings.alarmOn = true;
    // The hook reads the alert through the fixture at alarm time: whether a window exists, whether
    // it is visible, and its four field labels.
    f.env.alarm->setBackend(std::make_unique<SnoopBackend>([&] {
        VirusGuardMSG* w = f.window();
        seen << (w ? QStringLiteral("window") : QStringLiteral("no window"))
             << (w && w->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"))
             << f.field("regEntryName") << f.field("regEntryData") << f.field("regKeyClass")
             << f.field("regKeyLocation");
    }));
    f.guard.StartVirusGuard();
    f.put(HKLM, kRun, QStringLiteral("Loud"), QStringLiteral("loud.exe"));
    f.guard.poll();
    QCOMPARE(seen, (QStringList{QStringLiteral("window"), QStringLiteral("hidden"), QStringLiteral("Loud"),
                                QStringLiteral("loud.exe"), QStringLiteral("LOCAL-MACHINE"), kRun}));
    // Once poll() returns, the same window is visible.
    QVERIFY(f.window()->isVisible());
}

// Command1 writes a short ignore row; Ignore writes a row naming class, location, value and data.
// key is the list number the entry belongs to.
void TestVirusGuard::ignoreActions_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<uint>("root");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("row");
    QTest::newRow("Ignore Event, CU RunOnce")
        << QStringLiteral("Command1") << uint(HKCU) << kRunOnce << 5 << QStringLiteral("Once More")
        << QStringLiteral("once.exe") << QStringLiteral("Virus-Guard: Ignored Event...");
    QTest::newRow("Ignore Only, LM Run")
        << QStringLiteral("Ignore") << uint(HKLM) << kRun << 1 << QStringLiteral("LOCALM Norton AV Trojan")
        << QStringLiteral("LM nav.exe")
        << QStringLiteral(
               "Virus-Guard: Ignoring suspicious Registry entry. Registry Key Class: LOCAL-MACHINE | "
               "Registry Key Location: Software\\Microsoft\\Windows\\CurrentVersion\\Run | Key Value: "
               "LOCALM Norton AV Trojan | Key Data: LM nav.exe");
}

// Either ignore button closes the alert, logs its row, adds the name to that list's baseline and
// the debug frame, and leaves the value in the store.
void TestVirusGuard::ignoreActions()
{
    QFETCH(QString, button);
    QFETCH(uint, root);
    QFETCH(QString, path);
    QFETCH(int, key);
    QFETCH(QString, name);
    QFETCH(QString, data);
    QFETCH(QString, row);
    Fixture f;
    QWidget debugHost;
    // The debug frame mirrors the guard's lists; it is looked up later by its list object names.
    VirusGuardWindows::createDebugFrame(f.guard, &debugHost);
    f.guard.StartVirusGuard();
    f.put(root, path, name, data);
    // A second new entry, under HKCU RunServices (list 6), is found in the same poll but waits
    // behind the first alert.
    f.put(HKCU, kRunServices, QStringLiteral("Waiting"), QStringLiteral("w.exe"));
    f.guard.poll();
    QCOMPARE(f.field("regEntryName"), name);
    f.click(button.toLatin1().constData());

    // Rows: Activated, first report, ignore row.
    QCOMPARE(f.rows().size(), 3);
    QCOMPARE(f.rows().at(2), row);
    QVERIFY(!f.env.alert.showing());
    QCOMPARE(f.guard.baseline(key), QStringList{name});
    auto* view = debugHost.findChild<QListWidget*>(QStringLiteral("lstREG%1_Boot").arg(key));
    // The debug list may update after the click, so the count is polled until it matches.
    QTRY_COMPARE(view->count(), 1);
    QCOMPARE(view->item(0)->text(), name);
    QVERIFY(f.names(root, path).contains(name));

    // The entry waiting behind it comes next; the ignored one never again.
    f.guard.poll();
    QCOMPARE(f.field("regEntryName"), QStringLiteral("Waiting"));
    f.click("Command1");
    f.guard.poll();
    QCOMPARE(f.rows().size(), 5);
    QVERIFY(!f.window());
}

// TestReg writes one test value under HKLM Run and one under HKCU Run. Remove deletes the reported
// one, logs its previous data, and leaves its name out of the baseline; the other is reported
// next.
void TestVirusGuard::removeDeletesAndNextEntryFollows()
{
    Fixture f;
    f.guard.StartVirusGuard();
    // After this call names() shows one value under HKCU Run; the HKLM Run value shows in the
    // first change row.
    f.guard.TestReg();
    QCOMPARE(f.names(HKCU, kRun), QStringList{QStringLiteral("CURRENTU Norton AV Trojan")});
    f.guard.poll();
    // Only the HKLM Run entry (list 1) is reported, because it has the lower list number.
    QCOMPARE(f.rows().size(), 2);
    QCOMPARE(f.rows().at(1),
             QStringLiteral("Virus-Guard: REGISTRY AUTO-START CHANGE! New Entry Name: LOCALM Norton AV "
                            "Trojan | New Entry Data: LM nav.exe | Registry Key Class: LOCAL-MACHINE "
                            "| Registry Key Location: Software\\Microsoft\\Windows\\CurrentVersion\\Run "
                            "| Program IS NOT running."));
    f.click("Remove");
    QCOMPARE(f.rows().at(2),
             QStringLiteral("Virus-Guard: Sucessfully removed suspicious Registry entry. Registry Key "
                            "Class: LOCAL-MACHINE | Registry Key Location: Software\\Microsoft\\Windows"
                            "\\CurrentVersion\\Run | Key Value: LOCALM Norton AV Trojan | Previous "
                            "Data (before deletion): LM nav.exe"));
    QVERIFY(f.names(HKLM, kRun).isEmpty());
    // A removed name is not added to the baseline, unlike an ignored one.
    QVERIFY(f.guard.baseline(1).isEmpty());
    QVERIFY(!f.env.alert.showing());

    f.guard.poll();
    QCOMPARE(f.rows().size(), 4);
    QCOMPARE(f.rows().at(3),
             changeRow(QStringLiteral("CURRENTU Norton AV Trojan"), QStringLiteral("CU nav.exe"),
                       QStringLiteral("CURRENT-USER"), kRun, false));
    f.click("Remove");
    QVERIFY(f.names(HKCU, kRun).isEmpty());
    // Nothing is left to report: the row count stays at five.
    f.guard.poll();
    QCOMPARE(f.rows().size(), 5);
}

// Two ways a deletion can fail: the store file and its folder are read-only, or the alert's
// registry object cannot open a store at all.
void TestVirusGuard::removeThatCannotDelete_data()
{
    QTest::addColumn<bool>("readOnlyFile");
    QTest::newRow("store file and folder read-only") << true;
    QTest::newRow("store cannot be opened") << false;
}

// A refused deletion logs an Unable to remove row with a reason, leaves the value in the store,
// and keeps it out of the baseline, so the next poll reports it again.
void TestVirusGuard::removeThatCannotDelete()
{
    QFETCH(bool, readOnlyFile);
    // Permission bits do not limit a process running as root, so that row is skipped and the other
    // row still covers the case.
    if (readOnlyFile && ::geteuid() == 0)
        QSKIP("file permissions do not stop the superuser; the other row covers a failed deletion");
    Fixture f;
    f.guard.StartVirusGuard();
    f.put(HKLM, kRun, QStringLiteral("Sticky"), QStringLiteral("sticky.exe"));
    const QString dir = f.env.dir.path();
    // Saved so that both the scope guard and the explicit call below can restore the store file's
    // original mode.
    const auto writable = QFile::permissions(f.env.registryPath);
    const auto restorePermissions = [&] {
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(f.env.registryPath, writable);
    };
    // Restores permissions if a check returns early, so the temporary directory can still be
    // cleaned up; running it again at scope exit sets the same modes.
    auto restoreOnFailure = qScopeGuard(restorePermissions);
    if (readOnlyFile) {
        QFile::setPermissions(f.env.registryPath, QFile::ReadOwner | QFile::ReadUser);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser | QFile::ExeUser);
    } else {
        // The alert window's own registry object gets a store below a plain file.
        QFile blocker(f.env.dir.filePath(QStringLiteral("blocker")));
        // A plain file at this path makes a store path below it impossible to open as a directory.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // Only the context's path changes; the fixture's registry object keeps its open store, so
        // names() still works.
        f.env.context->registryPath = blocker.fileName() + QStringLiteral("/registry.sqlite3");
    }
    f.guard.poll();
    QCOMPARE(f.field("regEntryName"), QStringLiteral("Sticky"));
    f.click("Remove");
    // Restored before the checks below read the store back.
    restorePermissions();
    // A deletion the store refused is not reported as a removal.
    QVERIFY2(f.rows().at(2).startsWith(
                 QStringLiteral("Virus-Guard: Unable to remove suspicious Registry entry. Registry Key "
                                "Class: LOCAL-MACHINE | Registry Key Location: Software\\Microsoft\\Windows"
                                "\\CurrentVersion\\Run | Key Value: Sticky | Reason: ")),
             qPrintable(f.rows().at(2)));
    // The value is still present after the failed Remove.
    QCOMPARE(f.names(HKLM, kRun), QStringList{QStringLiteral("Sticky")});
    f.guard.poll();
    // Rows: Activated, report, failure row, the same entry reported again.
    QCOMPARE(f.rows().size(), 4);
    QCOMPARE(f.rows().at(3), changeRow(QStringLiteral("Sticky"), QStringLiteral("sticky.exe"),
                                       QStringLiteral("LOCAL-MACHINE"), kRun, false));
}

// Remove compares the stored data with the reported data; here it changed in between, so nothing
// is deleted and the failure row gives that reason.
void TestVirusGuard::removeOfChangedValueRefused()
{
    Fixture f;
    f.guard.StartVirusGuard();
    f.put(HKCU, kRun, QStringLiteral("Updater"), QStringLiteral("up.exe"));
    f.guard.poll();
    QCOMPARE(f.field("regEntryData"), QStringLiteral("up.exe"));
    f.put(HKCU, kRun, QStringLiteral("Updater"), QStringLiteral("evil.exe"));
    f.click("Remove");
    QCOMPARE(f.rows().at(2),
             QStringLiteral("Virus-Guard: Unable to remove suspicious Registry entry. Registry Key "
                            "Class: CURRENT-USER | Registry Key Location: Software\\Microsoft\\Windows"
                            "\\CurrentVersion\\Run | Key Value: Updater | Reason: The value has "
                            "changed since it was reported; nothing was removed"));
    // The value keeps its new data; the next poll reports it again, showing evil.exe.
    QCOMPARE(f.names(HKCU, kRun), QStringList{QStringLiteral("Updater")});
    f.guard.poll();
    QCOMPARE(f.rows().at(3), changeRow(QStringLiteral("Updater"), QStringLiteral("evil.exe"),
                                       QStringLiteral("CURRENT-USER"), kRun, false));
}

// Columns: endsFirst stops the program between the report and the click; silent sets virusSilent
// just before the click.
void TestVirusGuard::terminateRemove_data()
{
    QTest::addColumn<bool>("endsFirst");
    QTest::addColumn<bool>("silent");
    QTest::newRow("terminated") << false << false;
    QTest::newRow("terminated, silent") << false << true;
    QTest::newRow("ended since the report") << true << false;
    QTest::newRow("ended since the report, silent") << true << true;
}

// TerminateRemove tries to end the running program and then removes the value. The row and message
// box differ by whether the process was still running; silent mode suppresses the box.
void TestVirusGuard::terminateRemove()
{
    QFETCH(bool, endsFirst);
    QFETCH(bool, silent);
    Fixture f;
    RunningCopy program(f.env.dir.path() + QStringLiteral("/vg-autostart-prog"), 60);
    QVERIFY(program.running());
    f.guard.StartVirusGuard();
    f.put(HKCU, kRunServices, QStringLiteral("Resident"), program.path());
    f.guard.poll();
    // Enabled because the data is the path of a running process.
    QVERIFY(f.button("TerminateRemove")->isEnabled());
    if (endsFirst)
        program.stop();
    // Set after the alert opened, so only the outcome handling sees silent mode.
    f.env.settings.virusSilent = silent;
    f.click("TerminateRemove");

    const QString data = program.path();
    // Rows: Activated, report, terminate outcome row.
    QCOMPARE(f.rows().size(), 3);
    QCOMPARE(f.rows().at(2), endsFirst ? QStringLiteral("Virus-Guard: Unable to Terminate ") + data +
                                             QStringLiteral(" from memory.")
                                       : QStringLiteral("Virus-Guard: Sucessfully Terminated ") + data +
                                             QStringLiteral(" from memory."));
    if (silent) {
        QVERIFY(MessageBox::history().isEmpty());
    } else {
        QCOMPARE(MessageBox::history().size(), 1);
        const MessageBox::Shown box = MessageBox::history().at(0);
        QCOMPARE(box.title, QStringLiteral("Tarvolt Virus-Guard"));
        QCOMPARE(box.icon, MessageBox::Information);
        QCOMPARE(box.buttons, MessageBox::OkOnly);
        QCOMPARE(box.text, endsFirst
                               ? QStringLiteral("Unable to terminate ") + data +
                                     QStringLiteral("! This program appears to be malicious because Tarvolt "
                                                    "cannot stop it from running on your computer.")
                               : QStringLiteral("Sucessfully terminated ") + data +
                                     QStringLiteral(" from memory. The program is no longer running on your "
                                                    "computer."));
    }
    // waitForFinished returns false when the process had already ended, so the state check accepts
    // that case.
    QVERIFY(program.process().waitForFinished(5000) || program.process().state() == QProcess::NotRunning);
    // The value is removed whether or not the termination succeeded.
    QVERIFY(f.names(HKCU, kRunServices).isEmpty());
    QVERIFY(!f.env.alert.showing());
    QVERIFY(f.guard.baseline(6).isEmpty());
}

// StopVirusGuard clears every list but leaves an open alert and the alert gate alone; starting
// again takes a fresh baseline that absorbs entries seen while stopped.
void TestVirusGuard::switchOffLeavesAlertAndOnAgainAbsorbs()
{
    Fixture f;
    f.guard.StartVirusGuard();
    f.put(HKLM, kRunOnce, QStringLiteral("Shown"), QStringLiteral("s.exe"));
    f.guard.poll();
    QPointer<VirusGuardMSG> open = f.window();
    QVERIFY(open);
    f.put(HKCU, kRun, QStringLiteral("Unreported"), QStringLiteral("u.exe"));
    // This poll finds "Unreported" but the open alert keeps it from being reported.
    f.guard.poll();

    f.guard.StopVirusGuard();
    QCOMPARE(f.rows().last(), kDeactivated);
    QVERIFY(!f.guard.isActive());
    for (int n = 1; n <= 6; ++n)
        QVERIFY(f.guard.baseline(n).isEmpty() && f.guard.current(n).isEmpty());
    QVERIFY(open && open->isVisible());
    QVERIFY(f.env.alert.showing());
    // Closing the alert releases the gate; the guard is inactive, so nothing is reported
    // afterwards.
    f.click("Command1");

    f.guard.StartVirusGuard();
    // The fresh baseline includes both the unreported entry and the one that was shown.
    QCOMPARE(f.guard.baseline(4), QStringList{QStringLiteral("Unreported")});
    QCOMPARE(f.guard.baseline(2), QStringList{QStringLiteral("Shown")});
    const int before = f.rows().size();
    f.guard.poll();
    QCOMPARE(f.rows().size(), before);
    QVERIFY(!f.window());
}

// Two external writers: the registry command-line tool, or the helper program VG_STORE_WRITER.
void TestVirusGuard::entryFromAnotherProcessReportedWithinOnePoll_data()
{
    QTest::addColumn<bool>("regTool");
    QTest::newRow("tarvolt-reg") << true;
    QTest::newRow("store writer") << false;
}

// A value written by another process is found by the guard's own timer without poll() calls from
// the test.
void TestVirusGuard::entryFromAnotherProcessReportedWithinOnePoll()
{
    QFETCH(bool, regTool);
    Fixture f;
    f.guard.StartVirusGuard();
    // Baseline poll so that the later change is the only difference.
    f.guard.poll();
    QProcess writer;
    if (regTool) {
#ifdef VG_TARVOLT_REG
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tool finds the store through this environment variable.
        env.insert(QStringLiteral("TARVOLT_REGISTRY"), f.env.registryPath);
        writer.setProcessEnvironment(env);
        writer.start(QStringLiteral(VG_TARVOLT_REG),
                     {QStringLiteral("add"), QStringLiteral("HKCU\\") + kRun, QStringLiteral("/v"),
                      QStringLiteral("Updater"), QStringLiteral("/d"), QStringLiteral("/tmp/updater")});
#else
        // The tool's row cannot run without the tool, so it fails instead of passing silently.
        QFAIL("tarvolt-reg is not part of this build");
#endif
    } else {
        // Arguments: store path, root as a number, key, value name and data.
        writer.start(QStringLiteral(VG_STORE_WRITER),
                     {f.env.registryPath, QStringLiteral("0x80000001"), kRun, QStringLiteral("Updater"),
                      QStringLiteral("/tmp/updater")});
    }
    QVERIFY(writer.waitForFinished(10000));
    QCOMPARE(writer.exitCode(), 0);
    // No explicit tick: the guard's own timer finds it.
    QTRY_VERIFY_WITH_TIMEOUT(f.rows().size() == 2, 2 * VirusGuard::PollInterval + 1000);
    QCOMPARE(f.rows().at(1), changeRow(QStringLiteral("Updater"), QStringLiteral("/tmp/updater"),
                                       QStringLiteral("CURRENT-USER"), kRun, false));
    QVERIFY(f.window() && f.window()->isVisible());
}

// A value written by tarvolt-reg with a name and data that are not UTF-8:
// every place shows the bytes as \xFF, the journal gets them as they are,
// the location is the key written whole, and Remove deletes the value.
void TestVirusGuard::storeBytesNotUtf8ShownAsEscapes()
{
#ifndef VG_TARVOLT_REG
    QSKIP("tarvolt-reg is not part of this build");
#else
    Fixture f;
    std::vector<EventFields> journal;
    // Keeps the structured fields of each NewEntry row so raw bytes can be checked apart from the
    // displayed text.
    f.env.log->setRowHook([&](int, const QString&, const QString&, const EventFields& fields) {
        if (fields.kind == EventFields::Kind::NewEntry)
            journal.push_back(fields);
    });
    QWidget host;
    QWidget* frame = VirusGuardWindows::createDebugFrame(f.guard, &host);
    f.guard.StartVirusGuard();
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARVOLT_REGISTRY"), f.env.registryPath);
    env.insert(QStringLiteral("REG"), QStringLiteral(VG_TARVOLT_REG));
    writer.setProcessEnvironment(env);
    // The shell builds name and data with printf escapes, because these bytes cannot be passed as
    // arguments from a QString.
    writer.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("\"$REG\" add 'HKCU\\%1' /v \"$(printf 'bad\\377')\" /d "
                                              "\"$(printf '/tmp/up\\376 --x')\" /f")
                                   .arg(kRun)});
    QVERIFY(writer.waitForFinished(10000));
    QCOMPARE(writer.exitCode(), 0);
    f.guard.poll();
    QCOMPARE(f.rows().size(), 2);
    QCOMPARE(f.rows().at(1), changeRow(QStringLiteral("bad\\xFF"), QStringLiteral("/tmp/up\\xFE --x"),
                                       QStringLiteral("CURRENT-USER"), kRun, false));
    QCOMPARE(f.field("regEntryName"), QStringLiteral("bad\\xFF"));
    auto* current = frame->findChild<QListWidget*>(QStringLiteral("lstREG4_Current"));
    QVERIFY(current);
    QTRY_COMPARE(current->count(), 1);
    QCOMPARE(current->item(0)->text(), QStringLiteral("bad\\xFF"));
    QCOMPARE(f.field("regEntryData"), QStringLiteral("/tmp/up\\xFE --x"));
    // The HTML log shows the escaped form too.
    QVERIFY(f.env.htmlFile().contains("New Entry Name: bad\\xFF | New Entry Data: /tmp/up\\xFE --x"));
    QCOMPARE(journal.size(), std::size_t(1));
    // encodeFileName turns the entry name back into its original bytes, so the journal keeps them
    // undamaged.
    QCOMPARE(encodeFileName(journal.front().entryName), QByteArray("bad\xff"));
    QCOMPARE(encodeFileName(journal.front().entryData), QByteArray("/tmp/up\xfe --x"));
    // Unlike the row's location, the journal's location includes the full root name.
    QCOMPARE(journal.front().entryLocation, QStringLiteral("HKEY_CURRENT_USER\\") + kRun);
    // Remove must find the value by its raw bytes, not by the escaped display text.
    f.click("Remove");
    QCOMPARE(f.names(HKCU, kRun), QStringList());
    QCOMPARE(
        f.rows().last(),
        QStringLiteral("Virus-Guard: Sucessfully removed suspicious Registry entry. Registry Key Class: "
                       "CURRENT-USER | Registry Key Location: ") +
            kRun +
            QStringLiteral(" | Key Value: bad\\xFF | Previous Data (before deletion): /tmp/up\\xFE --x"));
#endif
}

// The debug frame is a group box holding one Boot list and one Current list for each of the six
// lists. It is filled asynchronously and can be switched between live and not live.
void TestVirusGuard::debugFrameMirrorsLists()
{
    Fixture f;
    QWidget host;
    QWidget* frame = VirusGuardWindows::createDebugFrame(f.guard, &host);
    auto* box = qobject_cast<QGroupBox*>(frame);
    QVERIFY(box);
    QCOMPARE(box->title(), QStringLiteral("Virus-Guard Debug"));
    // Index n-1 holds list n; boot[2] is list 3 (HKLM RunServices) and current[4] is list 5 (HKCU
    // RunOnce).
    QListWidget* boot[6];
    QListWidget* current[6];
    for (int n = 1; n <= 6; ++n) {
        boot[n - 1] = frame->findChild<QListWidget*>(QStringLiteral("lstREG%1_Boot").arg(n));
        current[n - 1] = frame->findChild<QListWidget*>(QStringLiteral("lstREG%1_Current").arg(n));
        QVERIFY(boot[n - 1] && current[n - 1]);
        // Sorting stays off so the lists keep the guard's order.
        QVERIFY(!boot[n - 1]->isSortingEnabled());
        // Each Boot list sits above its Current list, the pair fits within 5700 by 1650 twips, and
        // the columns run left to right.
        QVERIFY(boot[n - 1]->geometry().bottom() < current[n - 1]->geometry().top());
        QVERIFY(current[n - 1]->geometry().bottom() <= Twips::px(1650));
        QVERIFY(current[n - 1]->geometry().right() <= Twips::px(5700));
        if (n > 1)
            QVERIFY(boot[n - 2]->geometry().right() < boot[n - 1]->geometry().left());
    }

    f.put(HKLM, kRunServices, QStringLiteral("Zed"), QStringLiteral("z"));
    f.put(HKLM, kRunServices, QStringLiteral("Abe"), QStringLiteral("a"));
    f.guard.StartVirusGuard();
    // Start fills the Boot lists; QTRY waits for the update to arrive.
    QTRY_COMPARE(boot[2]->count(), 2);
    // The first item matches the guard's first baseline entry, whatever order the store
    // enumerated.
    QCOMPARE(boot[2]->item(0)->text(), f.guard.baseline(3).at(0));
    QCOMPARE(current[2]->count(), 0);
    f.put(HKCU, kRunOnce, QStringLiteral("New"), QStringLiteral("n"));
    f.guard.poll();
    // After a poll, current[2] shows both unchanged names and current[4] shows only the new one.
    QTRY_COMPARE(current[2]->count(), 2);
    QCOMPARE(current[4]->count(), 1);
    QCOMPARE(current[4]->item(0)->text(), QStringLiteral("New"));

    // Outside debug mode the lists stay empty whatever the guard does; going
    // live shows the guard's lists as they are.
    VirusGuardWindows::setDebugFrameLive(frame, false);
    for (int n = 0; n < 6; ++n)
        QVERIFY(boot[n]->count() == 0 && current[n]->count() == 0);
    f.put(HKLM, kRun, QStringLiteral("Later"), QStringLiteral("l"));
    f.guard.poll();
    // Lets any queued update arrive before checking that a frame that is not live stays empty.
    QCoreApplication::processEvents();
    QCOMPARE(current[0]->count(), 0);
    // Going live shows the guard's lists as they are now, including the change polled while not
    // live.
    VirusGuardWindows::setDebugFrameLive(frame, true);
    QTRY_COMPARE(current[0]->count(), 1);
    QCOMPARE(current[0]->item(0)->text(), QStringLiteral("Later"));
    QCOMPARE(boot[2]->count(), 2);
    QCOMPARE(current[4]->count(), 1);

    // Stop clears the guard's lists, and the live frame follows.
    f.guard.StopVirusGuard();
    for (int n = 0; n < 6; ++n)
        QTRY_VERIFY(boot[n]->count() == 0 && current[n]->count() == 0);
}

// ReportAutoStartChange sets the root of the list it reports before reading the data, so list 1
// reads the HKLM value even though the shared registry object was left on HKCU.
void TestVirusGuard::reportReadsDataUnderItsOwnRoot()
{
    Fixture f;
    f.put(HKLM, kRun, QStringLiteral("Twin"), QStringLiteral("machine.exe"));
    f.put(HKCU, kRun, QStringLiteral("Twin"), QStringLiteral("user.exe"));
    // Someone else left the shared registry object on the other root.
    f.env.registry->setClassKey(HKCU);
    // An empty baseline and a one-name list make "Twin" the only change in list 1.
    BaselineList baseline;
    f.guard.ReportAutoStartChange(baseline, {QStringLiteral("Twin")}, 1);
    // The guard was never started, so the row list holds no Activated row.
    QCOMPARE(f.rows(), QStringList{changeRow(QStringLiteral("Twin"), QStringLiteral("machine.exe"),
                                             QStringLiteral("LOCAL-MACHINE"), kRun, false)});
}

// The removal is either allowed or refused by making the autostart directory read-only.
void TestVirusGuard::placeEntryInAlert_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("removed") << true;
    QTest::newRow("read-only place: refused") << false;
}

// An entry of another place shows in the alert as a key's does: long texts
// fit the window; Remove either takes it away or says why it could not.
void TestVirusGuard::placeEntryInAlert()
{
    QFETCH(bool, writable);
    TestEnv env;
    // All autostart places are rooted in the temporary directory; the guard is built with them
    // instead of the default places.
    const AutoStartPlaces places = AutoStartPlaces::under(env.dir.filePath(QStringLiteral("root")));
    const QString dir = places.configDirs.first() + QStringLiteral("/autostart");
    QVERIFY(QDir().mkpath(dir));
    VirusGuard guard(*env.context, *env.virusWindows, places);
    guard.StartVirusGuard();
    // Exec line over 300 characters, to check that the data label fits inside the window.
    const QString exec = QStringLiteral("/opt/helper/bin/helper --config=") + QString(300, QLatin1Char('x'));
    const QString file = dir + QStringLiteral("/helper.desktop");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Desktop Entry]\nExec=" + exec.toUtf8() + "\n");
    f.close();
    // The new .desktop file is found in the first poll after start and reported like a registry
    // entry.
    guard.poll();
    VirusGuardMSG* window = env.virusWindows->alertWindow();
    QVERIFY(window);
    const auto label = [window](const char* name) { return window->findChild<QLabel*>(QLatin1String(name)); };
    QCOMPARE(label("regEntryName")->text(), QStringLiteral("helper.desktop"));
    QCOMPARE(label("regKeyClass")->text(), QStringLiteral("XDG-AUTOSTART"));
    QCOMPARE(label("regKeyLocation")->text(), dir);
    QLabel* data = label("regEntryData");
    // The visible text keeps the start and the end of the long line; the full text is in
    // accessibleDescription.
    QVERIFY(data->text().startsWith(QLatin1String("/opt/helper/bin/helper")));
    QVERIFY(data->text().endsWith(QLatin1String("xxx")));
    QCOMPARE(data->accessibleDescription(), exec);
    QVERIFY(data->geometry().right() < window->width());

    // Made read-only after the alert opened, so only the Remove step is refused.
    if (!writable)
        QVERIFY(setReadOnly(dir, true));
    QPointer<VirusGuardMSG> w = window;
    window->findChild<QPushButton*>(QStringLiteral("Remove"))->click();
    QTRY_VERIFY(w.isNull());
    // Made writable again so the checks below and the directory cleanup can proceed.
    if (!writable)
        QVERIFY(setReadOnly(dir, false));
    // The file is gone only when the directory was writable.
    QCOMPARE(QFile::exists(file), !writable);
    if (writable) {
        // A successful removal raises no message box, only a success log text.
        QVERIFY(MessageBox::history().isEmpty());
        QVERIFY(
            env.texts().last().startsWith(QLatin1String("Sucessfully removed suspicious Registry entry.")));
        return;
    }
    // A refusal raises one box naming the file and the directory, and logs a failure text with no
    // success text.
    QCOMPARE(MessageBox::history().size(), 1);
    QCOMPARE(MessageBox::history().at(0).title, QStringLiteral("Tarvolt Virus-Guard"));
    QCOMPARE(MessageBox::history().at(0).text,
             QStringLiteral("Unable to remove helper.desktop!\r\nYou do not have the "
                            "right to change ") +
                 dir);
    QVERIFY(env.texts().last().startsWith(QLatin1String("Unable to remove suspicious Registry entry.")));
    QVERIFY(env.texts().filter(QStringLiteral("Sucessfully removed")).isEmpty());
}

// Creates the application object needed by the widgets and runs every private slot as a test.
QTEST_MAIN(TestVirusGuard)
#include "test_virusguard.moc"
