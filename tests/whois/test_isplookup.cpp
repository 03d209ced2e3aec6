/*
 * Checks IspLookupView, a widget that sends a search text to a whois server and shows the answer.
 * It runs against loopback helpers: FakeWhoisServer answers in chosen pieces, StreamingServer
 * never stops, FullListener never accepts, and closedPort has no listener. setWhoisPort points the
 * view at them and setTimeouts shortens its limits. The tests compare the bytes sent, answerText()
 * with its CR LF line ends, the box's LF lines, log rows and MessageBox history. init and cleanup
 * set the MessageBox automatic answer for each test and reset it afterwards.
 */
#include "support/TestSupport.h"
#include "ui/MessageBox.h"
#include "whois/IspLookupView.h"

#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The exact error text the view must use both in its message box and in its log row.
const QString kError = QStringLiteral("An error occured while connecting to the WHOIS Server.");

// A whois server on loopback: records what each client sends and, once a
// line has arrived, answers with the given pieces and closes (unless told to
// keep the connection open).
class FakeWhoisServer : public QObject
{
public:
    // With no pieces the server reads and never writes; together with closeAfter false it stays
    // silent, which the time-out tests rely on.
    explicit FakeWhoisServer(QList<QByteArray> pieces = {}, bool closeAfter = true)
        : m_answer(std::move(pieces)), m_closeAfter(closeAfter)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // All pending connections are taken; each gets its own slot in received, and the
            // captured index keeps reads from different connections apart.
            while (QTcpSocket* client = m_server.nextPendingConnection()) {
                const int index = int(received.size());
                received.append(QByteArray());
                ++connections;
                QObject::connect(client, &QTcpSocket::disconnected, this, [this] { ++disconnects; });
                QObject::connect(client, &QTcpSocket::readyRead, this, [this, client, index] {
                    received[index] += client->readAll();
                    // An answer goes out once per connection, only when what has arrived so far
                    // ends in CR LF; m_answered stops later reads from answering again.
                    if (received[index].endsWith("\r\n") && !m_answered.contains(index)) {
                        m_answered.insert(index);
                        answer(client);
                    }
                });
            }
        });
        // Listening without a port lets the kernel choose a free one, which port() then reports.
        m_server.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return m_server.serverPort(); }

    QList<QByteArray> received;
    int connections = 0;
    int disconnects = 0;

private:
    void answer(QTcpSocket* client)
    {
        for (const QByteArray& piece : m_answer) {
            client->write(piece);
            client->flush();
            // Separate pieces reach the client as separate reads.
            client->waitForBytesWritten(1000);
            QTest::qWait(30);
        }
        // With closeAfter false the connection stays open after the last piece, so only the client
        // can end it.
        if (m_closeAfter)
            client->disconnectFromHost();
    }

    QTcpServer m_server;
    QList<QByteArray> m_answer;
    bool m_closeAfter;
    QSet<int> m_answered;
};

// A whois server on loopback that answers every query with an endless
// stream of the given pattern, writing more whenever what it wrote has gone
// out, until the client goes away.
class StreamingServer : public QObject
{
public:
    explicit StreamingServer(QByteArray pattern) : m_pattern(std::move(pattern))
    {
        // The chunk is whole repetitions of the pattern, at least 64 KiB: "x" gives 65536 bytes,
        // and the 32-byte netname line gives 2048 copies, also 65536.
        while (m_chunk.size() < 64 * 1024)
            m_chunk += m_pattern;
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection()) {
                QObject::connect(client, &QTcpSocket::disconnected, this, [this] { ++disconnects; });
                QObject::connect(client, &QTcpSocket::readyRead, this, [this, client] {
                    // The query is read and thrown away; any query starts the stream.
                    client->readAll();
                    feed(client);
                });
                // Refilling on bytesWritten keeps data flowing as the socket drains, so the stream
                // only stops when the client disconnects.
                QObject::connect(client, &QTcpSocket::bytesWritten, this, [this, client] { feed(client); });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return m_server.serverPort(); }

