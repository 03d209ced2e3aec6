/*
 * Implements the presenter with real widgets. The alarm goes to Alarm, and each alert becomes a
 * new NetGuardMSG owned by m_owner that is filled and then shown. The newest window is kept in
 * m_window for further-attempt updates and closeAll. createDebugFrame builds a list of the ignore
 * list's addresses that follows the list's appended and cleared signals.
 */
#include "netguard/NetGuardWindows.h"

#include "log/Alarm.h"
#include "netguard/IgnoreList.h"
#include "netguard/NetGuard.h"
#include "netguard/NetGuardMSG.h"

#include <QGroupBox>
#include <QListWidget>
#include <QVBoxLayout>

NetGuardWindows::NetGuardWindows(Alarm& alarm, QWidget* owner) : m_alarm(alarm), m_owner(owner) {}

void NetGuardWindows::playAlarm()
{
    m_alarm.PlayAlarm();
}

void NetGuardWindows::showAlert(NetGuard& guard, const NetGuardAttack& attack, AlertGate::Ticket ticket)
{
    auto* window = new NetGuardMSG(guard, ticket, m_owner);
    m_window = window;
    window->fill(attack);
    window->showAlert();
}

void NetGuardWindows::showFurtherAttempts(qint64 count)
{
    // Counts for a window that is gone or already answered are dropped.
    if (m_window && !m_window->answered())
        m_window->setFurtherAttempts(count);
}

NetGuardMSG* NetGuardWindows::alertWindow() const
{
    return m_window;
}

void NetGuardWindows::closeAll()
{
    if (m_window) {
        m_window->hide();
        // The window is hidden at once and deleted later by the event loop, rather than deleted
        // during this call.
        m_window->deleteLater();
    }
}

QWidget* NetGuardWindows::createDebugFrame(NetGuard& guard, QWidget* parent)
{
    auto* frame = new QGroupBox(QStringLiteral("NetGuard Debug"), parent);
    frame->setObjectName(QStringLiteral("NetGuardDebug"));
    auto* list = new QListWidget(frame);
    list->setObjectName(QStringLiteral("lstNetGuardIgnore"));
    list->setAccessibleName(QStringLiteral("Net-Guard ignored addresses"));
    IgnoreList& ignoreList = guard.ignoreList();
    list->addItems(ignoreList.entries());
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(list);
    // The list is seeded from entries and then kept in step by the two signals; using list as the
    // context object ends both connections when the list is destroyed.
    QObject::connect(&ignoreList, &IgnoreList::appended, list,
                     [list](const QString& address) { list->addItem(address); });
    QObject::connect(&ignoreList, &IgnoreList::cleared, list, &QListWidget::clear);
    return frame;
}
