#pragma once

#include <QTreeView>

class EventLog;

// The event list ("frmLog"): four columns, a click on a header sorts by that
// column's text from then on; each newly logged row is selected without
// scrolling to it.
class EventLogView : public QTreeView
{
    Q_OBJECT
public:
    explicit EventLogView(EventLog& log, QWidget* parent = nullptr);

private:
    void selectLogged(int sourceRow);
    EventLog& m_log;
};
