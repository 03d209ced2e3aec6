// Start-up beside its floor, paired per repeat: a minimal Qt window (toolbar,
// a four-column tree view, a tray icon) against Tarvolt, each started as a
// process of its own, timed from the start until its window is mapped on the
// X display (offscreen, where nothing is mapped: until it is ready: the floor
// has shown its window, Tarvolt has "Sucessfully Loaded!" in EVENTLOG.html),
// with the peak memory and the number of shared objects mapped at that moment.
// usage: bench_startup [repeats]   (offscreen when there is no DISPLAY)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QSet>
#include <QStandardItemModel>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>

namespace {

// The floor program: the window, then a file that says it is up.
int minimalWindow(const QString& readyFile)
{
    QMainWindow window;
    QToolBar* bar = window.addToolBar(QStringLiteral("Tools"));
    for (const char* name : {"Net-Guard", "System-Guard", "Virus-Guard", "System-Lock", "Options"})
        bar->addAction(QString::fromLatin1(name))->setCheckable(true);
    auto* model = new QStandardItemModel(0, 4, &window);
    model->setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("Event"),
                                      QStringLiteral("Date/Time"), QStringLiteral("Event Information")});
    auto* view = new QTreeView(&window);
    view->setModel(model);
    window.setCentralWidget(view);
    QSystemTrayIcon tray(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    tray.show();
    window.show();
    QTimer::singleShot(0, &window, [&] {
        QFile f(readyFile);
        f.open(QIODevice::WriteOnly);
        f.write("ready");
    });
    return QApplication::exec();
}

struct Sample
{
    double ms = -1;
    double peakMiB = 0;
    int sharedObjects = 0;
};

// On an X display: whether a window of process pid is mapped (viewable), at
// the top level or one level down (inside a window manager's frame).
class MappedWindows
{
public:
    explicit MappedWindows(bool onX)
    {
        if (!onX)
            return;
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        m_pidAtom = atom ? atom->atom : XCB_NONE;
        std::free(atom);
    }
    ~MappedWindows()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    bool available() const { return m_connection != nullptr; }

    bool mapped(qint64 pid) { return m_connection && search(m_root, pid, 2); }

private:
    bool search(xcb_window_t parent, qint64 pid, int depth)
    {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr);
        if (!tree)
            return false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int n = xcb_query_tree_children_length(tree);
        bool found = false;
        for (int i = 0; i < n && !found; ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!viewable)
                continue;
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, children[i], m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            if (property && xcb_get_property_value_length(property) == 4) {
                quint32 value = 0;
                std::memcpy(&value, xcb_get_property_value(property), 4);
                found = value == quint32(pid);
            }
            std::free(property);
            if (!found && depth > 1)
                found = search(children[i], pid, depth - 1);
        }
        std::free(tree);
        return found;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_pidAtom = XCB_NONE;
};

Sample measure(QProcess& process, const std::function<bool()>& ready)
{
    Sample s;
    QElapsedTimer t;
    t.start();
    process.start();
    if (!process.waitForStarted(5000))
        return s;
    while (!ready() && t.elapsed() < 20000 && process.state() == QProcess::Running)
        QThread::usleep(500);
    if (ready())
        s.ms = double(t.nsecsElapsed()) / 1e6;
    const QString proc = QStringLiteral("/proc/%1/").arg(process.processId());
    QFile status(proc + QStringLiteral("status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                s.peakMiB = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    QFile maps(proc + QStringLiteral("maps"));
    if (maps.open(QIODevice::ReadOnly)) {
        QSet<QByteArray> objects;
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const int slash = line.indexOf('/');
            if (slash >= 0 && line.contains(".so"))
                objects.insert(line.mid(slash));
        }
        s.sharedObjects = int(objects.size());
    }
    process.kill();
    process.waitForFinished(5000);
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--minimal-window") == 0) {
        QApplication app(argc, argv);
        return minimalWindow(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    const int repeats = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 7;
    QTextStream out(stdout);

    // Tarvolt runs from a directory of its own, which receives its log file,
    // with a home of its own for its settings.
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("tarvolt"));
    QFile::copy(QStringLiteral(TARVOLT_EXE), exe);
    QFile::copy(QStringLiteral(TARVOLT_SOUND_MODULE), dir.filePath(QStringLiteral("tarvolt_sound.so")));
    QDir(dir.path()).mkpath(QStringLiteral("home"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("home/data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("home")));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const bool onX =
        env.contains(QStringLiteral("DISPLAY")) &&
        env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")) == QLatin1String("xcb");
    const QString log = dir.filePath(QStringLiteral("EVENTLOG.html"));
    const QString readyFile = dir.filePath(QStringLiteral("floor-ready"));

    MappedWindows windows(onX);
    out << (windows.available() ? "clocks stop when each program's window is mapped\n"
                                : "offscreen: clocks stop when each program says it is ready\n");
    out.flush();
    std::vector<double> floorMs, ourMs, floorMiB, ourMiB, floorSo, ourSo;
    for (int r = 0; r < repeats; ++r) {
        QFile::remove(readyFile);
        QProcess floor;
        floor.setProcessEnvironment(env);
        floor.setProgram(QCoreApplication::applicationFilePath());
        floor.setArguments({QStringLiteral("--minimal-window"), readyFile});
        // On a display both clocks stop when the program's window is mapped;
        // offscreen, where nothing is mapped, when each says it is ready.
        const Sample f = measure(floor, [&] {
            return windows.available() ? windows.mapped(floor.processId()) : QFile::exists(readyFile);
        });

        QFile::remove(log);
        QProcess tarvolt;
        tarvolt.setProcessEnvironment(env);
        tarvolt.setProgram(exe);
        const Sample t = measure(tarvolt, [&] {
            if (windows.available())
                return windows.mapped(tarvolt.processId());
            QFile file(log);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("Sucessfully Loaded!");
        });
        if (f.ms < 0 || t.ms < 0) {
            out << "repeat " << r << ": a program did not get ready\n";
            continue;
        }
        floorMs.push_back(f.ms);
        ourMs.push_back(t.ms);
        floorMiB.push_back(f.peakMiB);
        ourMiB.push_back(t.peakMiB);
        floorSo.push_back(f.sharedObjects);
        ourSo.push_back(t.sharedObjects);
    }
    // Each repeat runs both one after the other: the ratio within a repeat
    // is the figure least moved by load on the machine.
    std::vector<double> pairedMs;
    for (size_t i = 0; i < ourMs.size(); ++i)
        pairedMs.push_back(ourMs[i] / floorMs[i]);
    out << "start to ready, median: minimal Qt window " << median(floorMs) << " ms, Tarvolt " << median(ourMs)
        << " ms (" << median(ourMs) / median(floorMs) << "x; paired per repeat " << median(pairedMs)
        << "x)\n";
    out << "peak RSS, median: minimal " << median(floorMiB) << " MiB, Tarvolt " << median(ourMiB) << " MiB ("
        << median(ourMiB) / median(floorMiB) << "x)\n";
    out << "shared objects mapped: minimal " << median(floorSo) << ", Tarvolt " << median(ourSo)
        << " (goal: <= 1.3x wall and RSS)\n";
    return 0;
}
