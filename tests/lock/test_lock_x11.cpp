// The lock on a real X server: a private Xvfb started before the application,
// and a second X client in the test that attacks the lock window.

#include "LocalLock.h"
#include "lock/SystemLock.h"
#include "lock/frmLockSystem.h"
#include "support/TestSupport.h"
#include "support/XServer.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString g_skipReason;

// The other X client: looks at the stack and does what a hostile or merely
// careless program might do to the lock window.
class Intruder
{
public:
    Intruder()
    {
        m_conn = xcb_connect(nullptr, nullptr);
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    }
    ~Intruder() { xcb_disconnect(m_conn); }

    xcb_window_t root() const { return m_screen->root; }

    // The topmost mapped child of the root.
    xcb_window_t top()
    {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, root()), nullptr), &std::free);
        if (!tree)
            return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
            if (viewable(children[i]))
                return children[i];
        }
        return 0;
    }

    bool viewable(xcb_window_t window)
    {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attrs(
            xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, window), nullptr),
            &std::free);
        return attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // The window's rectangle relative to the root, empty if it is not a
    // child of the root.
    QRect geometry(xcb_window_t window)
    {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
            xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, window), nullptr), &std::free);
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, window), nullptr), &std::free);
        if (!g || !tree || tree->parent != root())
            return {};
        return QRect(g->x, g->y, g->width, g->height);
    }

    QRect rootGeometry() const { return QRect(0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels); }

    // A new 200×200 window, mapped; override-redirect ones bypass any
    // window manager, as menus and notifications do.
    xcb_window_t mapWindow(bool overrideRedirect)
    {
        const xcb_window_t window = xcb_generate_id(m_conn);
        const uint32_t values[] = {m_screen->black_pixel, overrideRedirect ? 1u : 0u};
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, window, root(), 10, 10, 200, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_conn, window);
        sync();
        return window;
    }

    // True if this client can grab the keyboard (resp. the pointer) now; the
    // grab is let go at once.
    bool canGrabKeyboard()
    {
        const bool ok = grabKeyboard();
        if (ok)
            releaseKeyboard();
        return ok;
    }
    bool canGrabPointer()
    {
        const bool ok = grabPointer();
        if (ok)
            releasePointer();
        return ok;
    }

    bool grabKeyboard()
    {
        std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> r(
            xcb_grab_keyboard_reply(m_conn,
                                    xcb_grab_keyboard(m_conn, 0, root(), XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr),
            &std::free);
        return r && r->status == XCB_GRAB_STATUS_SUCCESS;
    }
    bool grabPointer()
    {
        std::unique_ptr<xcb_grab_pointer_reply_t, decltype(&std::free)> r(
            xcb_grab_pointer_reply(m_conn,
                                   xcb_grab_pointer(m_conn, 0, root(), XCB_EVENT_MASK_BUTTON_PRESS,
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                                                    XCB_NONE, XCB_CURRENT_TIME),
                                   nullptr),
            &std::free);
        return r && r->status == XCB_GRAB_STATUS_SUCCESS;
    }
    void releaseKeyboard()
    {
        xcb_ungrab_keyboard(m_conn, XCB_CURRENT_TIME);
        sync();
    }
    void releasePointer()
    {
        xcb_ungrab_pointer(m_conn, XCB_CURRENT_TIME);
        sync();
    }

    xcb_connection_t* conn() const { return m_conn; }

    // Waits until the server has carried out every request sent so far.
    void sync() { std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

private:
    xcb_connection_t* m_conn = nullptr;
    xcb_screen_t* m_screen = nullptr;
};

// True once `done` holds within a few passes of the event loop that do not
// wait: what the lock does about an X event it does in the pass that reads
// it, not on a later timer tick.
template <typename Done> bool withinPasses(Done done)
{
    for (int pass = 0; pass < 50; ++pass) {
        if (done())
            return true;
        QCoreApplication::processEvents();
    }
    return done();
}

enum class Attack
{
    Destroy,
    Unmap,
    Reparent,
    Shrink,
    Lower,
    Circulate
};

} // namespace

Q_DECLARE_METATYPE(Attack)

class TestLockX11 : public QObject
{
    Q_OBJECT