    qint64 sent = 0;
    int disconnects = 0;

private:
    void feed(QTcpSocket* client)
    {
        // Writing stops once 256 KiB or more is queued or the socket is no longer connected; sent
        // counts every byte queued.
        while (client->state() == QAbstractSocket::ConnectedState && client->bytesToWrite() < 256 * 1024) {
            client->write(m_chunk);
            sent += m_chunk.size();
        }
    }

    QTcpServer m_server;
    QByteArray m_pattern;
    QByteArray m_chunk;
};

// A loopback port whose listen queue is full: the kernel drops further
// connection requests, so a client stays in its connecting state.
class FullListener
{
public:
    FullListener()
    {
        // Binding to port 0 lets the kernel choose the port, read back by getsockname, and the
        // listen backlog is 0.
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // On any failure m_port stays 0, which connectTimesOut treats as a reason to skip.
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        // Fill the queue until a request is left without an answer.
        for (int i = 0; i < 16; ++i) {
            // Non-blocking connects return at once; errno is read from connect before poll runs,
            // and a poll result of 0 means no handshake finished within 200 ms, so that port is
            // kept; at most 16 fillers are tried.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            m_fillers.append(fd);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                continue;
            pollfd wait{fd, POLLOUT, 0};
            if (errno == EINPROGRESS && ::poll(&wait, 1, 200) == 0) {
                m_port = ntohs(addr.sin_port);
                return;
            }
        }
    }
    // Fillers and the listener are closed here, so the port stays full for the object's lifetime.
    ~FullListener()
    {
        for (int fd : std::as_const(m_fillers))
            ::close(fd);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    // 0 when the queue could not be filled.
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    QList<int> m_fillers;
    quint16 m_port = 0;
};

// A loopback port with nothing listening on it.
quint16 closedPort()
{
    // The port is briefly taken from the kernel and then given up, so a connect to it finds no
    // listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

struct View
{
    explicit View(EventLog& log) : view(log)
    {
        // Children are found by object name; any that is missing stays null, which complete()
        // reports.
        search = view.findChild<QLineEdit*>(QStringLiteral("txtISPLookupSearchFor"));
        recommended = view.findChild<QLabel*>(QStringLiteral("lblRecommendedServer"));
        server = view.findChild<QComboBox*>(QStringLiteral("cmbISPLookupServer"));
        data = view.findChild<QPlainTextEdit*>(QStringLiteral("txtISPLookupData"));
        start = view.findChild<QPushButton*>(QStringLiteral("btnStartISPLookup"));
        abort = view.findChild<QPushButton*>(QStringLiteral("btnAbortISPLookup"));
        paste = view.findChild<QPushButton*>(QStringLiteral("PasteIP"));
    }
    // Only controls() checks this; the other tests use the pointers without checking.
    bool complete() const { return search && recommended && server && data && start && abort && paste; }

    IspLookupView view;
    QLineEdit* search;
    QLabel* recommended;
    QComboBox* server;
    QPlainTextEdit* data;
    QPushButton* start;
    QPushButton* abort;
    QPushButton* paste;
};

} // namespace

class TestIspLookup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // History is emptied so each test counts only its own boxes, and the automatic answer Ok
        // answers any box the view raises.
        MessageBox::clearHistory();
        MessageBox::setAutoAnswer(MessageBox::Ok);
    }
    // Resets the automatic answer after each test.
    void cleanup() { MessageBox::setAutoAnswer(MessageBox::NoButton); }

    void controls()
    {
        TestEnv env;
        View v(*env.log);
        QVERIFY(v.complete());
        QCOMPARE(v.view.objectName(), QStringLiteral("ISPLookupFrame"));
        QCOMPARE(v.start->text(), QStringLiteral("&Start Lookup"));
        QCOMPARE(v.abort->text(), QStringLiteral("&Abort"));
        QCOMPARE(v.paste->text(), QString(QChar(0x2039)));
        QCOMPARE(v.paste->toolTip(), QStringLiteral("Paste valid IP or Website Address from Clipboard"));
        QStringList groups;
        for (QGroupBox* box : v.view.findChildren<QGroupBox*>())
            groups.append(box->title());
        QVERIFY(groups.contains(QStringLiteral("ISP Lookup - Control and Actions")));
        QVERIFY(groups.contains(QStringLiteral("ISP Lookup Action")));
        QStringList captions;
        for (QLabel* label : v.view.findChildren<QLabel*>())
            captions.append(label->text());
        for (const char* caption :
             {"Search for IP/Name", "Recommended Lookup Server", "Select Lookup Server"})
            QVERIFY2(captions.contains(QLatin1String(caption)), caption);

        // The search field accepts at most 255 characters.
        QCOMPARE(v.search->maxLength(), 255);
        QVERIFY(v.recommended->text().isEmpty());
        QCOMPARE(v.recommended->textFormat(), Qt::PlainText);
        QVERIFY(v.server->isEditable());
        QVERIFY(v.server->currentText().isEmpty());
        QStringList items;
        for (int i = 0; i < v.server->count(); ++i)
            items.append(v.server->itemText(i));
        // The server list offered must equal Whois::serverList(), in the same order.
        QCOMPARE(items, Whois::serverList());
        QVERIFY(v.data->isReadOnly());
        // Fixed width: narrow and wide letters take the same room.
        const QFontMetrics metrics(v.data->font());
        // Eight narrow and eight wide letters measure the same only in a fixed-pitch font.
        QCOMPARE(metrics.horizontalAdvance(QStringLiteral("iiiiiiii")),
                 metrics.horizontalAdvance(QStringLiteral("WWWWWWWW")));
    }

    void recommendationFollowsTheText()
    {
        TestEnv env;
        View v(*env.log);
        // The recommendation is worked out on every keystroke: "2" and "20" give "Unknown", "202"
        // gives whois.apnic.net.
        QTest::keyClick(v.search, '2');
        QCOMPARE(v.recommended->text(), QStringLiteral("Unknown"));
        QTest::keyClick(v.search, '0');
        QCOMPARE(v.recommended->text(), QStringLiteral("Unknown"));
        QTest::keyClick(v.search, '2');
        QCOMPARE(v.recommended->text(), QStringLiteral("whois.apnic.net"));
        v.search->setText(QStringLiteral("example.co.uk"));
        QCOMPARE(v.recommended->text(), QStringLiteral("whois.nic.uk"));
        // The recommendation leaves the chosen server alone.
        QVERIFY(v.server->currentText().isEmpty());
        v.search->clear();
        QCOMPARE(v.recommended->text(), QStringLiteral("Unknown"));
    }

    void doubleClickSelectsAll()
    {
        TestEnv env;
        View v(*env.log);
        v.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v.view));
        v.search->setText(QStringLiteral("some.host.example.com"));
        v.search->setCursorPosition(3);
        // The text has dots and the cursor sits inside it, so selecting just the word under the
        // pointer would fail; the double click must select all of it, from 0.
        QTest::mouseDClick(v.search, Qt::LeftButton, Qt::NoModifier, QPoint(10, v.search->height() / 2));
        QCOMPARE(v.search->selectionStart(), 0);
        QCOMPARE(v.search->selectedText(), v.search->text());
    }

    void emptyFieldsRefuse_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("server");
        // Each row leaves exactly one of the two fields empty.
        QTest::newRow("no search text") << QString() << QStringLiteral("127.0.0.1");
        QTest::newRow("no server") << QStringLiteral("example.com") << QString();
    }
    void emptyFieldsRefuse()
    {
        QFETCH(QString, search);
        QFETCH(QString, server);
        TestEnv env;
        View v(*env.log);
        v.search->setText(search);
        v.server->setEditText(server);
        v.data->setPlainText(QStringLiteral("earlier answer"));
        // Start with a field missing raises one warning box, logs nothing and leaves the earlier
        // answer in the box.
        v.start->click();
        QCOMPARE(MessageBox::history().size(), 1);
        QCOMPARE(MessageBox::history().first().icon, MessageBox::Warning);
        QCOMPARE(MessageBox::history().first().title, QStringLiteral("Tarvolt"));
        QCOMPARE(MessageBox::history().first().text,
                 QStringLiteral("You must specify all fields before beginning a ISP Lookup."));
        QVERIFY(env.texts().isEmpty());
        QCOMPARE(v.data->toPlainText(), QStringLiteral("earlier answer"));
    }

    // What is sent: exactly the search text (after the "www." rule) and CR LF.
    void querySent_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("boxAfter");
        QTest::newRow("name") << QStringLiteral("example.com") << QByteArray("example.com\r\n")
                              << QStringLiteral("example.com");
        QTest::newRow("www. removed") << QStringLiteral("www.Example.com") << QByteArray("Example.com\r\n")
                                      << QStringLiteral("Example.com");
        QTest::newRow("WWW. in capitals") << QStringLiteral("WWW.Example.com")
                                          << QByteArray("Example.com\r\n") << QStringLiteral("Example.com");
        QTest::newRow("www. alone") << QStringLiteral("www.") << QByteArray("\r\n") << QString();
        QTest::newRow("address") << QStringLiteral("193.0.6.139") << QByteArray("193.0.6.139\r\n")
                                 << QStringLiteral("193.0.6.139");
    }
    void querySent()
    {
        QFETCH(QString, search);
        QFETCH(QByteArray, sent);
        QFETCH(QString, boxAfter);
        TestEnv env;
        FakeWhoisServer server({QByteArray("% answer\n")});
        View v(*env.log);
        // The view connects to the server named in the combo box on the fake server's port instead
        // of the whois port.
        v.view.setWhoisPort(server.port());
        v.search->setText(search);
        v.server->setEditText(QStringLiteral("127.0.0.1"));
        v.start->click();
        QCOMPARE(v.search->text(), boxAfter);
        QCOMPARE(v.recommended->text(), RecommendWhoisServer(boxAfter));
        QCOMPARE(env.texts(), QStringList{QStringLiteral("Beginning ISP-Lookup for '") + boxAfter +
                                          QStringLiteral("' on '127.0.0.1'")});
        QTRY_COMPARE(v.view.answerText(), QStringLiteral("% answer\r\n"));
        QTRY_COMPARE(server.disconnects, 1);
        // Exactly one connection was made and it carried exactly the expected query bytes.
        QCOMPARE(server.received, QList<QByteArray>{sent});
        // The server closing its side is no error.
        QVERIFY(MessageBox::history().isEmpty());
        QCOMPARE(env.texts().size(), 1);
    }

    // Each piece is appended with LF turned into CR LF; the box shows one line
    // per line, as plain text.
    void answerShown_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("LF lines") << QList<QByteArray>{"inetnum: 193.0.0.0\nnetname: RIPE-NCC\n"}
                                  << QStringLiteral("inetnum: 193.0.0.0\r\nnetname: RIPE-NCC\r\n")
                                  << QStringLiteral("inetnum: 193.0.0.0\nnetname: RIPE-NCC\n");
        // A CR LF from the server becomes CR CR LF in answerText, since a CR is added before every
        // LF; the box still shows one LF per line.
        QTest::newRow("CR LF lines") << QList<QByteArray>{"Domain: a.com\r\nStatus: ok\r\n"}
                                     << QStringLiteral("Domain: a.com\r\r\nStatus: ok\r\r\n")
                                     << QStringLiteral("Domain: a.com\nStatus: ok\n");
        QTest::newRow("pieces join without a line between")
            << QList<QByteArray>{"first half, ", "second half\nnext line"}
            << QStringLiteral("first half, second half\r\nnext line")
            << QStringLiteral("first half, second half\nnext line");
        QTest::newRow("markup stays text")
            << QList<QByteArray>{"<b>bold</b> &amp;\n"} << QStringLiteral("<b>bold</b> &amp;\r\n")
            << QStringLiteral("<b>bold</b> &amp;\n");
        // The UTF-8 bytes C3 BC arrive in two reads and still decode to one ü, so a partial
        // character is held until its rest arrives.
        QTest::newRow("UTF-8 split between pieces")
            << QList<QByteArray>{"Z\xc3", "\xbcrich\n"} << QStringLiteral("Z\u00fcrich\r\n")
            << QStringLiteral("Z\u00fcrich\n");
        // Each line is read on its own: a Latin-1 line does not turn the
        // UTF-8 lines around it into Latin-1.
        QTest::newRow("UTF-8 and Latin-1 lines in one piece")
            << QList<QByteArray>{"Z\xc3\xbcrich\nM\xfcnchen\nG\xc3\xa9n\xc3\xa8ve\n"}
            << QStringLiteral("Z\u00fcrich\r\nM\u00fcnchen\r\nG\u00e9n\u00e8ve\r\n")
            << QStringLiteral("Z\u00fcrich\nM\u00fcnchen\nG\u00e9n\u00e8ve\n");
        // A Latin-1 byte split across reads still joins into the right line once the line is
        // complete.
        QTest::newRow("Latin-1 line split between pieces")
            << QList<QByteArray>{"M\xfc", "nchen\nZ\xc3\xbc", "rich\n"}
            << QStringLiteral("M\u00fcnchen\r\nZ\u00fcrich\r\n")
            << QStringLiteral("M\u00fcnchen\nZ\u00fcrich\n");
        // One stray C3 makes the whole line Latin-1, so even the valid pair C3 BC shows as two
        // characters.
        QTest::newRow("bytes that are not UTF-8 within a valid line")
            << QList<QByteArray>{"a\xc3\xbc \xc3 b\n"} << QStringLiteral("a\u00c3\u00bc \u00c3 b\r\n")
            << QStringLiteral("a\u00c3\u00bc \u00c3 b\n");
        // The box breaks a long line into pieces of at most 2048 bytes, never
        // inside a character; the answer keeps it whole.
        const QString a2048(2048, QLatin1Char('a'));
        // Worked numbers: 3000 + 2000 a's make one 5000-byte line, shown as 2048 + 2048 + 904 =
        // 5000.
        QTest::newRow("long line broken in the box")
            << QList<QByteArray>{QByteArray(3000, 'a'), QByteArray(2000, 'a') + "\nend"}
            << QString(5000, QLatin1Char('a')) + QStringLiteral("\r\nend")
            << a2048 + QLatin1Char('\n') + a2048 + QLatin1Char('\n') + QString(904, QLatin1Char('a')) +
                   QStringLiteral("\nend");
        // 2047 a's plus the 2-byte ü would pass 2048 bytes, so the box breaks before the ü and the
        // first shown line holds 2047 a's.
        QTest::newRow("long line broken before a character")
            << QList<QByteArray>{QByteArray(2047, 'a') + "\xc3\xbc" + "b\n"}
            << QString(2047, QLatin1Char('a')) + QStringLiteral("\u00fcb\r\n")
            << QString(2047, QLatin1Char('a')) + QStringLiteral("\n\u00fcb\n");
        // A line of exactly 2048 bytes fits, so it is not broken.
        QTest::newRow("line of 2048 bytes and its LF is whole")
            << QList<QByteArray>{QByteArray(2048, 'a') + "\nb"} << a2048 + QStringLiteral("\r\nb")
            << a2048 + QStringLiteral("\nb");
    }
    void answerShown()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        TestEnv env;
        FakeWhoisServer server(pieces);
        View v(*env.log);
        v.view.setWhoisPort(server.port());
        v.search->setText(QStringLiteral("a.com"));
        v.server->setEditText(QStringLiteral("127.0.0.1"));
        v.start->click();
        QTRY_COMPARE(v.view.answerText(), text);
        QTRY_COMPARE(server.disconnects, 1);
        // The box shows LF line ends where answerText has CR LF.
        QCOMPARE(v.data->toPlainText(), shown);

        // The next Start empties the box first.
        FakeWhoisServer second({QByteArray("second\n")});
        v.view.setWhoisPort(second.port());
        v.start->click();
        QTRY_COMPARE(v.view.answerText(), QStringLiteral("second\r\n"));
        QCOMPARE(v.data->toPlainText(), QStringLiteral("second\n"));
        QVERIFY(MessageBox::history().isEmpty());
    }

    void unreachableServer()
    {
        TestEnv env;
        View v(*env.log);
        // Connecting to a port with no listener fails at once and takes the error path.
        v.view.setWhoisPort(closedPort());
        v.search->setText(QStringLiteral("example.com"));
        v.server->setEditText(QStringLiteral("127.0.0.1"));
        v.start->click();
        QTRY_COMPARE(MessageBox::history().size(), 1);
        const MessageBox::Shown shown = MessageBox::history().first();
        QCOMPARE(shown.icon, MessageBox::NoIcon);
        QCOMPARE(shown.title, QStringLiteral("Tarvolt"));
        QCOMPARE(shown.text, kError);
        QTRY_VERIFY(env.texts().contains(kError));
        QVERIFY(
            env.texts().contains(QStringLiteral("Beginning ISP-Lookup for 'example.com' on '127.0.0.1'")));
        QCOMPARE(env.texts().size(), 2);
        // Two rows are logged, the start row and the error row, and no answer text is left.
        QVERIFY(v.view.answerText().isEmpty());
    }

    void abortWithNothingRunning()
    {
        TestEnv env;
        View v(*env.log);
        v.abort->click();
        // Abort with no lookup running still logs its row and raises no box.
        QCOMPARE(env.rows(), QStringList{QStringLiteral("ISP-Lookup: Aborted Lookup.")});
        QVERIFY(MessageBox::history().isEmpty());
    }

    void abortAndRestartCloseTheConnection()
    {
        TestEnv env;
        // The server answers and keeps the connection open, so the lookup stays connected until
        // the view closes it.
        FakeWhoisServer server({QByteArray("partial answer\n")}, false);
        View v(*env.log);
        v.view.setWhoisPort(server.port());
        v.search->setText(QStringLiteral("example.com"));
        v.server->setEditText(QStringLiteral("127.0.0.1"));

        v.start->click();
        QTRY_COMPARE(v.view.answerText(), QStringLiteral("partial answer\r\n"));
        // A second Start drops the first connection before opening its own.
        v.start->click();
        QTRY_COMPARE(server.disconnects, 1);
        // Two received slots mean the second connection was made and sent its query.
        QTRY_COMPARE(server.received.size(), 2);
        // After the second Start only one copy of the answer is held, so that Start cleared the
        // first answer.
        QTRY_COMPARE(v.view.answerText(), QStringLiteral("partial answer\r\n"));

        v.abort->click();
        QTRY_COMPARE(server.disconnects, 2);
        QCOMPARE(env.texts().last(), QStringLiteral("Aborted Lookup."));
        // Both connections sent the same query.
        QCOMPARE(server.received, (QList<QByteArray>{"example.com\r\n", "example.com\r\n"}));
        // The box keeps the last answer after Abort.
        QCOMPARE(v.data->toPlainText(), QStringLiteral("partial answer\n"));
        QVERIFY(MessageBox::history().isEmpty());
    }

    // Past 1 MiB the answer is cut: the box says so and the connection is
    // closed, whatever shape the endless answer has.
    void endlessAnswerIsCut_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::newRow("one endless line") << QByteArray("x");
        QTest::newRow("short lines") << QByteArray("netname: EXAMPLE-NET-0123456789\n");
        QTest::newRow("not UTF-8") << QByteArray("\xfc\xfc\xfc\n");
    }
    void endlessAnswerIsCut()
    {
        QFETCH(QByteArray, pattern);
        TestEnv env;
        StreamingServer server(pattern);
        View v(*env.log);
        v.view.setWhoisPort(server.port());
        v.search->setText(QStringLiteral("example.com"));
        v.server->setEditText(QStringLiteral("127.0.0.1"));
        v.start->click();
        // The view has to read 1 MiB before it cuts, so the wait is 20 s rather than the default.
        QTRY_COMPARE_WITH_TIMEOUT(server.disconnects, 1, 20000);

        const QString note =
            QStringLiteral("*** The answer was cut after 1048576 bytes and the connection was "
                           "closed. ***");
        const QString answer = v.view.answerText();
        QVERIFY(answer.endsWith(note + QStringLiteral("\r\n")));
        // Exactly the first 1 MiB of the stream arrived, decoded.
        const QByteArray stream = pattern.repeated(IspLookupView::kMaxAnswerBytes / pattern.size() + 1)
                                      .first(IspLookupView::kMaxAnswerBytes);
        // Drops the note and its CR LF, 2 characters, then all CRs the view added.
        QString body = answer.chopped(note.size() + 2);
        body.remove(QLatin1Char('\r'));
        if (!stream.endsWith('\n'))
            body.chop(1); // the line end put before the note
        // Each pattern is ASCII or no UTF-8 at all, so Latin-1 reads every line.
        QVERIFY(body == QString::fromLatin1(stream));
        // The box shows it in lines of at most 2048 characters.
        const QStringList shown = v.data->toPlainText().split(QLatin1Char('\n'));
        qsizetype longest = 0;
        for (const QString& line : shown)
            longest = std::max(longest, line.size());
        // No shown line may pass 2048 characters, whichever pattern was streamed.
        QVERIFY2(longest <= 2048, qPrintable(QString::number(longest)));
        QVERIFY(shown.contains(note));
        // The cut is no error.
        QVERIFY(MessageBox::history().isEmpty());
        // Only the start row is logged; the cut adds no row.
        QCOMPARE(env.texts().size(), 1);
        // heldBytes of 0 shows nothing is kept for the connection after the cut.
        QCOMPARE(v.view.heldBytes(), qint64(0));
    }

    // Abort in the middle of an answer closes the connection and lets go of
    // everything but the text on show, which stays until the next Start.
    void abortFreesTheQuery()
    {
        TestEnv env;
        FakeWhoisServer server({QByteArray("% first line\nhalf a li")}, false);
        View v(*env.log);
        v.view.setWhoisPort(server.port());
        v.search->setText(QStringLiteral("example.com"));
        v.server->setEditText(QStringLiteral("127.0.0.1"));
        v.start->click();
        // The unfinished "half a li" is shown even without its LF.
        QTRY_COMPARE(v.data->toPlainText(), QStringLiteral("% first line\nhalf a li"));
        // While the connection is open the view still holds bytes for it.
        QVERIFY(v.view.heldBytes() > 0);
        v.abort->click();
        QTRY_COMPARE(server.disconnects, 1);
        QCOMPARE(v.view.heldBytes(), qint64(0));
        // The unfinished line stays in answerText after Abort, without a line end added.
        QCOMPARE(v.view.answerText(), QStringLiteral("% first line\r\nhalf a li"));
        QCOMPARE(v.data->toPlainText(), QStringLiteral("% first line\nhalf a li"));
        QCOMPARE(env.texts().last(), QStringLiteral("Aborted Lookup."));
        QVERIFY(MessageBox::history().isEmpty());

        FakeWhoisServer next({QByteArray("fresh\n")});
        v.view.setWhoisPort(next.port());
        v.start->click();
        QTRY_COMPARE(v.view.answerText(), QStringLiteral("fresh\r\n"));
        // The next Start replaced the kept text with the fresh answer.
        QCOMPARE(v.data->toPlainText(), QStringLiteral("fresh\n"));
    }

    // A server that stops talking ends the lookup the way a socket error
    // does: the error box, the error row, and the connection closed. What
    // arrived before stays in the box.
    void silentServerTimesOut_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QString>("kept");
        QTest::newRow("silent from the start") << QList<QByteArray>{} << QString();
        QTest::newRow("silent after a piece")
            << QList<QByteArray>{"% first\nhalf a li"} << QStringLiteral("% first\nhalf a li");
    }
    void silentServerTimesOut()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QString, kept);
        TestEnv env;
        FakeWhoisServer server(pieces, false);
        View v(*env.log);
        // The second value, 300 ms, is the one that must fire here; the first is left long.
        v.view.setTimeouts(30000, 300);
        v.view.setWhoisPort(server.port());
        v.search->setText(QStringLiteral("example.com"));
        v.server->setEditText(QStringLiteral("127.0.0.1"));
        v.start->click();
        QTRY_COMPARE(MessageBox::history().size(), 1);
        const MessageBox::Shown shown = MessageBox::history().first();
        QCOMPARE(shown.icon, MessageBox::NoIcon);
        QCOMPARE(shown.title, QStringLiteral("Tarvolt"));
        QCOMPARE(shown.text, kError);
        QTRY_COMPARE(
            env.texts(),
            (QStringList{QStringLiteral("Beginning ISP-Lookup for 'example.com' on '127.0.0.1'"), kError}));
        // The view closes the connection itself when the time-out fires.
        QTRY_COMPARE(server.disconnects, 1);
        // Whatever arrived before the silence stays in the box, and nothing is held afterwards.
        QCOMPARE(v.data->toPlainText(), kept);
        QCOMPARE(v.view.heldBytes(), qint64(0));
    }

    // A server that never takes the connection: the connect time-out.
    void connectTimesOut()
    {
        FullListener full;
        // Without a full queue there is no way to keep a connection pending, so the test is
        // skipped.
        if (full.port() == 0)
            QSKIP("this kernel answers every connection request");
        TestEnv env;
        View v(*env.log);
        // Now the first value is short, and the other is left long.
        v.view.setTimeouts(300, 30000);
        v.view.setWhoisPort(full.port());
        v.search->setText(QStringLiteral("example.com"));
        v.server->setEditText(QStringLiteral("127.0.0.1"));
        v.start->click();
        QTRY_COMPARE(MessageBox::history().size(), 1);
        QCOMPARE(MessageBox::history().first().text, kError);
        QTRY_COMPARE(env.texts().size(), 2);
        QCOMPARE(env.texts().last(), kError);
        // After the time-out the view's socket, found by its object name, is back in the
        // unconnected state.
        QCOMPARE(v.view.findChild<QTcpSocket*>(QStringLiteral("wskISPLookup"))->state(),
                 QAbstractSocket::UnconnectedState);
    }

    // An answer the server ends by closing leaves no time-out behind: a
    // second view, whose silent server times out later, is the clock.
    void finishedAnswerDoesNotTimeOut()
    {
        TestEnv env;
        FakeWhoisServer server({QByteArray("% answer\n")});
        View v(*env.log);
        // Both limits are 100 ms, so any time-out left running after the answer would fire
        // quickly.
        v.view.setTimeouts(100, 100);
        v.view.setWhoisPort(server.port());
        v.search->setText(QStringLiteral("example.com"));
        v.server->setEditText(QStringLiteral("127.0.0.1"));
        v.start->click();
        QTRY_COMPARE(server.disconnects, 1);

        // The clock view's 300 ms time-out arriving proves more than 100 ms passed, so the first
        // view's time-outs would have fired by then.
        TestEnv clockEnv;
        FakeWhoisServer silent({}, false);
        View clock(*clockEnv.log);
        clock.view.setTimeouts(300, 300);
        clock.view.setWhoisPort(silent.port());
        clock.search->setText(QStringLiteral("example.com"));
        clock.server->setEditText(QStringLiteral("127.0.0.1"));
        clock.start->click();
        QTRY_VERIFY(clockEnv.texts().contains(kError));
        // The only box is the clock view's, and the first view logged no second row.
        QCOMPARE(MessageBox::history().size(), 1);
        QCOMPARE(env.texts().size(), 1);
        QCOMPARE(v.view.answerText(), QStringLiteral("% answer\r\n"));
    }

    void paste_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<bool>("taken");
        QTest::newRow("address") << QStringLiteral("10.0.0.1") << true;
        QTest::newRow("five fields") << QStringLiteral("1.2.3.4.5") << true;
        QTest::newRow("too short") << QStringLiteral("1.2.3") << false;
        QTest::newRow("field above 255") << QStringLiteral("300.1.1.1") << false;
        QTest::newRow("16 characters") << QStringLiteral("host.example.com") << false;
        QTest::newRow("first field not a number") << QStringLiteral("abc.1.2.3") << false;
        QTest::newRow("www. short") << QStringLiteral("WwW.a") << true;
        QTest::newRow("www. long") << QStringLiteral("www.a-rather-long-name.example.co.uk") << true;
        QTest::newRow("empty") << QString() << false;
    }
    void paste()
    {
        QFETCH(QString, clipboard);
        QFETCH(bool, taken);
        TestEnv env;
        View v(*env.log);
        v.search->setText(QStringLiteral("before"));
        QGuiApplication::clipboard()->setText(clipboard);
        v.paste->click();
        // A rejected clipboard leaves "before" in the search box.
        QCOMPARE(v.search->text(), taken ? clipboard : QStringLiteral("before"));
        // The recommendation follows whatever text the box ends up with.
        QCOMPARE(v.recommended->text(), RecommendWhoisServer(v.search->text()));
        QVERIFY(MessageBox::history().isEmpty());
        // Paste never raises a box or logs a row, whether or not it takes the text.
        QVERIFY(env.texts().isEmpty());
    }
};

QTEST_MAIN(TestIspLookup)
#include "test_isplookup.moc"
