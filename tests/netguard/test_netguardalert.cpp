/*
 * Tests the alert dialog shown when Net-Guard blocks an inbound connection attempt, together with
 * the ignore list its buttons fill and the registry store that list is saved to. A Fixture bundles
 * a temporary test environment, a NetGuard bound to it, a counter of hang-up requests and a
 * guarded pointer to the open dialog. Tests open a dialog through the Fixture, click buttons by
 * object name, and read stored values back through a separate registry handle. The checks cover
 * label texts and layout, the clipboard, keyboard and button actions with the log rows they write,
 * and how load, add and clear keep the in-memory list, the debug frame's list and the store in
 * step.
 */
#include "support/TestSupport.h"

#include "netguard/IgnoreList.h"
#include "netguard/NetGuard.h"
#include "netguard/NetGuardMSG.h"
#include "ui/MessageBox.h"
#include "ui/Twips.h"

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

// Registry section under HKEY_LOCAL_MACHINE that holds the ignore list as one REG_SZ value per
// entry; setStored, stored and the load test all address it, and the tests expect NetGuard to read
// and write the same section.
const QString kIgnoredKey = QStringLiteral("Software\\Corvane\\Tarvolt\\Net-Guard Ignored IPs");

// The Net-Guard pieces an alert works with, on a temporary store.
struct Fixture
{
    TestEnv env;
    // Declared after env, so env is built first and destroyed last, and the guard never outlives
    // the context and windows it was given.
    NetGuard guard{*env.context, *env.netWindows};
    // Incremented by the hang-up callback set in the constructor; tests expect 0 or 1.
    int hangUps = 0;
    // A QPointer becomes null when the dialog is deleted, so tests wait on !window to know the
    // dialog has closed.
    QPointer<NetGuardMSG> window;

    Fixture()
    {
        // Hang-up requests from the guard land in this lambda, so the tests can count them.
        guard.setHangUp([this] { ++hangUps; });
    }

    NetGuardMSG* open(const QString& attacker = QStringLiteral("24.1.1.1"),
                      const QString& local = QStringLiteral("62.200.7.9"))
    {
        // The default addresses differ in their first dotted field (24 vs 62), so a dialog opened
        // with defaults has its local-network notice hidden.
        window = new NetGuardMSG(guard, env.alert.take(), env.owner.get());
        // Field order is local IP, local hostname, remote IP, remote hostname, port, port
        // description; localAttackLayout relies on it when it checks ngYourIp and ngAttackerIP,
        // and the hostname reappears in the ignore log text.
        window->fill({local, QStringLiteral("desk"), attacker, QStringLiteral("dialup-24.example.net"),
                      QStringLiteral("1243"), NetGuard::portDescription(1)});
        // Showing the dialog also copies the remote address to the clipboard, which
        // clipboardTakesTheAttacker checks.
        window->showAlert();
        return window;
    }
    void click(const char* button)
    {
        // QVERIFY inside a void helper only returns from the helper on failure; the failure is
        // recorded, but the calling test keeps running.
        QPushButton* b = window->findChild<QPushButton*>(QString::fromLatin1(button));
        QVERIFY(b);
        b->click();
    }
    void setStored(const QString& name, const QString& data)
    {
        // Writes through the environment's own registry object, the same one the guard uses, so a
        // later LoadIgnoreList sees these values.
        cRegistry& r = *env.registry;
        r.setClassKey(Reg::HKEY_LOCAL_MACHINE);
        r.setSectionKey(kIgnoredKey);
        r.setValueKey(name);
        r.setValueType(Reg::REG_SZ);
        r.setValue(RegVariant::fromText(data));
    }
    // name -> data of the stored ignore list, data cut at its first NUL.
    QMap<QString, QString> stored()
    {
        // A separate handle on the same path, so reading back does not change the class, section
        // or value keys set on env.registry.
        cRegistry r(env.registryPath);
        r.setClassKey(Reg::HKEY_LOCAL_MACHINE);
        r.setSectionKey(kIgnoredKey);
        QStringList names;
        std::int32_t count = 0;
        // Only names is used; count is filled but ignored.
        r.EnumerateValues(names, count);
        QMap<QString, QString> out;
        for (const QString& name : std::as_const(names)) {
            r.setValueKey(name);
            QString text = r.Value().toText();
            if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
                text.truncate(nul);
            out.insert(name, text);
        }
        return out;
    }
};

} // namespace

