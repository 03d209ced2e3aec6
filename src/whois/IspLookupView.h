#pragma once

#include <QWidget>

class EventLog;

// The ISP-Lookup view (objectName "ISPLookupFrame"): whois server
// recommendation and whois query.
class IspLookupView : public QWidget
{
    Q_OBJECT
public:
    IspLookupView(EventLog& log, QWidget* parent = nullptr);
    ~IspLookupView() override;

    // Shows the shared banner picture at the view's left edge.
    void setBanner(const QPixmap& banner);

private:
    EventLog& m_log;
};
