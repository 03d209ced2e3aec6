#include "log/EventLog.h"
#include "registry/cRegistry.h"
#include "settings/OptionsView.h"
#include "settings/PasswordHash.h"
#include "ui/CommonDialog.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
const char* const kBoxes[] = {"NetGuardAtStartup",   "SystemGuardAtStartup", "VirusGuardAtStartup",
                              "SystemLockAtStartup", "MinimiseAtStartup",    "NetGuardSilent",
                              "SystemGuardSilent",   "VirusGuardSilent"};

struct Fixture
{
    QTemporaryDir dir;
    QString store = dir.filePath("registry.sqlite3");
    EventLog log{dir.path()};
    std::unique_ptr<cRegistry> registry = std::make_unique<cRegistry>(store);
    std::unique_ptr<OptionsView> view;
    bool netGuardOn = false;
    QStringList calls;

    Fixture() { reload(); }
    void reload()
    {
        view = std::make_unique<OptionsView>(*registry, log);
        OptionsView::Hooks hooks;
        hooks.netGuardRunning = [this] { return netGuardOn; };
        hooks.stopNetGuard = [this](bool quiet) { calls << QStringLiteral("stop %1").arg(quiet); };
        hooks.startNetGuard = [this](bool quiet) { calls << QStringLiteral("start %1").arg(quiet); };
        hooks.loadIgnoreList = [this] { calls << "loadIgnoreList"; };
        hooks.clearIgnoreList = [this] { calls << "clearIgnoreList"; };
        hooks.returnToLogView = [this] { calls << "log view"; };
        view->setHooks(hooks);
        view->LoadOptions();
    }
    template <typename T> T* get(const char* name) { return view->findChild<T*>(QString::fromLatin1(name)); }
    RegVariant stored(const QString& name)
    {
        cRegistry r(store);
        r.setClassKey(Reg::HKEY_LOCAL_MACHINE);
        r.setSectionKey(OptionsView::kSettingsKey);
        r.setValueKey(name);
        return r.Value();
    }
    void storeDword(const QString& name, int value)
    {
        cRegistry r(store);
        r.setClassKey(Reg::HKEY_LOCAL_MACHINE);
        r.setSectionKey(OptionsView::kSettingsKey);
        r.setValueKey(name);
        r.setValueType(Reg::REG_DWORD);
        r.setValue(RegVariant::fromInt32(value));
    }
    QString storedText(const QString& name)
    {
        const QString t = stored(name).toText();
        return t.left(t.indexOf(QChar(0)) < 0 ? t.size() : t.indexOf(QChar(0)));
    }
    QString lastRow() const { return log.rowTexts(log.loggedRows() - 1).value(3); }
};
} // namespace

