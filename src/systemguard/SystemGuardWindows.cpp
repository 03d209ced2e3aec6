/*
 * Puts System-Guard on screen. Each alert gets a new SystemGuardMSG child of the owner widget,
 * held in a QPointer, so alertWindow and closeAll see null once Qt has deleted it. The debug frame
 * shows the scanner's listing and baseline in two lists. It marks each list stale on the guard's
 * signals and refills it only while the frame can be seen, or when it is shown.
 */
#include "systemguard/SystemGuardWindows.h"

#include "log/Alarm.h"
#include "systemguard/SystemGuard.h"
#include "systemguard/SystemGuardMSG.h"
#include "ui/Twips.h"

#include <QGroupBox>
#include <QListWidget>
#include <QShowEvent>

namespace {

// The guard's two working lists. Filling a list with a large directory costs
// more than reading it, so the lists are only brought up to date while they
// can be seen.
class SystemGuardDebugFrame : public QGroupBox
{
public:
    SystemGuardDebugFrame(SystemGuard& guard, QWidget* parent)
        : QGroupBox(QStringLiteral("System-Guard Debug"), parent), m_guard(guard)
    {
        setObjectName(QStringLiteral("SystemGuardDebug"));
        m_current = new QListWidget(this);
        m_current->setObjectName(QStringLiteral("SystemGuard_Current"));
        m_current->setAccessibleName(QStringLiteral("System-Guard current files"));
        m_current->setGeometry(Twips::rect(60, 240, 960, 1350));
        m_boot = new QListWidget(this);
        m_boot->setObjectName(QStringLiteral("SystemGuard_Boot"));
        m_boot->setAccessibleName(QStringLiteral("System-Guard baseline files"));
        m_boot->setGeometry(Twips::rect(1080, 240, 960, 1350));
        connect(&guard, &SystemGuard::listingChanged, this, [this] {
            m_currentStale = true;
            // A refill happens at once only while visible. Otherwise the list stays stale until
            // showEvent.
            sync(false);
        });
        connect(&guard, &SystemGuard::baselineReset, this, [this] {
            m_bootStale = true;
            sync(false);
        });
        connect(&guard, &SystemGuard::baselineAdded, this, [this](const QString& name) {
            // One name is appended only to a list that is up to date and visible. Otherwise the
            // list is marked stale, and the next sync rebuilds it whole from the baseline, which
            // includes this name.
            if (!m_bootStale && isVisible())
                m_boot->addItem(SystemGuard::shownName(name));
            else
                m_bootStale = true;
        });
        // Both lists start stale, so the first sync while visible, or the first show, fills them.
        sync(false);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QGroupBox::showEvent(event);
        // force skips the visibility test, so the lists are filled as the frame is shown.
        sync(true);
    }

private:
    void sync(bool force)
    {
        if (!(force || isVisible()))
            return;
        if (m_currentStale) {
            QStringList names;
            names.reserve(qsizetype(m_guard.scanner().listing().size()));
            for (const QString& name : m_guard.scanner().listing())
                names.append(SystemGuard::shownName(name));
            // The names are built first and added in one call, rather than item by item.
            m_current->clear();
            m_current->addItems(names);
            m_currentStale = false;
        }
        if (m_bootStale) {
            m_boot->clear();
            QStringList names;
            for (const QString& name : m_guard.scanner().baseline())
                names.append(SystemGuard::shownName(name));
            m_boot->addItems(names);
            m_bootStale = false;
        }
    }

    SystemGuard& m_guard;
    QListWidget* m_current = nullptr;
    QListWidget* m_boot = nullptr;
    bool m_currentStale = true;
    bool m_bootStale = true;
};

} // namespace

SystemGuardWindows::SystemGuardWindows(Alarm& alarm, QWidget* owner) : m_alarm(alarm), m_owner(owner) {}

void SystemGuardWindows::showAlert(SystemGuard& guard, const SystemGuardReport& report, bool running,
                                   AlertGate::Ticket ticket)
{
    // The window gets the ticket and is parented to m_owner, so it goes when the owner does. Fill,
    // alarm, then show is the order the presenter promises.
    auto* window = new SystemGuardMSG(guard, ticket, m_owner);
    // Only the latest window is tracked; an earlier one still open is no longer reachable here.
    m_window = window;
    window->fill(report, running);
    m_alarm.PlayAlarm();
    window->showAlert();
}

SystemGuardMSG* SystemGuardWindows::alertWindow() const
{
    return m_window;
}

void SystemGuardWindows::closeAll()
{
    if (m_window) {
        // The window is hidden at once, while deleteLater waits for the event loop, so a call made
        // from inside the window's own handlers does not delete it under itself.
        m_window->hide();
        m_window->deleteLater();
    }
}

QWidget* SystemGuardWindows::createDebugFrame(SystemGuard& guard, QWidget* parent)
{
    return new SystemGuardDebugFrame(guard, parent);
}
