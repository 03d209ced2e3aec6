#pragma once

#include "log/EventFields.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

// The event list and its HTML file. Rows are kept in the order they were
// logged; once a column header has been clicked the model presents them
// sorted by that column's text and keeps new rows in sorted position.
class EventLog : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        NumberColumn,
        EventColumn,
        DateTimeColumn,
        InformationColumn,
        ColumnCount
    };

    // directory: where EVENTLOG.html lives.
    explicit EventLog(const QString& directory, QObject* parent = nullptr);

    // Adds a row, asks views to select it, lets pending events run, then
    // appends it to the file. The first row of a run that cannot be written
    // adds a "LOAD" row saying why (that row is not written to the file).
    // fields: a detection's parts, for the row hook.
    void LogEvent(const QString& category, const QString& text, const EventFields& fields = {});

    // Rows of one category logged in one go, as a guard does once a frame
    // under a flood: added to the list with one insertion (the view lays out
    // and repaints once), the last one selected, all appended to the file
    // in one write, then handed to the row hook one by one. No pending events
    // run in between. Every row is in the file when this returns.
    struct Entry
    {
        QString text;
        EventFields fields;
    };
    void LogEvents(const QString& category, std::vector<Entry> entries);

    // Called with every row LogEvent logs, once it is in the file: its
    // number (the "#" column), category, text and fields.
    using RowHook = std::function<void(int number, const QString& category, const QString& text,
                                       const EventFields& fields)>;
    void setRowHook(RowHook hook) { m_rowHook = std::move(hook); }

    // kind 1: session header; kind 2: the row logged as sourceRow.
    void WriteHtmlLog(int kind, int sourceRow = -1);

    QString htmlPath() const;

    // The program is ending: nothing is logged from now on.
    void shutDown() { m_shutDown = true; }
    // The executable's directory when it is writable, else $XDG_DATA_HOME/tarvolt.
    static QString defaultDirectory();

    // Clock used for the date/time texts (tests pin it).
    void setClock(std::function<QDateTime()> clock)
    {
        m_clock = std::move(clock);
        m_clockSet = true;
    }

    // Rows in the order they were logged.
    int loggedRows() const { return int(m_rows.size()); }
    QStringList rowTexts(int sourceRow) const;
    // Where a logged row currently shows in the model.
    int viewRowOf(int sourceRow) const;
    int sourceRowOf(int viewRow) const;
    bool isSorted() const { return m_sortColumn >= 0; }
    int sortKey() const { return m_sortColumn; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Switches sorting on with column as the key; the order is always ascending.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

Q_SIGNALS:
    // A row was added; views select it (without scrolling to it).
    void rowLogged(int sourceRow);

private:
    struct Row
    {
        QString cells[ColumnCount];
    };
    // Adds a row to the list (at its sorted place while sorted); returns its
    // logged index.
    int addRow(const QString& category, const QString& text);
    // Appends rows first .. first + count - 1 to the file in one write.
    void writeRows(int first, int count);
    // The date/time text of a row logged now.
    QString dateTimeNow();

    QString m_directory;
    std::deque<Row> m_rows;   // grows without moving the rows it holds
    std::vector<int> m_order; // view row -> logged row, only while sorted
    int m_sortColumn = -1;
    int m_yieldDepth = 0;
    QElapsedTimer m_sinceYield;
    bool m_warnedWriteFailure = false;
    bool m_shutDown = false;
    std::function<QDateTime()> m_clock;
    RowHook m_rowHook;
    bool m_clockSet = false;
    qint64 m_textSecond = 0;
    QString m_dateTimeText;
    int m_lastViewRow = -1; // where the last row went in while sorted
};