    // The lock is on top, mapped, covers the screen and holds the keyboard
    // and the pointer.
    static bool lockHolds(Intruder& x, frmLockSystem* window)
    {
        const xcb_window_t id = xcb_window_t(window->winId());
        return x.top() == id && x.geometry(id).contains(x.rootGeometry()) && window->inputHeld() &&
               !x.canGrabKeyboard() && !x.canGrabPointer();
    }

    // Types text and then the keys named, on the X server as a keyboard
    // would (XTEST through xdotool).
    static bool type(const QString& text, const QStringList& keys = {QStringLiteral("Return")})
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
        if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0)
            return false;
        xdotool.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys);
        return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
    }

    // Some window covers the screen on top of all others, and no other
    // client can take the keyboard or the pointer.
    static bool screenHeld(Intruder& x)
    {
        const xcb_window_t top = x.top();
        return top && x.geometry(top).contains(x.rootGeometry()) && !x.canGrabKeyboard() &&
               !x.canGrabPointer();
    }

private Q_SLOTS:
    void init()
    {
        if (!g_skipReason.isEmpty())
            QSKIP(qPrintable(g_skipReason));
        MessageBox::clearHistory();
        MessageBox::setAutoAnswer(MessageBox::Ok);
    }

    // Whatever another client does to the lock window, it is back on top,
    // covering the screen, with the grabs held and the typed text kept; the
    // password still ends the lock.
    void attacks_data()
    {
        QTest::addColumn<Attack>("attack");
        QTest::newRow("destroyed") << Attack::Destroy;
        QTest::newRow("unmapped") << Attack::Unmap;
        QTest::newRow("reparented") << Attack::Reparent;
        QTest::newRow("shrunk") << Attack::Shrink;
        QTest::newRow("lowered") << Attack::Lower;
        QTest::newRow("circulated down") << Attack::Circulate;
    }
    void attacks()
    {
        QFETCH(Attack, attack);
        TestEnv env;
        env.settings.lockPassword = QStringLiteral("pw");
        LocalLock lock(env.settings);
        lock.LockSystem();
        QPointer<frmLockSystem> window = lock.lockWindow();
        Intruder x;
        QTRY_VERIFY(lockHolds(x, window));
        QTest::keyClick(window->passwordBox(), 'p');

        // Another window is up, so lowering or circulating the lock shows it.
        const xcb_window_t other = x.mapWindow(false);
        QTRY_VERIFY(lockHolds(x, window));
        const xcb_window_t id = xcb_window_t(window->winId());
        switch (attack) {
        case Attack::Destroy:
            xcb_destroy_window(x.conn(), id);
            break;
        case Attack::Unmap:
            xcb_unmap_window(x.conn(), id);
            break;
        case Attack::Reparent:
            xcb_reparent_window(x.conn(), id, other, 0, 0);
            break;
        case Attack::Shrink: {
            const uint32_t size[] = {100, 100};
            xcb_configure_window(x.conn(), id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            break;
        }
        case Attack::Lower: {
            const uint32_t below = XCB_STACK_MODE_BELOW;
            xcb_configure_window(x.conn(), id, XCB_CONFIG_WINDOW_STACK_MODE, &below);
            break;
        }
        case Attack::Circulate:
            xcb_circulate_window(x.conn(), XCB_CIRCULATE_LOWER_HIGHEST, x.root());
            break;
        }
        x.sync();
        if (attack == Attack::Lower || attack == Attack::Circulate)
            QVERIFY(withinPasses([&] { return x.top() == id; }));
        QTRY_VERIFY(lockHolds(x, window));
        QCOMPARE(window->rebuilds(), attack == Attack::Destroy ? 1 : 0);
        QCOMPARE(window->passwordBox()->text(), QStringLiteral("p"));
        QVERIFY(!window->findChild<QLabel*>(QStringLiteral("lblNotice"))->isVisible());

        QTest::keyClick(window->passwordBox(), 'w');
        QTest::keyClick(window->passwordBox(), Qt::Key_Return);
        QTRY_VERIFY(window.isNull());
        QVERIFY(!lock.isLocked());
        // Unlocked, the input is free again.
        QTRY_VERIFY(x.canGrabKeyboard() && x.canGrabPointer());
        QCOMPARE(x.top(), other);
    }

    // Tarvolt's side starts the lock program, hears when it holds, and hears
    // when the password (typed on the X server's keyboard) ended it.
    void throughTheLockProgram()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed (scripts/setup installs it)");
        TestEnv env;
        env.settings.lockPassword = QStringLiteral("pw");
        SystemLock lock(env.settings, nullptr, QStringLiteral(TARVOLT_LOCK_PROGRAM));
        QSignalSpy locked(&lock, &SystemLock::locked);
        QSignalSpy unlocked(&lock, &SystemLock::unlocked);
        lock.LockSystem();
        QTRY_COMPARE_WITH_TIMEOUT(locked.size(), 1, 20000);
        QVERIFY(lock.isConfirmed());
        Intruder x;
        QVERIFY(screenHeld(x));
        // Locking again while it is up: still the one lock program.
        const pid_t pid = lock.lockProcessId();
        lock.LockSystem();
        QCOMPARE(lock.lockProcessId(), pid);

        // Whatever happens, no lock program is left to the tests after this one.
        const auto cleanup = qScopeGuard([&] {
            if (lock.lockProcessId())
                ::kill(lock.lockProcessId(), SIGKILL);
        });
        QVERIFY(type(QStringLiteral("pW"),
                     {QStringLiteral("Return"), QStringLiteral("BackSpace"), QStringLiteral("BackSpace")}));
        QTest::qWait(300);
        QVERIFY(lock.isLocked());
        QVERIFY(type(QStringLiteral("pw")));
        QTRY_COMPARE_WITH_TIMEOUT(unlocked.size(), 1, 10000);
        QVERIFY(!lock.isLocked());
        QTRY_VERIFY(x.canGrabKeyboard() && x.canGrabPointer());
        QVERIFY(MessageBox::history().isEmpty());
    }

    // Killing Tarvolt while locked leaves the lock up, and the password
    // still ends it.
    void outlivesTarvolt()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed (scripts/setup installs it)");
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        host.setProcessEnvironment(environment);
        host.start(QStringLiteral(LOCK_HOST), {QStringLiteral(TARVOLT_LOCK_PROGRAM)});
        host.write("pw\n");
        QByteArray out;
        QTRY_VERIFY2_WITH_TIMEOUT((out += host.readAllStandardOutput()).contains('\n'),
                                  host.readAllStandardError().constData(), 20000);
        QVERIFY2(out.startsWith("locked "), out.constData());
        const pid_t lockPid = out.trimmed().mid(7).toInt();
        QVERIFY(lockPid > 0);
        bool ended = false;
        const auto cleanup = qScopeGuard([&] {
            if (!ended) {
                ::kill(lockPid, SIGKILL);
                ::waitpid(lockPid, nullptr, 0);
            }
        });
        Intruder x;
        QVERIFY(screenHeld(x));

        QCOMPARE(::kill(pid_t(host.processId()), SIGKILL), 0);
        QVERIFY(host.waitForFinished(10000));
        QTest::qWait(500);
        QCOMPARE(::waitpid(lockPid, nullptr, WNOHANG), 0); // still running
        QVERIFY(screenHeld(x));

        QVERIFY(type(QStringLiteral("pw")));
        QTRY_VERIFY_WITH_TIMEOUT(ended || (ended = ::waitpid(lockPid, nullptr, WNOHANG) == lockPid), 10000);
        QTRY_VERIFY(x.canGrabKeyboard() && x.canGrabPointer());
    }

    // Windows mapped while the lock is up end below it, whether or not a
    // window manager would handle them.
    void newWindowsEndBelow()
    {
        TestEnv env;
        env.settings.lockPassword = QStringLiteral("pw");
        LocalLock lock(env.settings);
        lock.LockSystem();
        frmLockSystem* window = lock.lockWindow();
        Intruder x;
        QTRY_VERIFY(lockHolds(x, window));
        for (bool overrideRedirect : {true, false, true}) {
            const xcb_window_t other = x.mapWindow(overrideRedirect);
            QVERIFY(x.viewable(other));
            QVERIFY(withinPasses([&] { return x.top() == xcb_window_t(window->winId()); }));
        }
        QTest::keyClicks(window->passwordBox(), QStringLiteral("pw"));
        QTest::keyClick(window->passwordBox(), Qt::Key_Return);
        QTRY_VERIFY(!lock.isLocked());
    }

    // A client that raises its own window again whenever the lock covers it
    // cannot make the two spin for good: once it stops, the lock is on top
    // and typing still works.
    void fightOverTheTop()
    {
        TestEnv env;
        env.settings.lockPassword = QStringLiteral("pw");
        LocalLock lock(env.settings);
        lock.LockSystem();
        frmLockSystem* window = lock.lockWindow();
        Intruder x;
        QTRY_VERIFY(lockHolds(x, window));
        const xcb_window_t other = x.mapWindow(true);
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        for (int round = 0; round < 300; ++round) {
            xcb_configure_window(x.conn(), other, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            x.sync();
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(lockHolds(x, window));
        QTest::keyClicks(window->passwordBox(), QStringLiteral("pw"));
        QTest::keyClick(window->passwordBox(), Qt::Key_Return);
        QTRY_VERIFY(!lock.isLocked());
    }

    // Without a connection of its own the lock still comes back on top, by
    // raising itself on a short timer, and says that it cannot watch.
    void withoutWatchConnection()
    {
        TestEnv env;
        env.settings.lockPassword = QStringLiteral("pw");
        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":65000"); // no server there
        LocalLock lock(env.settings);
        lock.LockSystem();
        qputenv("DISPLAY", display);
        frmLockSystem* window = lock.lockWindow();
        auto* notice = window->findChild<QLabel*>(QStringLiteral("lblNotice"));
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->text().contains(QStringLiteral("cannot watch the other windows")),
                 qPrintable(notice->text()));

        Intruder x;
        QTRY_COMPARE(x.top(), xcb_window_t(window->winId()));
        x.mapWindow(true);
        QTRY_COMPARE(x.top(), xcb_window_t(window->winId()));
        QVERIFY(!x.canGrabKeyboard());

        QTest::keyClicks(window->passwordBox(), QStringLiteral("pw"));
        QTest::keyClick(window->passwordBox(), Qt::Key_Return);
        QTRY_VERIFY(!lock.isLocked());
    }

    // A grab held by another client keeps the lock from taking it: the lock
    // says so on screen and takes it as soon as it is free.
    void grabHeldElsewhere_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("pointer");
        QTest::addColumn<QString>("named");
        QTest::newRow("keyboard") << true << false << QStringLiteral("holds the keyboard,");
        QTest::newRow("pointer") << false << true << QStringLiteral("holds the mouse,");
        QTest::newRow("both") << true << true << QStringLiteral("holds the keyboard and mouse,");
    }
    void grabHeldElsewhere()
    {
        QFETCH(bool, keyboard);
        QFETCH(bool, pointer);
        QFETCH(QString, named);
        TestEnv env;
        env.settings.lockPassword = QStringLiteral("pw");
        Intruder x;
        QVERIFY(!keyboard || x.grabKeyboard());
        QVERIFY(!pointer || x.grabPointer());

        LocalLock lock(env.settings);
        lock.LockSystem();
        frmLockSystem* window = lock.lockWindow();
        auto* notice = window->findChild<QLabel*>(QStringLiteral("lblNotice"));
        QVERIFY(notice);
        QTRY_VERIFY2(notice->isVisible() && notice->text().contains(named), qPrintable(notice->text()));
        QVERIFY(!window->inputHeld());
        QCOMPARE(notice->textFormat(), Qt::PlainText);

        if (keyboard)
            x.releaseKeyboard();
        if (pointer)
            x.releasePointer();
        QTRY_VERIFY(lockHolds(x, window));
        QVERIFY(!notice->isVisible());

        QTest::keyClicks(window->passwordBox(), QStringLiteral("pw"));
        QTest::keyClick(window->passwordBox(), Qt::Key_Return);
        QTRY_VERIFY(!lock.isLocked());
    }
};

int main(int argc, char** argv)
{
    // Lock programs whose Tarvolt was killed come to this process, which
    // can then see them end.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    XServer server;
    g_skipReason = server.start("1024x768x24", false);
    if (g_skipReason.isEmpty()) {
        qputenv("DISPLAY", server.display());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        TestLockX11 test;
        status = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return status;
}

#include "test_lock_x11.moc"
