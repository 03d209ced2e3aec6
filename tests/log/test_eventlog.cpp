/*
 * Tests EventLog, the item model of logged rows that also appends each row to an HTML file named
 * by HtmlLog::logPath. EventLogView is the view that shows that model. Every test pins the clock
 * with setClock, so file contents can be compared byte for byte against kHeader and row(). The
 * tests cover escaping, session headers, text sorting with inserts at the sorted place, and nested
 * logging while LogEvent yields to the event loop. They also cover refusing unsuitable files at
 * the log path and reporting write failures once as a notice row.
 */
#include "log/EventLog.h"
#include "log/EventLogView.h"
#include "log/HtmlLog.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A fixed time for setClock, so every timestamp is known in advance; row() hard-codes its
// formatted form.
const QDateTime kWhen(QDate(2000, 12, 31), QTime(23, 59, 7));

// The exact bytes WriteHtmlLog(1) is expected to append at the start of a session.
// twoRunsShareTheFile expects it once per run, with each header followed by that run's rows.
const QByteArray kHeader =
    "</table></html><html><title>Tarvolt Event Log</title><body bgcolor=\"#FFFFFF\" text=\"#000000\" "
    "link=\"#CC0000\" vlink=\"#CC0000\" alink=\"#CC0000\" leftmargin=\"0\" topmargin=\"0\" marginwidth=\"0\" "
    "marginheight=\"0\"><p align=\"center\"><b><font face=\"Verdana, Arial, Helvetica, sans-serif\" "
    "size=\"2\">Tarvolt Event Log</font></b></p><p align=\"center\"><font face=\"Verdana, Arial, Helvetica, "
    "sans-serif\" size=\"1\">Session Started: 12/31/2000-23:59:07<br>Version/Build: "
    "1.562.WIN95/98/2000/NT/ME</font></p><table width=\"900\" border=\"1\" cellspacing=\"0\" "
    "cellpadding=\"5\" "
    "align=\"center\" bordercolorlight=\"#CCCCCC\" bordercolordark=\"#CCCCCC\"><tr bgcolor=\"#E4E4E4\"><th "
    "width=\"2%\"><div align=\"center\"><font face=\"Verdana, Arial, Helvetica, sans-serif\" "
    "size=\"1\"><b>#</b></font></div></th><th width=\"14%\"><div align=\"center\"><font face=\"Verdana, "
    "Arial, "
    "Helvetica, sans-serif\" size=\"1\"><b>Event</b></font></div></th><th width=\"16%\"><div "
    "align=\"center\"><font face=\"Verdana, Arial, Helvetica, sans-serif\" "
    "size=\"1\"><b>Date/Time</b></font></div></th><th width=\"68%\" height=\"0\"><font face=\"Verdana, "
    "Arial, "
    "Helvetica, sans-serif\" size=\"1\">Event Information</font></th></tr>";

// Builds one table row as the file should hold it. The timestamp cell is fixed, so the result only
// matches logs whose clock returns kWhen.
QByteArray row(const QByteArray& number, const QByteArray& category, const QByteArray& text)
{
    const QByteArray font = "<font face=\"Verdana, Arial, Helvetica, sans-serif\" size=\"1\">";
    return "<tr><td width=\"2%\" bgcolor=\"#E4E4E4\">" + font + number + "</font></td><td width=\"14%\">" +
           font + category + "</font></td><td width=\"16%\">" + font +
           "12/31/2000-23:59:07</font></td><td width=\"68%\" "
           "height=\"0\">" +
           font + text + "</font></td></tr>";
}

// Returns an empty array when the file cannot be opened, so a file that does not exist compares
// equal to empty content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if every byte was written, so a short write fails the test's setup check.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Shared by notices() and the expected warnings, which both begin with this text.
const QString kNoticeStart = QStringLiteral("Unable to write the event log file ");

// The rows of the list that report a failed write to the file.
QStringList notices(const EventLog& log)
{
    QStringList out;
    for (int i = 0; i < log.loggedRows(); ++i) {
        const QStringList r = log.rowTexts(i);
        if (r.at(EventLog::InformationColumn).startsWith(kNoticeStart)) {
            if (r.at(EventLog::EventColumn) != QStringLiteral("LOAD"))
                return {QStringLiteral("notice under category ") + r.at(EventLog::EventColumn)};
            out << r.at(EventLog::InformationColumn);
        }
    }
    return out;
}