class TestOptions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        MessageBox::clearHistory();
        MessageBox::setAutoAnswer(MessageBox::Ok);
    }

    void firstStartOnAnEmptyStore()
    {
        Fixture f;
        for (const char* name : kBoxes)
            QVERIFY2(!f.get<QCheckBox>(name)->isChecked(), name);
        QVERIFY(!f.get<QCheckBox>("AudibleAlarmState")->isChecked());
        QVERIFY(!f.get<QGroupBox>("AlarmFrame")->isEnabled());
        QVERIFY(!f.get<QLineEdit>("AudibleAlarmPath")->isEnabled());
        QVERIFY(!f.get<QPushButton>("ChangeAlarm")->isEnabled());
        QVERIFY(f.get<QCheckBox>("AudibleAlarmState")->isEnabled()); // outside the group
        QVERIFY(f.get<QLineEdit>("SystemLockPassword")->text().isEmpty());
        QVERIFY(f.get<QLineEdit>("SystemLockPasswordConfirm")->text().isEmpty());
        QCOMPARE(f.get<QSlider>("NetGuardResourceSlider")->value(), 1);
        QVERIFY(!f.view->lockPasswordReady());
        QCOMPARE(f.calls, QStringList{"loadIgnoreList"});
    }

    void saveThenReloadGivesTheSameControls()
    {
        Fixture f;
        for (int i = 0; i < 8; ++i)
            f.get<QCheckBox>(kBoxes[i])->setChecked(i % 3 != 1);
        f.get<QSlider>("NetGuardResourceSlider")->setValue(4);
        QTest::mouseClick(f.get<QCheckBox>("AudibleAlarmState"), Qt::LeftButton);
        QVERIFY(f.get<QGroupBox>("AlarmFrame")->isEnabled());
        f.get<QLineEdit>("AudibleAlarmPath")->setText("/usr/share/sounds/alarm.wav");
        QTest::mouseClick(f.get<QPushButton>("SaveChanges"), Qt::LeftButton);
        QCOMPARE(f.lastRow(), QStringLiteral("Saved Changes in Options."));
        QCOMPARE(f.log.rowTexts(0).value(1), QStringLiteral("Options"));
        QVERIFY(f.calls.contains("log view"));
        QVERIFY(MessageBox::history().isEmpty()); // Net-Guard off: no question

        f.reload();
        for (int i = 0; i < 8; ++i)
            QCOMPARE(f.get<QCheckBox>(kBoxes[i])->isChecked(), i % 3 != 1);
        QCOMPARE(f.get<QSlider>("NetGuardResourceSlider")->value(), 4);
        QVERIFY(f.get<QCheckBox>("AudibleAlarmState")->isChecked());
        QVERIFY(f.get<QGroupBox>("AlarmFrame")->isEnabled());
        QCOMPARE(f.view->audibleAlarmPath(), QStringLiteral("/usr/share/sounds/alarm.wav"));
        QCOMPARE(f.stored("Net-GuardAtStartup").kind(), RegVariant::Int32);
        QCOMPARE(f.stored("Net-GuardResource").toInt(), 4);
    }

    void outOfRangeResourceShowsTheFirstPosition_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("7") << 7 << 1;
        QTest::newRow("-3") << -3 << 1;
        QTest::newRow("6") << 6 << 6;
    }
    void outOfRangeResourceShowsTheFirstPosition()
    {
        QFETCH(int, stored);
        QFETCH(int, shown);
        Fixture f;
        f.storeDword("Net-GuardResource", stored);
        f.reload();
        QCOMPARE(f.view->netGuardResource(), shown);
    }

    void resourceQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("storedAfter");
        QTest::addColumn<int>("sliderAfter");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("yes") << int(MessageBox::Yes) << 5 << 5
                             << QStringList{"stop 1", "start 1", "log view"};
        QTest::newRow("no") << int(MessageBox::No) << 5 << 5 << QStringList{"log view"};
        QTest::newRow("cancel") << int(MessageBox::Cancel) << 2 << 2 << QStringList{"log view"};
    }
    void resourceQuestion()
    {
        QFETCH(int, answer);
        QFETCH(int, storedAfter);
        QFETCH(int, sliderAfter);
        QFETCH(QStringList, calls);
        Fixture f;
        f.storeDword("Net-GuardResource", 2);
        f.reload();
        f.calls.clear();
        f.netGuardOn = true;
        f.get<QSlider>("NetGuardResourceSlider")->setValue(5);
        MessageBox::setNextAnswer(MessageBox::Button(answer));
        f.view->saveChanges();
        QCOMPARE(MessageBox::history().size(), 1);
        const auto& box = MessageBox::history().first();
        QCOMPARE(box.title, QStringLiteral("Tarvolt Net-Guard"));
        QCOMPARE(box.buttons, MessageBox::YesNoCancel);
        QVERIFY(
            box.text.startsWith("Changes have been made to Net-Guard's Resource setting. Should the changes "
                                "take affect now or the next time you load Net-Guard?\r\n\r\nClick 'YES'"));
        QCOMPARE(f.stored("Net-GuardResource").toInt(), storedAfter);
        QCOMPARE(f.view->netGuardResource(), sliderAfter);
        QCOMPARE(f.calls, calls);
        QCOMPARE(f.lastRow(), QStringLiteral("Saved Changes in Options."));
    }

    void unmovedSliderAsksNothing()
    {
        Fixture f;
        f.storeDword("Net-GuardResource", 3);
        f.reload();
        f.netGuardOn = true;
        f.view->saveChanges();
        QVERIFY(MessageBox::history().isEmpty());
    }

    void mismatchedPasswordsWarnAndTheRestIsSaved()
    {
        Fixture f;
        f.get<QLineEdit>("SystemLockPassword")->setText("abc");
        f.get<QLineEdit>("SystemLockPasswordConfirm")->setText("abC");
        f.get<QCheckBox>("VirusGuardSilent")->setChecked(true);
        QVERIFY(!f.view->lockPasswordReady());
        f.view->saveChanges();
        QCOMPARE(MessageBox::history().size(), 1);
        QCOMPARE(MessageBox::history().first().icon, MessageBox::Warning);
        QCOMPARE(MessageBox::history().first().title, QStringLiteral("Tarvolt"));
        QCOMPARE(
            MessageBox::history().first().text,
            QStringLiteral("System-Lock passwords do not match. Please make sure both the 'New Password' and "
                           "'Confirm New Password' fields are the same.\r\nNo change was made."));
        QVERIFY(f.storedText("System-LockPassword").isEmpty());
        QVERIFY(f.stored("Virus-GuardSilent").equalsOne());
        QCOMPARE(f.get<QLineEdit>("SystemLockPassword")->text(), QStringLiteral("abc"));
        QCOMPARE(f.lastRow(), QStringLiteral("Saved Changes in Options."));
    }

    void passwordIsStoredAsAHash()
    {
        Fixture f;
        f.get<QLineEdit>("SystemLockPassword")->setText("s3cret pass");
        f.get<QLineEdit>("SystemLockPasswordConfirm")->setText("s3cret pass");
        QVERIFY(f.view->lockPasswordReady()); // an unsaved typed pair serves
        QVERIFY(f.view->verifyLockPassword("s3cret pass"));
        f.view->saveChanges();
        const QString stored = f.storedText("System-LockPassword");
        QVERIFY(PasswordHash::isHash(stored));
        QVERIFY(!stored.contains("s3cret"));

        f.reload();
        QVERIFY(f.get<QLineEdit>("SystemLockPassword")->text().isEmpty());
        QVERIFY(f.view->lockPasswordReady());
        QVERIFY(f.view->verifyLockPassword("s3cret pass"));
        QVERIFY(!f.view->verifyLockPassword("S3cret pass"));
        // Saving other options with empty boxes keeps the password.
        f.view->saveChanges();
        QCOMPARE(f.storedText("System-LockPassword"), stored);
    }

    void legacyClearTextStillUnlocksAndIsHashedAtTheNextSave()
    {
        Fixture f;
        f.registry->SaveSettingString("System-LockPassword", "oldpw");
        f.reload();
        QVERIFY(f.view->lockPasswordReady());
        QVERIFY(f.view->verifyLockPassword("oldpw"));
        QVERIFY(!f.view->verifyLockPassword("oldp"));
        f.view->saveChanges();
        const QString stored = f.storedText("System-LockPassword");
        QVERIFY(PasswordHash::isHash(stored));
        QVERIFY(PasswordHash::verify(stored, "oldpw"));
    }

    void discardKeepsEditsForTheRunOnly()
    {
        Fixture f;
        f.get<QCheckBox>("NetGuardSilent")->setChecked(true);
        QTest::mouseClick(f.get<QPushButton>("DiscardChanges"), Qt::LeftButton);
        QVERIFY(f.calls.contains("log view"));
        QVERIFY(f.view->netGuardSilent());
        QVERIFY(!f.stored("Net-GuardSilent").equalsOne());
        QCOMPARE(f.log.loggedRows(), 0);
        f.reload();
        QVERIFY(!f.view->netGuardSilent());
    }

    void openDialog_data()
    {
        QTest::addColumn<QString>("typed"); // empty: cancel
        QTest::addColumn<QString>("expected");
        QTest::newRow("cancel") << ""
                                << "";
        QTest::newRow("full path elsewhere") << "other/alarm.wav"
                                             << "other/alarm.wav";
        QTest::newRow("default extension") << "other/siren"
                                           << "other/siren.WAV";
    }
    void openDialog()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("other");
        for (const char* name : {"other/alarm.wav", "other/siren.WAV"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        OpenDialogArgs args;
        args.fileMustExist = true;
        args.hideReadOnly = true;
        args.filter = "WAV Files (*.WAV)|*.WAV|All Files (*.*)|*.*";
        args.initialDir = dir.path();
        args.title = "Change Audible Alarm to...";
        args.defaultExt = "WAV";
        bool sawTitle = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            sawTitle = dialog->windowTitle() == args.title;
            if (typed.isEmpty()) {
                dialog->reject();
                return;
            }
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            edit->setText(dir.filePath(typed));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const bool ok = ShowOpenDialog(args);
        QVERIFY(sawTitle);
        QCOMPARE(ok, !expected.isEmpty());
        QCOMPARE(args.fileName, expected.isEmpty() ? QString() : dir.filePath(expected));
        if (!ok)
            QCOMPARE(args.filterIndex, -1);
    }
};

QTEST_MAIN(TestOptions)
#include "test_options.moc"
