// The main window under a real window manager: a private Xvfb with openbox,
// started before the application. Skips when either is missing.

#include "frmMain.h"
#include "ui/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A private X server on a display number of its own choosing, managed by
// openbox.
class Session
{
public:
    ~Session() { stop(); }

    // Empty on success, else why there is no session.
    QString start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return QStringLiteral("no pipe");
        const std::string fd = std::to_string(fds[1]);
        const char* xvfb[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                              "1280x1024x24", "-nolisten",  "tcp",      "-noreset", nullptr};
        const int rc = posix_spawnp(&m_server, "Xvfb", nullptr, nullptr, const_cast<char**>(xvfb), environ);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            m_server = 0;
            return QStringLiteral("Xvfb is not installed");
        }
        QByteArray number;
        pollfd p{fds[0], POLLIN, 0};
        while (!number.endsWith('\n') && poll(&p, 1, 20000) > 0) {
            char buf[16];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            number.append(buf, n);
        }
        close(fds[0]);
        if (!number.endsWith('\n'))
            return QStringLiteral("Xvfb did not start");
        m_display = ':' + number.trimmed();
        qputenv("DISPLAY", m_display);

        const char* openbox[] = {"openbox", "--sm-disable", nullptr};
        if (posix_spawnp(&m_manager, "openbox", nullptr, nullptr, const_cast<char**>(openbox), environ) !=
            0) {
            m_manager = 0;
            return QStringLiteral("openbox is not installed");
        }
        // The manager owns WM_S0 once it manages the screen.
        xcb_connection_t* c = xcb_connect(m_display.constData(), nullptr);
        bool managed = false;
        if (!xcb_connection_has_error(c)) {
            Reply<xcb_intern_atom_reply_t> atom(
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 5, "WM_S0"), nullptr), &std::free);
            for (int i = 0; atom && i < 200 && !managed; ++i) {
                Reply<xcb_get_selection_owner_reply_t> owner(
                    xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr),
                    &std::free);
                managed = owner && owner->owner != XCB_NONE;
                if (!managed)
                    usleep(50 * 1000);
            }
        }
        xcb_disconnect(c);
        return managed ? QString() : QStringLiteral("openbox did not take the screen");
    }

    void stop()
    {
        for (pid_t* pid : {&m_manager, &m_server}) {
            if (*pid > 0) {
                kill(*pid, SIGTERM);
                waitpid(*pid, nullptr, 0);
            }
            *pid = 0;
        }
    }

private:
    pid_t m_server = 0;
    pid_t m_manager = 0;
    QByteArray m_display;
};

QString g_skipReason;

// Where the X server, not Qt, says a window lies on the screen.
class Observer
{
public:
    Observer() : m_conn(xcb_connect(nullptr, nullptr)) {}
    ~Observer() { xcb_disconnect(m_conn); }

    QRect rect(const QWidget* w)
    {
        const auto id = xcb_window_t(w->winId());
        Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, id), nullptr), &std::free);
        if (!g)
            return {};
        Reply<xcb_translate_coordinates_reply_t> at(
            xcb_translate_coordinates_reply(m_conn, xcb_translate_coordinates(m_conn, id, g->root, 0, 0),
                                            nullptr),
            &std::free);
        return at ? QRect(at->dst_x, at->dst_y, g->width, g->height) : QRect();
    }

    // True once the window manager has put the window into a frame of its own.
    bool framed(const QWidget* w)
    {
        const auto id = xcb_window_t(w->winId());
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, id), nullptr),
                                           &std::free);
        return tree && tree->parent != tree->root;
    }

private:
    xcb_connection_t* m_conn;
};

} // namespace

class TestMainWindowX11 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        if (!g_skipReason.isEmpty())
            QSKIP(qPrintable(g_skipReason));
        MessageBox::clearHistory();
    }

    // Under openbox the unload question opens on the window, start after
    // start: the window knows where the manager put it.
    void unloadQuestionOpensOnTheWindow()
    {
        Observer x;
        for (int start = 1; start <= 5; ++start) {
            QTemporaryDir dir;
            frmMain::Options options;
            options.logDirectory = dir.path();
            options.registryPath = dir.filePath(QStringLiteral("registry.sqlite3"));
            options.journalSocket.clear();
            options.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
            auto window = std::make_unique<frmMain>(options);
            window->setExitHook([] {});
            window->load(QString());
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QTRY_VERIFY(x.framed(window.get()));
            const QRect screen = window->screen()->geometry();
            const QRect real = x.rect(window.get());
            // Centred on the screen, where the window really is.
            QVERIFY2(qAbs(real.center().x() - screen.center().x()) <= 2 &&
                         qAbs(real.center().y() - screen.center().y()) <= 2,
                     qPrintable(QDebug::toString(real)));

            QRect box;
            QRect known;
            QTimer::singleShot(0, this, [&] {
                QPointer<QMessageBox> question =
                    qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!question)
                    return;
                for (int i = 0;
                     i < 200 && !(question->windowHandle() && question->windowHandle()->isExposed()); ++i)
                    QTest::qWait(10);
                box = x.rect(question);
                known = QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
                question->button(QMessageBox::No)->click();
            });
            window->unload();
            QCOMPARE(MessageBox::history().size(), start);
            const QByteArray where = QDebug::toString(real).toUtf8() + " box " +
                                     QDebug::toString(box).toUtf8() + " known " +
                                     QDebug::toString(known).toUtf8();
            QVERIFY2(known.topLeft() == real.topLeft(), where.constData());
            // Centred as Qt centres a dialog (its frame, at its first size).
            QVERIFY2(real.contains(box.center()), where.constData());
            QVERIFY2(qAbs(box.center().x() - real.center().x()) < 64 &&
                         qAbs(box.center().y() - real.center().y()) < 64,
                     where.constData());
        }
    }
};

int main(int argc, char** argv)
{
    Session session;
    g_skipReason = session.start();
    qputenv("QT_QPA_PLATFORM", g_skipReason.isEmpty() ? "xcb" : "offscreen");
    int status = 0;
    {
        QApplication app(argc, argv);
        TestMainWindowX11 test;
        status = QTest::qExec(&test, argc, argv);
    }
    session.stop();
    return status;
}

#include "test_mainwindow_x11.moc"