class TestNetGuardAlert : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this before every test function, so each test starts with an empty message-box
    // history and an automatic Ok answer.
    void init()
    {
        MessageBox::clearHistory();
        MessageBox::setAutoAnswer(MessageBox::Ok);
    }

    void texts_data();
    void texts();
    void localAttackLayout_data();
    void localAttackLayout();
    void furtherAttemptsLineUnderTheFields();
    void clipboardTakesTheAttacker();
    void escapeIgnoresTheEvent();
    void disconnectHangsUp();
    void ignoreAttackerStoresIP1();
    void ignoreAfterLoadNamesNext_data();
    void ignoreAfterLoadNamesNext();
    void bothLogsTwiceAndClosesOnce();
    void loadTakesEveryValueInOrder();
    void clearEmptiesListAndStore();
    void membershipIgnoresCase();
};

// Each row pairs an objectName with the exact text of that label or button; "&" marks the keyboard
// mnemonic in button captions.
void TestNetGuardAlert::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("Label1") << "Label1"
                            << "Tarvolt Net-Guard";
    QTest::newRow("Label2") << "Label2"
                            << "VERBOSE EVENT INFORMATION";
    QTest::newRow("lblCaption")
        << "lblCaption"
        << "[Tarvolt Net-Guard] has detected an inbound attack to your computer and succesfully blocked it. "
           "This "
           "attack may be intentionally aimed at your system, but more likely - an Internet Port Scanner. It "
           "is "
           "recommended that you follow the procedures below to evade further attacks from this user.";
    QTest::newRow("Label3") << "Label3"
                            << "BRIEF EVENT INFORMATION";
    QTest::newRow("Label4") << "Label4"
                            << "Event Type: Internet/Network Port Attack Warning";
    QTest::newRow("lblLocalAttack")
        << "lblLocalAttack"
        << "This attack appears to be performed locally; on either your Network or the same ISP.";
    QTest::newRow("Label13") << "Label13"
                             << "USER ACTION";
    QTest::newRow("Label12")
        << "Label12"
        << "1. This attack is probably due to a Hacker's wide range Internet port scanner. This "
           "attack should be taken seriously, it is recommended that you Click 'IGNORE ATTACKER "
           "IP' to permanently ignore the Attacker.";
    QTest::newRow("Label5")
        << "Label5"
        << "2. You should now Disconnect all possible Internet and Network connections to avoid "
           "further attacks and to change your Current IP Address. Click 'DISCONNECT' to do this.";
    QTest::newRow("Label6")
        << "Label6"
        << "3. You should now consider reporting this user to the ISP he/she belongs to. To do "
           "this, use the ISP Lookup tool, aside.";
    QTest::newRow("Label14") << "Label14"
                             << "ACTION CHOICES";
    QTest::newRow("Ignore") << "Ignore"
                            << "&Ignore Attacker IP";
    QTest::newRow("DisconnectConnections") << "DisconnectConnections"
                                           << "&Disconnect";
    QTest::newRow("Command1") << "Command1"
                              << "&Ignore Event";
    QTest::newRow("Both") << "Both"
                          << "&Both";
}

