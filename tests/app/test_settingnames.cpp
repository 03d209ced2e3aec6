#include "guard/WatchSwitches.h"
#include "log/JournalSender.h"
#include "settings/Settings.h"
#include "systemguard/SystemGuardPlaces.h"
#include "virusguard/AutoStartPlaces.h"
#include "virusguard/AutoStartSources.h"

#include <QTemporaryDir>
#include <QTest>

// Every switch name the guards and the log ask for is a stored setting: a
// misspelt name would otherwise be a place that cannot be turned off.
class TestSettingNames : public QObject
{
    Q_OBJECT

    static bool isSwitch(const QString& name)
    {
        const auto found = Settings::find(name);
        return found && found->type == Settings::Type::Switch;
    }

private Q_SLOTS:
    void everyAskedNameIsASwitch()
    {
        QTemporaryDir dir;
        for (const auto& source : makeAutoStartSources(AutoStartPlaces::under(dir.path())))
            QVERIFY2(isSwitch(source->settingName()), qPrintable(source->settingName()));
        for (const SystemGuardPlace& place : SystemGuardPlaces::fromEnvironment().places)
            QVERIFY2(isSwitch(place.settingName), qPrintable(place.settingName));
        QVERIFY(isSwitch(JournalSender::switchName()));
    }
};

QTEST_GUILESS_MAIN(TestSettingNames)
#include "test_settingnames.moc"
