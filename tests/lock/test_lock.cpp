/*
 * Tests the system lock in one process: SystemLock refusing without a password and talking to an
 * external lock program over a pipe, and the frmLockSystem window shown through LocalLock, where
 * the test types into the password box and waits for the window to go away. Settings come from
 * TestEnv's FakeSettings, from HashedSettings (which checks typed text against a PasswordHash), or
 * from an OptionsView whose boxes are filled by hand. MessageBox answers Ok by itself and records
 * each box, so tests count refusals through its history. init clears that history, and cleanup
 * waits until no window named frmLockSystem is left, so no lock carries into the next test.
 */
#include "LocalLock.h"
#include "lock/LockVerifier.h"
#include "lock/SystemLock.h"
#include "lock/frmLockSystem.h"
#include "registry/cRegistry.h"
#include "settings/OptionsView.h"
#include "settings/PasswordHash.h"
#include "support/TestSupport.h"
#include "ui/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// The exact refusal text, compared in full in refusesWithoutPassword and in the refused rows of
// optionsBoxes.
const QString kRefusal = QStringLiteral(
    "Tarvolt cannot perform 'Lock-System' because a Password has not been set, or the password set does not "
    "match. Please enter the 'Options' and configure your 'Lock-System' password.");

// One key as the test types it: a key code and the character it produces.
struct Key
{
    Qt::Key code;
    char text;
};

Key letter(char c)
{
    // Qt::Key values for letters equal the upper-case ASCII code, so 'a' becomes Qt::Key_A while
    // the text keeps 'a'. Other characters pass through as they are, so 'A' gives Key_A with text
    // 'A'.
    const char upper = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    return {Qt::Key(upper), c};
}

void press(QWidget* box, const Key& key)
{
    // Return, Backspace and Escape go by key code, so the box sees an editing key. Every other key
    // goes by its character, so 'c' types "c".
    if (key.code == Qt::Key_Return || key.code == Qt::Key_Backspace || key.code == Qt::Key_Escape)
        QTest::keyClick(box, key.code);
    else
        QTest::keyClick(box, key.text);
}

QList<QWidget*> lockWindows()
{
    QList<QWidget*> found;
    // Looks through every top-level widget, hidden ones included, until they are deleted. A closed
    // lock window therefore counts until its deferred deletion has run.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("frmLockSystem"))
            found.append(w);
    }
    return found;
}

// The Options view's two password boxes.
struct PasswordBoxes
{
    QLineEdit* password;
    QLineEdit* confirm;
};

PasswordBoxes boxesOf(OptionsView& view)
{
    // Either pointer is null if the view has no child with that object name, which is why
    // optionsBoxes checks both before typing.
    return {view.findChild<QLineEdit*>(QStringLiteral("SystemLockPassword")),
            view.findChild<QLineEdit*>(QStringLiteral("SystemLockPasswordConfirm"))};
}

// A password saved as a hash: the lock checks it on a worker.
class HashedSettings : public FakeSettings
{
public:
    // Keeps the plain text in lockPassword and a fresh hash in m_hash. The two overrides answer
    // from the hash only, so changing the password needs this call again rather than an assignment
    // to lockPassword.
    void setPassword(const QString& password)
    {
        lockPassword = password;
        m_hash = PasswordHash::hash(password);
    }
    bool verifyLockPassword(const QString& typed) const override
    {
        return PasswordHash::verify(m_hash, typed);
    }
    QString lockPasswordHash() const override { return m_hash; }

private:
    QString m_hash;
};

} // namespace

// Lets QList<Key> be a data column in keys_data through QTest::addColumn.
Q_DECLARE_METATYPE(QList<Key>)

class TestLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        MessageBox::clearHistory();
        MessageBox::setAutoAnswer(MessageBox::Ok);
    }
    void cleanup()
    {
        // Turns automatic answers off after each test. The QTRY below is needed because closed
        // lock windows disappear only after their deferred deletion.
        MessageBox::setAutoAnswer(MessageBox::NoButton);
        // Nothing may stay locked into the next test.
        QTRY_VERIFY(lockWindows().isEmpty());
    }

    void refusesWithoutPassword()
    {
        TestEnv env;
        // No password has been set, so LockSystem refuses before any lock program starts. Exactly
        // one Critical box with OK only is expected.
        SystemLock lock(env.settings, nullptr, QStringLiteral(TARVOLT_LOCK_PROGRAM));
        lock.LockSystem();
        QCOMPARE(MessageBox::history().size(), 1);
        const MessageBox::Shown shown = MessageBox::history().first();
        QCOMPARE(shown.icon, MessageBox::Critical);
        QCOMPARE(shown.title, QStringLiteral("Tarvolt"));
        QCOMPARE(shown.text, kRefusal);
        QCOMPARE(shown.buttons, MessageBox::OkOnly);
        QVERIFY(!lock.isLocked());
        QVERIFY(lockWindows().isEmpty());
    }

    // Tarvolt's side of the lock talks to the lock program over a pipe: it
    // hands over the password's hash only, hears "locked" and "ended", and
    // shows the program's reason when there is no lock.
    void lockProgramPipe_data()
    {
        // Each row gives the tail of a fake lock program, whether the lock ends through unlocked,
        // and, if not, the reason failed must carry.
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<QString>("reason");
        QTest::newRow("locked, then ended")
            << QStringLiteral("echo locked; echo matched; echo ended") << true << QString();
        QTest::newRow("refuses with a reason")
            << QStringLiteral("echo 'failed The desktop refused to lock the session.'") << false
            << QStringLiteral("The desktop refused to lock the session.");
        // kill -9 $$ kills the shell itself after it has reported "locked", so no "ended" line is
        // ever written.
        QTest::newRow("dies while locked")
            << QStringLiteral("echo locked; kill -9 $$") << false
            << QStringLiteral("The lock program stopped without being unlocked.");
    }
    void lockProgramPipe()
    {
        QFETCH(QString, script);
        QFETCH(bool, ends);
        QFETCH(QString, reason);
        TestEnv env;
        HashedSettings settings;
        settings.setPassword(QStringLiteral("Secret"));
        const QString dir = env.dir.path();
        const QString program = dir + QStringLiteral("/fake-lock");
        const QString received = dir + QStringLiteral("/received");
        {
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The fake program copies the first line the lock sends it into received with head -n
            // 1, then runs the row's script, whose echo lines are what SystemLock reads.
            file.write(QStringLiteral("#!/bin/sh\nhead -n 1 > '%1'\n%2\n").arg(received, script).toUtf8());
        }
        // Owner read, write and execute are enough for SystemLock to start the script directly
        // through its #! line.
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        SystemLock lock(settings, nullptr, program);
        QSignalSpy locked(&lock, &SystemLock::locked);
        QSignalSpy unlocked(&lock, &SystemLock::unlocked);
        QSignalSpy failed(&lock, &SystemLock::failed);
        lock.LockSystem();
        // isLocked is true straight after LockSystem, before the program has answered. It turns
        // false once the program ends or fails, which QTRY waits for.
        QVERIFY(lock.isLocked());
        QTRY_VERIFY(!lock.isLocked());
        // Exactly one of unlocked and failed must fire in each row. Only failure shows a box, and
        // that box contains the reason.
        QCOMPARE(unlocked.size(), ends ? 1 : 0);
        QCOMPARE(failed.size(), ends ? 0 : 1);
        if (!ends) {
            QCOMPARE(failed.first().first().toString(), reason);
            QCOMPARE(MessageBox::history().size(), 1);
            QCOMPARE(MessageBox::history().first().icon, MessageBox::Critical);
            QVERIFY2(MessageBox::history().first().text.contains(reason),
                     qPrintable(MessageBox::history().first().text));
        } else {
            QCOMPARE(locked.size(), 1);
            QVERIFY(MessageBox::history().isEmpty());
        }
        // The program got the hash of the saved password, and nothing else.
        QFile got(received);
        QVERIFY(got.open(QIODevice::ReadOnly));
        const QByteArray line = got.readAll();
        // The whole first line is "start ", the stored hash and a newline, so the plain "Secret"
        // never reaches the program.
        QCOMPARE(line, "start " + settings.lockPasswordHash().toLatin1() + '\n');

        // A password typed in the Options boxes and not saved goes as a hash too.
        FakeSettings typed;
        typed.lockPassword = QStringLiteral("Typed");
        // FakeSettings with only lockPassword set has no stored hash, yet the line sent must still
        // be a hash of "Typed".
        SystemLock second(typed, nullptr, program);
        second.LockSystem();
        QTRY_VERIFY(!second.isLocked());
        got.close();
        QVERIFY(got.open(QIODevice::ReadOnly));
        const QByteArray hashLine = got.readAll().trimmed();
        QVERIFY2(hashLine.startsWith("start $argon2id$"), hashLine.constData());
        QVERIFY(!hashLine.contains("Typed"));
        // mid(6) drops "start " (six characters), leaving just the hash, which must verify against
        // "Typed".
        QVERIFY(PasswordHash::verify(QString::fromLatin1(hashLine.mid(6)), QStringLiteral("Typed")));
    }

    // A lock program that is missing, or has no display to lock, leaves
    // nothing that looks locked and says why.
    void noLockProgramNoLock_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/tarvolt-lock")
                                 << QStringLiteral("could not start its lock program");
        QTest::newRow("no display") << QStringLiteral(TARVOLT_LOCK_PROGRAM)
                                    << QStringLiteral("There is no display to lock");
    }
    void noLockProgramNoLock()
    {
        QFETCH(QString, program);
        QFETCH(QString, reason);
        TestEnv env;
        env.settings.lockPassword = QStringLiteral("pw");
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        // With both display variables cleared, the real lock program finds nothing to lock. They
        // are put back right after LockSystem so later tests still have them.
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        SystemLock lock(env.settings, nullptr, program);
        QSignalSpy failed(&lock, &SystemLock::failed);
        lock.LockSystem();
        qputenv("DISPLAY", display);
        qputenv("WAYLAND_DISPLAY", wayland);
        // failed can arrive later from the event loop, hence QTRY. The box text then starts with
        // the common "System-Lock is not active." line.
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(!lock.isLocked());
        QVERIFY2(failed.first().first().toString().contains(reason),
                 qPrintable(failed.first().first().toString()));
        QCOMPARE(MessageBox::history().size(), 1);
        QVERIFY(MessageBox::history().first().text.startsWith(QStringLiteral("System-Lock is not active.")));
        QVERIFY(lockWindows().isEmpty());
    }

    // The Options view's boxes decide, saved or not.
    void optionsBoxes_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("locks");
        // Only the last row, two equal non-empty boxes, locks. Nothing is saved in any row, so the
        // boxes alone decide.
        QTest::newRow("both empty, nothing saved") << QString() << QString() << false;
        QTest::newRow("boxes differ") << QStringLiteral("abc") << QStringLiteral("abd") << false;
        QTest::newRow("only the first box") << QStringLiteral("abc") << QString() << false;
        QTest::newRow("typed and not saved") << QStringLiteral("abc") << QStringLiteral("abc") << true;
    }
    void optionsBoxes()
    {
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(bool, locks);
        TestEnv env;
        OptionsView view(*env.registry, *env.log);
        view.LoadOptions();
        const PasswordBoxes boxes = boxesOf(view);
        QVERIFY(boxes.password && boxes.confirm);
        boxes.password->setText(password);
        boxes.confirm->setText(confirm);

        // The view itself serves as the LiveSettings that LocalLock reads its password from.
        LocalLock lock(view);
        lock.LockSystem();
        QCOMPARE(lock.isLocked(), locks);
        if (!locks) {
            QCOMPARE(MessageBox::history().size(), 1);
            QCOMPARE(MessageBox::history().first().text, kRefusal);
            return;
        }
        QVERIFY(MessageBox::history().isEmpty());
        QLineEdit* box = lock.lockWindow()->passwordBox();
        // Types the row's password one letter at a time. The lock must hold until Return is
        // pressed.
        for (char c : password.toLatin1())
            press(box, letter(c));
        QVERIFY(lock.isLocked());
        press(box, {Qt::Key_Return, '\r'});
        QTRY_VERIFY(!lock.isLocked());
    }

    // unlockAt: the index of the key that ends the lock, -1 for none.
    void keys_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QList<Key>>("keys");
        QTest::addColumn<int>("unlockAt");
        // In the first four rows, any key pressed once the box holds exactly "abc" ends the lock,
        // whether Enter, a fourth letter, Backspace or Escape, so unlockAt is 3.
        const Key enter{Qt::Key_Return, '\r'};
        const Key backspace{Qt::Key_Backspace, '\b'};
        const Key escape{Qt::Key_Escape, '\x1b'};
        const QString abc = QStringLiteral("abc");
        QTest::newRow("three letters then Enter")
            << abc << QList<Key>{letter('a'), letter('b'), letter('c'), enter} << 3;
        QTest::newRow("a fourth letter ends it")
            << abc << QList<Key>{letter('a'), letter('b'), letter('c'), letter('d')} << 3;
        QTest::newRow("Backspace ends it")
            << abc << QList<Key>{letter('a'), letter('b'), letter('c'), backspace} << 3;
        QTest::newRow("Escape ends it")
            << abc << QList<Key>{letter('a'), letter('b'), letter('c'), escape} << 3;
        // The text goes ab, abx, ab, abc, and Enter at index 5 ends the lock.
        QTest::newRow("wrong letter, Backspace, right letter")
            << abc << QList<Key>{letter('a'), letter('b'), letter('x'), backspace, letter('c'), enter} << 5;
        // letter('A') types "A", so the box holds "ABC", which does not equal "abc". The second
        // Enter shows a repeated Enter does not open it either.
        QTest::newRow("capitals do not match")
            << abc << QList<Key>{letter('A'), letter('B'), letter('C'), enter, enter} << -1;
        QTest::newRow("wrong start stays locked")
            << abc << QList<Key>{letter('x'), letter('a'), letter('b'), letter('c'), enter, enter} << -1;
        QTest::newRow("prefix only") << abc << QList<Key>{letter('a'), letter('b'), enter, enter} << -1;
    }
    void keys()
    {
        QFETCH(QString, password);
        QFETCH(QList<Key>, keys);
        QFETCH(int, unlockAt);
        TestEnv env;
        env.settings.lockPassword = password;
        LocalLock lock(env.settings);
        lock.LockSystem();
        QVERIFY(lock.isLocked());
        QPointer<frmLockSystem> window = lock.lockWindow();
        QSignalSpy unlocked(window.data(), &frmLockSystem::unlocked);
        QLineEdit* box = window->passwordBox();
        for (int i = 0; i < keys.size(); ++i) {
            press(box, keys[i]);
            // From unlockAt on, unlocked must have fired exactly once, and never before. For
            // unlockAt 3 the counts are 0, 0, 0, 1. The loop stops at the first unlock.
            QCOMPARE(unlocked.size(), i >= unlockAt && unlockAt >= 0 ? 1 : 0);
            if (!unlocked.isEmpty())
                break;
        }
        if (unlockAt < 0) {
            QVERIFY(lock.isLocked());
            // Closing the window does not end the lock; isLocked stays true afterwards.
            window->close(); // refused: only the password ends the lock
            QVERIFY(lock.isLocked());
            // For rows that never match, the box's current text becomes the password and Enter
            // ends the lock. Every row therefore finishes unlocked and leaves no window for
            // cleanup.
            env.settings.lockPassword = box->text();
            press(box, {Qt::Key_Return, '\r'});
        }
        QTRY_VERIFY(window.isNull());
        QVERIFY(!lock.isLocked());
    }

    // Against a saved hash every key goes into the box at once; the keys of
    // one burst are checked once, with the newest text, and the lock ends
    // when that check matches.
    void keysAgainstSavedHash_data() { keys_data(); }
    // Runs every row of keys_data against a hash checked on a worker. Keys never wait for a check,
    // so the box text may already differ from the text being checked.
    void keysAgainstSavedHash()
    {
        QFETCH(QString, password);
        QFETCH(QList<Key>, keys);
        QFETCH(int, unlockAt);
        TestEnv env;
        HashedSettings settings;
        settings.setPassword(password);
        QVERIFY(PasswordHash::isHash(settings.lockPasswordHash()));
        LocalLock lock(settings);
        lock.LockSystem();
        QPointer<frmLockSystem> window = lock.lockWindow();
        // Records how many checks the verifier had started when unlocked fired; it stays -1 if
        // unlocked never fired.
        int checksAtUnlock = -1;
        connect(window.data(), &frmLockSystem::unlocked, this,
                [&] { checksAtUnlock = window->verifier()->checksStarted(); });
        QLineEdit* box = window->passwordBox();
        QString typed;
        // typed mirrors what the box should hold: Backspace removes the last character, Return and
        // Escape add nothing, and any other key adds its character.
        for (const Key& key : keys) {
            press(box, key);
            if (key.code == Qt::Key_Backspace)
                typed.chop(1);
            else if (key.code != Qt::Key_Return && key.code != Qt::Key_Escape)
                typed += QLatin1Char(key.text);
        }
        // Nothing waited for a check: every key is in the box already.
        QCOMPARE(box->text(), typed);
        QVERIFY(lock.isLocked());
        if (unlockAt < 0) {
            // Waits for the verifier to go idle so no pending check of the wrong text is left.
            // Then the hash is replaced with the box's text and Enter is pressed.
            QTRY_VERIFY(window->verifier()->idle());
            QVERIFY(lock.isLocked());
            settings.setPassword(box->text());
            press(box, {Qt::Key_Return, '\r'});
        }
        QTRY_VERIFY(window.isNull());
        QVERIFY(!lock.isLocked());
        // A matching row unlocks after a single check of the final text, because every key was in
        // before that check ran. A row that never matches needs one more check, after setPassword
        // and Enter.
        QCOMPARE(checksAtUnlock, unlockAt < 0 ? 2 : 1);
    }

    // Keys that arrive while a check runs are checked after it, newest text
    // first; the lock opens on the first match.
    void keysDuringACheck()
    {
        TestEnv env;
        HashedSettings settings;
        settings.setPassword(QStringLiteral("pw"));
        LocalLock lock(settings);
        lock.LockSystem();
        QPointer<frmLockSystem> window = lock.lockWindow();
        QLineEdit* box = window->passwordBox();
        press(box, letter('x'));
        // Waits until the check of "x" has started, so the Backspace and "pw" that follow arrive
        // while it runs.
        QTRY_COMPARE(window->verifier()->checksStarted(), 1);
        press(box, {Qt::Key_Backspace, '\b'});
        press(box, letter('p'));
        press(box, letter('w'));
        QVERIFY(lock.isLocked());
        // Return comes while the check of "x" may still be running. The window must still go once
        // the queued check of "pw" matches.
        press(box, {Qt::Key_Return, '\r'});
        QTRY_VERIFY(window.isNull());
    }

    void windowLooksRight()
    {
        TestEnv env;
        env.settings.lockPassword = QStringLiteral("pw");
        LocalLock lock(env.settings);
        lock.LockSystem();
        frmLockSystem* window = lock.lockWindow();
        QVERIFY(window && window->isVisible());
        // Because of WA_DeleteOnClose, the other tests wait on a QPointer to the window becoming
        // null.
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::Tool)); // no taskbar entry
        // The window covers the whole virtual desktop, every screen together, not only the primary
        // screen.
        QCOMPARE(window->geometry(), QGuiApplication::primaryScreen()->virtualGeometry());
        QCOMPARE(window->palette().color(QPalette::Window), QColor(0xE0, 0xE0, 0xE0));

        auto* title = window->findChild<QLabel*>(QStringLiteral("Label2"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("System Locked by Tarvolt"));
        QVERIFY(title->font().bold());
        auto* frame = window->findChild<QGroupBox*>(QStringLiteral("Frame1"));
        QVERIFY(frame);
        QCOMPARE(frame->title(), QStringLiteral("Enter Password"));
        auto* image = frame->findChild<QLabel*>(QStringLiteral("Image1"));
        QVERIFY(image && !image->pixmap().isNull());
        auto* box = frame->findChild<QLineEdit*>(QStringLiteral("txtPasswd"));
        QCOMPARE(box, window->passwordBox());
        QCOMPARE(box->echoMode(), QLineEdit::Password);
        QVERIFY(box->alignment().testFlag(Qt::AlignHCenter));
        QVERIFY(box->text().isEmpty());
        auto* hint = window->findChild<QLabel*>(QStringLiteral("Label1"));
        QVERIFY(hint);
        QCOMPARE(hint->text(), QStringLiteral("Type the correct Password then press [Enter]"));
        // Focus arrives through window activation, which may come after show, hence QTRY.
        QTRY_VERIFY(box->hasFocus());
        // Off X11 there are no grabs to miss: no warning.
        auto* notice = window->findChild<QLabel*>(QStringLiteral("lblNotice"));
        QVERIFY(notice && !notice->isVisible());

        QTest::keyClicks(box, QStringLiteral("pw"));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!lock.isLocked());
    }

    // Keys that arrive at any other window of the program, even one with a
    // shortcut for the key or a modal box up, land in the password box.
    void keysElsewhereGoToTheBox()
    {
        TestEnv env;
        env.settings.lockPassword = QStringLiteral("ok");
        QWidget other;
        auto* edit = new QLineEdit(&other);
        int shortcutFired = 0;
        auto* action = new QAction(&other);
        action->setShortcut(QKeySequence(Qt::Key_K));
        other.addAction(action);
        connect(action, &QAction::triggered, this, [&shortcutFired] { ++shortcutFired; });
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));

        LocalLock lock(env.settings);
        lock.LockSystem();
        QLineEdit* box = lock.lockWindow()->passwordBox();
        // The keys go to the other window's QWindow, not to the box. Still, O and K must end up as
        // "ok" in the box, with the edit left empty and the K shortcut not fired.
        QTest::keyClick(other.windowHandle(), Qt::Key_O, Qt::NoModifier);
        QTest::keyClick(other.windowHandle(), Qt::Key_K, Qt::NoModifier);
        QCOMPARE(box->text(), QStringLiteral("ok"));
        QVERIFY(edit->text().isEmpty());
        QCOMPARE(shortcutFired, 0);
        QTest::keyClick(other.windowHandle(), Qt::Key_Return, Qt::NoModifier);
        QTRY_VERIFY(!lock.isLocked());

        // Unlocked, the other window has its keys back.
        other.activateWindow();
        // Once unlocked, a key sent to the edit lands there again.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Z, Qt::NoModifier);
        QCOMPARE(edit->text(), QStringLiteral("z"));
    }

    void lockingAgain()
    {
        TestEnv env;
        env.settings.lockPassword = QStringLiteral("pw");
        LocalLock lock(env.settings);
        lock.LockSystem();
        QPointer<frmLockSystem> first = lock.lockWindow();
        QTest::keyClick(first->passwordBox(), 'p');
        // While it is up: the same window, text kept.
        lock.LockSystem();
        // A second LockSystem while the window exists reuses it, because LocalLock keeps the
        // QPointer until the window is deleted.
        QCOMPARE(lock.lockWindow(), first.data());
        QCOMPARE(lockWindows().size(), 1);
        QCOMPARE(first->passwordBox()->text(), QStringLiteral("p"));

        QTest::keyClick(first->passwordBox(), 'w');
        QTest::keyClick(first->passwordBox(), Qt::Key_Return);
        // Enter after "pw" deletes the window, which clears both first and LocalLock's own
        // pointer.
        QTRY_VERIFY(first.isNull());

        // The next lock starts with an empty box.
        lock.LockSystem();
        // The pointer was cleared, so this lock builds a new window with an empty box.
        QVERIFY(lock.isLocked());
        QVERIFY(lock.lockWindow()->passwordBox()->text().isEmpty());
        QTest::keyClicks(lock.lockWindow()->passwordBox(), QStringLiteral("pw"));
        QTest::keyClick(lock.lockWindow()->passwordBox(), Qt::Key_Return);
        QTRY_VERIFY(!lock.isLocked());
    }

    // A password saved in one run unlocks in the next, through its hash.
    void savedPasswordAfterRestart()
    {
        TestEnv env;
        {
            // The first registry and view end with this scope, so the store opened below is read
            // fresh, as in a new run.
            cRegistry registry(env.registryPath);
            QVERIFY2(registry.isOpen(), "the registry store does not open");
            OptionsView view(registry, *env.log);
            view.LoadOptions();
            const PasswordBoxes boxes = boxesOf(view);
            boxes.password->setText(QStringLiteral("Secret"));
            boxes.confirm->setText(QStringLiteral("Secret"));
            view.saveChanges();
        }
        cRegistry registry(env.registryPath);
        OptionsView view(registry, *env.log);
        view.LoadOptions();
        // After saving, only a hash is stored, and the confirm box comes back empty.
        QVERIFY(PasswordHash::isHash(view.savedPassword()));
        QVERIFY(boxesOf(view).confirm->text().isEmpty());

        LocalLock lock(view);
        lock.LockSystem();
        QVERIFY(lock.isLocked());
        QLineEdit* box = lock.lockWindow()->passwordBox();
        // "secret" in lower case differs from the saved "Secret", so Enter leaves the lock in
        // place.
        QTest::keyClicks(box, QStringLiteral("secret"));
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(lock.isLocked());
        // The box is cleared and the right text typed. Enter is then pressed, and the lock ends
        // once the hash check of "Secret" matches.
        box->clear();
        QTest::keyClicks(box, QStringLiteral("Secret"));
        QVERIFY(lock.isLocked());
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!lock.isLocked());
    }
};

// QTEST_MAIN builds a QApplication, which the lock and Options widgets need.
QTEST_MAIN(TestLock)
#include "test_lock.moc"