void TestNetGuardAlert::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    // The dialog is built but never filled or shown, so every control still holds its design-time
    // text.
    TestEnv env;
    NetGuard guard(*env.context, *env.netWindows);
    NetGuardMSG window(guard, env.alert.take(), env.owner.get());
    QObject* control = window.findChild<QObject*>(name);
    QVERIFY(control);
    // Labels must also use PlainText, so any markup-like characters in their text are displayed
    // literally.
    if (auto* label = qobject_cast<QLabel*>(control)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->textFormat(), Qt::PlainText);
    } else {
        // Any control that is not a label is taken to be a button; qobject_cast yields null for
        // any other type.
        QCOMPARE(qobject_cast<QPushButton*>(control)->text(), text);
    }

    // Captions, notes and the fields' design state.
    QStringList all;
    for (QLabel* label : window.findChildren<QLabel*>())
        all.append(label->text());
    for (const char* caption :
         {"Your Current IP Address:", "Your Current Hostname:", "Attacker's IP Address:",
          "Attacker's Hostname:", "Attacked Port:", "Attacked Port Description:",
          "Permanently ignores attacker", "Disconnects all connections", "Ignores the Event entirely"})
        QVERIFY2(all.contains(QString::fromLatin1(caption)), caption);
    // These two captions belong to two different buttons each, so each appears exactly twice.
    QCOMPARE(all.count(QStringLiteral("Permanently ignores attacker")), 2);
    QCOMPARE(all.count(QStringLiteral("Disconnects all connections")), 2);
    // Before fill, every value field shows a placeholder that starts with an underscore.
    for (const char* field : {"ngYourIp", "ngYourHostname", "ngAttackerIP", "ngAttackerHostname",
                              "ngAttackedPort", "ngAttackedPortDesc"})
        QVERIFY(window.findChild<QLabel*>(QString::fromLatin1(field))->text().startsWith(QLatin1Char('_')));
}

// The count of the attacker's further attempts shows in a line of its own
// under the fields once there is one, above the local-attack notice, and
// the text below stays where it was.
void TestNetGuardAlert::furtherAttemptsLineUnderTheFields()
{
    Fixture f;
    f.open(QStringLiteral("62.10.1.5"), QStringLiteral("62.200.7.9"));
    auto* line = f.window->findChild<QLabel*>(QStringLiteral("ngFurtherAttempts"));
    auto* notice = f.window->findChild<QLabel*>(QStringLiteral("lblLocalAttack"));
    auto* lastField = f.window->findChild<QLabel*>(QStringLiteral("ngAttackedPortDesc"));
    auto* label13 = f.window->findChild<QLabel*>(QStringLiteral("Label13"));
    QVERIFY(line && notice && lastField && label13);
    // Hidden before any count has been reported.
    QVERIFY(!line->isVisible());
    const int label13Top = label13->y();
    // A count of zero keeps the line hidden.
    f.window->setFurtherAttempts(0);
    QVERIFY(!line->isVisible());
    // The line shows the latest count passed in rather than a running sum: 41 followed by 9876
    // displays 9876.
    f.window->setFurtherAttempts(41);
    f.window->setFurtherAttempts(9876);
    QVERIFY(line->isVisible());
    QCOMPARE(line->text(),
             QStringLiteral("Further attempts from this attacker since this alert opened: 9876"));
    QVERIFY(line->y() > lastField->y());
    QVERIFY(notice->isVisible());
    // geometry().bottom() is y + height - 1, so the notice starts no higher than the line's last
    // pixel row.
    QVERIFY(notice->y() >= line->geometry().bottom());
    // Label13 does not move, so the new line must fit in space the layout already has.
    QCOMPARE(label13->y(), label13Top);
}

// Rows are treated as local when both addresses share their first dotted field; loopback to
// loopback counts as local.
void TestNetGuardAlert::localAttackLayout_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("attacker");
    QTest::addColumn<bool>("isLocal");
    QTest::newRow("same first field") << "62.200.7.9"
                                      << "62.10.1.5" << true;
    QTest::newRow("other first field") << "62.200.7.9"
                                       << "24.1.1.1" << false;
    QTest::newRow("loopback") << "127.0.0.1"
                              << "127.0.0.1" << true;
}

