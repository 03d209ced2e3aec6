#include "lock/SystemLock.h"

#include "lock/frmLockSystem.h"
#include "settings/LiveSettings.h"
#include "ui/MessageBox.h"

SystemLock::SystemLock(const LiveSettings& settings, QObject* parent) : QObject(parent), m_settings(settings)
{
}

SystemLock::~SystemLock()
{
    // The lock window has no owner; it must not outlive the settings it reads.
    delete m_window.data();
}

void SystemLock::LockSystem()
{
    if (!m_settings.lockPasswordReady()) {
        MessageBox::show(
            nullptr, MessageBox::Critical, QStringLiteral("Tarvolt"),
            QStringLiteral("Tarvolt cannot perform 'Lock-System' because a Password has not been "
                           "set, or the password set does not match. Please enter the 'Options' "
                           "and configure your 'Lock-System' password."));
        return;
    }
    if (!m_window)
        m_window = new frmLockSystem(m_settings);
    m_window->showLock();
}

frmLockSystem* SystemLock::lockWindow() const
{
    return m_window.data();
}

bool SystemLock::isLocked() const
{
    return !m_window.isNull();
}