// The list in view order, one column.
QStringList column(const EventLog& log, int c)
{
    QStringList out;
    for (int r = 0; r < log.rowCount(); ++r)
        out << log.index(r, c).data().toString();
    return out;
}

// Compares case-folded text and allows equal neighbours, matching the case-insensitive,
// tie-keeping sort the tests expect.
bool isSortedBy(const EventLog& log, int c)
{
    const QStringList keys = column(log, c);
    for (qsizetype i = 1; i < keys.size(); ++i) {
        if (keys[i].toCaseFolded() < keys[i - 1].toCaseFolded())
            return false;
    }
    return true;
}

// Caps the size of files this process writes (a full disk as far as the log
// can tell) with SIGXFSZ ignored, so the write fails with EFBIG instead.
class FileSizeLimit
{
public:
    // Saves the old limit and handler, then lowers only the soft limit. ok() reports whether the
    // cap took effect, so tests can skip when it did not.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Ignoring SIGXFSZ before capping matters because that signal's default action ends the
        // process; ignored, an oversized write fails with EFBIG instead.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = m_old;
        // The hard limit is left as it was, which lets the destructor raise the soft limit back
        // without privileges.
        capped.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &capped) == 0;
    }
    // Restores both the limit and the handler, so writes made after the object's scope are
    // unrestricted again.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};
} // namespace

class TestEventLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // WriteHtmlLog(1) alone writes just the header; the first LogEvent appends row 1. The list
    // holds the same four cells as plain text.
    void firstRunAndRows()
    {
        QTemporaryDir dir;
        EventLog log(dir.path());
        log.setClock([] { return kWhen; });
        log.WriteHtmlLog(1);
        QCOMPARE(readAll(log.htmlPath()), kHeader);

        log.LogEvent(QStringLiteral("LOAD"), QStringLiteral("Sucessfully Loaded!"));
        QCOMPARE(readAll(log.htmlPath()), kHeader + row("1", "LOAD", "Sucessfully Loaded!"));
        QCOMPARE(log.rowTexts(0),
                 (QStringList{QStringLiteral("1"), QStringLiteral("LOAD"),
                              QStringLiteral("12/31/2000-23:59:07"), QStringLiteral("Sucessfully Loaded!")}));
    }

    // Each run is a fresh EventLog on the same directory. The file is appended to, never replaced,
    // and row numbering starts again at 1 in each run.
    void twoRunsShareTheFile()
    {
        QTemporaryDir dir;
        for (int run = 0; run < 2; ++run) {
            EventLog log(dir.path());
            log.setClock([] { return kWhen; });
            log.WriteHtmlLog(1);
            log.LogEvent(QStringLiteral("Options"), QStringLiteral("run %1").arg(run));
        }
        QCOMPARE(readAll(dir.filePath(QStringLiteral("EVENTLOG.html"))),
                 kHeader + row("1", "Options", "run 0") + kHeader + row("1", "Options", "run 1"));
    }

    // No WriteHtmlLog call is made here, so the file holds only the row and no header.
    void hostileTextIsEscaped()
    {
        QTemporaryDir dir;
        EventLog log(dir.path());
        log.setClock([] { return kWhen; });
        const QString hostile = QStringLiteral("<script>alert(\"x\")</script> & caf\u00e9 \U0001F600");
        log.LogEvent(QStringLiteral("Net-Guard"), hostile);
        // Markup characters become named entities, and characters outside ASCII become decimal
        // references by code point. For example, the emoji is one reference, 128512, rather than
        // two surrogate halves.
        QCOMPARE(readAll(log.htmlPath()),
                 row("1", "Net-Guard",
                     "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; caf&#233; &#128512;"));
        // The list shows the text as it is.
        QCOMPARE(log.rowTexts(0).at(3), hostile);
    }

    void logPathRule_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/opt/tarvolt"
                               << "/opt/tarvolt/EVENTLOG.html";
        QTest::newRow("trailing separator") << "/opt/tarvolt/"
                                            << "/opt/tarvolt/EVENTLOG.html";
        QTest::newRow("root") << "/"
                              << "/EVENTLOG.html";
    }
    // The directory and the file name are joined with exactly one separator, whether or not the
    // directory ends in one, including the root directory.
    void logPathRule()
    {
        QFETCH(QString, dir);
        QFETCH(QString, path);
        QCOMPARE(HtmlLog::logPath(dir), path);
    }

    // Ten rows, then a click on the number header, show that numbers sort as text, so "10" comes
    // before "2".
    void sortingByTextKeepsTheNewRowSelected()
    {
        QTemporaryDir dir;
        EventLog log(dir.path());
        log.setClock([] { return kWhen; });
        EventLogView view(log);
        view.resize(600, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int i = 1; i <= 10; ++i)
            log.LogEvent(QStringLiteral("LOAD"), QStringLiteral("row %1").arg(i));

        QTest::mouseClick(view.horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(view.horizontalHeader()->sectionViewportPosition(0) + 5, 5));
        QVERIFY(log.isSorted());
        QCOMPARE(log.sortKey(), int(EventLog::NumberColumn));
        QStringList numbers;
        for (int r = 0; r < log.rowCount(); ++r)
            numbers << log.index(r, 0).data().toString();
        QCOMPARE(numbers, (QStringList{"1", "10", "2", "3", "4", "5", "6", "7", "8", "9"}));

        // Removing the file means the next readAll shows only the new row, so a missing file is
        // recreated without a header.
        QFile::remove(log.htmlPath());
        log.LogEvent(QStringLiteral("Net-Guard"), QStringLiteral("eleventh"));
        // "11" sorts between "10" and "2"; it is the selected row and the one written.
        QCOMPARE(log.index(2, 0).data().toString(), QStringLiteral("11"));
        const QModelIndexList selected = view.selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), 2);
        QCOMPARE(readAll(log.htmlPath()), row("11", "Net-Guard", "eleventh"));

        // Clicking again never reverses; another column only changes the key.
        log.sort(0);
        QCOMPARE(log.index(0, 0).data().toString(), QStringLiteral("1"));
        log.sort(3);
        QCOMPARE(log.index(0, 3).data().toString(), QStringLiteral("eleventh"));
    }

    // Rows added below the ones on screen leave the screen alone; a row added
    // among them (sorted mode) repaints, and is the one selected.
    void repaintsOnlyWhatMoves()
    {
        QTemporaryDir dir;
        EventLog log(dir.path());
        log.setClock([] { return kWhen; });
        EventLogView view(log);
        view.resize(600, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int i = 1; i <= 60; ++i)
            log.LogEvent(QStringLiteral("LOAD"), QStringLiteral("row %1").arg(i, 3, 10, QLatin1Char('0')));
        // Waits until the view can scroll, so the rows that follow are certainly below the visible
        // part.
        QTRY_VERIFY(view.verticalScrollBar()->maximum() > 0);
        QCoreApplication::processEvents();

        // Counts paint events on the viewport and returns false, so they are still delivered.
        struct PaintCounter : QObject
        {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                paints += e->type() == QEvent::Paint;
                return false;
            }
        } counter;
        view.viewport()->installEventFilter(&counter);
        const int maximum = view.verticalScrollBar()->maximum();
        for (int i = 61; i <= 80; ++i)
            log.LogEvent(QStringLiteral("LOAD"), QStringLiteral("row %1").arg(i));
        QTRY_VERIFY(view.verticalScrollBar()->maximum() > maximum);
        QCoreApplication::processEvents();
        // Appending below the visible rows in unsorted mode must only grow the scroll range, with
        // no repaint; the newest row, at index 79 of 80, is still the one selected.
        QCOMPARE(counter.paints, 0);
        QCOMPARE(view.selectionModel()->selectedRows().value(0).row(), 79);

        log.sort(EventLog::InformationColumn);
        QTRY_VERIFY(counter.paints > 0);
        counter.paints = 0;
        // In information order, "row 000 first" sorts ahead of every other row, so it lands on
        // screen at row 0, forces a repaint and is selected.
        log.LogEvent(QStringLiteral("LOAD"), QStringLiteral("row 000 first"));
        QTRY_VERIFY(counter.paints > 0);
        QCOMPARE(view.selectionModel()->selectedRows().value(0).row(), 0);
        QCOMPARE(log.index(0, EventLog::InformationColumn).data().toString(),
                 QStringLiteral("row 000 first"));
        QVERIFY(view.visualRect(log.index(0, 0)).isValid());
    }

    // The single-shot timer can only fire if LogEvent yields to the event loop before writing. The
    // inner call takes number 2 but reaches the file first.
    void nestedLogDuringYieldWritesItsOwnRowFirst()
    {
        QTemporaryDir dir;
        EventLog log(dir.path());
        log.setClock([] { return kWhen; });
        QTimer::singleShot(0, &log, [&] { log.LogEvent(QStringLiteral("B"), QStringLiteral("inner")); });
        log.LogEvent(QStringLiteral("A"), QStringLiteral("outer"));
        QCOMPARE(readAll(log.htmlPath()), row("2", "B", "inner") + row("1", "A", "outer"));
    }

    void controlCharactersBecomeReferences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("escaped");
        // NUL is written as the hex reference for the replacement character, while every other
        // control character keeps its own code as a decimal reference.
        QTest::newRow("NUL") << QString(QChar(0)) << QByteArray("&#xFFFD;");
        QTest::newRow("SOH") << QStringLiteral("\x01") << QByteArray("&#1;");
        QTest::newRow("tab, LF, CR") << QStringLiteral("a\tb\nc\r") << QByteArray("a&#9;b&#10;c&#13;");
        QTest::newRow("ESC sequence") << QStringLiteral("\x1b[31mred") << QByteArray("&#27;[31mred");
        QTest::newRow("unit separator") << QStringLiteral("\x1f") << QByteArray("&#31;");
        QTest::newRow("DEL") << QStringLiteral("\x7f") << QByteArray("&#127;");
        QTest::newRow("beside markup") << QStringLiteral("<\x07&>") << QByteArray("&lt;&#7;&amp;&gt;");
        // Space and tilde are the printable ends of ASCII and must pass unchanged.
        QTest::newRow("printable edges") << QStringLiteral(" ~") << QByteArray(" ~");
    }
    void controlCharactersBecomeReferences()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, escaped);
        QCOMPARE(HtmlLog::escape(text), escaped);
    }

    // Covers every C0 control character plus DEL in one row; the list still holds the raw text.
    void controlCharactersNeverReachTheFileRaw()
    {
        QTemporaryDir dir;
        EventLog log(dir.path());
        log.setClock([] { return kWhen; });
        QString text = QStringLiteral("a");
        for (char16_t c = 0; c < 0x20; ++c)
            text += QChar(c);
        text += QChar(0x7f);
        log.LogEvent(QStringLiteral("Virus-Guard"), text);
        QByteArray cell = "a&#xFFFD;";
        for (int c = 1; c < 0x20; ++c)
            cell += "&#" + QByteArray::number(c) + ';';
        cell += "&#127;";
        QCOMPARE(readAll(log.htmlPath()), row("1", "Virus-Guard", cell));
        QCOMPARE(log.rowTexts(0).at(3), text);
    }

    // reason is the text expected in the notice: a fixed phrase for links and ownership, or the
    // system error string for the FIFO and directory cases.
    void unsafeLogFileIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("symlink to a file") << "symlink"
                                           << "it is a symbolic link";
        QTest::newRow("dangling symlink") << "dangling"
                                          << "it is a symbolic link";
        QTest::newRow("FIFO without reader") << "fifo" << qt_error_string(ENXIO);
        QTest::newRow("directory") << "directory" << qt_error_string(EISDIR);
        QTest::newRow("another user's file") << "foreign"
                                             << "it belongs to another user";
        QTest::newRow("hard link") << "hardlink"
                                   << "it has further hard links";
    }
    void unsafeLogFileIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // The link target lives in a separate directory, so anything written through a link would
        // show up outside the log's directory.
        QTemporaryDir dir, elsewhere;
        const QString path = dir.filePath(QStringLiteral("EVENTLOG.html"));
        const QString target = elsewhere.filePath(QStringLiteral("victim"));
        const QByteArray precious = "someone else's data\n";
        const QByteArray nativePath = QFile::encodeName(path);
        if (kind == "symlink") {
            QVERIFY(writeFile(target, precious));
            QVERIFY(QFile::link(target, path));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(target, path));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(nativePath.constData(), 0600), 0);
        } else if (kind == "directory") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == "foreign") {
            // Giving the file to another user needs root, so the row skips otherwise; the IDs used
            // are fixed values, not the test user's.
            if (::geteuid() != 0)
                QSKIP("needs root to give a file to another user");
            QVERIFY(writeFile(path, precious));
            QCOMPARE(::chown(nativePath.constData(), 65534, 65534), 0);
        } else if (kind == "hardlink") {
            QVERIFY(writeFile(target, precious));
            QCOMPARE(::link(QFile::encodeName(target).constData(), nativePath.constData()), 0);
        }

        EventLog log(dir.path());
        log.setClock([] { return kWhen; });
        // stderr hears of it too, once.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Tarvolt: ") + kNoticeStart + path +
                                                      QStringLiteral(" - ") + reason +
                                                      QStringLiteral(" (rows that cannot be written stay "
                                                                     "in this list only)")));
        // The header and the two rows each try the refused path. The checks below expect a single
        // notice among all three attempts.
        log.WriteHtmlLog(1);
        log.LogEvent(QStringLiteral("Net-Guard"), QStringLiteral("one"));
        log.LogEvent(QStringLiteral("Net-Guard"), QStringLiteral("two"));

        // The list says so once, naming the file and the reason; the rows stay.
        const QStringList said = notices(log);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(path) && said.first().contains(reason), qPrintable(said.first()));
        // Three rows: "one", "two" and the notice. "two" is numbered 3, so the notice takes a
        // number like any other row.
        QCOMPARE(log.loggedRows(), 3);
        QCOMPARE(log.rowTexts(2), (QStringList{"3", "Net-Guard", "12/31/2000-23:59:07", "two"}));

        // Nothing was written through or beside what stands at the path.
        struct stat st;
        if (kind == "symlink" || kind == "hardlink") {
            QCOMPARE(readAll(target), precious);
        } else if (kind == "dangling") {
            QVERIFY(!QFile::exists(target));
        } else if (kind == "fifo") {
            QCOMPARE(::lstat(nativePath.constData(), &st), 0);
            QVERIFY(S_ISFIFO(st.st_mode));
        } else if (kind == "foreign") {
            QCOMPARE(readAll(path), precious);
        }
        if (kind == "symlink" || kind == "dangling")
            QVERIFY(QFileInfo(path).isSymLink());
    }

    // Simulates a full disk with a per-process file size cap and checks that a partly written row
    // is not left in the file.
    void fullFileSystemLeavesWholeRows()
    {
        QTemporaryDir dir;
        EventLog log(dir.path());
        log.setClock([] { return kWhen; });
        log.WriteHtmlLog(1);
        const QByteArray first = row("1", "LOAD", "row a");
        {
            // Room for the header, one row and half of the next.
            FileSizeLimit limit(rlim_t(kHeader.size() + first.size() + first.size() / 2));
            if (!limit.ok())
                QSKIP("cannot cap the file size");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Tarvolt: Unable to write the event log"));
            log.LogEvent(QStringLiteral("LOAD"), QStringLiteral("row a"));
            log.LogEvent(QStringLiteral("LOAD"), QStringLiteral("row b"));
            log.LogEvent(QStringLiteral("LOAD"), QStringLiteral("row c"));
        }
        // Once the limit is lifted, the file holds the header and row a only, so the partial row b
        // was removed.
        QCOMPARE(readAll(log.htmlPath()), kHeader + first);

        // Space is back: the next row lands whole after the last whole one.
        log.LogEvent(QStringLiteral("LOAD"), QStringLiteral("row d"));
        // Row d is numbered 5 because b, the notice and c took 2, 3 and 4.
        QCOMPARE(readAll(log.htmlPath()), kHeader + first + row("5", "LOAD", "row d"));

        // Told once (as row 3, after "row b"), though two rows were lost.
        const QStringList said = notices(log);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(log.htmlPath()) && said.first().contains(qt_error_string(EFBIG)),
                 qPrintable(said.first()));
        // Unsorted, view order equals logging order, so the notice appears right after "row b",
        // the first failed row.
        QCOMPARE(column(log, EventLog::InformationColumn),
                 (QStringList{"row a", "row b", said.first(), "row c", "row d"}));
    }

    void modelContractHoldsWhileSorted()
    {
        QTemporaryDir dir;
        EventLog log(dir.path());
        log.setClock([] { return kWhen; });
        // Fatal mode makes the model tester abort on the first broken model rule during any of the
        // changes below.
        QAbstractItemModelTester tester(&log, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);

        const QStringList categories{"Net-Guard",    "LOAD",       "options",
                                     "System-Guard", "ISP-Lookup", "Virus-Guard"};
        // Twelve rows cycle through six categories, so each category appears twice before sorting.
        for (int i = 0; i < 12; ++i)
            log.LogEvent(categories[i % categories.size()], QStringLiteral("text %1").arg(i));
        // A persistent index on "text 6" must keep pointing at that row through every sort and
        // insert.
        const QPersistentModelIndex seventh = log.index(6, EventLog::InformationColumn);

        log.sort(EventLog::EventColumn);
        QVERIFY(isSortedBy(log, EventLog::EventColumn));
        QCOMPARE(seventh.data().toString(), QStringLiteral("text 6"));

        // New rows land at their sorted place: first, among equals (after
        // them) and last, whatever the letter case.
        const QStringList more{"Aardvark", "load", "LOAD", "Zulu", "isp-lookup", "Options", "b", "net-guard"};
        for (const QString& c : more) {
            inserted.clear();
            log.LogEvent(c, QStringLiteral("sorted ") + c);
            const int source = log.loggedRows() - 1;
            QCOMPARE(inserted.size(), 1);
            // rowsInserted carries parent, first and last; at(1) is the first inserted view row,
            // which must be where the new source row now sits.
            QCOMPARE(inserted.first().at(1).toInt(), log.viewRowOf(source));
            QCOMPARE(log.index(log.viewRowOf(source), EventLog::InformationColumn).data().toString(),
                     QStringLiteral("sorted ") + c);
            QVERIFY(isSortedBy(log, EventLog::EventColumn));
        }
        QCOMPARE(log.index(0, EventLog::EventColumn).data().toString(), QStringLiteral("Aardvark"));
        QCOMPARE(log.index(log.rowCount() - 1, EventLog::EventColumn).data().toString(),
                 QStringLiteral("Zulu"));
        // Ties keep the order they were logged in.
        const QStringList loads =
            column(log, EventLog::InformationColumn).filter(QStringLiteral("sorted l"), Qt::CaseInsensitive);
        // "load" was logged before "LOAD", and equal keys keep logging order, so it comes first.
        QCOMPARE(loads, (QStringList{"sorted load", "sorted LOAD"}));
        QCOMPARE(seventh.data().toString(), QStringLiteral("text 6"));

        // Another key re-sorts every row; persistent indexes follow theirs.
        for (int key : {int(EventLog::NumberColumn), int(EventLog::InformationColumn)}) {
            log.sort(key);
            QVERIFY(isSortedBy(log, key));
            // Twelve initial rows plus the eight in more.
            QCOMPARE(log.rowCount(), 20);
            QCOMPARE(seventh.data().toString(), QStringLiteral("text 6"));
            QCOMPARE(seventh.column(), int(EventLog::InformationColumn));
        }
        // In information order, "a first text" sorts ahead of every "text" and "sorted" row.
        log.LogEvent(QStringLiteral("LOAD"), QStringLiteral("a first text"));
        QCOMPARE(log.index(0, EventLog::InformationColumn).data().toString(), QStringLiteral("a first text"));
    }

    // Same nested yield as before, but sorted by information and with a view attached, so the
    // inner insert happens while the outer one is still in progress.
    void nestedLogWhileSortedKeepsContract()
    {
        QTemporaryDir dir;
        EventLog log(dir.path());
        log.setClock([] { return kWhen; });
        QAbstractItemModelTester tester(&log, QAbstractItemModelTester::FailureReportingMode::Fatal);
        EventLogView view(log);
        log.sort(EventLog::InformationColumn);
        QTimer::singleShot(0, &log, [&] { log.LogEvent(QStringLiteral("B"), QStringLiteral("a inner")); });
        log.LogEvent(QStringLiteral("A"), QStringLiteral("z outer"));

        QCOMPARE(column(log, EventLog::InformationColumn), (QStringList{"a inner", "z outer"}));
        // The file still follows write order, not sort order: inner row 2 first, then row 1.
        QCOMPARE(readAll(log.htmlPath()), row("2", "B", "a inner") + row("1", "A", "z outer"));
        // The inner row was selected last.
        const QModelIndexList selected = view.selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), 0);
    }

    void unwritableFileKeepsTheRow()
    {
        // The directory does not exist, so every write fails, while the rows still go into the
        // list.
        EventLog log(QStringLiteral("/nonexistent/dir/for/tarvolt"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Tarvolt: Unable to write the event log"));
        log.LogEvent(QStringLiteral("LOAD"), QStringLiteral("one"));
        log.LogEvent(QStringLiteral("LOAD"), QStringLiteral("two"));
        // The two rows and, between them, the one notice of the failure.
        QCOMPARE(log.loggedRows(), 3);
        // The second row gets number 3, because the one notice took a number between the two rows.
        QCOMPARE(log.rowTexts(2).at(0), QStringLiteral("3"));
        QCOMPARE(log.rowTexts(2).at(3), QStringLiteral("two"));
        QCOMPARE(notices(log).size(), 1);
    }
};

// The test entry point; the moc include provides the Q_OBJECT code for the test class defined in
// this file.
QTEST_MAIN(TestEventLog)
#include "test_eventlog.moc"