void TestNetGuardAlert::localAttackLayout()
{
    QFETCH(QString, local);
    QFETCH(QString, attacker);
    QFETCH(bool, isLocal);
    Fixture f;
    f.open(attacker, local);
    QCOMPARE(f.window->findChild<QLabel*>(QStringLiteral("lblLocalAttack"))->isVisible(), isLocal);
    // Without the notice the text below moves up into its band (375 twips,
    // less where the desktop's font makes the rows above taller), all by the
    // same distance, and stays below the last row.
    auto* label13 = f.window->findChild<QLabel*>(QStringLiteral("Label13"));
    // Shift is Label13's design top (2955 twips) minus its actual top. At 15 twips per pixel that
    // top is 197 px, and a hidden notice may raise it by up to 375 twips, 25 px.
    const int shift = Twips::px(2955) - label13->y();
    // The extra pixel at each end absorbs rounding in the twips-to-pixel conversion.
    QVERIFY(shift >= -1 && shift <= Twips::px(375) + 1);
    // A shift of more than a pixel happens exactly when the notice is hidden; a visible notice
    // leaves everything at its design position.
    QCOMPARE(shift > 1, !isLocal);
    const QList<std::pair<const char*, int>> tops = {{"Label12", 3135}, {"Label5", 3870}, {"Label6", 4605}};
    for (const auto& [name, top] : tops) {
        // Within a pixel of rounding.
        const int y = f.window->findChild<QLabel*>(QString::fromLatin1(name))->y();
        // Each label must land at its design top minus the same shift, so the block keeps its
        // spacing while moving.
        QVERIFY2(qAbs(y - (Twips::px(top) - shift)) <= 1, name);
    }
    // Even after shifting, USER ACTION must not overlap the last field.
    QVERIFY(label13->y() >
            f.window->findChild<QLabel*>(QStringLiteral("ngAttackedPortDesc"))->geometry().bottom());
    QCOMPARE(f.window->findChild<QLabel*>(QStringLiteral("ngAttackerIP"))->text(), attacker);
    QCOMPARE(f.window->findChild<QLabel*>(QStringLiteral("ngYourIp"))->text(), local);
}

void TestNetGuardAlert::clipboardTakesTheAttacker()
{
    Fixture f;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A different value placed first proves that opening the dialog really writes the address.
    clipboard->setText(QStringLiteral("something else"));
    f.open(QStringLiteral("24.1.1.1"));
    // QTRY polls, because the clipboard may update only after pending events are processed.
    QTRY_COMPARE(clipboard->text(), QStringLiteral("24.1.1.1"));

    // Again each time the window becomes active.
    f.env.owner->show();
    // Focus moves to the owner window so the dialog can be reactivated below.
    f.env.owner->activateWindow();
    QTRY_VERIFY(!f.window->isActiveWindow());
    // Overwritten while the dialog is inactive; reactivation has to copy the address again.
    clipboard->setText(QStringLiteral("copied meanwhile"));
    f.window->activateWindow();
    QTRY_COMPARE(clipboard->text(), QStringLiteral("24.1.1.1"));
}

void TestNetGuardAlert::escapeIgnoresTheEvent()
{
    Fixture f;
    f.open();
    // Escape acts like Ignore Event: the dialog closes and logs one row, nothing is ignored, and
    // no hang-up is requested.
    QTest::keyClick(f.window.data(), Qt::Key_Escape);
    QTRY_VERIFY(!f.window);
    QCOMPARE(f.env.rows(), QStringList{QStringLiteral("Net-Guard: Ignored Event...")});
    QVERIFY(!f.env.alert.showing());
    QCOMPARE(f.guard.ignoreList().count(), 0);
    QCOMPARE(f.hangUps, 0);
}

void TestNetGuardAlert::disconnectHangsUp()
{
    Fixture f;
    f.open();
    // Disconnect requests exactly one hang-up, logs one row and closes the dialog.
    f.click("DisconnectConnections");
    QTRY_VERIFY(!f.window);
    QCOMPARE(f.hangUps, 1);
    QCOMPARE(f.env.rows(), QStringList{QStringLiteral(
                               "Net-Guard: Disconnected all possible Internet/Network connections.")});
    QVERIFY(!f.env.alert.showing());
}

