#include "log/EventLog.h"

#include "log/HtmlLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtDebug>

#include <algorithm>
#include <string>
#include <unistd.h>

namespace {
// Pending events run inside every LogEvent; under a flood of events each of
// which logs, that nests. Past this depth the row is written without
// yielding so the stack stays bounded.
constexpr int kMaxYieldDepth = 16;
// Pending events run at most once a frame: under a flood of rows the list
// then repaints per frame, not per row, and the window stays responsive.
constexpr qint64 kYieldIntervalMs = 16;

// Appends text with its letter case folded, one code point at a time: the
// sort key of a cell. Sorting and inserting in sorted position both use it.
// Folding keeps the length (a code point folds to one of the same plane).
void appendFolded(QStringView text, std::u16string& out)
{
    const size_t at = out.size();
    const qsizetype n = text.size();
    out.resize(at + size_t(n));
    char16_t* to = out.data() + at;
    const char16_t* from = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = from[i];
        if (c < 0x80) {
            to[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(from[i + 1])) {
            const char32_t code = QChar::toCaseFolded(QChar::surrogateToUcs4(c, from[i + 1]));
            if (QChar::requiresSurrogates(code)) {
                to[i] = QChar::highSurrogate(code);
                to[i + 1] = QChar::lowSurrogate(code);
            } else {
                to[i] = c;
                to[i + 1] = from[i + 1];
            }
            ++i;
        } else {
            const char32_t code = QChar::toCaseFolded(char32_t(c));
            to[i] = QChar::requiresSurrogates(code) ? c : char16_t(code);
        }
    }
}

std::u16string folded(QStringView text)
{
    std::u16string out;
    out.reserve(size_t(text.size()));
    appendFolded(text, out);
    return out;
}
} // namespace

EventLog::EventLog(const QString& directory, QObject* parent)
    : QAbstractTableModel(parent), m_directory(directory),
      m_clock([] { return QDateTime::currentDateTime(); })
{
}

QString EventLog::defaultDirectory()
{
    // A portable copy or the build tree keeps its log beside the executable; an
    // installed one (system prefix, or a directory the user cannot write) cannot.
    const QString exeDir = QCoreApplication::applicationDirPath();
    const bool systemPrefix = exeDir.startsWith(QLatin1String("/usr/")) || exeDir == QLatin1String("/bin") ||
                              exeDir == QLatin1String("/sbin");
    if (!systemPrefix && ::access(QFile::encodeName(exeDir).constData(), W_OK) == 0)
        return exeDir;
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    const QString dir = data + QStringLiteral("/tarvolt");
    QDir().mkpath(dir);
    return dir;
}

QString EventLog::htmlPath() const
{
    return HtmlLog::logPath(m_directory);
}

int EventLog::addRow(const QString& category, const QString& text)
{
    const int source = int(m_rows.size());
    Row row;
    row.cells[NumberColumn] = QString::number(source + 1);
    row.cells[EventColumn] = category;
    row.cells[DateTimeColumn] = dateTimeNow();
    row.cells[InformationColumn] = text;

    if (isSorted()) {
        // The row joins after every row whose key is not greater, which is where
        // a stable sort of all rows would put it.
        const std::u16string key = folded(row.cells[m_sortColumn]);
        std::u16string other;
        const auto pos = std::upper_bound(m_order.begin(), m_order.end(), key,
                                          [this, &other](const std::u16string& k, int row) {
                                              other.clear();
                                              appendFolded(m_rows[size_t(row)].cells[m_sortColumn], other);
                                              return QStringView(k).compare(QStringView(other)) < 0;
                                          });
        const int viewRow = int(pos - m_order.begin());
        beginInsertRows({}, viewRow, viewRow);
        m_rows.push_back(std::move(row));
        m_order.insert(pos, source);
        m_lastViewRow = viewRow;
        endInsertRows();
    } else {
        beginInsertRows({}, source, source);
        m_rows.push_back(std::move(row));
        endInsertRows();
    }
    return source;
}

void EventLog::LogEvent(const QString& category, const QString& text, const EventFields& fields)
{
    if (m_shutDown)
        return;
    const int source = addRow(category, text);
    Q_EMIT rowLogged(source);

    if (m_yieldDepth < kMaxYieldDepth &&
        (!m_sinceYield.isValid() || m_sinceYield.elapsed() >= kYieldIntervalMs)) {
        m_sinceYield.start();
        ++m_yieldDepth;
        QCoreApplication::processEvents();
        --m_yieldDepth;
    }
    WriteHtmlLog(2, source);
    if (m_rowHook && !m_shutDown)
        m_rowHook(source + 1, category, text, fields);
}

void EventLog::LogEvents(const QString& category, std::vector<Entry> entries)
{
    if (m_shutDown || entries.empty())
        return;
    const int first = int(m_rows.size());
    const int count = int(entries.size());
    if (isSorted()) {
        for (const Entry& e : entries)
            addRow(category, e.text);
    } else {
        const QString when = dateTimeNow();
        beginInsertRows({}, first, first + count - 1);
        for (const Entry& e : entries) {
            Row row;
            row.cells[NumberColumn] = QString::number(m_rows.size() + 1);
            row.cells[EventColumn] = category;
            row.cells[DateTimeColumn] = when;
            row.cells[InformationColumn] = e.text;
            m_rows.push_back(std::move(row));
        }
        endInsertRows();
    }
    Q_EMIT rowLogged(first + count - 1);
    writeRows(first, count);
    if (!m_rowHook)
        return;
    for (int i = 0; i < count && !m_shutDown; ++i)
        m_rowHook(first + i + 1, category, entries[size_t(i)].text, entries[size_t(i)].fields);
}

