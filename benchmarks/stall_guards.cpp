// Benchmark, not run by CTest: the window must keep turning while the guards
// deal with what outsiders send them. A StallProbe prints the longest
// event-loop gap of each case (budget 100 ms):
//  - twelve attackers whose reverse lookups never answer (each lookup waits
//    its own second; before, they were waited for one after another);
//  - a 10 MB REG_SZ Run entry, reported with its alert window on screen.
// usage: QT_QPA_PLATFORM=offscreen bench_stall_guards
#include "BenchSettings.h"
#include "StallProbe.h"

#include "guard/AlertGate.h"
#include "guard/GuardContext.h"
#include "guard/LiveSettings.h"
#include "log/Alarm.h"
#include "log/EventLog.h"
#include "log/EventLogView.h"
#include "netguard/HostNameCache.h"
#include "netguard/NetGuard.h"
#include "netguard/NetGuardWindows.h"
#include "process/ProcFsProcessTable.h"
#include "process/ProcessTable.h"
#include "registry/cRegistry.h"
#include "virusguard/AutoStartKeys.h"
#include "virusguard/VirusGuard.h"
#include "virusguard/VirusGuardWindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Listens on any free localhost port and returns its number; the server closes when it goes out of
// scope, so the port can be handed to the guard.
int freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// A connection from 127.0.0.<n>, reset at once as a scanner does.
void knock(int port, int n)
{
    // The socket is bound to its own source address before connecting, so each call shows up as a
    // different peer.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(0x7f000000u | unsigned(n));
    ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(quint16(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    // Linger on with a zero timeout makes close send a reset instead of an orderly shutdown.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
}

// Members are built in declaration order, which this needs: dir before the log and registry paths,
// settings before alarm, processTable before processes, and all of them before context.
struct Services
{
    QTemporaryDir dir;
    // Starts from the bench defaults with the three silent flags cleared, so the guards raise
    // alerts.
    BenchSettings settings = [] {
        BenchSettings loud;
        loud.netSilent = loud.systemSilent = loud.virusSilent = false;
        return loud;
    }();
    EventLog log{dir.path()};
    AlertGate gate;
    Alarm alarm{settings};
    cRegistry registry{dir.filePath(QStringLiteral("registry.sqlite3"))};
    ProcFsProcessTable processTable;
    ProcessControl processes{processTable};
    // The context gets the same registry file that registry opens.
    GuardContext context{log,      gate, settings, registry, dir.filePath(QStringLiteral("registry.sqlite3")),
                         processes};
    QWidget owner;

    Services()
    {
        // The view is parented to owner and deleted with it; owner is shown so that windows
        // parented to it appear.
        auto* view = new EventLogView(log, &owner);
        view->resize(800, 300);
        owner.show();
    }
};

int silentAttackers()
{
    Services s;
    NetGuardWindows windows(s.alarm, &s.owner);
    NetGuard guard(s.context, windows);
    // The lookup never calls its callback, so no reverse lookup ever answers.
    guard.hostNames().setLookup([](const QString&, QObject*, std::function<void(const QString&)>) {});
    // Only the first port is set, to a free one; the other five are 0.
    guard.setPorts({freePort(), 0, 0, 0, 0, 0});
    guard.StartNetGuard(true);
    constexpr int kAttackers = 12;
    StallProbe probe;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    // n runs from 2 to 13, giving twelve distinct source addresses.
    for (int n = 2; n < 2 + kAttackers; ++n)
        knock(guard.ports()[0], n);
    QEventLoop loop;
    QTimer check;
    // Checked every 5 ms, the loop ends once the log holds a row per connection, or after 60 s.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (s.log.loggedRows() >= kAttackers || clock.elapsed() > 60000)
            loop.quit();
    });
    check.start(5);
    loop.exec();
    probe.stop();
    std::printf("twelve silent attackers: %d rows after %lld ms\n", s.log.loggedRows(),
                static_cast<long long>(clock.elapsed()));
    return StallProbe::report("twelve attackers, silent resolver", probe.longestGapMs());
}

int hugeRunEntry()
{
    Services s;
    VirusGuardWindows windows(s.alarm, &s.owner);
    VirusGuard guard(s.context, windows);
    guard.StartVirusGuard();
    // A second cRegistry on the guard's own file writes the entry from outside the guard.
    cRegistry writer(s.context.registryPath);
    writer.setClassKey(AutoStart::key(1).root);
    writer.setSectionKey(AutoStart::key(1).path);
    writer.setValueKey(QStringLiteral("Huge"));
    writer.setValueType(Reg::REG_SZ);
    writer.setValue(
        RegVariant::fromText(QStringLiteral("/tmp/x ") + QString(10 * 1000 * 1000, QLatin1Char('A'))));
    StallProbe probe;
    probe.start();
    QEventLoop loop;
    // The poll starts 50 ms into the loop, so the probe is already measuring when the guard
    // handles the entry.
    QTimer::singleShot(50, &loop, [&] { guard.poll(); });
    QTimer::singleShot(600, &loop, &QEventLoop::quit); // the alert lays out and paints
    loop.exec();
    probe.stop();
    std::printf("10 MB Run entry: alert on screen: %s, rows: %d\n", windows.alertWindow() ? "yes" : "no",
                s.log.loggedRows());
    return StallProbe::report("10 MB REG_SZ Run entry", probe.longestGapMs());
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Each case adds its report's result, and main returns the sum as the exit status, so it is 0
    // only when both cases return 0.
    int over = 0;
    over += silentAttackers();
    over += hugeRunEntry();
    return over;
}