void TestNetGuardAlert::ignoreAttackerStoresIP1()
{
    Fixture f;
    // The debug frame exists before the click, so its list widget must pick up the new entry live
    // rather than only when it is built.
    QWidget* frame = NetGuardWindows::createDebugFrame(f.guard, f.env.owner.get());
    f.open(QStringLiteral("24.1.1.1"));
    f.click("Ignore");
    QTRY_VERIFY(!f.window);
    QCOMPARE(f.env.texts(),
             QStringList{QStringLiteral("Permanantly ignored Internet/Network attacker. | Attacker IP: "
                                        "24.1.1.1 | Attacker Hostname: dialup-24.example.net")});
    QCOMPARE(f.guard.ignoreList().entries(), QStringList{QStringLiteral("24.1.1.1")});
    auto* list = frame->findChild<QListWidget*>(QStringLiteral("lstNetGuardIgnore"));
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("24.1.1.1"));
    QCOMPARE(f.hangUps, 0);
    QVERIFY(!f.env.alert.showing());
    // Checked first, so a failure to open the store is reported plainly rather than as an empty
    // map.
    QVERIFY2(f.env.registry->isOpen(), "the registry store does not open");
    // With nothing stored before, the first entry is saved under the name IP1.
    QCOMPARE(f.stored(), (QMap<QString, QString>{{QStringLiteral("IP1"), QStringLiteral("24.1.1.1")}}));
}

void TestNetGuardAlert::ignoreAfterLoadNamesNext_data()
{
    QTest::addColumn<QStringList>("names"); // stored before the load, with data "<name>-addr"
    QTest::addColumn<QString>("expected");  // where the new address goes
    // These rows fit naming the new value IP<count+1> and stepping past names already present.
    // With IP1 and IP3 loaded, IP3 is taken, so IP4 is used; with IP3 alone, IP2 is free. The
    // lowercase ip1 and Ip2 do not block IP3.
    QTest::newRow("three loaded") << QStringList{"IP1", "IP2", "IP3"} << "IP4";
    QTest::newRow("gap: IP3 is taken") << QStringList{"IP1", "IP3"} << "IP4";
    QTest::newRow("gap: IP2 is free") << QStringList{"IP3"} << "IP2";
    QTest::newRow("other names") << QStringList{"home", "office"} << "IP3";
    QTest::newRow("names in another case") << QStringList{"ip1", "Ip2"} << "IP3";
}

void TestNetGuardAlert::ignoreAfterLoadNamesNext()
{
    QFETCH(QStringList, names);
    QFETCH(QString, expected);
    Fixture f;
    QVERIFY2(f.env.registry->isOpen(), "the registry store does not open");
    QMap<QString, QString> before;
    for (const QString& name : names) {
        f.setStored(name, name + QStringLiteral("-addr"));
        before.insert(name, name + QStringLiteral("-addr"));
    }
    f.guard.LoadIgnoreList();
    // Loading adds one entry per stored value, whatever its name.
    QCOMPARE(f.guard.ignoreList().count(), names.size());
    f.open(QStringLiteral("24.1.1.1"));
    f.click("Ignore");
    QTRY_VERIFY(!f.window);
    QMap<QString, QString> after = f.stored();
    // Nothing stored before is overwritten.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(after.value(it.key()), it.value());
    // Exactly one value is added.
    QCOMPARE(after.size(), before.size() + 1);
    QCOMPARE(after.value(expected), QStringLiteral("24.1.1.1"));
}

void TestNetGuardAlert::bothLogsTwiceAndClosesOnce()
{
    Fixture f;
    f.open(QStringLiteral("24.1.1.1"));
    int closes = 0;
    // Counts deletions, so doing two actions must still close the dialog only once.
    connect(f.window.data(), &QObject::destroyed, this, [&closes] { ++closes; });
    f.click("Both");
    QTRY_VERIFY(!f.window);
    QCOMPARE(closes, 1);
    // The ignore row comes before the disconnect row.
    QCOMPARE(f.env.texts(),
             (QStringList{QStringLiteral("Permanantly ignored Internet/Network attacker. | Attacker "
                                         "IP: 24.1.1.1 | Attacker Hostname: dialup-24.example.net"),
                          QStringLiteral("Disconnected all possible Internet/Network connections.")}));
    QCOMPARE(f.hangUps, 1);
    QVERIFY(f.guard.ignoreList().contains(QStringLiteral("24.1.1.1")));
    QVERIFY(!f.env.alert.showing());
}

