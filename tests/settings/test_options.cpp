/*
 * Qt Test cases for the options view, each built on a Fixture that opens a cRegistry on a SQLite
 * store file in a temporary directory, an EventLog in the same directory, and an OptionsView whose
 * hooks record Net-Guard and navigation requests as strings instead of acting on them. A test
 * edits controls by object name, saves or discards, then checks four things: stored values read
 * through fresh cRegistry objects, log rows, the message boxes recorded by MessageBox, and the
 * recorded hook calls. init runs before every test; it clears MessageBox's recorded history and
 * sets Ok as its automatic answer, so each question's answer is chosen ahead with setNextAnswer.
 * Later tests lock, corrupt or replace the store file to check that problems are reported and that
 * a refused save leaves every stored value as it was. The last test drives the shared open-file
 * dialog from a zero-delay timer while ShowOpenDialog blocks.
 */
#include "guard/WatchSwitches.h"
#include "log/EventLog.h"
#include "registry/cRegistry.h"
#include "settings/OptionsView.h"
#include "settings/PasswordHash.h"
#include "settings/Settings.h"
#include "support/CoreTestSupport.h"
#include "ui/CommonDialog.h"
#include "ui/MessageBox.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Object names of the eight plain option check boxes; saveThenReloadGivesTheSameControls indexes
// this array by position, so its order matters there.
const char* const kBoxes[] = {"NetGuardAtStartup",   "SystemGuardAtStartup", "VirusGuardAtStartup",
                              "SystemLockAtStartup", "MinimiseAtStartup",    "NetGuardSilent",
                              "SystemGuardSilent",   "VirusGuardSilent"};

// Returns an empty array when the file cannot be opened, so two unreadable reads compare equal.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Members are built in declaration order and destroyed in reverse, so the temporary directory
// exists before the store path and log use it, and the view, which holds references to the
// registry and the log, is destroyed before either of them.
struct Fixture
{
    QTemporaryDir dir;
    // The store sits in its own subdirectory, so the read-only directory case can lock that
    // directory without touching the log's directory.
    QString store = dir.filePath("store/registry.sqlite3");
    EventLog log{dir.path()};
    std::unique_ptr<cRegistry> registry = std::make_unique<cRegistry>(store);
    std::unique_ptr<OptionsView> view;
    // The netGuardRunning hook reads this on every call, so a test can switch it after the view is
    // loaded.
    bool netGuardOn = false;
    // Trace of hook calls in order; the bool argument is formatted as a number, so a quiet stop is
    // recorded as "stop 1".
    QStringList calls;

