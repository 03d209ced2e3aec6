// The main window under a real window manager: a private Xvfb with openbox,
// started before the application. Skips when either is missing.

#include "app/frmMain.h"
#include "support/XServer.h"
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
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Owns an XCB reply. The reply functions return memory that the caller frees with free(), so
// std::free is the deleter.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Set in main before QApplication exists. Empty means the private display is running; otherwise
// init skips every test with this text.
QString g_skipReason;

// Where the X server, not Qt, says a window lies on the screen.
class Observer
{
public:
    // Opens a second XCB connection to the display in DISPLAY, apart from Qt's, so each answer
    // comes from the X server rather than from Qt's cached geometry.
    Observer() : m_conn(xcb_connect(nullptr, nullptr)) {}
    ~Observer() { xcb_disconnect(m_conn); }

    // GetGeometry gives the size, but its position is relative to the parent, which is the
    // manager's frame once framed. So the origin is translated into root coordinates: a 800x600
    // reply with origin 240,212 gives QRect(240,212,800,600). Either reply missing yields an empty
    // QRect.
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
        // A window that is still a direct child of the root has not been reparented yet. A failed
        // query also counts as not framed.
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
    // Runs once per test function, not once per loop pass. So the history cleared here grows by
    // one question per start inside unloadQuestionOpensOnTheWindow, and start 3 expects three
    // entries.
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
            options.autoStartPlaces = AutoStartPlaces::under(dir.filePath(QStringLiteral("root")));
            options.registryPath = dir.filePath(QStringLiteral("registry.sqlite3"));
            options.journalSocket.clear();
            options.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
            auto window = std::make_unique<frmMain>(options);
            window->setExitHook([] {});
            window->load(QString());
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            // Exposure can arrive before openbox reparents the window. Waiting for the frame means
            // the position read below is the one the manager chose.
            QTRY_VERIFY(x.framed(window.get()));
            const QRect screen = window->screen()->geometry();
            const QRect real = x.rect(window.get());
            // Centred on the screen, where the window really is.
            QVERIFY2(qAbs(real.center().x() - screen.center().x()) <= 2 &&
                         qAbs(real.center().y() - screen.center().y()) <= 2,
                     qPrintable(QDebug::toString(real)));

            QRect box;
            QRect known;
            // A zero-delay timer fires when an event loop next spins, which here is the loop of
            // the modal question that unload opens, so activeModalWidget is that question. If no
            // question is up, box and known stay empty.
            QTimer::singleShot(0, this, [&] {
                QPointer<QMessageBox> question =
                    qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!question)
                    return;
                // Polls at most 200 times at 10 ms (two seconds) for the question's native window
                // to be exposed, then measures whether or not it was.
                for (int i = 0;
                     i < 200 && !(question->windowHandle() && question->windowHandle()->isExposed()); ++i)
                    QTest::qWait(10);
                box = x.rect(question);
                known = QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
                // Answering No returns from the modal loop, so unload below returns and the loop
                // goes on.
                question->button(QMessageBox::No)->click();
            });
            window->unload();
            QCOMPARE(MessageBox::history().size(), start);
            const QByteArray where = QDebug::toString(real).toUtf8() + " box " +
                                     QDebug::toString(box).toUtf8() + " known " +
                                     QDebug::toString(known).toUtf8();
            // Qt's mapped origin must equal the server's, because Qt centres the dialog from its
            // own idea of where the window is.
            QVERIFY2(known.topLeft() == real.topLeft(), where.constData());
            // Centred as Qt centres a dialog (its frame, at its first size).
            QVERIFY2(real.contains(box.center()), where.constData());
            // For example, a window centred at 640,512 accepts a box centre from 577 to 703 across
            // and from 449 to 575 down.
            QVERIFY2(qAbs(box.center().x() - real.center().x()) < 64 &&
                         qAbs(box.center().y() - real.center().y()) < 64,
                     where.constData());
        }
    }
};

int main(int argc, char** argv)
{
    XServer session;
    g_skipReason = session.start("1280x1024x24", true);
    if (g_skipReason.isEmpty())
        qputenv("DISPLAY", session.display());
    // Without a server, the offscreen platform still lets QApplication start, so each test reports
    // its skip instead of the program failing.
    qputenv("QT_QPA_PLATFORM", g_skipReason.isEmpty() ? "xcb" : "offscreen");
    int status = 0;
    {
        // The inner scope destroys QApplication and the test object before session.stop(), so Qt's
        // display connection closes while the server is still running.
        QApplication app(argc, argv);
        TestMainWindowX11 test;
        status = QTest::qExec(&test, argc, argv);
    }
    session.stop();
    return status;
}

#include "test_mainwindow_x11.moc"