void TestNetGuardAlert::loadTakesEveryValueInOrder()
{
    Fixture f;
    QVERIFY2(f.env.registry->isOpen(), "the registry store does not open");
    f.setStored(QStringLiteral("IP1"), QStringLiteral("10.0.0.1"));
    f.setStored(QStringLiteral("friend"), QStringLiteral("10.0.0.2"));
    f.setStored(QStringLiteral("IP7"), QStringLiteral("10.0.0.3"));
    // An entry already in memory before the load stays first, so loading appends rather than
    // replaces.
    f.guard.ignoreList().append(QStringLiteral("already.here"));
    QWidget* frame = NetGuardWindows::createDebugFrame(f.guard, f.env.owner.get());
    // The debug frame is a QGroupBox, and the cast must succeed for title() to be called.
    QCOMPARE(qobject_cast<QGroupBox*>(frame)->title(), QStringLiteral("NetGuard Debug"));
    f.guard.LoadIgnoreList();

    cRegistry r(f.env.registryPath);
    r.setClassKey(Reg::HKEY_LOCAL_MACHINE);
    r.setSectionKey(kIgnoredKey);
    QStringList names;
    std::int32_t count = 0;
    r.EnumerateValues(names, count);
    // Expected order is the store's enumeration order, not sorted by name, after the entry that
    // was already there.
    QStringList expected{QStringLiteral("already.here")};
    for (const QString& name : std::as_const(names)) {
        r.setValueKey(name);
        expected.append(r.Value().toText().section(QChar(0), 0, 0));
    }
    // Read back padded with NULs, each entry is cut at the first one.
    QCOMPARE(f.guard.ignoreList().entries(), expected);
    // Three stored values plus the one that was already in memory.
    QCOMPARE(f.guard.ignoreList().count(), 4);
    for (const QString& e : expected)
        QVERIFY(!e.contains(QChar(0)));
    auto* list = frame->findChild<QListWidget*>(QStringLiteral("lstNetGuardIgnore"));
    QCOMPARE(list->count(), 4);
    // Loading writes no log text.
    QVERIFY(f.env.texts().isEmpty());
}

void TestNetGuardAlert::clearEmptiesListAndStore()
{
    Fixture f;
    f.setStored(QStringLiteral("IP1"), QStringLiteral("10.0.0.1"));
    f.setStored(QStringLiteral("IP2"), QStringLiteral("10.0.0.2"));
    f.guard.LoadIgnoreList();
    // An entry that exists only in memory must be cleared along with the loaded ones.
    f.guard.ignoreList().append(QStringLiteral("24.1.1.1"));
    QWidget* frame = NetGuardWindows::createDebugFrame(f.guard, f.env.owner.get());
    // Clearing empties the in-memory list, the debug frame's list and every stored value.
    f.guard.ClearIgnoreList();

    QCOMPARE(f.guard.ignoreList().count(), 0);
    QVERIFY(!f.guard.ignoreList().contains(QStringLiteral("24.1.1.1")));
    QCOMPARE(frame->findChild<QListWidget*>(QStringLiteral("lstNetGuardIgnore"))->count(), 0);

    QVERIFY2(f.env.registry->isOpen(), "the registry store does not open");
    QVERIFY(f.stored().isEmpty());
    // The next address ignored is stored as IP1 again.
    f.open(QStringLiteral("62.10.1.5"));
    f.click("Ignore");
    QTRY_VERIFY(!f.window);
    QCOMPARE(f.stored(), (QMap<QString, QString>{{QStringLiteral("IP1"), QStringLiteral("62.10.1.5")}}));
}

void TestNetGuardAlert::membershipIgnoresCase()
{
    IgnoreList list;
    list.append(QStringLiteral("FE80::1"));
    list.append(QStringLiteral("dial-up.Example.NET"));
    list.append(QStringLiteral("10.0.0.1"));
    list.append(QStringLiteral("10.0.0.1"));
    QVERIFY(list.contains(QStringLiteral("fe80::1")));
    QVERIFY(list.contains(QStringLiteral("DIAL-UP.example.net")));
    QVERIFY(!list.contains(QStringLiteral("10.0.0.10")));
    QVERIFY(!list.contains(QStringLiteral("10.0.0")));
    QCOMPARE(list.count(), 4); // duplicates kept
}

QTEST_MAIN(TestNetGuardAlert)
#include "test_netguardalert.moc"
