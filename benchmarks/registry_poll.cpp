// Benchmark, not run by CTest: the Virus-Guard poll (six EnumerateValues
// calls over ~180 names) through cRegistry, side by side with the floor, a
// bare SQLite connection kept open with one prepared statement on a minimal
// table. Prints medians in microseconds and their ratio (goal: <= 2).
#include "registry/cRegistry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// These three paths under each of the two roots in kRoots give six keys to poll; with kNamesPerKey
// names in each, one poll lists 6 × 30 = 180 names on both sides.
const char* const kKeys[] = {"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                             "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                             "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices"};
const std::uint32_t kRoots[] = {Reg::HKEY_LOCAL_MACHINE, Reg::HKEY_CURRENT_USER};
constexpr int kNamesPerKey = 30;
// Each side is timed over kRounds whole polls; after sorting, the median is element 2000 / 2 =
// 1000.
constexpr int kRounds = 2000;

// Times each call of poll in microseconds (nanoseconds / 1000), sorts the times and returns the
// upper middle one; kRounds is positive, so times is never empty here.
template <typename F> double medianMicros(F&& poll)
{
    std::vector<double> times;
    times.reserve(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer t;
        t.start();
        poll();
        times.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    // Both stores sit in a temporary directory that is removed, with its files, when dir goes out
    // of scope at the end of main.
    QTemporaryDir dir;
    const QString storePath = dir.filePath(QStringLiteral("registry.sqlite3"));
    const QString floorPath = dir.filePath(QStringLiteral("floor.sqlite3"));

    cRegistry reg(storePath);
    // The value type is set once, so every setValue in the fill loop below writes REG_SZ.
    reg.setValueType(Reg::REG_SZ);
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(floorPath).constData(), &db);
    // The floor runs in WAL mode, and its whole fill happens in one transaction: BEGIN is opened
    // here and closed by the COMMIT after the loop.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; CREATE TABLE v(key TEXT, name TEXT);"
                 "CREATE INDEX v_key ON v(key); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO v VALUES(?1, ?2)", -1, &insert, nullptr);
    for (std::uint32_t root : kRoots) {
        for (const char* key : kKeys) {
            const QString path = QString::fromLatin1(key);
            reg.setClassKey(root);
            reg.setSectionKey(path);
            // The floor key is the root's number as decimal text, a backslash and the lowercased
            // path, built the same way in the fill and in the poll, so the lookups find the rows.
            const QByteArray floorKey = QByteArray::number(root) + '\\' + QByteArray(key).toLower();
            for (int i = 0; i < kNamesPerKey; ++i) {
                const QString name = QStringLiteral("Program %1").arg(i);
                reg.setValueKey(name);
                reg.setValue(RegVariant::fromText(QStringLiteral("/opt/program%1 --start").arg(i)));
                const QByteArray n = name.toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, so floorKey and n may go away
                // after the bind.
                sqlite3_bind_text(insert, 1, floorKey.constData(), int(floorKey.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 2, n.constData(), int(n.size()), SQLITE_TRANSIENT);
                sqlite3_step(insert);
                // Resetting lets the one prepared insert be stepped again for the next row.
                sqlite3_reset(insert);
            }
        }
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

    sqlite3_stmt* list = nullptr;
    // ORDER BY rowid returns the names in insertion order, and the v_key index serves the key
    // match.
    sqlite3_prepare_v2(db, "SELECT name FROM v WHERE key = ?1 ORDER BY rowid", -1, &list, nullptr);
    std::size_t floorNames = 0;
    // Each floor poll rebinds the key six times, copies every row into a QStringList as
    // EnumerateValues fills names, then resets the statement for the next lookup.
    const double floor = medianMicros([&] {
        for (std::uint32_t root : kRoots) {
            for (const char* key : kKeys) {
                const QByteArray floorKey = QByteArray::number(root) + '\\' + QByteArray(key).toLower();
                sqlite3_bind_text(list, 1, floorKey.constData(), int(floorKey.size()), SQLITE_TRANSIENT);
                QStringList names;
                while (sqlite3_step(list) == SQLITE_ROW)
                    names.append(
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)),
                                          sqlite3_column_bytes(list, 0)));
                sqlite3_reset(list);
                // The count adds up over all rounds; dividing by kRounds when printing gives the
                // names per poll, 180 when every lookup matches.
                floorNames += std::size_t(names.size());
            }
        }
    });
    sqlite3_finalize(list);
    sqlite3_close(db);

    std::size_t ourNames = 0;
    const double ours = medianMicros([&] {
        for (std::uint32_t root : kRoots) {
            for (const char* key : kKeys) {
                // Each key is selected through class and section before EnumerateValues fills
                // names and count.
                reg.setClassKey(root);
                reg.setSectionKey(QString::fromLatin1(key));
                QStringList names;
                std::int32_t count = 0;
                reg.EnumerateValues(names, count);
                ourNames += std::size_t(count);
            }
        }
    });

    std::printf("names per poll: %zu (floor %zu)\n", ourNames / kRounds, floorNames / kRounds);
    std::printf("Virus-Guard poll, median: cRegistry %.1f us, kept-open SQLite floor %.1f us, ratio %.2f\n",
                ours, floor, ours / floor);
    return 0;
}
