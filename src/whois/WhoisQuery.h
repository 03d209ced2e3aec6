#pragma once

#include "whois/AnswerLines.h"
#include "whois/WhoisServers.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdint>

class QTcpSocket;

// One whois query at a time over TCP: connects, sends the query, and hands
// the answer over line by line as it arrives. The answer is bounded
// (kMaxAnswerBytes, then cut and the connection closed), and a server that
// does not connect or goes silent is given up on after its time-out.
class WhoisQuery : public QObject
{
    Q_OBJECT
public:
    explicit WhoisQuery(QObject* parent = nullptr);
    ~WhoisQuery() override;

    // At most this much of an answer is taken; past it the answer is cut and
    // the connection closed.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;
    // The socket reads at most this much per piece.
    static constexpr qint64 kReadBufferBytes = 64 * 1024;
    static constexpr int kDefaultTimeoutMs = 30000;

    // Connecting may take connectMs; once connected, the server may stay
    // silent for idleMs between pieces. Either time-out ends the query as a
    // socket error does.
    void setTimeouts(int connectMs, int idleMs);
    // The server port queries connect to (43 unless changed).
    void setPort(std::uint16_t port) { m_port = port; }
    std::uint16_t port() const { return m_port; }

    // Drops any running query and what it held, then lets pending events run
    // before it connects to server and asks for query.
    void start(const QString& server, const QString& query);
    // Ends the running query; its unfinished last line is handed over as it
    // stands.
    void abort();

    // Bytes held besides what was handed over: the unfinished line and what
    // the socket has read but not handed over.
    qint64 heldBytes() const;

    // The note that ends an answer cut at kMaxAnswerBytes.
    static QString cutNote();

Q_SIGNALS:
    // Finished lines (each ending in LF, but for one cut at the line length
    // limit) and the unfinished last line as it stands now, in place of the
    // one given before.
    void linesArrived(const QStringList& lines, const QString& partial);
    // The connection failed, broke or timed out.
    void failed();

private:
    void onConnected();
    void onDataArrived();
    void stopTimers();
    // Hands over the unfinished line as the answer's last.
    void endAnswer();

    std::uint16_t m_port = Whois::kPort;
    QString m_query;
    Whois::AnswerLines m_lines;
    qint64 m_received = 0;
    bool m_cut = false;
    QTimer m_connectTimer;
    QTimer m_idleTimer;
    QTcpSocket* m_socket = nullptr;
};
