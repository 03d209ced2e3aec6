// Virus-Guard with 10,000 Run entries, beside its floor (a bare SQLite
// connection kept open, one prepared statement reading the same names):
//  - the poll (six keys read and compared), median over many, with the
//    "Virus-Guard Debug" lists kept (debug mode) and not kept;
//  - 10,000 new Run entries at once in silent mode: the time until all are
//    logged, with and without the debug lists.
// usage: bench_virusguard_poll [entries] [rounds]   (QT_QPA_PLATFORM=offscreen without a display)
//        Given rounds, only the polls run (for profiling the poll alone).
#include "BenchSettings.h"
#include "guard/AlertGate.h"
#include "guard/GuardContext.h"
#include "guard/LiveSettings.h"
#include "log/Alarm.h"
#include "log/EventLog.h"
#include "process/ProcFsProcessTable.h"
#include "process/ProcessTable.h"
#include "registry/cRegistry.h"
#include "virusguard/AutoStartKeys.h"
#include "virusguard/VirusGuard.h"
#include "virusguard/VirusGuardWindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWidget>

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace {

const QString kRun = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");

void writeEntries(const QString& store, int from, int count)
{
    cRegistry reg(store);
    cRegistry::Transaction batch(reg);
    reg.setClassKey(Reg::HKEY_LOCAL_MACHINE);
    reg.setSectionKey(kRun);
    reg.setValueType(Reg::REG_SZ);
    for (int i = from; i < from + count; ++i) {
        reg.setValueKey(QStringLiteral("Program %1").arg(i));
        reg.setValue(RegVariant::fromText(QStringLiteral("/opt/program%1 --start").arg(i)));
    }
    batch.commit();
}

double medianUs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Guard
{
    explicit Guard(const QString& store, bool debugLists)
        : registry(store), context{log, gate, settings, registry, store, processes}, windows(alarm, &owner),
          guard(context, windows)
    {
        QWidget* frame = VirusGuardWindows::createDebugFrame(guard, &owner);
        VirusGuardWindows::setDebugFrameLive(frame, debugLists);
        owner.resize(800, 200);
        owner.show();
        guard.StartVirusGuard();
        QCoreApplication::processEvents();
    }
    QTemporaryDir dir;
    BenchSettings settings;
    EventLog log{dir.path()};
    AlertGate gate;
    Alarm alarm{settings};
    cRegistry registry;
    ProcFsProcessTable processTable;
    ProcessControl processes{processTable};
    GuardContext context;
    QWidget owner;
    VirusGuardWindows windows;
    VirusGuard guard;
};

// Polls, each followed by a pass of the event loop (which brings the debug
// lists up to date); the median time of the two together.
double pollUs(Guard& g, int rounds)
{
    std::vector<double> v;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        g.guard.poll();
        QCoreApplication::processEvents();
        v.push_back(double(t.nsecsElapsed()) / 1e3);
    }
    return medianUs(v);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int entries = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("registry.sqlite3"));
    writeEntries(store, 0, entries);

    // The floor: the same names from a minimal table, connection kept open.
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(dir.filePath(QStringLiteral("floor.sqlite3"))).constData(), &db);
    sqlite3_exec(db, "CREATE TABLE v(key TEXT, name TEXT); CREATE INDEX v_key ON v(key); BEGIN;", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO v VALUES('run', ?1)", -1, &insert, nullptr);
    for (int i = 0; i < entries; ++i) {
        const QByteArray name = QStringLiteral("Program %1").arg(i).toUtf8();
        sqlite3_bind_text(insert, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM v WHERE key = ?1 ORDER BY rowid", -1, &list, nullptr);
    const auto floorPoll = [&] {
        for (int k = 0; k < AutoStart::KeyCount; ++k) {
            sqlite3_bind_text(list, 1, k == 0 ? "run" : "none", -1, SQLITE_STATIC);
            QStringList names;
            while (sqlite3_step(list) == SQLITE_ROW)
                names.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)),
                                               sqlite3_column_bytes(list, 0)));
            sqlite3_reset(list);
        }
    };

    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 41;
    out << "Run entries: " << entries << "\n";
    {
        Guard plain(store, false);
        Guard debug(store, true);
        // Another program rewriting an entry's data: the names stay, but the
        // store has changed, so the next poll reads and compares them all.
        cRegistry writer(store);
        writer.setClassKey(Reg::HKEY_LOCAL_MACHINE);
        writer.setSectionKey(kRun);
        writer.setValueType(Reg::REG_SZ);
        writer.setValueKey(QStringLiteral("Program 0"));
        std::vector<double> floor, changed, changedDebug, unchanged, unchangedDebug;
        // Paired per round, so load on the machine falls on all alike.
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            t.start();
            floorPoll();
            floor.push_back(double(t.nsecsElapsed()) / 1e3);
            writer.setValue(RegVariant::fromText(QStringLiteral("/opt/program0 --round %1").arg(r)));
            changed.push_back(pollUs(plain, 1));
            changedDebug.push_back(pollUs(debug, 1));
            unchanged.push_back(pollUs(plain, 1));
            unchangedDebug.push_back(pollUs(debug, 1));
        }
        const double f = medianUs(floor);
        const auto ratio = [&](const std::vector<double>& v) {
            return QStringLiteral("%1 ms (%2x)").arg(medianUs(v) / 1000).arg(medianUs(v) / f, 0, 'f', 2);
        };
        out << "poll, median: kept-open SQLite floor " << f / 1000
            << " ms; Virus-Guard after another program wrote " << ratio(changed) << ", with the debug lists "
            << ratio(changedDebug) << "; store unchanged " << ratio(unchanged) << ", with the debug lists "
            << ratio(unchangedDebug) << " (goal: <= 1.5x)\n";
    }
    sqlite3_finalize(list);
    sqlite3_close(db);

    for (const bool debugLists : {false, true}) {
        if (argc > 2)
            break;
        Guard g(store, debugLists);
        writeEntries(store, entries, entries);
        QElapsedTimer t;
        t.start();
        g.guard.poll();
        QCoreApplication::processEvents();
        out << entries << " new entries at once, silent" << (debugLists ? ", debug lists kept" : "") << ": "
            << g.log.loggedRows() - 1 << " logged in " << t.elapsed() << " ms (goal: <= 10 s)\n";
        cRegistry reg(store);
        cRegistry::Transaction batch(reg);
        reg.setClassKey(Reg::HKEY_LOCAL_MACHINE);
        reg.setSectionKey(kRun);
        for (int i = entries; i < 2 * entries; ++i) {
            reg.setValueKey(QStringLiteral("Program %1").arg(i));
            reg.DeleteValue();
        }
        batch.commit();
    }
    return 0;
}
