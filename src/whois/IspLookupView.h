#pragma once

#include "whois/WhoisServers.h"

#include <QWidget>

#include <cstdint>

class EventLog;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTcpSocket;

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

    // The button handlers.
    void startLookup();
    void abortLookup();
    void pasteAddress();

    // The answer as received: every piece appended with its LF turned into
    // CR LF. The answer box shows the same text line by line.
    QString answerText() const { return m_answer; }

    // The server port queries connect to (43 unless changed).
    void setWhoisPort(std::uint16_t port) { m_port = port; }
    std::uint16_t whoisPort() const { return m_port; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void onConnected();
    void onDataArrived();
    void appendAnswer(const QString& piece);

    EventLog& m_log;
    std::uint16_t m_port = Whois::kPort;
    QString m_answer;
    Whois::AnswerDecoder m_decoder;

    QLabel* m_banner = nullptr;
    QLineEdit* m_searchFor = nullptr;
    QPushButton* m_paste = nullptr;
    QLabel* m_recommended = nullptr;
    QComboBox* m_server = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_abort = nullptr;
    QPlainTextEdit* m_data = nullptr;
    QTcpSocket* m_socket = nullptr;
};
