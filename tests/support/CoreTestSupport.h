#pragma once

#include "guard/AlertGate.h"
#include "guard/GuardContext.h"
#include "guard/LiveSettings.h"
#include "guard/WatchSwitches.h"
#include "log/EventLog.h"
#include "netguard/NetGuardPresenter.h"
#include "process/ProcFsProcessTable.h"
#include "process/ProcessTable.h"
#include "registry/cRegistry.h"
#include "systemguard/SystemGuardPresenter.h"
#include "systemguard/SystemGuardReport.h"
#include "virusguard/VirusGuardPresenter.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>
#include <vector>

// Settings a test sets directly instead of through the Options view.
class FakeSettings : public LiveSettings
{
public:
    bool netSilent = false;
    bool systemSilent = false;
    bool virusSilent = false;
    int resource = 6;
    bool alarmOn = false;
    QString alarmPath;
    QString lockPassword;      // empty: no password
    QSet<QString> switchedOff; // setting names of switches that are off

    bool netGuardSilent() const override { return netSilent; }
    bool systemGuardSilent() const override { return systemSilent; }
    bool virusGuardSilent() const override { return virusSilent; }
    int netGuardResource() const override { return resource; }
    bool audibleAlarmState() const override { return alarmOn; }
    QString audibleAlarmPath() const override { return alarmPath; }
    bool lockPasswordReady() const override { return !lockPassword.isEmpty(); }
    bool verifyLockPassword(const QString& typed) const override { return typed == lockPassword; }
    QString lockPasswordText() const override { return lockPassword; }
    // As the Options view: a name that is no switch is off, and said.
    bool switchOn(const QString& settingName) const override
    {
        for (const WatchSwitches::Switch& s : WatchSwitches::kAll) {
            if (settingName == QLatin1String(s.settingName))
                return !switchedOff.contains(settingName);
        }
        qCritical("FakeSettings: \"%s\" is not a switch", qUtf8Printable(settingName));
        return false;
    }
};

// Everything a guard's logic needs, on a temporary directory: an event log,
// the alert gate, fake settings and a registry store file. No widgets.
class CoreTestEnv
{
public:
    CoreTestEnv();
    virtual ~CoreTestEnv();

    QTemporaryDir dir;
    QString registryPath;
    FakeSettings settings;
    std::unique_ptr<EventLog> log;
    AlertGate alert;
    std::unique_ptr<cRegistry> registry;
    ProcFsProcessTable processTable;
    ProcessControl processes{processTable};
    std::unique_ptr<GuardContext> context;

    // Information texts of the logged rows, in logging order.
    QStringList texts() const;
    // "Category: text" of the logged rows, in logging order.
    QStringList rows() const;
    QByteArray htmlFile() const;
};

// Presenters that only record what the guards ask them to show (an alert of
// System-Guard or Virus-Guard sounds the alarm with it). A test closes a
// recorded alert by releasing its ticket.
class RecordingPresenter : public NetGuardPresenter, public SystemGuardPresenter, public VirusGuardPresenter
{
public:
    int alarms = 0;
    std::vector<NetGuardAttack> attacks;
    std::vector<SystemGuardReport> files;
    std::vector<VirusGuardEntry> entries;
    std::vector<AlertGate::Ticket> tickets;

    void playAlarm() override { ++alarms; }
    void showAlert(NetGuard&, const NetGuardAttack& attack, AlertGate::Ticket ticket) override
    {
        attacks.push_back(attack);
        tickets.push_back(ticket);
    }
    qint64 furtherAttempts = 0; // the last count shown in the open Net-Guard alert
    void showFurtherAttempts(qint64 count) override { furtherAttempts = count; }
    void showAlert(SystemGuard&, const SystemGuardReport& report, bool, AlertGate::Ticket ticket) override
    {
        ++alarms;
        files.push_back(report);
        tickets.push_back(ticket);
    }
    void showAlert(VirusGuard&, const VirusGuardEntry& entry, AlertGate::Ticket ticket) override
    {
        ++alarms;
        entries.push_back(entry);
        tickets.push_back(ticket);
    }
    int shown() const { return int(tickets.size()); }
};

// A second connection that holds the store's write lock while it lives.
class LockHolder
{
public:
    explicit LockHolder(const QString& path)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        m_held = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~LockHolder()
    {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool held() const { return m_held; }

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

// Runs SQL on the file with a connection of its own (creating the file when
// create is set); the error text, or empty on success.
QString sqliteExec(bool create, const QString& path, const char* sql);

// Makes a file or directory read-only for this process, root included: the
// immutable flag for root, the mode for anyone else. False when that cannot
// be done here.
bool setReadOnly(const QString& path, bool readOnly);
