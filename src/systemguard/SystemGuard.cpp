#include "systemguard/SystemGuard.h"

#include "log/AlertGate.h"
#include "log/DisplayText.h"
#include "log/EventLog.h"
#include "log/GuardContext.h"
#include "process/Process.h"
#include "settings/LiveSettings.h"
#include "systemguard/SystemDir.h"
#include "systemguard/SystemGuardReport.h"

#include <QPointer>

namespace {
const QString kCategory = QStringLiteral("System-Guard");
}

SystemGuard::SystemGuard(GuardContext& context, SystemGuardPresenter& presenter, QObject* parent)
    : QObject(parent), m_context(context), m_presenter(presenter)
{
    m_timer.setInterval(6000);
    connect(&m_timer, &QTimer::timeout, this, &SystemGuard::poll);
}

SystemGuard::~SystemGuard() = default;

void SystemGuard::StartSystemGuard(bool refreshOnly)
{
    if (refreshOnly) {
        if (m_scanner.refresh(m_listDirectory))
            Q_EMIT listingChanged();
        return;
    }
    ++m_switchCount;
    m_scanner.clearBaseline();
    m_listDirectory.clear();
    m_listDirectory = GetSystemDir();
    StartSystemGuard(true);
    m_watching = m_scanner.directoryStatus().listed();
    m_baselineTaken = m_watching;
    m_scanner.takeBaseline();
    Q_EMIT baselineReset();
    m_timer.start();
    // A directory that cannot be listed is not "monitored": say so, and look
    // again at every tick.
    m_context.log.LogEvent(
        kCategory,
        m_watching
            ? QStringLiteral("Activated! Your System is now being monitored for System Integrity changes.")
            : unwatchableRowText(shownName(m_listDirectory), m_scanner.directoryStatus()));
}

bool SystemGuard::checkDirectory()
{
    const bool listed = m_scanner.directoryStatus().listed();
    if (listed == m_watching)
        return listed;
    m_watching = listed;
    if (!listed) {
        m_context.log.LogEvent(kCategory,
                               unwatchableRowText(shownName(m_listDirectory), m_scanner.directoryStatus()));
        return false;
    }
    if (!m_baselineTaken) {
        // The directory came into being (a new Wine prefix): what it holds
        // now is its starting state, not a series of new files.
        m_baselineTaken = true;
        m_scanner.takeBaseline();
        Q_EMIT baselineReset();
    }
    m_context.log.LogEvent(
        kCategory,
        QStringLiteral("Activated! Your System is now being monitored for System Integrity changes."));
    return true;
}

QString SystemGuard::shownName(const QString& name)
{
    return visibleFileName(encodeFileName(name));
}

void SystemGuard::StopSystemGuard()
{
    m_timer.stop();
    ++m_switchCount;
    m_listDirectory.clear();
    m_scanner.clearListing();
    Q_EMIT listingChanged();
    m_scanner.clearBaseline();
    Q_EMIT baselineReset();
    m_context.log.LogEvent(
        kCategory,
        QStringLiteral(
            "Deactivated! Your System is no longer being monitored for System Integrity changes."));
}

void SystemGuard::poll()
{
    StartSystemGuard(true);
    const quint64 switchCount = m_switchCount;
    const QPointer<SystemGuard> guard(this);
    const bool watching = checkDirectory();
    if (!guard || switchCount != m_switchCount || !watching)
        return;
    // A copy: logging lets other events run, and a nested poll may read the
    // listing again.
    const std::vector<QString> fresh = m_scanner.newNames();
    for (const QString& name : fresh) {
        if (m_scanner.inBaseline(name))
            continue;
        const AlertGate::Ticket ticket = m_context.alert.take();
        if (!ticket)
            continue;
        const bool running = FindProcessId(name) > 0;
        const SystemGuardReport report = describeNewFile(GetSystemDir(), name);
        const QPointer<SystemGuard> self(this);
        EventFields fields;
        fields.kind = EventFields::Kind::NewFile;
        fields.disposition = m_context.settings.systemGuardSilent() ? EventFields::Disposition::Silent
                                                                    : EventFields::Disposition::Alerted;
        fields.filePath = report.fullPath;
        fields.fileSize = report.bytes;
        m_context.log.LogEvent(kCategory, reportRowText(report), fields);
        if (!self || m_context.alert.isShutDown())
            return;
        if (switchCount != m_switchCount) {
            // Switched off (or on anew) while the row was being logged.
            m_context.alert.release(ticket);
            return;
        }
        if (m_context.settings.systemGuardSilent()) {
            addToBaseline(name);
            m_context.alert.release(ticket);
            continue;
        }
        m_presenter.showAlert(*this, report, running, ticket);
    }
}

void SystemGuard::addToBaseline(const QString& name)
{
    m_scanner.addToBaseline(name);
    Q_EMIT baselineAdded(name);
}

void SystemGuard::IgnoreEvent(const QString& name)
{
    addToBaseline(name);
    m_context.log.LogEvent(kCategory, QStringLiteral("Ignored Event..."));
}

void SystemGuard::IgnoreFile(const QString& name)
{
    addToBaseline(name);
    m_context.log.LogEvent(kCategory, QStringLiteral("Ignored: ") + shownName(name));
}

bool SystemGuard::Terminate(const QString& name)
{
    const bool ok = KillProcess(FindProcessId(name)) != 0;
    const QString shown = shownName(name);
    m_context.log.LogEvent(
        kCategory, ok ? QStringLiteral("Sucessfully Terminated ") + shown + QStringLiteral(" from memory.")
                      : QStringLiteral("Unable to Terminate ") + shown + QStringLiteral(" from memory."));
    return ok;
}
