/*
 * Checks the settings table, loading and saving through a registry store, and the lock password
 * rule. The two store tests each open a fresh cRegistry file in a temporary directory, so no state
 * carries from one test to the next. Settings::load() returns a Values object that the assertions
 * query by setting name through isOn, number and text. Settings::save() takes the values plus a
 * Keep whose flags name stored values to leave untouched. The password test builds one
 * LockPassword per data row and checks every answer it gives against that row.
 */
#include "registry/cRegistry.h"
#include "settings/LockPassword.h"
#include "settings/PasswordHash.h"
#include "settings/Settings.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// The table of stored names, loading and saving through it, and the lock
// password rule, without the Options view.
class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every table name goes into a set, then each watch switch's setting name, failing on a switch
    // name already present. A set drops duplicates silently, so the final size matching the two
    // counts added together also proves that no name repeats inside the table itself. Each switch
    // must also be found by Settings::find as a Switch row whose default is 1 when onWhenAbsent is
    // set and 0 otherwise.
    void everyNameOnceAndKnown()
    {
        QSet<QString> names;
        for (const Settings::Setting& s : Settings::kTable)
            names.insert(QLatin1String(s.name));
        for (const WatchSwitches::Switch& s : WatchSwitches::kAll) {
            QVERIFY2(!names.contains(QLatin1String(s.settingName)), s.settingName);
            names.insert(QLatin1String(s.settingName));
            const auto found = Settings::find(QLatin1String(s.settingName));
            QVERIFY(found);
            QCOMPARE(found->type, Settings::Type::Switch);
            QCOMPARE(found->defaultValue, s.onWhenAbsent ? 1 : 0);
        }
        QCOMPARE(names.size(), int(std::size(Settings::kTable) + std::size(WatchSwitches::kAll)));
        // find gives nothing for an unknown name and does find a plain table row, not only
        // switches.
        QVERIFY(!Settings::find(QStringLiteral("NoSuchSetting")));
        QVERIFY(Settings::find(QStringLiteral("Net-GuardResource")));
    }

    // An empty store reads as every default; what is saved reads back, and
    // what save() is told to keep stays as stored.
    void loadDefaultsSaveAndKeep()
    {
        QTemporaryDir dir;
        cRegistry registry(dir.filePath(QStringLiteral("store.sqlite3")));
        QVERIFY(registry.isOpen());
        // Nothing has been stored yet, so each value read here is the table default: resource 6,
        // the startup flag off, the cron switch on and an empty alarm path.
        Settings::Values loaded = Settings::load(registry);
        QCOMPARE(loaded.number(QStringLiteral("Net-GuardResource")), 6);
        QVERIFY(!loaded.isOn(QStringLiteral("Net-GuardAtStartup")));
        QVERIFY(loaded.isOn(QStringLiteral("Virus-GuardCron")));
        QCOMPARE(loaded.text(QStringLiteral("AudibleAlarmPath")), QString());

        Settings::Values values;
        values.setOn(QStringLiteral("System-LockAtStartup"), true);
        values.setOn(QStringLiteral("Virus-GuardCron"), false);
        values.setNumber(QStringLiteral("Net-GuardResource"), 3);
        values.setText(QStringLiteral("AudibleAlarmPath"), QStringLiteral("/tmp/alarm.wav"));
        values.setText(QStringLiteral("System-LockPassword"), QStringLiteral("first"));
        QString error;
        // An empty Keep means every given value is written, so this save stores resource 3 and the
        // password "first".
        QVERIFY2(Settings::save(registry, values, {}, &error), qPrintable(error));

        // The values object now differs from the store in resource and password, but keep.resource
        // and keep.password make the second save skip both.
        values.setNumber(QStringLiteral("Net-GuardResource"), 1);
        values.setText(QStringLiteral("System-LockPassword"), QStringLiteral("second"));
        Settings::Keep keep;
        keep.resource = true;
        keep.password = true;
        QVERIFY(Settings::save(registry, values, keep, &error));

        loaded = Settings::load(registry);
        QVERIFY(loaded.isOn(QStringLiteral("System-LockAtStartup")));
        QVERIFY(!loaded.isOn(QStringLiteral("Virus-GuardCron")));
        // The resource reads 3 and the password "first", not 1 and "second", because the kept
        // values stayed as the first save left them. The lock and cron settings, which no Keep
        // flag covered, read back as saved.
        QCOMPARE(loaded.number(QStringLiteral("Net-GuardResource")), 3);
        QCOMPARE(loaded.text(QStringLiteral("System-LockPassword")), QStringLiteral("first"));
        QCOMPARE(loaded.text(QStringLiteral("AudibleAlarmPath")), QStringLiteral("/tmp/alarm.wav"));
    }

    // A flag counts as on only when stored as exactly 1; a switch is on
    // unless stored as 0; a text ends at its first NUL.
    void storedFormsAsTheyHaveAlwaysRead()
    {
        QTemporaryDir dir;
        cRegistry registry(dir.filePath(QStringLiteral("store.sqlite3")));
        // These raw DWORDs are written straight under Settings::kKey, bypassing save(), so load()
        // meets stored forms that save() itself may never write.
        registry.setClassKey(Reg::HKEY_LOCAL_MACHINE);
        registry.setSectionKey(Settings::kKey);
        registry.setValueType(Reg::REG_DWORD);
        // Each value is read back as follows: 2 is off because a flag needs exactly 1, 1 is on, 7
        // is on because a switch is on unless it is 0, and 0 is off.
        const std::pair<const char*, int> dwords[] = {{"Net-GuardAtStartup", 2},
                                                      {"MinimiseAtStartup", 1},
                                                      {"Virus-GuardCron", 7},
                                                      {"System-GuardHomeBin", 0}};
        for (const auto& [name, value] : dwords) {
            registry.setValueKey(QLatin1String(name));
            QVERIFY(registry.setValue(RegVariant::fromInt32(value)));
        }
        // The stored text holds a NUL in the middle; load() must cut it there, so the trailing "x"
        // is lost.
        registry.SaveSettingString(QStringLiteral("AudibleAlarmPath"),
                                   QStringLiteral("/a.wav") + QChar(0) + u"x");
        const Settings::Values loaded = Settings::load(registry);
        QVERIFY(!loaded.isOn(QStringLiteral("Net-GuardAtStartup")));
        QVERIFY(loaded.isOn(QStringLiteral("MinimiseAtStartup")));
        QVERIFY(loaded.isOn(QStringLiteral("Virus-GuardCron")));
        QVERIFY(!loaded.isOn(QStringLiteral("System-GuardHomeBin")));
        QCOMPARE(loaded.text(QStringLiteral("AudibleAlarmPath")), QStringLiteral("/a.wav"));
    }

    // There are five cases: differing boxes, a typed pair, empty boxes over a stored hash, empty
    // boxes over stored clear text, and nothing anywhere. In the "empty boxes, clear" row,
    // load-time clear text is re-stored as a new hash of "saved". In the "empty boxes, hash" row,
    // the stored hash is kept as is and no clear text is available.
    void lockPasswordRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("stored"); // "HASH" stands for the hash of "saved"
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("opens"); // an attempt that unlocks; empty: none
        QTest::addColumn<QString>("clear");
        QTest::addColumn<int>("store"); // -1 refused, 0 keep, 1 new hash of "saved", 2 new hash of typed
        QTest::newRow("boxes differ") << "a"
                                      << "b"
                                      << "HASH" << false << ""
                                      << "" << -1;
        QTest::newRow("typed pair") << "new"
                                    << "new"
                                    << "HASH" << true << "new"
                                    << "new" << 2;
        QTest::newRow("empty boxes, hash") << ""
                                           << ""
                                           << "HASH" << true << "saved"
                                           << "" << 0;
        QTest::newRow("empty boxes, clear") << ""
                                            << ""
                                            << "saved" << true << "saved"
                                            << "saved" << 1;
        QTest::newRow("nothing at all") << ""
                                        << ""
                                        << "" << false << ""
                                        << "" << 0;
    }

    void lockPasswordRule()
    {
        QFETCH(QString, typed);
        QFETCH(QString, confirm);
        QFETCH(QString, stored);
        QFETCH(bool, ready);
        QFETCH(QString, opens);
        QFETCH(QString, clear);
        QFETCH(int, store);
        // The hash is computed at run time from "saved", since the data row can only hold a
        // marker.
        if (stored == QLatin1String("HASH"))
            stored = PasswordHash::hash(QStringLiteral("saved"));
        const LockPassword rule(typed, confirm, stored);
        QCOMPARE(rule.ready(), ready);
        if (!opens.isEmpty())
            QVERIFY(rule.verify(opens));
        // No row accepts "wrong", whether a password is set or not.
        QVERIFY(!rule.verify(QStringLiteral("wrong")));
        QCOMPARE(rule.clearText(), clear);
        // hashToCheck is non-empty exactly when nothing was typed and the stored value is a hash.
        // Of the five rows, only "empty boxes, hash" meets both conditions.
        QCOMPARE(rule.hashToCheck().isEmpty(), !(typed.isEmpty() && PasswordHash::isHash(stored)));
        const std::optional<QString> toStore = rule.toStore();
        // A missing value means the save is refused, as for differing boxes. An empty value means
        // the stored password stays as it is.
        QCOMPARE(toStore.has_value(), store >= 0);
        if (store == 0)
            QVERIFY(toStore->isEmpty());
        if (store > 0) {
            QVERIFY(PasswordHash::isHash(*toStore));
            // A new hash must verify against "saved" when clear text is being re-stored, and
            // against the typed text otherwise.
            QVERIFY(PasswordHash::verify(*toStore, store == 1 ? QStringLiteral("saved") : typed));
        }
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
