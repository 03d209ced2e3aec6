#pragma once

#include "whois/AnswerLines.h"
#include "whois/WhoisServers.h"

#include <QTimer>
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

    // The answer as received, each line decoded on its own, with every LF
    // turned into CR LF (and the closing note when the answer was cut). The
    // answer box shows the same text line by line; it also breaks lines that
    // were cut at AnswerLines::kMaxLineBytes.
    QString answerText() const { return m_answer + m_partial; }

    // Bytes held for the running query besides the box's text: those of the
    // unfinished line (shown as it stands) and those the socket has read but
    // not handed over. Abort and the end of the answer bring it to 0.
    qint64 heldBytes() const;

    // At most this much of an answer is taken; past it the answer is cut and
    // the connection closed.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;
    // The socket reads at most this much per piece.
    static constexpr qint64 kReadBufferBytes = 64 * 1024;
    static constexpr int kDefaultTimeoutMs = 30000;
    // Connecting may take connectMs; once connected, the server may stay
    // silent for idleMs between pieces. Either time-out ends the lookup as a
    // socket error does.
    void setTimeouts(int connectMs, int idleMs);

    // The server port queries connect to (43 unless changed).
    void setWhoisPort(std::uint16_t port) { m_port = port; }
    std::uint16_t whoisPort() const { return m_port; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void onConnected();
    void onDataArrived();
    void onTimedOut();
    void reportError();
    void stopTimers();
    void clearAnswer();
    void endAnswer();
    // Appends finished lines to the answer and shows partial as the
    // unfinished last line, in place of the one shown before.
    void showLines(const QStringList& lines, const QString& partial);

    EventLog& m_log;
    std::uint16_t m_port = Whois::kPort;
    Whois::AnswerLines m_lines;
    QString m_answer;
    QString m_partial;
    qsizetype m_partialShown = 0;
    qint64 m_received = 0;
    bool m_cut = false;
    // The last line shown was cut at the length limit: the box breaks it
    // before the next text.
    bool m_breakDue = false;
    QTimer m_connectTimer;
    QTimer m_idleTimer;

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
