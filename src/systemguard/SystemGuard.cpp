#include "systemguard/SystemGuard.h"

#include "log/Alarm.h"
#include "log/AlertState.h"
#include "log/EventLog.h"
#include "log/GuardContext.h"
#include "process/Process.h"
#include "settings/LiveSettings.h"
#include "systemguard/SystemDir.h"
#include "systemguard/SystemGuardMSG.h"
#include "systemguard/SystemGuardReport.h"
#include "ui/Twips.h"

#include <QEvent>
#include <QGroupBox>
#include <QListWidget>

namespace {
const QString kCategory = QStringLiteral("System-Guard");
}

SystemGuard::SystemGuard(GuardContext& context, QObject* parent) : QObject(parent), m_context(context)
{
    m_timer.setInterval(6000);
    connect(&m_timer, &QTimer::timeout, this, &SystemGuard::poll);
}

SystemGuard::~SystemGuard() = default;

void SystemGuard::StartSystemGuard(bool refreshOnly)
{
    if (refreshOnly) {
        if (m_scanner.refresh(m_listDirectory))
            listingChanged();
        return;
    }
    ++m_switchCount;
    m_scanner.clearBaseline();
    m_listDirectory.clear();
    m_listDirectory = GetSystemDir();
    StartSystemGuard(true);
    m_scanner.takeBaseline();
    baselineReset();
    m_timer.start();
    m_context.log.LogEvent(
        kCategory,
        QStringLiteral("Activated! Your System is now being monitored for System Integrity changes."));
}

void SystemGuard::StopSystemGuard()
{
    m_timer.stop();
    ++m_switchCount;
    m_listDirectory.clear();
    m_scanner.clearListing();
    listingChanged();
    m_scanner.clearBaseline();
    baselineReset();
    m_context.log.LogEvent(
        kCategory,
        QStringLiteral(
            "Deactivated! Your System is no longer being monitored for System Integrity changes."));
}

void SystemGuard::poll()
{
    StartSystemGuard(true);
    const quint64 switchCount = m_switchCount;
    // A copy: logging lets other events run, and a nested poll may read the
    // listing again.
    const std::vector<QString> fresh = m_scanner.newNames();
    for (const QString& name : fresh) {
        if (m_scanner.inBaseline(name) || m_context.alert.showing())
            continue;
        m_context.alert.setShowing(true);
        const bool running = FindProcessId(name) > 0;
        const SystemGuardReport report = describeNewFile(GetSystemDir(), name);
        m_context.log.LogEvent(kCategory, reportRowText(report));
        if (switchCount != m_switchCount) {
            // Switched off (or on anew) while the row was being logged.
            m_context.alert.setShowing(false);
            return;
        }
        if (m_context.settings.systemGuardSilent()) {
            addToBaseline(name);
            m_context.alert.setShowing(false);
            continue;
        }
        auto* window =
            new SystemGuardMSG(m_context, [guard = QPointer<SystemGuard>(this)](const QString& handled) {
                if (guard)
                    guard->addToBaseline(handled);
            });
        window->fill(report, running);
        m_context.alarm.PlayAlarm();
        window->showAlert();
    }
}

void SystemGuard::addToBaseline(const QString& name)
{
    m_scanner.addToBaseline(name);
    if (!m_bootStale && m_bootList && m_debugFrame->isVisible())
        m_bootList->addItem(name);
    else
        m_bootStale = true;
}

QWidget* SystemGuard::createDebugFrame(QWidget* parent)
{
    auto* frame = new QGroupBox(QStringLiteral("System-Guard Debug"), parent);
    frame->setObjectName(QStringLiteral("SystemGuardDebug"));
    m_currentList = new QListWidget(frame);
    m_currentList->setObjectName(QStringLiteral("SystemGuard_Current"));
    m_currentList->setGeometry(Twips::rect(60, 240, 960, 1350));
    m_bootList = new QListWidget(frame);
    m_bootList->setObjectName(QStringLiteral("SystemGuard_Boot"));
    m_bootList->setGeometry(Twips::rect(1080, 240, 960, 1350));
    m_debugFrame = frame;
    m_currentStale = m_bootStale = true;
    frame->installEventFilter(this);
    syncDebugLists();
    return frame;
}

bool SystemGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_debugFrame && event->type() == QEvent::Show)
        syncDebugLists(true);
    return QObject::eventFilter(watched, event);
}

void SystemGuard::listingChanged()
{
    m_currentStale = true;
    syncDebugLists();
}

void SystemGuard::baselineReset()
{
    m_bootStale = true;
    syncDebugLists();
}

void SystemGuard::syncDebugLists(bool force)
{
    // Filling a list with a large directory costs more than reading it, so
    // the lists are only brought up to date while they can be seen.
    if (!m_debugFrame || !(force || m_debugFrame->isVisible()))
        return;
    if (m_currentStale && m_currentList) {
        QStringList names;
        names.reserve(qsizetype(m_scanner.listing().size()));
        for (const QString& name : m_scanner.listing())
            names.append(name);
        m_currentList->clear();
        m_currentList->addItems(names);
        m_currentStale = false;
    }
    if (m_bootStale && m_bootList) {
        m_bootList->clear();
        m_bootList->addItems(m_scanner.baseline());
        m_bootStale = false;
    }
}
