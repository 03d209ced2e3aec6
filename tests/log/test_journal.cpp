/*
 * Checks that each row the event log adds reaches a journal socket as a native journal entry with
 * the expected fields. A Fixture forwards every logged row, through the log's row hook, to a
 * JournalSender aimed at a JournalListener socket in the test directory, and the listener collects
 * the parsed entries for the tests to inspect. The guard tests drive NetGuard, SystemGuard and
 * VirusGuard to produce detection rows. The other tests cover priorities, message ids shared
 * between rows, large entries sent as memory files, backlog order and dropping while the listener
 * is paused, finding the socket again, the per-send switch, and a round trip through a real
 * journald where one runs.
 */
#include "JournalListener.h"
#include "netguard/NetGuardTestUtil.h"
#include "support/CoreTestSupport.h"

#include "log/JournalSender.h"
#include "netguard/HostNameCache.h"
#include "systemguard/SystemGuard.h"
#include "text/DisplayText.h"
#include "virusguard/AutoStartKeys.h"
#include "virusguard/VirusGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

namespace {

// A log whose rows go to a stand-in journal in the test's directory.
struct Fixture
{
    // Declared first because members are initialized in declaration order, and the initializers
    // below use env.dir and env.settings.
    CoreTestEnv env;
    QString socketPath = env.dir.filePath(QStringLiteral("journal.socket"));
    // Built before the sender, so the socket is already bound when the sender is created.
    JournalListener journal{socketPath};
    JournalSender sender{env.settings, socketPath};
    // Passed to the guards in place of a real presenter.
    RecordingPresenter presenter;

