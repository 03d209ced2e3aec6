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

private:
    void selectLogged(int sourceRow);
    EventLog& m_log;
};
