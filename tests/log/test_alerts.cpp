#include "support/TestSupport.h"
#include "ui/AlertWindow.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>

namespace {
// A minimal alert window: one value field and one button that closes it.
class ProbeAlert : public AlertWindow
{
public:
    ProbeAlert(AlertState& alert, QWidget* owner) : AlertWindow(alert, owner, QStringLiteral("ProbeMSG"))
    {
        value = addLabel(QStringLiteral("value"), QStringLiteral("________"), Value, 240, 1830);
        auto* button =
            addButton(QStringLiteral("Command1"), QStringLiteral("&Ignore Event"), 6015, 4755, 2025, 375);
        QObject::connect(button, &QPushButton::clicked, this, [this] { close(); });
    }
    void fill(const QString& text) { setValue(value, text); }
    QLabel* value;
};
} // namespace

class TestAlerts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void alarm_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("validPath");
        QTest::addColumn<bool>("emptyPath");
        QTest::addColumn<QString>("expected");
        QTest::newRow("box clear") << false << true << false << QString();
        QTest::newRow("empty path") << true << false << true << "<default>";
        QTest::newRow("missing file") << true << false << false << "<default>";
        QTest::newRow("wav file") << true << true << false << "<file>";
    }
    void alarm()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, validPath);
        QFETCH(bool, emptyPath);
        QFETCH(QString, expected);
        TestEnv env;
        const QString wav = env.dir.filePath(QStringLiteral("alarm.wav"));
        QFile f(wav);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        env.settings.alarmOn = enabled;
        env.settings.alarmPath =
            emptyPath ? QString() : (validPath ? wav : env.dir.filePath(QStringLiteral("no.wav")));
        env.alarm->PlayAlarm();
        QCOMPARE(env.alarmsPlayed,
                 expected.isEmpty() ? QStringList() : QStringList{expected == "<file>" ? wav : expected});
    }

    void secondAlarmFollowsTheFirst()
    {
        TestEnv env;
        env.settings.alarmOn = true;
        env.alarm->PlayAlarm();
        env.settings.alarmPath = env.dir.filePath(QStringLiteral("x.wav"));
        QFile f(env.settings.alarmPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        env.alarm->PlayAlarm(); // the settings are read at the moment of each alarm
        QCOMPARE(env.alarmsPlayed, (QStringList{QStringLiteral("<default>"), env.settings.alarmPath}));
    }

    void flagClearedHoweverTheWindowCloses_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("button") << 0;
        QTest::newRow("close()") << 1;
        QTest::newRow("destroyed") << 2;
        QTest::newRow("accept()") << 3;
    }
    void flagClearedHoweverTheWindowCloses()
    {
        QFETCH(int, how);
        TestEnv env;
        env.alert.setShowing(true);
        QPointer<ProbeAlert> window = new ProbeAlert(env.alert, env.owner.get());
        window->showAlert();
        QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!window->isModal());
        QVERIFY(env.alert.showing());
        switch (how) {
        case 0:
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
            break;
        case 1:
            window->close();
            break;
        case 2:
            delete window.data();
            break;
        case 3:
            window->accept();
            break;
        }
        QVERIFY(!env.alert.showing());
        QTRY_VERIFY(window.isNull()); // destroyed, not hidden
    }

    void escapeDoesNotCloseByDefault()
    {
        TestEnv env;
        env.alert.setShowing(true);
        auto* window = new ProbeAlert(env.alert, env.owner.get());
        window->showAlert();
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(window->isVisible());
        QVERIFY(env.alert.showing());
        delete window;
    }

    void outsideTextShowsAsPlainText()
    {
        TestEnv env;
        auto* window = new ProbeAlert(env.alert, env.owner.get());
        const QString hostile = QStringLiteral("<img src=\"http://example.invalid/x.png\"><b>evil</b>");
        window->fill(hostile);
        QCOMPARE(window->value->textFormat(), Qt::PlainText);
        QCOMPARE(window->value->text(), hostile);
        // Sized to the raw text, which is far wider than the rendered "evil" would be.
        QVERIFY(window->value->width() >
                window->value->fontMetrics().horizontalAdvance(QStringLiteral("evil")) * 4);
        delete window;
    }
};

QTEST_MAIN(TestAlerts)
#include "test_alerts.moc"