    Fixture()
    {
        // Without this hook no row reaches the sender, so every test built on Fixture would see no
        // entries.
        env.log->setRowHook(
            [this](int number, const QString& category, const QString& text, const EventFields& fields) {
                sender.send(number, category, text, fields);
            });
    }
    // The entry of the logged row whose text starts with prefix.
    JournalEntry entryFor(const QString& prefix) const
    {
        // Searches in arrival order, and the first match wins.
        for (const JournalEntry& e : journal.entries)
            if (e.value("MESSAGE").startsWith(prefix.toUtf8()))
                return e;
        // An empty entry when nothing matches, so has("MESSAGE") stays false until the row
        // arrives; newEntriesCarryNameDataAndLocation polls on exactly that.
        return {};
    }
};

// The fields every entry carries.
void verifyCommon(const JournalEntry& e, const CoreTestEnv& env, int row, const QByteArray& priority)
{
    QVERIFY(e.wellFormed);
    // Row numbers start at 1, as TARVOLT_ROW does, while rowTexts takes a 0-based index, hence row
    // - 1.
    const QStringList texts = env.log->rowTexts(row - 1);
    QCOMPARE(e.value("MESSAGE"), texts.value(EventLog::InformationColumn).toUtf8());
    QCOMPARE(e.value("TARVOLT_CATEGORY"), texts.value(EventLog::EventColumn).toUtf8());
    QCOMPARE(e.value("TARVOLT_ROW"), QByteArray::number(row));
    // Syslog priority as text: these tests expect "4" (warning) for detections and notices and "6"
    // (informational) for other rows.
    QCOMPARE(e.value("PRIORITY"), priority);
    QCOMPARE(e.value("SYSLOG_IDENTIFIER"), QByteArray("tarvolt"));
    // 32 characters, the hex form of a 128-bit id.
    QCOMPARE(e.value("MESSAGE_ID").size(), 32);
    // Checks every field, including names that could only appear if event data leaked into a name.
    for (const JournalEntry::Field& f : e.fields) {
        // Names the journal accepts: A-Z, 0-9 and '_', not starting with a digit or '_'.
        QVERIFY2(!f.key.isEmpty() && f.key.at(0) >= 'A' && f.key.at(0) <= 'Z', f.key.constData());
        for (const char c : f.key)
            QVERIFY2((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_', f.key.constData());
    }
}

} // namespace

class TestJournal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Three knocks on one watched port give three attack rows whose disposition follows the
    // guard's state: alerted, ignored while that alert is still shown, then silent once netSilent
    // is set.
    void attacksCarryAddressesPortAndDisposition()
    {
        Fixture f;
        NetGuard guard(*f.env.context, f.presenter);
        // Answers at once with a fixed name that contains '=', to show that a value holding '=' is
        // carried unchanged.
        guard.hostNames().setLookup([](const QString&, QObject*, std::function<void(const QString&)> done) {
            done(QStringLiteral("scanner=1.example"));
        });
        guard.setPorts(ngtest::freePorts());
        guard.StartNetGuard(true);
        const int port = guard.ports()[0];

        QVERIFY(ngtest::knock(port)); // raises the alert
        // Waiting for each entry before the next knock keeps the three dispositions in the order
        // checked below.
        QTRY_COMPARE(f.journal.entries.size(), 1);
        QVERIFY(ngtest::knock(port)); // the alert is still on screen
        QTRY_COMPARE(f.journal.entries.size(), 2);
        f.env.settings.netSilent = true;
        QVERIFY(ngtest::knock(port));
        QTRY_COMPARE(f.journal.entries.size(), 3);

        const QList<QByteArray> dispositions{"alerted", "ignored", "silent"};
        for (int i = 0; i < 3; ++i) {
            const JournalEntry& e = f.journal.entries.at(i);
            // The entries are rows 1 to 3, so starting the guard logged no row ahead of the first
            // attack.
            verifyCommon(e, f.env, i + 1, "4");
            QCOMPARE(e.value("TARVOLT_SOURCE_IP"), QByteArray("127.0.0.1"));
            QCOMPARE(e.value("TARVOLT_SOURCE_HOST"), QByteArray("scanner=1.example"));
            QCOMPARE(e.value("TARVOLT_DESTINATION_PORT"), QByteArray::number(port));
            QVERIFY(e.has("TARVOLT_DESTINATION_IP"));
            QCOMPARE(e.value("TARVOLT_DISPOSITION"), dispositions.at(i));
            // All three attack rows share the first row's MESSAGE_ID, whatever their disposition.
            QCOMPARE(e.value("MESSAGE_ID"), f.journal.entries.at(0).value("MESSAGE_ID"));
        }
    }

    void newFilesCarryTheirRawPathAndSize()
    {
        Fixture f;
        // The trailing slash lets systemDir + hostile form the full file path by plain
        // concatenation.
        const QByteArray systemDir = QFile::encodeName(f.env.dir.filePath(QStringLiteral("system32/")));
        QVERIFY(QDir().mkpath(QFile::decodeName(systemDir)));
        // Set before the guard is built and started, and cleared only after the poll.
        qputenv("TARVOLT_SYSTEM_DIR", systemDir);
        SystemGuard guard(*f.env.context, f.presenter);
        guard.StartSystemGuard(false);

        // A line break, '=' and bytes that are not UTF-8 in the name.
        const QByteArray hostile = "evil\nPRIORITY=0\xff\xfe.exe";
        // open(2) takes the name as bytes, so the line break and the non-UTF-8 bytes reach the
        // filesystem unchanged.
        const int fd =
            ::open(QByteArray(systemDir + hostile).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        // Ten bytes written, which is where the expected TARVOLT_FILE_SIZE of "10" comes from.
        QCOMPARE(::write(fd, "0123456789", 10), 10);
        ::close(fd);
        // Set before the poll that finds the file, which is why the disposition is "silent".
        f.env.settings.systemSilent = true;
        guard.poll();
        qunsetenv("TARVOLT_SYSTEM_DIR");

        ::unlink(QByteArray(systemDir + hostile).constData());
        QTRY_COMPARE(f.journal.entries.size(), 2);
        const JournalEntry& e = f.journal.entries.at(1);
        verifyCommon(e, f.env, 2, "4");
        QCOMPARE(e.value("TARVOLT_FILE_PATH"), systemDir + hostile);
        // The value went in the journal's length-prefixed binary form, which a value with a line
        // break requires.
        QVERIFY(e.binary("TARVOLT_FILE_PATH"));
        QCOMPARE(e.value("TARVOLT_FILE_SIZE"), QByteArray("10"));
        QCOMPARE(e.value("TARVOLT_DISPOSITION"), QByteArray("silent"));
        // The hostile name did not add or change a field.
        QCOMPARE(e.value("PRIORITY"), QByteArray("4"));
        // The switch-on row before it is no detection.
        const JournalEntry& on = f.journal.entries.at(0);
        verifyCommon(on, f.env, 1, "6");
        QVERIFY(!on.has("TARVOLT_DISPOSITION"));
        // The switch-on row and the detection row carry different ids.
        QVERIFY(on.value("MESSAGE_ID") != e.value("MESSAGE_ID"));
    }

    // A new auto-start registry value whose name and data hold line breaks, '=' and a control byte
    // is reported with all three parts as separate fields.
    void newEntriesCarryNameDataAndLocation()
    {
        Fixture f;
        VirusGuard guard(*f.env.context, f.presenter);
        guard.StartVirusGuard();
        const QString name = QStringLiteral("Up=date\r\nMESSAGE=forged");
        const QString data = QStringLiteral("/tmp/x --a=b\n\x01");
        cRegistry& reg = *f.env.registry;
        // The AutoStart key at index 2; the location check below spells out its full name.
        reg.setClassKey(AutoStart::key(2).root);
        reg.setSectionKey(AutoStart::key(2).path);
        reg.setValueKey(name);
        reg.setValueType(Reg::REG_SZ);
        reg.setValue(RegVariant::fromText(data));
        guard.poll();

        const QString prefix = QStringLiteral("REGISTRY AUTO-START CHANGE!");
        // Polls until the row is in; before that, entryFor returns an empty entry.
        QTRY_VERIFY(f.entryFor(prefix).has("MESSAGE"));
        const JournalEntry e = f.entryFor(prefix);
        // The row number is the 0-based position, in the log's texts, of the first text containing
        // the prefix, plus 1.
        verifyCommon(e, f.env, f.env.texts().indexOf(f.env.texts().filter(prefix).value(0)) + 1, "4");
        QCOMPARE(e.value("TARVOLT_ENTRY_NAME"), name.toUtf8());
        QCOMPARE(e.value("TARVOLT_ENTRY_DATA"), data.toUtf8());
        QVERIFY(e.binary("TARVOLT_ENTRY_NAME") && e.binary("TARVOLT_ENTRY_DATA"));
        // The key written whole, as a registry editor names it.
        QCOMPARE(e.value("TARVOLT_ENTRY_LOCATION"),
                 QByteArray("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"));
        QCOMPARE(e.value("TARVOLT_DISPOSITION"), QByteArray("alerted"));
        // Ten fields: the six verifyCommon checks (MESSAGE, TARVOLT_CATEGORY, TARVOLT_ROW,
        // PRIORITY, SYSLOG_IDENTIFIER, MESSAGE_ID) plus name, data, location and disposition.
        QCOMPARE(e.fields.size(), 10); // nothing forged in
    }

    // Each data row gives a category, a first text and a second text, which the test logs in that
    // order under the same category.
    void otherRowsAreInformational_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sameIdAs"); // a text whose row has the same id, or empty

        // Both texts are activation messages, and both are logged under Net-Guard.
        QTest::newRow("activated") << "Net-Guard"
                                   << "Activated! Your System is now secure from Internet/Network attacks."
                                   << "Activated! Your System is now being monitored for System Integrity "
                                      "changes.";
        QTest::newRow("deactivated") << "Virus-Guard"
                                     << "Deactivated! Your System is no longer being heuristically monitored."
                                     << "Deactivated! Your System is now vunerable from Internet/Network "
                                        "attacks.";
        QTest::newRow("load") << "LOAD"
                              << "Sucessfully Loaded!"
                              << "Ignored Event...";
        // The only row with a line feed, so it is the only one whose MESSAGE must go in binary
        // form.
        QTest::newRow("multi-line text") << "ISP-Lookup"
                                         << "line one\r\nline two = \xc3\xa9"
                                         << "Sucessfully Loaded!";
    }

    void otherRowsAreInformational()
    {
        QFETCH(QString, category);
        QFETCH(QString, text);
        QFETCH(QString, sameIdAs);
        Fixture f;
        f.env.log->LogEvent(category, text);
        f.env.log->LogEvent(category, sameIdAs);
        // A third, unrelated informational row, to compare ids against.
        f.env.log->LogEvent(QStringLiteral("Options"), QStringLiteral("Options saved."));
        QTRY_COMPARE(f.journal.entries.size(), 3);
        const JournalEntry& e = f.journal.entries.at(0);
        verifyCommon(e, f.env, 1, "6");
        // MESSAGE goes in binary form exactly when the text holds a line feed.
        QCOMPARE(e.binary("MESSAGE"), text.contains(QLatin1Char('\n')));
        QVERIFY(!e.has("TARVOLT_DISPOSITION"));
        QCOMPARE(e.value("MESSAGE_ID"), f.journal.entries.at(1).value("MESSAGE_ID"));
        const bool switchRow =
            text.startsWith(QLatin1String("Activated!")) || text.startsWith(QLatin1String("Deactivated!"));
        // Activation and deactivation rows get an id of their own; every other informational row
        // here shares the "Options saved." row's id.
        QCOMPARE(e.value("MESSAGE_ID") == f.journal.entries.at(2).value("MESSAGE_ID"), !switchRow);
    }

    void largeEntryGoesAsSealedMemoryFile()
    {
        Fixture f;
        QString text = QStringLiteral("Unable to Terminate ");
        // Each pass adds six characters, including a line break and '=', until the text reaches
        // 200 KiB.
        while (text.size() < 200 * 1024)
            text += QStringLiteral("a\nb=c ");
        f.env.log->LogEvent(QStringLiteral("System-Guard"), text);
        // A small row after the large one shows that sending goes on normally afterwards.
        f.env.log->LogEvent(QStringLiteral("System-Guard"), QStringLiteral("after"));
        QTRY_COMPARE(f.journal.entries.size(), 2);
        const JournalEntry& e = f.journal.entries.at(0);
        // The listener saw this entry arrive as a passed memory file, with seals set, rather than
        // inside the datagram.
        QVERIFY(e.viaMemoryFile);
        QVERIFY(e.sealed);
        verifyCommon(e, f.env, 1, "6");
        QCOMPARE(f.journal.entries.at(1).value("MESSAGE"), QByteArray("after"));
    }

    void busyJournalKeepsEveryRowInOrder()
    {
        Fixture f;
        // While paused the listener reads nothing, so datagrams fill the socket's queue and then
        // the sender's backlog.
        f.journal.setPaused(true);
        // Rows until the socket's queue is full (its size depends on the machine), then 300 more.
        int rows = 0;
        // Once the socket is full, each send adds one to the backlog; the 100000 cap ends the loop
        // if the backlog never grows.
        while (f.sender.backlog() < 300 && rows < 100000) {
            ++rows;
            f.sender.send(rows, QStringLiteral("Net-Guard"), QStringLiteral("row %1").arg(rows), {});
        }
        QCOMPARE(f.sender.backlog(), 300); // nothing waited
        QCOMPARE(f.journal.entries.size(), 0);
        f.journal.setPaused(false);
        // Every row arrives once the listener resumes, both the ones the socket held and the ones
        // from the backlog.
        QTRY_COMPARE(f.journal.entries.size(), rows);
        for (int i = 0; i < rows; ++i)
            QCOMPARE(f.journal.entries.at(i).value("TARVOLT_ROW"), QByteArray::number(i + 1));
        QCOMPARE(f.sender.backlog(), 0);
        QCOMPARE(f.sender.droppedEntries(), 0);
    }

    void fullBacklogDropsAndSaysHowMany()
    {
        Fixture f;
        f.journal.setPaused(true);
        int rows = 0;
        // Once the backlog holds kMaxBacklogEntries, each further send drops one row; the 200000
        // cap bounds the loop.
        while (f.sender.droppedEntries() < 100 && rows < 200000)
            f.sender.send(++rows, QStringLiteral("Net-Guard"), QStringLiteral("row"), {});
        QCOMPARE(f.sender.backlog(), JournalSender::kMaxBacklogEntries);
        const qint64 dropped = f.sender.droppedEntries();
        QCOMPARE(dropped, 100);
        f.journal.setPaused(false);
        // The rows kept plus one notice: for example, 5000 rows sent with 100 dropped give 4901
        // entries.
        QTRY_COMPARE(f.journal.entries.size(), rows - int(dropped) + 1);
        // The notice comes after everything the backlog held.
        const JournalEntry& notice = f.journal.entries.constLast();
        QCOMPARE(notice.value("TARVOLT_LOST"), QByteArray::number(dropped));
        QCOMPARE(notice.value("PRIORITY"), QByteArray("4"));
        QVERIFY(notice.value("MESSAGE").startsWith(QByteArray(QByteArray::number(dropped) + " events")));
    }

    void missingJournalIsLookedForRarely()
    {
        CoreTestEnv env;
        const QString path = env.dir.filePath(QStringLiteral("later.socket"));
        JournalSender sender(env.settings, path);
        // An hour between looks, so no second look can happen during the loop.
        sender.setRecheckInterval(3600 * 1000);
        for (int i = 0; i < 1000; ++i)
            sender.send(i + 1, QStringLiteral("LOAD"), QStringLiteral("x"), {});
        // A thousand sends while the socket is missing make one connection attempt.
        QCOMPARE(sender.connectAttempts(), 1);
        QCOMPARE(sender.sentEntries(), 0);

        auto journal = std::make_unique<JournalListener>(path);
        QVERIFY(journal->bound());
        sender.send(1001, QStringLiteral("LOAD"), QStringLiteral("x"), {});
        QCOMPARE(sender.connectAttempts(), 1); // not yet looked for again
        // Zero allows the very next send to look for the socket again.
        sender.setRecheckInterval(0);
        sender.send(1002, QStringLiteral("LOAD"), QStringLiteral("found"), {});
        QTRY_COMPARE(journal->entries.size(), 1);
        // Only row 1002 arrived, so neither the first 1000 rows nor row 1001 were kept for later.
        QCOMPARE(journal->entries.at(0).value("TARVOLT_ROW"), QByteArray("1002"));

        // The journal goes away and comes back (a restart).
        journal.reset();
        // Sent while no listener exists.
        sender.send(1003, QStringLiteral("LOAD"), QStringLiteral("lost"), {});
        journal = std::make_unique<JournalListener>(path);
        QVERIFY(journal->bound());
        sender.send(1004, QStringLiteral("LOAD"), QStringLiteral("again"), {});
        QTRY_VERIFY(!journal->entries.isEmpty());
        // Only the last entry is checked, so the test leaves open whether row 1003 is kept or
        // lost.
        QCOMPARE(journal->entries.constLast().value("TARVOLT_ROW"), QByteArray("1004"));
    }

    void switchIsReadAtEverySend()
    {
        Fixture f;
        // The switch is in settings and the sender reads it on each send, so rows follow it with
        // no restart.
        f.env.settings.switchedOff.insert(QStringLiteral("EventLogJournal"));
        f.env.log->LogEvent(QStringLiteral("Options"), QStringLiteral("while off"));
        f.env.settings.switchedOff.clear();
        f.env.log->LogEvent(QStringLiteral("Options"), QStringLiteral("while on"));
        QTRY_COMPARE(f.journal.entries.size(), 1);
        QCOMPARE(f.journal.entries.at(0).value("MESSAGE"), QByteArray("while on"));
        // Row 1 was logged while the switch was off and never sent; the sent row keeps the log's
        // number, 2.
        QCOMPARE(f.journal.entries.at(0).value("TARVOLT_ROW"), QByteArray("2"));
    }

    // The same entry through a real journald, read back with journalctl,
    // where this machine runs one.
    void realJournalKeepsTheFields()
    {
        const QString journalctl = QStandardPaths::findExecutable(QStringLiteral("journalctl"));
        // Skips when there is no journald socket or no journalctl to read entries back.
        if (!QFileInfo(JournalSender::systemSocketPath()).exists() || journalctl.isEmpty())
            QSKIP("no journald here");
        CoreTestEnv env;
        JournalSender sender(env.settings, JournalSender::systemSocketPath());
        // A unique category, so the journalctl query matches only this run's entries.
        const QString marker = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::Id128);
        EventFields fields;
        fields.kind = EventFields::Kind::NewFile;
        fields.disposition = EventFields::Disposition::Alerted;
        const QByteArray path = "/tmp/evil\nPRIORITY=0\xff.exe";
        fields.filePath = decodeFileName(path);
        fields.fileSize = 7;
        sender.send(42, marker, QStringLiteral("New file"), fields);
        // And one that goes as a memory file.
        const QString large = QStringLiteral("x").repeated(100 * 1024);
        sender.send(43, marker, large, {});
        // Both sends count as sent at once, without waiting for journald.
        QCOMPARE(sender.sentEntries(), 2);

        QJsonObject found;
        QJsonObject foundLarge;
        // Reruns the query for up to 15 s, since journald may not have stored the entries yet.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QProcess p;
                // --all prints long and unprintable fields in full; json prints one object per
                // line.
                p.start(journalctl, {QStringLiteral("--all"), QStringLiteral("-o"), QStringLiteral("json"),
                                     QStringLiteral("TARVOLT_CATEGORY=") + marker});
                if (!p.waitForFinished(5000))
                    return false;
                for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
                    const QJsonObject o = QJsonDocument::fromJson(line).object();
                    // Skips blank lines, such as the one after the final newline.
                    if (o.isEmpty())
                        continue;
                    // Row 42 is the new-file entry; any other match is the large one.
                    if (o.value(QStringLiteral("TARVOLT_ROW")).toString() == QStringLiteral("42"))
                        found = o;
                    else
                        foundLarge = o;
                }
                return !found.isEmpty() && !foundLarge.isEmpty();
            }(),
            15000);
        QCOMPARE(foundLarge.value(QStringLiteral("MESSAGE")).toString(), large);
        // journalctl shows a value that is not printable UTF-8 as an array of its bytes.
        QByteArray shownPath;
        // Rebuilds the raw bytes so they can be compared with the bytes that were sent.
        for (const QJsonValue b : found.value(QStringLiteral("TARVOLT_FILE_PATH")).toArray())
            shownPath += char(b.toInt());
        QCOMPARE(shownPath, path);
        QCOMPARE(found.value(QStringLiteral("PRIORITY")).toString(), QStringLiteral("4"));
        QCOMPARE(found.value(QStringLiteral("SYSLOG_IDENTIFIER")).toString(), QStringLiteral("tarvolt"));
        QCOMPARE(found.value(QStringLiteral("TARVOLT_ROW")).toString(), QStringLiteral("42"));
        QCOMPARE(found.value(QStringLiteral("TARVOLT_DISPOSITION")).toString(), QStringLiteral("alerted"));
        // journald adds _PID from the sending process, so this ties the entry to this test
        // process.
        QCOMPARE(found.value(QStringLiteral("_PID")).toString(),
                 QString::number(QCoreApplication::applicationPid()));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestJournal)
#include "test_journal.moc"
