// Event list at scale, beside its floor: a bare vector-backed table model in a
// table view. Measures appending rows, sorting by a text column (median and
// worst of several sorts, each until the view has laid out and painted) and
// the cost of one more row, unsorted and right after a sort.
// usage: bench_eventlog_rows [rows] [repeats]   (QT_QPA_PLATFORM=offscreen without a display)
#include "log/EventLog.h"
#include "log/EventLogView.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// The floor: four texts per row in a vector, sorted on request.
class FloorModel : public QAbstractTableModel
{
public:
    void add(std::array<QString, 4> row, int at = -1)
    {
        const int n = at < 0 ? int(m_rows.size()) : at;
        beginInsertRows({}, n, n);
        m_rows.insert(m_rows.begin() + n, std::move(row));
        endInsertRows();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return m_rows[size_t(index.row())][size_t(index.column())];
    }
    void sort(int column, Qt::SortOrder = Qt::AscendingOrder) override
    {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::stable_sort(m_rows.begin(), m_rows.end(), [column](const auto& a, const auto& b) {
            return a[size_t(column)].compare(b[size_t(column)], Qt::CaseInsensitive) < 0;
        });
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

private:
    std::vector<std::array<QString, 4>> m_rows;
};

QString text(int i)
{
    return QStringLiteral("INTERNET/NETWORK SECURITY ALERT! Attacked Port: %1 | Attacker IP: 10.0.%2.%3")
        .arg(i % 6)
        .arg((i * 7919) % 256)
        .arg(i % 251);
}

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

struct Stats
{
    double median = 0;
    double worst = 0;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

// Runs the event loop until the view has laid out and painted: the layout
// runs in one pass and posts the repaint, which the next pass does.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Sorts by the two text columns in turn, each time until the view has laid
// out and painted.
template <typename Model> Stats timeSorts(Model& model, int repeats)
{
    std::vector<double> v;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        t.start();
        model.sort(i % 2 == 0 ? 3 : 1);
        settle();
        v.push_back(ms(t));
    }
    return stats(v);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int repeats = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 7;
    QTemporaryDir dir;
    QTextStream out(stdout);

    EventLog log(dir.path());
    EventLogView view(log);
    view.resize(800, 300);
    view.show();

    FloorModel floorModel;
    QTableView floorView;
    floorView.setModel(&floorModel);
    floorView.verticalHeader()->hide();
    floorView.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    floorView.resize(800, 300);
    floorView.move(0, 320);
    floorView.show();
    QCoreApplication::processEvents();

    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rows; ++i)
        log.LogEvent(QStringLiteral("Net-Guard"), text(i));
    const double appendLog = ms(t);
    t.restart();
    for (int i = 0; i < rows; ++i) {
        floorModel.add({QString::number(i + 1), QStringLiteral("Net-Guard"),
                        QStringLiteral("12/13/2026-10:00:00"), text(i)});
        if (i % 500 == 0)
            QCoreApplication::processEvents();
    }
    const double appendFloor = ms(t);
    out << "rows: " << rows << ", repeats: " << repeats << "\n";
    out << "append (Tarvolt with its file writes): " << appendLog << " ms; floor (no file): " << appendFloor
        << " ms\n";

    // One more row: the LogEvent call and the passes of the event loop that show it.
    const auto oneMore = [&] {
        std::vector<double> v;
        for (int i = 0; i < repeats; ++i) {
            settle();
            QElapsedTimer r;
            r.start();
            log.LogEvent(QStringLiteral("LOAD"), text(rows + i));
            settle();
            v.push_back(ms(r));
        }
        return stats(v);
    };
    const Stats unsorted = oneMore();
    out << "one more row, unsorted: median " << unsorted.median << " ms, worst " << unsorted.worst << " ms\n";

    const Stats sortLog = timeSorts(log, repeats);
    const Stats sortFloor = timeSorts(floorModel, repeats);
    out << "sort by a text column: Tarvolt median " << sortLog.median << " ms, worst " << sortLog.worst
        << " ms; floor median " << sortFloor.median << " ms, worst " << sortFloor.worst
        << " ms; ratio of medians " << sortLog.median / sortFloor.median << "\n";

    std::vector<double> afterSort;
    for (int i = 0; i < repeats; ++i) {
        log.sort(i % 2 == 0 ? 3 : 1);
        settle(); // the sort's own repaint is not the row's
        QElapsedTimer r;
        r.start();
        log.LogEvent(QStringLiteral("LOAD"), text(i));
        settle();
        afterSort.push_back(ms(r));
    }
    const Stats sorted = stats(afterSort);
    // The floor's row goes in at the top, on screen, as a sorted row may.
    std::vector<double> floorAfterSort;
    for (int i = 0; i < repeats; ++i) {
        floorModel.sort(i % 2 == 0 ? 3 : 1);
        settle();
        QElapsedTimer r;
        r.start();
        floorModel.add({QString::number(rows + i), QStringLiteral("LOAD"),
                        QStringLiteral("12/13/2026-10:00:00"), text(i)},
                       0);
        settle();
        floorAfterSort.push_back(ms(r));
    }
    const Stats floorSorted = stats(floorAfterSort);
    out << "one more row right after a sort: Tarvolt median " << sorted.median << " ms, worst "
        << sorted.worst << " ms; floor median " << floorSorted.median << " ms, worst " << floorSorted.worst
        << " ms (goal: sort <= 200 ms every time, one more row <= 3 ms)\n";
    return 0;
}