    // Loading here is why a fresh fixture's calls already hold "loadIgnoreList".
    Fixture() { reload(); }
    // A new registry object and view on the store file as it is now.
    void reopen()
    {
        // The view is dropped first because it refers to the registry object that the next line
        // replaces.
        view.reset();
        registry = std::make_unique<cRegistry>(store);
        reload();
    }
    void reload()
    {
        // Assigning destroys the previous view only after the new one exists; both use the same
        // registry object, so reload does not reopen the file.
        view = std::make_unique<OptionsView>(*registry, log);
        OptionsView::Hooks hooks;
        hooks.netGuardRunning = [this] { return netGuardOn; };
        hooks.stopNetGuard = [this](bool quiet) { calls << QStringLiteral("stop %1").arg(quiet); };
        hooks.startNetGuard = [this](bool quiet) { calls << QStringLiteral("start %1").arg(quiet); };
        hooks.loadIgnoreList = [this] { calls << "loadIgnoreList"; };
        hooks.clearIgnoreList = [this] { calls << "clearIgnoreList"; };
        hooks.returnToLogView = [this] { calls << "log view"; };
        // Hooks must be in place before LoadOptions so the calls it makes while loading are
        // recorded.
        view->setHooks(hooks);
        view->LoadOptions();
    }
    // findChild returns null for an unknown name, and the tests dereference the result without
    // checking.
    template <typename T> T* get(const char* name) { return view->findChild<T*>(QString::fromLatin1(name)); }
    // A separate cRegistry per read means the value comes from the file, not from anything the
    // view's registry object holds.
    RegVariant stored(const QString& name)
    {
        cRegistry r(store);
        r.setClassKey(Reg::HKEY_LOCAL_MACHINE);
        r.setSectionKey(Settings::kKey);
        r.setValueKey(name);
        return r.Value();
    }
    // Writes a 32-bit value behind the view's back; callers reload afterwards so the view reads
    // it.
    void storeDword(const QString& name, int value)
    {
        cRegistry r(store);
        r.setClassKey(Reg::HKEY_LOCAL_MACHINE);
        r.setSectionKey(Settings::kKey);
        r.setValueKey(name);
        r.setValueType(Reg::REG_DWORD);
        r.setValue(RegVariant::fromInt32(value));
    }
    // Cuts the stored text at its first NUL: "abc" followed by a NUL gives "abc", and text with no
    // NUL is returned whole.
    QString storedText(const QString& name)
    {
        const QString t = stored(name).toText();
        return t.left(t.indexOf(QChar(0)) < 0 ? t.size() : t.indexOf(QChar(0)));
    }
    // Column 3 of the newest log row holds the message; column 1, checked in some tests, holds the
    // source such as "Options" or "LOAD".
    QString lastRow() const { return log.rowTexts(log.loggedRows() - 1).value(3); }
    // Ticks every box and moves the slider, as a user editing everything.
    void editEverything()
    {
        for (const char* name : kBoxes)
            get<QCheckBox>(name)->setChecked(true);
        get<QSlider>("NetGuardResourceSlider")->setValue(5);
        get<QCheckBox>("AudibleAlarmState")->setChecked(true);
        get<QLineEdit>("AudibleAlarmPath")->setText("/tmp/alarm.wav");
        get<QLineEdit>("SystemLockPassword")->setText("pw");
        get<QLineEdit>("SystemLockPasswordConfirm")->setText("pw");
    }
    // Checks only the edits made by editEverything; the confirm box and the alarm box are not
    // compared.
    bool controlsKeptTheEdits()
    {
        for (const char* name : kBoxes)
            if (!get<QCheckBox>(name)->isChecked())
                return false;
        return get<QSlider>("NetGuardResourceSlider")->value() == 5 &&
               get<QLineEdit>("AudibleAlarmPath")->text() == QStringLiteral("/tmp/alarm.wav") &&
               get<QLineEdit>("SystemLockPassword")->text() == QStringLiteral("pw");
    }
    // How many settings values the store holds.
    int storedCount()
    {
        // EnumerateValues fills both the name list and the count; only the count is returned.
        cRegistry r(store);
        r.setClassKey(Reg::HKEY_LOCAL_MACHINE);
        r.setSectionKey(Settings::kKey);
        QStringList names;
        std::int32_t count = 0;
        r.EnumerateValues(names, count);
        return count;
    }
};

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test function, so no recorded box or queued answer leaks
    // from one test into the next.
    void init()
    {
        MessageBox::clearHistory();
        MessageBox::setAutoAnswer(MessageBox::Ok);
    }

    void firstStartOnAnEmptyStore()
    {
        Fixture f;
        for (const char* name : kBoxes)
            QVERIFY2(!f.get<QCheckBox>(name)->isChecked(), name);
        QVERIFY(!f.get<QCheckBox>("AudibleAlarmState")->isChecked());
        QVERIFY(!f.get<QGroupBox>("AlarmFrame")->isEnabled());
        QVERIFY(!f.get<QLineEdit>("AudibleAlarmPath")->isEnabled());
        QVERIFY(!f.get<QPushButton>("ChangeAlarm")->isEnabled());
        QVERIFY(f.get<QCheckBox>("AudibleAlarmState")->isEnabled()); // outside the group
        QVERIFY(f.get<QLineEdit>("SystemLockPassword")->text().isEmpty());
        QVERIFY(f.get<QLineEdit>("SystemLockPasswordConfirm")->text().isEmpty());
        QCOMPARE(f.get<QSlider>("NetGuardResourceSlider")->value(), 6); // all six ports
        QVERIFY(f.get<QLineEdit>("SystemLockPassword")->placeholderText().isEmpty());
        QVERIFY(!f.view->lockPasswordReady());
        // Loading calls only the ignore-list hook; it neither starts nor stops Net-Guard.
        QCOMPARE(f.calls, QStringList{"loadIgnoreList"});
    }

    void saveThenReloadGivesTheSameControls()
    {
        Fixture f;
        // i % 3 != 1 leaves indices 1, 4 and 7 unticked (SystemGuardAtStartup, MinimiseAtStartup,
        // VirusGuardSilent) and ticks the other five, so both states are saved and read back.
        for (int i = 0; i < 8; ++i)
            f.get<QCheckBox>(kBoxes[i])->setChecked(i % 3 != 1);
        f.get<QSlider>("NetGuardResourceSlider")->setValue(4);
        // A real click ticks the alarm box; the next check shows it enables the alarm group.
        QTest::mouseClick(f.get<QCheckBox>("AudibleAlarmState"), Qt::LeftButton);
        QVERIFY(f.get<QGroupBox>("AlarmFrame")->isEnabled());
        f.get<QLineEdit>("AudibleAlarmPath")->setText("/usr/share/sounds/alarm.wav");
        QTest::mouseClick(f.get<QPushButton>("SaveChanges"), Qt::LeftButton);
        QCOMPARE(f.lastRow(), QStringLiteral("Saved Changes in Options."));
        QCOMPARE(f.log.rowTexts(0).value(1), QStringLiteral("Options"));
        QVERIFY(f.calls.contains("log view"));
        // With netGuardOn false the moved slider raises no question.
        QVERIFY(MessageBox::history().isEmpty()); // Net-Guard off: no question

        // Reloading builds a new view from the stored values, so every compare below goes through
        // the store.
        f.reload();
        for (int i = 0; i < 8; ++i)
            QCOMPARE(f.get<QCheckBox>(kBoxes[i])->isChecked(), i % 3 != 1);
        QCOMPARE(f.get<QSlider>("NetGuardResourceSlider")->value(), 4);
        QVERIFY(f.get<QCheckBox>("AudibleAlarmState")->isChecked());
        QVERIFY(f.get<QGroupBox>("AlarmFrame")->isEnabled());
        QCOMPARE(f.view->audibleAlarmPath(), QStringLiteral("/usr/share/sounds/alarm.wav"));
        // Check box states are stored as 32-bit integers.
        QCOMPARE(f.stored("Net-GuardAtStartup").kind(), RegVariant::Int32);
        QCOMPARE(f.stored("Net-GuardResource").toInt(), 4);
    }

    // A stored resource outside 1 to 6 shows as position 1, while 6 is kept, as the four rows
    // show.
    void outOfRangeResourceShowsTheFirstPosition_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("7") << 7 << 1;
        QTest::newRow("-3") << -3 << 1;
        QTest::newRow("6") << 6 << 6;
    }
    void outOfRangeResourceShowsTheFirstPosition()
    {
        QFETCH(int, stored);
        QFETCH(int, shown);
        Fixture f;
        f.storeDword("Net-GuardResource", stored);
        // The value is written to the store first and then loaded by a fresh view.
        f.reload();
        QCOMPARE(f.view->netGuardResource(), shown);
    }

    // The slider moves from 2 to 5 with Net-Guard running. Yes saves 5 and restarts Net-Guard
    // quietly. No saves 5 without a restart. Cancel leaves 2 in the store and puts the slider back
    // to 2.
    void resourceQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("storedAfter");
        QTest::addColumn<int>("sliderAfter");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("yes") << int(MessageBox::Yes) << 5 << 5
                             << QStringList{"stop 1", "start 1", "log view"};
        QTest::newRow("no") << int(MessageBox::No) << 5 << 5 << QStringList{"log view"};
        QTest::newRow("cancel") << int(MessageBox::Cancel) << 2 << 2 << QStringList{"log view"};
    }
    void resourceQuestion()
    {
        QFETCH(int, answer);
        QFETCH(int, storedAfter);
        QFETCH(int, sliderAfter);
        QFETCH(QStringList, calls);
        Fixture f;
        f.storeDword("Net-GuardResource", 2);
        f.reload();
        // Drops the "loadIgnoreList" entry made by the reload so the compare sees only calls made
        // by the save.
        f.calls.clear();
        // Set after the reload; the question depends on Net-Guard running at save time.
        f.netGuardOn = true;
        f.get<QSlider>("NetGuardResourceSlider")->setValue(5);
        MessageBox::setNextAnswer(MessageBox::Button(answer));
        // Calling saveChanges directly skips the button; the log-view hook is still called, as
        // each row expects.
        f.view->saveChanges();
        QCOMPARE(MessageBox::history().size(), 1);
        const auto& box = MessageBox::history().first();
        QCOMPARE(box.title, QStringLiteral("Tarvolt Net-Guard"));
        QCOMPARE(box.buttons, MessageBox::YesNoCancel);
        QVERIFY(
            box.text.startsWith("Changes have been made to Net-Guard's Resource setting. Should the changes "
                                "take affect now or the next time you load Net-Guard?\r\n\r\nClick 'YES'"));
        QCOMPARE(f.stored("Net-GuardResource").toInt(), storedAfter);
        QCOMPARE(f.view->netGuardResource(), sliderAfter);
        QCOMPARE(f.calls, calls);
        // Even after Cancel the rest of the options are saved and the save is logged.
        QCOMPARE(f.lastRow(), QStringLiteral("Saved Changes in Options."));
    }

    // Stored 3 loads the slider at 3; with no change, even a running Net-Guard gets no question.
    void unmovedSliderAsksNothing()
    {
        Fixture f;
        f.storeDword("Net-GuardResource", 3);
        f.reload();
        f.netGuardOn = true;
        f.view->saveChanges();
        QVERIFY(MessageBox::history().isEmpty());
    }

    void mismatchedPasswordsWarnAndTheRestIsSaved()
    {
        Fixture f;
        f.get<QLineEdit>("SystemLockPassword")->setText("abc");
        // The confirm text differs only in the case of one letter, so the compare is
        // case-sensitive.
        f.get<QLineEdit>("SystemLockPasswordConfirm")->setText("abC");
        f.get<QCheckBox>("VirusGuardSilent")->setChecked(true);
        QVERIFY(!f.view->lockPasswordReady());
        f.view->saveChanges();
        QCOMPARE(MessageBox::history().size(), 1);
        QCOMPARE(MessageBox::history().first().icon, MessageBox::Warning);
        QCOMPARE(MessageBox::history().first().title, QStringLiteral("Tarvolt"));
        QCOMPARE(
            MessageBox::history().first().text,
            QStringLiteral("System-Lock passwords do not match. Please make sure both the 'New Password' and "
                           "'Confirm New Password' fields are the same.\r\nNo change was made."));
        // No password reaches the store, yet the next check shows the other options were written
        // in the same save.
        QVERIFY(f.storedText("System-LockPassword").isEmpty());
        QVERIFY(f.stored("Virus-GuardSilent").equalsOne());
        // The typed text stays in the box so the user can correct it.
        QCOMPARE(f.get<QLineEdit>("SystemLockPassword")->text(), QStringLiteral("abc"));
        QCOMPARE(f.lastRow(), QStringLiteral("Saved Changes in Options."));
    }

    void passwordIsStoredAsAHash()
    {
        Fixture f;
        f.get<QLineEdit>("SystemLockPassword")->setText("s3cret pass");
        f.get<QLineEdit>("SystemLockPasswordConfirm")->setText("s3cret pass");
        // Before any save, the typed matching pair is what verifyLockPassword checks against.
        QVERIFY(f.view->lockPasswordReady()); // an unsaved typed pair serves
        QVERIFY(f.view->verifyLockPassword("s3cret pass"));
        QVERIFY(f.view->lockPasswordHash().isEmpty()); // compared at once, no hash
        f.view->saveChanges();
        const QString stored = f.storedText("System-LockPassword");
        // The stored text is recognised as a hash and does not contain the clear password.
        QVERIFY(PasswordHash::isHash(stored));
        QVERIFY(!stored.contains("s3cret"));

        f.reload();
        // After a reload the password boxes start empty; only their placeholder shows a password
        // exists.
        QVERIFY(f.get<QLineEdit>("SystemLockPassword")->text().isEmpty());
        for (const char* box :
             {"SystemLockPassword", "SystemLockPasswordConfirm"}) // the boxes say one is set
            QCOMPARE(f.get<QLineEdit>(box)->placeholderText(), QStringLiteral("A password is set"));
        QVERIFY(f.view->lockPasswordReady());
        QVERIFY(f.view->verifyLockPassword("s3cret pass"));
        // A case change in one letter fails, so verification is case-sensitive.
        QVERIFY(!f.view->verifyLockPassword("S3cret pass"));
        // The lock checks this hash off the user-interface thread; a pair typed
        // into the boxes takes over from it.
        QCOMPARE(f.view->lockPasswordHash(), stored);
        // Text in just one box is already enough for lockPasswordHash to stop returning the stored
        // hash.
        f.get<QLineEdit>("SystemLockPassword")->setText("x");
        QVERIFY(f.view->lockPasswordHash().isEmpty());
        f.get<QLineEdit>("SystemLockPassword")->clear();
        // Saving other options with empty boxes keeps the password.
        f.view->saveChanges();
        QCOMPARE(f.storedText("System-LockPassword"), stored);
    }

    void legacyClearTextStillUnlocksAndIsHashedAtTheNextSave()
    {
        Fixture f;
        // Writes the password as clear text through the view's own registry object, the form older
        // stores hold.
        f.registry->SaveSettingString("System-LockPassword", "oldpw");
        f.reload();
        QVERIFY(f.view->lockPasswordReady());
        QVERIFY(f.view->verifyLockPassword("oldpw"));
        QVERIFY(!f.view->verifyLockPassword("oldp"));
        QVERIFY(f.view->lockPasswordHash().isEmpty()); // a clear text compares at once
        // A save with empty password boxes turns the clear text into a hash.
        f.view->saveChanges();
        const QString stored = f.storedText("System-LockPassword");
        QVERIFY(PasswordHash::isHash(stored));
        QVERIFY(PasswordHash::verify(stored, "oldpw"));
    }

    // A save the store refuses: a box says the settings were not saved and
    // why, no "Saved Changes" row, the view stays open with the edits, and
    // not one value is written. Once the store takes writes again, the same
    // save goes through whole.
    void saveRefused_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("netGuardOn"); // with the resource question answered Yes
        QTest::addColumn<QString>("reason");
        QTest::newRow("write lock held by another connection")
            << "lock" << false << "locked by another program";
        QTest::newRow("write lock held, Net-Guard restart asked for")
            << "lock" << true << "locked by another program";
        // The trigger aborts only the insert of AudibleAlarmPath, so values written earlier in the
        // same save must not stay either; storedCount checks that none did.
        QTest::newRow("the last write fails") << "trigger" << false << "constraint failed";
    }
    void saveRefused()
    {
        QFETCH(QString, cause);
        QFETCH(bool, netGuardOn);
        QFETCH(QString, reason);
        Fixture f;
        f.calls.clear();
        f.netGuardOn = netGuardOn;
        f.editEverything();
        // Counted after the edits but before the save, for comparison after the refusal.
        const int storedBefore = f.storedCount();
        {
            std::unique_ptr<LockHolder> holder;
            if (cause == "lock") {
                holder = std::make_unique<LockHolder>(f.store);
                QVERIFY(holder->held());
            } else {
                // sqliteExec returns an empty string on success.
                QCOMPARE(sqliteExec(true, f.store,
                                    "CREATE TRIGGER refuse BEFORE INSERT ON reg_values WHEN NEW.name ="
                                    " 'AudibleAlarmPath' BEGIN SELECT RAISE(ABORT, 'no'); END"),
                         QString());
            }
            // Answers the resource question, which is asked only when Net-Guard is running, since
            // editEverything moved the slider from 6 to 5.
            MessageBox::setNextAnswer(MessageBox::Yes);
            QTest::mouseClick(f.get<QPushButton>("SaveChanges"), Qt::LeftButton);
        }
        const auto& boxes = MessageBox::history();
        // With Net-Guard running the question box comes first and the refusal box last.
        QCOMPARE(boxes.size(), netGuardOn ? 2 : 1);
        const auto& box = boxes.last();
        QCOMPARE(box.title, QStringLiteral("Tarvolt"));
        QCOMPARE(box.icon, MessageBox::Warning);
        QCOMPARE(box.text, QStringLiteral("The settings were not saved.\r\nSettings store: %1\r\nReason: %2.")
                               .arg(QDir::toNativeSeparators(f.store), reason));
        // No log row at all: the refused save logs nothing.
        QCOMPARE(f.log.loggedRows(), 0);
        QCOMPARE(f.calls, QStringList()); // no restart, still on the Options view
        QVERIFY(f.controlsKeptTheEdits());
        QCOMPARE(f.storedCount(), storedBefore);
        QVERIFY(!f.get<QLabel>("StoreStatus")->isVisibleTo(f.view.get())); // the store itself is fine

        // Removes the trigger so the retry can write every value.
        if (cause == "trigger")
            QCOMPARE(sqliteExec(true, f.store, "DROP TRIGGER refuse"), QString());
        MessageBox::clearHistory();
        MessageBox::setNextAnswer(MessageBox::Yes);
        f.view->saveChanges();
        QCOMPARE(f.lastRow(), QStringLiteral("Saved Changes in Options."));
        // A complete save leaves twelve option values plus one value per watch switch.
        QCOMPARE(f.storedCount(), 12 + int(std::size(WatchSwitches::kAll)));
        f.reload();
        // The reload shows the retried save stored the password, a box and the slider.
        QVERIFY(f.view->verifyLockPassword("pw"));
        QVERIFY(f.get<QCheckBox>("VirusGuardSilent")->isChecked());
        QCOMPARE(f.get<QSlider>("NetGuardResourceSlider")->value(), 5);
    }

    // A store that cannot be used is told at start (a row and a box naming
    // the file and the reason) and on the view; saving into it is refused
    // with a box and leaves the file as it was.
    void unusableStoreIsReported_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        // The usable row checks that a good store reports nothing and the value written below
        // reads back.
        QTest::newRow("usable") << "usable"
                                << "";
        QTest::newRow("random bytes") << "random"
                                      << "not a Tarvolt store";
        QTest::newRow("another program's database") << "foreign"
                                                    << "not a Tarvolt store";
        QTest::newRow("damaged") << "damaged"
                                 << "damaged";
        QTest::newRow("newer schema") << "newer"
                                      << "made by a newer Tarvolt";
        QTest::newRow("read-only file") << "read-only file"
                                        << "read-only";
        QTest::newRow("read-only directory") << "read-only directory"
                                             << "read-only";
        QTest::newRow("a directory in its place") << "directory"
                                                  << "cannot be opened";
    }
    void unusableStoreIsReported()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        Fixture f;
        // Gives the store real content, so a read-only store can be shown to still be read.
        f.storeDword("Net-GuardSilent", 1);
        // Both are released so no open connection remains on the file while it is altered.
        f.view.reset();
        f.registry.reset();
        QString readOnlyPath;
        if (kind == "random") {
            QFile file(f.store);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QByteArray bytes;
            // 20000 bytes from a fixed formula, each between 0 and 250, so the file is the same on
            // every run.
            for (int i = 0; i < 20000; ++i)
                bytes.append(char((i * 7919) % 251));
            file.write(bytes);
        } else if (kind == "foreign") {
            QVERIFY(QFile::remove(f.store));
            // A valid SQLite database holding only an unrelated table.
            QCOMPARE(sqliteExec(true, f.store, "CREATE TABLE notes(t TEXT)"), QString());
        } else if (kind == "damaged") {
            QByteArray bytes = readFile(f.store);
            // The size check makes sure there is data past the first 4096 bytes for the loop to
            // overwrite.
            QVERIFY(bytes.size() > 8192);
            for (qsizetype i = 4096; i < bytes.size(); ++i)
                bytes[i] = char(0x5A);
            QFile file(f.store);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        } else if (kind == "newer") {
            // Raises the database's user_version, which the view reports as a store made by a
            // newer version.
            QCOMPARE(sqliteExec(true, f.store, "PRAGMA user_version = 2"), QString());
        } else if (kind == "read-only file") {
            readOnlyPath = f.store;
        } else if (kind == "read-only directory") {
            // SQLite in DELETE journal mode needs no side files next to the database, so the store
            // can still be read once its directory is read-only.
            QCOMPARE(sqliteExec(true, f.store, "PRAGMA journal_mode = DELETE"), QString());
            readOnlyPath = QFileInfo(f.store).absolutePath();
        } else if (kind == "directory") {
            QVERIFY(QFile::remove(f.store));
            // A directory now sits where the store file was.
            QVERIFY(QDir().mkpath(f.store));
        }
        // When permissions cannot be changed here, the case is skipped instead of failing.
        if (!readOnlyPath.isEmpty() && !setReadOnly(readOnlyPath, true))
            QSKIP("cannot make a file read-only here");
        // Restores write permission on every exit path, including failures, so the temporary
        // directory can be removed.
        const auto undo = qScopeGuard([&] {
            if (!readOnlyPath.isEmpty())
                setReadOnly(readOnlyPath, false);
        });
        // Snapshot of the file bytes, compared at the end to prove the refused save wrote nothing.
        const QByteArray before = readFile(f.store);

        f.reopen();
        auto* status = f.get<QLabel>("StoreStatus");
        // reportStoreProblem returns whether a problem was reported.
        QCOMPARE(f.view->reportStoreProblem(), !problem.isEmpty());
        const QString file = QDir::toNativeSeparators(f.store);
        if (problem.isEmpty()) {
            QVERIFY(MessageBox::history().isEmpty());
            QCOMPARE(f.log.loggedRows(), 0);
            QVERIFY(!status->isVisibleTo(f.view.get()));
            QVERIFY(f.view->netGuardSilent());
            // The usable store ends here; the rest applies only to the problem rows.
            return;
        }
        QCOMPARE(f.log.loggedRows(), 1);
        QCOMPARE(f.log.rowTexts(0).value(1), QStringLiteral("LOAD"));
        QCOMPARE(f.lastRow(),
                 QStringLiteral("Unable to use the settings store - %1 | File: %2").arg(problem, file));
        QCOMPARE(MessageBox::history().size(), 1);
        const auto& box = MessageBox::history().first();
        QCOMPARE(box.title, QStringLiteral("Tarvolt"));
        QVERIFY2(box.text.contains(file) && box.text.contains(QStringLiteral("Reason: ") + problem),
                 qPrintable(box.text));
        QVERIFY(status->isVisibleTo(f.view.get()));
        // Plain text format keeps the file name in the label from being read as markup.
        QCOMPARE(status->textFormat(), Qt::PlainText);
        QCOMPARE(status->text(),
                 QStringLiteral("Settings store %1: %2 - changes cannot be saved.").arg(file, problem));
        // A read-only store is still read.
        QCOMPARE(f.view->netGuardSilent(), problem == QStringLiteral("read-only"));

        MessageBox::clearHistory();
        f.calls.clear();
        // With Net-Guard running and the slider moved, a usable store would ask the resource
        // question, but the refusal comes first and only box.
        f.editEverything();
        f.netGuardOn = true;
        f.view->saveChanges();
        QCOMPARE(MessageBox::history().size(), 1); // the refusal, no questions before it
        QCOMPARE(MessageBox::history().first().text,
                 QStringLiteral("The settings were not saved.\r\nSettings store: %1\r\nReason: %2.")
                     .arg(file, problem));
        // Still only the LOAD row: the refused save adds no "Saved Changes" row.
        QCOMPARE(f.log.loggedRows(), 1);
        QVERIFY(f.calls.isEmpty());
        QVERIFY(f.controlsKeptTheEdits());
        // Both are released before the file is read so the bytes compared are what is on disk.
        f.view.reset();
        f.registry.reset();
        QCOMPARE(readFile(f.store), before);
    }

    void watchSwitchesStartOnAndSaveBothWays()
    {
        Fixture f;
        // The view must be shown for the isVisible checks below to mean anything.
        f.view->show();
        for (const WatchSwitches::Switch& sw : WatchSwitches::kAll) {
            // Before any save, each switch shows its onWhenAbsent default and nothing is stored
            // for it.
            QCOMPARE(f.view->switchOn(WatchSwitches::name(sw)), sw.onWhenAbsent);
            QVERIFY(f.stored(WatchSwitches::name(sw)).isEmpty());
        }
        QVERIFY(!f.view->switchOn(QString::fromLatin1(WatchSwitches::kLockBeforeSleep)));
        // A name that is no switch is a mistake, never a switch that is on.
        QTest::ignoreMessage(QtCriticalMsg, "Options: \"NoSuchSwitch\" is not a switch");
        QVERIFY(!f.view->switchOn(QStringLiteral("NoSuchSwitch")));

        // This button switches the page to the watched places and hides the load-at-startup group.
        auto* toggle = f.get<QPushButton>("WatchedPlaces");
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(f.get<QWidget>("PlacesPage")->isVisible());
        QVERIFY(!f.get<QGroupBox>("LoadAtStartupFrame")->isVisible());
        const WatchSwitches::Switch& first = WatchSwitches::kAll[0];
        auto* box = f.get<QCheckBox>(first.objectName);
        QVERIFY(box->isVisible());
        box->click();
        QVERIFY(!f.view->switchOn(WatchSwitches::name(first)));
        QTest::mouseClick(f.get<QPushButton>("SaveChanges"), Qt::LeftButton);
        // The save leaves the places page.
        QVERIFY(!f.get<QWidget>("PlacesPage")->isVisible());
        // The save writes every switch, both the one turned off, stored 0, and an untouched one,
        // stored 1.
        QCOMPARE(f.stored(WatchSwitches::name(first)).toInt(), 0);
        QCOMPARE(f.stored(WatchSwitches::name(WatchSwitches::kAll[1])).toInt(), 1);

        // A new registry object confirms the switch states come from the file.
        f.reopen();
        QVERIFY(!f.view->switchOn(WatchSwitches::name(first)));
        QVERIFY(f.view->switchOn(WatchSwitches::name(WatchSwitches::kAll[1])));
    }

    void discardKeepsEditsForTheRunOnly()
    {
        Fixture f;
        f.get<QCheckBox>("NetGuardSilent")->setChecked(true);
        QTest::mouseClick(f.get<QPushButton>("DiscardChanges"), Qt::LeftButton);
        QVERIFY(f.calls.contains("log view"));
        // Discarding returns to the log view but the view keeps the edit for the rest of the run.
        QVERIFY(f.view->netGuardSilent());
        // The store was not written and nothing was logged; the reload shows the old value again.
        QVERIFY(!f.stored("Net-GuardSilent").equalsOne());
        QCOMPARE(f.log.loggedRows(), 0);
        f.reload();
        QVERIFY(!f.view->netGuardSilent());
    }

    // Assistive tools read the alarm path as the text of a read-only field
    // named by its tool tip, whether the alarm is on or off.
    void alarmPathIsAReadOnlyTextField_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("alarmOn");
        QTest::newRow("path, alarm on") << "/usr/share/sounds/alarm.wav" << true;
        QTest::newRow("path, alarm off") << "/tmp/siren.WAV" << false;
        // An empty path still has to expose a text interface, with zero characters.
        QTest::newRow("no path") << "" << true;
    }
    void alarmPathIsAReadOnlyTextField()
    {
        QFETCH(QString, path);
        QFETCH(bool, alarmOn);
        Fixture f;
        auto* edit = f.get<QLineEdit>("AudibleAlarmPath");
        QVERIFY(edit);
        edit->setText(path);
        // The fixture starts with the alarm off, so only rows that want it on click the box.
        if (f.get<QCheckBox>("AudibleAlarmState")->isChecked() != alarmOn)
            QTest::mouseClick(f.get<QCheckBox>("AudibleAlarmState"), Qt::LeftButton);
        QCOMPARE(edit->isEnabled(), alarmOn);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::EditableText); // AT-SPI "text", not "label"
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Audible Alarm Filename"));
        QVERIFY(iface->state().readOnly);
        QVERIFY(!iface->state().editable);
        // The field reports disabled exactly when the alarm is off, while staying readable.
        QCOMPARE(bool(iface->state().disabled), !alarmOn);
        QVERIFY(!iface->editableTextInterface());
        QAccessibleTextInterface* text = iface->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), int(path.size()));
        QCOMPARE(text->text(0, text->characterCount()), path);
        QCOMPARE(iface->text(QAccessible::Value), path);
        if (!path.isEmpty()) {
            int start = -1;
            int end = -1;
            // The path is one line, so the line around offset 1 is the whole path.
            QCOMPARE(text->textAtOffset(1, QAccessible::LineBoundary, &start, &end), path);
            // text(5, 9) takes characters 5 to 8, the four that mid(5, 4) gives.
            QCOMPARE(text->text(5, 9), path.mid(5, 4));
        }
        // A negative start or an end before the start gives empty text instead of a partial
        // string.
        QVERIFY(text->text(-1, 3).isEmpty());
        QVERIFY(text->text(4, 2).isEmpty());
        // Nothing a tool does through the field changes the path.
        text->setSelection(0, 0, 3);
        QCOMPARE(edit->text(), path);
    }

    void openDialog_data()
    {
        QTest::addColumn<QString>("typed"); // empty: cancel
        QTest::addColumn<QString>("expected");
        QTest::newRow("cancel") << ""
                                << "";
        QTest::newRow("full path elsewhere") << "other/alarm.wav"
                                             << "other/alarm.wav";
        // A name without an extension gets the default one in the case of the file that exists:
        // "siren" finds siren.WAV and "alarm" finds alarm.wav.
        QTest::newRow("default extension") << "other/siren"
                                           << "other/siren.WAV";
        QTest::newRow("default extension, lower case") << "other/alarm"
                                                       << "other/alarm.wav";
    }
    void openDialog()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("other");
        // Empty files are enough, since the dialog only has to find them because fileMustExist is
        // set.
        for (const char* name : {"other/alarm.wav", "other/siren.WAV"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        OpenDialogArgs args;
        args.fileMustExist = true;
        args.hideReadOnly = true;
        // The filter is given as pipe-separated label and pattern pairs; the dialog shows the WAV
        // pattern in both cases.
        args.filter = "WAV Files (*.WAV)|*.WAV|All Files (*.*)|*.*";
        args.initialDir = dir.path();
        args.title = "Change Audible Alarm to...";
        args.defaultExt = "WAV";
        bool sawTitle = false;
        // ShowOpenDialog blocks in the modal dialog's event loop, so this zero-delay timer fires
        // inside that loop and acts on the open dialog.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            sawTitle = dialog->windowTitle() == args.title;
            QCOMPARE(dialog->nameFilters().constFirst(), QStringLiteral("WAV Files (*.WAV *.wav)"));
            if (typed.isEmpty()) {
                dialog->reject();
                return;
            }
            // fileNameEdit is the object name of the file name box in Qt's own file dialog.
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            edit->setText(dir.filePath(typed));
            // accept is invoked as a slot so the dialog runs its own checks on the typed name.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const bool ok = ShowOpenDialog(args);
        QVERIFY(sawTitle);
        QCOMPARE(ok, !expected.isEmpty());
        QCOMPARE(args.fileName, expected.isEmpty() ? QString() : dir.filePath(expected));
        if (!ok)
            QCOMPARE(args.filterIndex, -1);
    }
};

// QTEST_MAIN creates the QApplication the widget tests need and runs each private slot as a test.
QTEST_MAIN(TestOptions)
#include "test_options.moc"
