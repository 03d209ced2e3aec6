/*
 * Runs one whois query on a QTcpSocket owned by the object: start() resets the state and connects,
 * onConnected() sends the query bytes and arms the idle timer, and each readyRead piece goes
 * through the AnswerLines splitter and out as linesArrived. The connect timer covers connecting
 * and the idle timer is restarted on every non-empty piece; either one firing aborts the socket
 * and emits failed. The answer ends by the server's disconnect, by abort() or by the size cut. In
 * each case m_lines is cleared after the last line is handed over, so a later endAnswer finds
 * nothing held.
 */
#include "whois/WhoisQuery.h"

#include <QCoreApplication>
#include <QTcpSocket>

WhoisQuery::WhoisQuery(QObject* parent) : QObject(parent)
{
    m_socket = new QTcpSocket(this);
    m_socket->setObjectName(QStringLiteral("wskISPLookup"));
    // Bounds each piece, so a fast server is read in steps the window can
    // keep up with instead of in one large gulp.
    m_socket->setReadBufferSize(kReadBufferBytes);
    connect(m_socket, &QTcpSocket::connected, this, &WhoisQuery::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &WhoisQuery::onDataArrived);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        // The server closing its side after the answer is the normal end of
        // a query: the last line is complete and no time-out is due.
        if (m_socket->bytesAvailable() > 0)
            onDataArrived();
        stopTimers();
        endAnswer();
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A remote close is left to the disconnected handler, which treats it as the normal end of
        // the answer rather than a failure.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        stopTimers();
        Q_EMIT failed();
    });

    m_connectTimer.setSingleShot(true);
    m_idleTimer.setSingleShot(true);
    setTimeouts(kDefaultTimeoutMs, kDefaultTimeoutMs);
    const auto timedOut = [this] {
        stopTimers();
        m_socket->abort();
        Q_EMIT failed();
    };
    connect(&m_connectTimer, &QTimer::timeout, this, timedOut);
    connect(&m_idleTimer, &QTimer::timeout, this, timedOut);
}

WhoisQuery::~WhoisQuery()
{
    // The socket outlives this part of the object; its closing must not call
    // back in here.
    m_socket->disconnect(this);
    m_socket->abort();
}

QString WhoisQuery::cutNote()
{
    return QStringLiteral("*** The answer was cut after %1 bytes and the connection was closed. ***\n")
        .arg(kMaxAnswerBytes);
}

void WhoisQuery::setTimeouts(int connectMs, int idleMs)
{
    m_connectTimer.setInterval(connectMs);
    m_idleTimer.setInterval(idleMs);
}

qint64 WhoisQuery::heldBytes() const
{
    return m_lines.heldBytes() + m_socket->bytesAvailable();
}

void WhoisQuery::start(const QString& server, const QString& query)
{
    // The state is cleared before the old socket is aborted, so any end-of-answer handling that
    // the abort or the queued events trigger finds no held bytes and emits no stale line.
    // processEvents then lets events for the old connection run before the new one starts.
    m_lines.clear();
    m_received = 0;
    m_cut = false;
    m_query = query;
    stopTimers();
    m_socket->abort();
    QCoreApplication::processEvents();
    m_connectTimer.start();
    m_socket->connectToHost(server, m_port);
}

void WhoisQuery::abort()
{
    stopTimers();
    m_socket->abort();
    endAnswer();
}

void WhoisQuery::onConnected()
{
    m_connectTimer.stop();
    m_idleTimer.start();
    m_socket->write(Whois::queryBytes(m_query));
}

void WhoisQuery::onDataArrived()
{
    // The socket is drained even once the answer is cut, so bytes past the cut are thrown away
    // instead of piling up in its buffer.
    QByteArray piece = m_socket->readAll();
    if (m_cut || piece.isEmpty())
        return;
    m_idleTimer.start();

    // Example: with 1,048,000 bytes taken and a 64 KiB piece, room is 576, so the piece is cut to
    // 576 bytes and m_received reaches kMaxAnswerBytes. A piece that exactly fills the room is not
    // cut.
    const qint64 room = kMaxAnswerBytes - m_received;
    const bool cut = piece.size() > room;
    if (cut)
        piece.truncate(room);
    m_received += piece.size();
    QStringList lines = m_lines.take(piece);
    if (!cut) {
        Q_EMIT linesArrived(lines, m_lines.partial());
        return;
    }

    // The cut path closes the answer itself. The unfinished line is finished and given a closing
    // LF, the note follows, and the partial is empty so nothing stays shown as unfinished.
    m_cut = true;
    QString last = m_lines.finish();
    if (!last.isEmpty() && !last.endsWith(QLatin1Char('\n')))
        last += QLatin1Char('\n');
    if (!last.isEmpty())
        lines.append(last);
    lines.append(cutNote());
    stopTimers();
    m_lines.clear();
    Q_EMIT linesArrived(lines, QString());
    m_socket->abort();
}

void WhoisQuery::stopTimers()
{
    m_connectTimer.stop();
    m_idleTimer.stop();
}

void WhoisQuery::endAnswer()
{
    // Only a held unfinished line is emitted, as the final line with an empty partial. The clear
    // runs on both paths.
    if (m_lines.heldBytes() > 0) {
        const QString last = m_lines.finish();
        m_lines.clear();
        Q_EMIT linesArrived({last}, QString());
    }
    m_lines.clear();
}
