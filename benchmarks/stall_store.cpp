// Benchmark, not run by CTest: "&Save Changes" while another process holds
// the settings store's write lock. The save must fail visibly (a box, no
// "Saved Changes in Options." row) and the window must keep turning: a
// StallProbe prints the longest event-loop gap (budget 100 ms). The same
// saves without the lock are measured for comparison.
#include "StallProbe.h"

#include "log/EventLog.h"
#include "registry/cRegistry.h"
#include "settings/OptionsView.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kSaves = 20;

// The second process: takes the write lock, says "held", keeps it until its
// standard input closes.
int holdLock(const char* path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot take the lock: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

// Clicks "Save Changes" kSaves times, each 100 ms after the last one
// returned (no faster than a user who has just closed its box), with the
// event loop running in between; returns the longest gap and, in
// longestSave, the longest single save.
qint64 saveRepeatedly(OptionsView& view, qint64& longestSave)
{
    longestSave = 0;
    StallProbe probe;
    QEventLoop loop;
    int done = 0;
    std::function<void()> click = [&] {
        QElapsedTimer save;
        save.start();
        view.saveChanges();
        longestSave = std::max(longestSave, save.elapsed());
        if (++done == kSaves)
            loop.quit();
        else
            QTimer::singleShot(100, &loop, click);
    };
    probe.start();
    QTimer::singleShot(100, &loop, click);
    loop.exec();
    probe.stop();
    return probe.longestGapMs();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--hold") == 0)
        return holdLock(argv[2]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MessageBox::setAutoAnswer(MessageBox::Ok);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.sqlite3"));
    EventLog log(dir.path());
    cRegistry registry(path);
    OptionsView view(registry, log);
    view.LoadOptions();

    qint64 longestSave = 0;
    const qint64 freeGap = saveRepeatedly(view, longestSave);
    const int savedRows = log.loggedRows();
    std::printf("without the lock: %d saves, %d rows, %lld boxes, longest save %lld ms\n", kSaves, savedRows,
                static_cast<long long>(MessageBox::history().size()), static_cast<long long>(longestSave));
    StallProbe::report("Save Changes, store free", freeGap);

    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), path});
    if (!holder.waitForReadyRead(10000) || !holder.readAllStandardOutput().startsWith("held")) {
        std::fprintf(stderr, "the lock holder did not start\n");
        return 2;
    }
    MessageBox::clearHistory();
    const qint64 lockedGap = saveRepeatedly(view, longestSave);
    const int refusedRows = log.loggedRows() - savedRows;
    const qsizetype boxes = MessageBox::history().size();
    holder.closeWriteChannel();
    holder.waitForFinished(10000);

    std::printf("with the lock held by another process: %d saves, %d rows, %lld boxes, longest save %lld ms "
                "(lock wait %d ms)\n",
                kSaves, refusedRows, static_cast<long long>(boxes), static_cast<long long>(longestSave),
                registry.busyTimeout());
    const int rc = StallProbe::report("Save Changes, write lock held elsewhere", lockedGap);
    return rc != 0 || refusedRows != 0 || boxes != kSaves ? 1 : 0;
}