void EventLog::WriteHtmlLog(int kind, int sourceRow)
{
    if (m_shutDown)
        return;
    if (kind == 2)
        writeRows(sourceRow, 1);
    else if (kind == 1)
        writeRows(-1, 0);
}

void EventLog::writeRows(int first, int count)
{
    QList<QByteArray> pieces;
    if (count == 0) {
        pieces.append(HtmlLog::sessionHeader(m_clock()));
    } else if (first >= 0 && first + count <= int(m_rows.size())) {
        for (int i = first; i < first + count; ++i) {
            const Row& r = m_rows[size_t(i)];
            pieces += HtmlLog::rowPieces(r.cells[NumberColumn], r.cells[EventColumn], r.cells[DateTimeColumn],
                                         r.cells[InformationColumn]);
        }
    } else {
        return;
    }
    QString reason;
    if (HtmlLog::append(htmlPath(), pieces, &reason) || m_warnedWriteFailure)
        return;
    // The row stays in the list. The first failure of a run is told once, in
    // the list (a row of its own that is not written to the file) and on
    // stderr; the selection stays on the row being logged.
    m_warnedWriteFailure = true;
    const QString notice = QStringLiteral("Unable to write the event log file ") + htmlPath() +
                           QStringLiteral(" - ") + reason +
                           QStringLiteral(" (rows that cannot be written stay in this list only)");
    qWarning("Tarvolt: %s", qPrintable(notice));
    addRow(QStringLiteral("LOAD"), notice);
}

QStringList EventLog::rowTexts(int sourceRow) const
{
    if (sourceRow < 0 || sourceRow >= int(m_rows.size()))
        return {};
    const Row& r = m_rows[size_t(sourceRow)];
    return {r.cells[0], r.cells[1], r.cells[2], r.cells[3]};
}

QString EventLog::dateTimeNow()
{
    if (m_clockSet)
        return HtmlLog::dateTimeText(m_clock());
    // The text changes once a second; rows logged within the same second
    // share it rather than each reading the local time zone again.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = now / 1000;
    if (second != m_textSecond || m_dateTimeText.isEmpty()) {
        m_dateTimeText = HtmlLog::dateTimeText(QDateTime::fromMSecsSinceEpoch(now));
        m_textSecond = second;
    }
    return m_dateTimeText;
}

int EventLog::viewRowOf(int sourceRow) const
{
    if (!isSorted())
        return sourceRow;
    // Most often asked about the row logged last.
    if (m_lastViewRow >= 0 && size_t(m_lastViewRow) < m_order.size() &&
        m_order[size_t(m_lastViewRow)] == sourceRow)
        return m_lastViewRow;
    const auto it = std::find(m_order.begin(), m_order.end(), sourceRow);
    return it == m_order.end() ? -1 : int(it - m_order.begin());
}

int EventLog::sourceRowOf(int viewRow) const
{
    if (viewRow < 0 || viewRow >= rowCount())
        return -1;
    return isSorted() ? m_order[size_t(viewRow)] : viewRow;
}

int EventLog::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(isSorted() ? m_order.size() : m_rows.size());
}

int EventLog::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant EventLog::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const int source = sourceRowOf(index.row());
    if (source < 0 || index.column() >= ColumnCount)
        return {};
    return m_rows[size_t(source)].cells[index.column()];
}

QVariant EventLog::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NumberColumn:
        return QStringLiteral("#");
    case EventColumn:
        return QStringLiteral("Event");
    case DateTimeColumn:
        return QStringLiteral("Date/Time");
    case InformationColumn:
        return QStringLiteral("Event Information");
    default:
        return {};
    }
}

void EventLog::sort(int column, Qt::SortOrder)
{
    if (column < 0 || column >= ColumnCount)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> oldSources;
    oldSources.reserve(size_t(before.size()));
    for (const QModelIndex& idx : before)
        oldSources.push_back(sourceRowOf(idx.row()));

    m_sortColumn = column;
    m_order.resize(m_rows.size());
    for (size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = int(i);
    m_lastViewRow = -1;
    // Fold every key once, into one buffer, rather than at each comparison.
    std::u16string keys;
    std::vector<size_t> starts(m_rows.size() + 1);
    size_t total = 0;
    for (const Row& row : m_rows)
        total += size_t(row.cells[column].size());
    keys.reserve(total);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        starts[i] = keys.size();
        appendFolded(m_rows[i].cells[column], keys);
    }
    starts[m_rows.size()] = keys.size();
    const auto key = [&keys, &starts](int row) {
        const size_t r = size_t(row);
        return QStringView(keys.data() + starts[r], qsizetype(starts[r + 1] - starts[r]));
    };
    std::stable_sort(m_order.begin(), m_order.end(),
                     [&key](int a, int b) { return key(a).compare(key(b)) < 0; });

    if (!before.isEmpty()) {
        std::vector<int> viewOf(m_rows.size());
        for (size_t i = 0; i < m_order.size(); ++i)
            viewOf[size_t(m_order[i])] = int(i);
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); ++i)
            after.append(index(viewOf[size_t(oldSources[size_t(i)])], before[i].column()));
        changePersistentIndexList(before, after);
    }
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
