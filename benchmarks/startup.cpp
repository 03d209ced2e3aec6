// Start-up beside its floor, paired per repeat: a minimal Qt window (toolbar,
// a four-column tree view, a tray icon) against Tarvolt, each started as a
// process of its own, timed from the start until it is ready (the floor: its
// window is up; Tarvolt: "Sucessfully Loaded!" is in EVENTLOG.html), with the
// peak memory and the number of shared objects mapped at that moment.
// usage: bench_startup [repeats]   (QT_QPA_PLATFORM=offscreen without a display)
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
#include <vector>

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
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString log = dir.filePath(QStringLiteral("EVENTLOG.html"));
    const QString readyFile = dir.filePath(QStringLiteral("floor-ready"));

    std::vector<double> floorMs, ourMs, floorMiB, ourMiB, floorSo, ourSo;
    for (int r = 0; r < repeats; ++r) {
        QFile::remove(readyFile);
        QProcess floor;
        floor.setProcessEnvironment(env);
        floor.setProgram(QCoreApplication::applicationFilePath());
        floor.setArguments({QStringLiteral("--minimal-window"), readyFile});
        const Sample f = measure(floor, [&] { return QFile::exists(readyFile); });

        QFile::remove(log);
        QProcess tarvolt;
        tarvolt.setProcessEnvironment(env);
        tarvolt.setProgram(exe);
        const Sample t = measure(tarvolt, [&] {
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
