#pragma once

#include <QTableView>

class EventLog;

// The event list ("frmLog"): a report-style list of four columns (a table
// view: its cost per added row does not grow with the list), a click on a header sorts by that
// column's text from then on; each newly logged row is selected without
// scrolling to it.
class EventLogView : public QTableView
{
    Q_OBJECT
public:
    explicit EventLogView(EventLog& log, QWidget* parent = nullptr);

    void doItemsLayout() override;

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    void selectLogged(int sourceRow);
    // The rows on screen, from the scroll offset (every row has one height).
    int firstShownRow() const;
    int lastShownRow() const;
    EventLog& m_log;
    // Since the last layout the model changed only by added rows, the
    // first of them at this row (or none changed: -1). The next layout then
    // repaints from that row down, not every row on screen.
    int m_firstAdded = -1;
    bool m_otherChange = false;
};
