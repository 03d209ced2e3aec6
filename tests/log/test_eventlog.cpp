#include "log/EventLog.h"
#include "log/EventLogView.h"
#include "log/HtmlLog.h"

#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
const QDateTime kWhen(QDate(2000, 12, 31), QTime(23, 59, 7));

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

QByteArray row(const QByteArray& number, const QByteArray& category, const QByteArray& text)
{
    const QByteArray font = "<font face=\"Verdana, Arial, Helvetica, sans-serif\" size=\"1\">";
    return "<tr><td width=\"2%\" bgcolor=\"#E4E4E4\">" + font + number + "</font></td><td width=\"14%\">" +
           font + category + "</font></td><td width=\"16%\">" + font +
           "12/31/2000-23:59:07</font></td><td width=\"68%\" "
           "height=\"0\">" +
           font + text + "</font></td></tr>";
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestEventLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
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

    void hostileTextIsEscaped()
    {
        QTemporaryDir dir;
        EventLog log(dir.path());
        log.setClock([] { return kWhen; });
        const QString hostile = QStringLiteral("<script>alert(\"x\")</script> & caf\u00e9 \U0001F600");
        log.LogEvent(QStringLiteral("Net-Guard"), hostile);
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
    void logPathRule()
    {
        QFETCH(QString, dir);
        QFETCH(QString, path);
        QCOMPARE(HtmlLog::logPath(dir), path);
    }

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

    void nestedLogDuringYieldWritesItsOwnRowFirst()
    {
        QTemporaryDir dir;
        EventLog log(dir.path());
        log.setClock([] { return kWhen; });
        QTimer::singleShot(0, &log, [&] { log.LogEvent(QStringLiteral("B"), QStringLiteral("inner")); });
        log.LogEvent(QStringLiteral("A"), QStringLiteral("outer"));
        QCOMPARE(readAll(log.htmlPath()), row("2", "B", "inner") + row("1", "A", "outer"));
    }

    void unwritableFileKeepsTheRow()
    {
        EventLog log(QStringLiteral("/nonexistent/dir/for/tarvolt"));
        log.LogEvent(QStringLiteral("LOAD"), QStringLiteral("one"));
        log.LogEvent(QStringLiteral("LOAD"), QStringLiteral("two"));
        QCOMPARE(log.loggedRows(), 2);
        QCOMPARE(log.rowTexts(1).at(0), QStringLiteral("2"));
    }
};

QTEST_MAIN(TestEventLog)
#include "test_eventlog.moc"
