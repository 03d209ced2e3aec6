// Event list at scale: appending rows, sorting by a text column, and the cost of one more row.
// usage: bench_eventlog_rows [rows]   (run with QT_QPA_PLATFORM=offscreen on a machine without a display)
#include "log/EventLog.h"
#include "log/EventLogView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    EventLog log(dir.path());
    EventLogView view(log);
    view.resize(800, 300);
    view.show();
    QTextStream out(stdout);

    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rows; ++i)
        log.LogEvent(QStringLiteral("Net-Guard"),
                     QStringLiteral("INTERNET/NETWORK SECURITY ALERT! Attacked Port: %1").arg(i % 6));
    out << "append " << rows << " rows (with file writes): " << t.elapsed() << " ms\n";

    t.restart();
    log.LogEvent(QStringLiteral("LOAD"), QStringLiteral("one more"));
    out << "one more row, unsorted: " << t.nsecsElapsed() / 1e6 << " ms\n";

    t.restart();
    log.sort(EventLog::InformationColumn);
    QCoreApplication::processEvents();
    out << "sort by a text column: " << t.elapsed() << " ms\n";

    t.restart();
    log.sort(EventLog::NumberColumn);
    QCoreApplication::processEvents();
    out << "sort by the number column: " << t.elapsed() << " ms\n";

    t.restart();
    log.LogEvent(QStringLiteral("LOAD"), QStringLiteral("one more, sorted"));
    out << "one more row, sorted: " << t.nsecsElapsed() / 1e6 << " ms\n";
    return 0;
}
