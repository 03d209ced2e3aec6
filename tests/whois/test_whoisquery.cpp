/*
 * Drives WhoisQuery against a QTcpServer on the loopback address, with no widgets. Each test
 * starts the query and gathers its linesArrived and failed signals into a Collected record. It
 * then waits in the event loop with QTRY macros until the server's behaviour shows up as lines or
 * as a failure.
 */
#include "whois/WhoisQuery.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// The whois query on its own, against a loopback server: no widgets.
class TestWhoisQuery : public QObject
{
    Q_OBJECT

    struct Collected
    {
        // Lines accumulate across signals, while partial keeps only the latest unfinished text;
        // failures counts the failed emissions.
        QStringList lines;
        QString partial;
        int failures = 0;
    };

    static void collect(WhoisQuery& query, Collected& c)
    {
        // The query is the connection context, so these lambdas are dropped along with it. c must
        // stay alive for as long as the query can emit.
        QObject::connect(&query, &WhoisQuery::linesArrived, &query,
                         [&c](const QStringList& lines, const QString& partial) {
                             c.lines += lines;
                             c.partial = partial;
                         });
        QObject::connect(&query, &WhoisQuery::failed, &query, [&c] { ++c.failures; });
    }

private Q_SLOTS:
    // The query is sent with CR LF; lines come as they finish, and the last
    // one without an end when the server closes.
    void answerLineByLine()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QByteArray asked;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* peer = server.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, peer, [&asked, peer] {
                asked += peer->readAll();
                // readyRead can deliver the query in pieces, so the answer waits until the whole
                // line, ending in CR LF, has arrived.
                if (asked.endsWith("\r\n")) {
                    // The last line has no LF, so it can only be delivered when the server closes
                    // the connection.
                    peer->write("% first\nsecond\nlast without end");
                    peer->disconnectFromHost();
                }
            });
        });
        WhoisQuery query;
        Collected c;
        collect(query, c);
        query.setPort(server.serverPort());
        query.start(QStringLiteral("127.0.0.1"), QStringLiteral("example.org"));
        QTRY_COMPARE(c.lines.size(), 3);
        QCOMPARE(asked, QByteArray("example.org\r\n"));
        QCOMPARE(c.lines, QStringList({QStringLiteral("% first\n"), QStringLiteral("second\n"),
                                       QStringLiteral("last without end")}));
        QCOMPARE(c.failures, 0);
        // After the close, the query holds no unread bytes.
        QCOMPARE(query.heldBytes(), qint64(0));
    }

    // An answer past the bound is cut, noted, and the connection closed.
    void longAnswerIsCut()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* peer = server.nextPendingConnection();
            // The server writes bound/16 lines of 16 bytes each plus 4096 more lines, so the
            // answer runs 65536 bytes past the bound.
            peer->write(QByteArray("0123456789abcde\n").repeated(WhoisQuery::kMaxAnswerBytes / 16 + 4096));
        });
        WhoisQuery query;
        Collected c;
        collect(query, c);
        query.setPort(server.serverPort());
        query.start(QStringLiteral("127.0.0.1"), QStringLiteral("x"));
        QTRY_VERIFY_WITH_TIMEOUT(!c.lines.isEmpty() && c.lines.last() == WhoisQuery::cutNote(), 20000);
        // Not counting the cut note, exactly bound/16 whole lines are expected before the cut.
        QCOMPARE(c.lines.size() - 1, int(WhoisQuery::kMaxAnswerBytes / 16));
        QCOMPARE(c.failures, 0);
    }

    // A refused connection and a server that stays silent both fail, once.
    void failures_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::newRow("refused") << false;
        QTest::newRow("silent") << true;
    }
    void failures()
    {
        QFETCH(bool, listening);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        // Closing the server frees the port, so the connection is refused.
        if (!listening)
            server.close();
        WhoisQuery query;
        Collected c;
        collect(query, c);
        query.setTimeouts(5000, 200);
        query.setPort(port);
        query.start(QStringLiteral("127.0.0.1"), QStringLiteral("x"));
        QTRY_COMPARE(c.failures, 1);
        // Waiting a while longer checks that failed is not emitted a second time.
        QTest::qWait(400);
        QCOMPARE(c.failures, 1);
        QVERIFY(c.lines.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWhoisQuery)
#include "test_whoisquery.moc"
