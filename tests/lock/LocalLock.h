#pragma once

#include "guard/LiveSettings.h"
#include "lock/SystemLock.h"
#include "lock/frmLockSystem.h"

#include <QPointer>

// The lock window as the lock program shows it, in the test's own process,
// so that a test can press keys in it and look at it. Refusals go through
// SystemLock, as in Tarvolt.
class LocalLock
{
public:
    explicit LocalLock(const LiveSettings& settings) : m_settings(settings) {}
    ~LocalLock() { delete m_window.data(); }

    void LockSystem()
    {
        if (!m_settings.lockPasswordReady()) {
            SystemLock(m_settings).LockSystem();
            return;
        }
        if (!m_window)
            m_window = new frmLockSystem(m_settings);
        m_window->showLock();
    }
    frmLockSystem* lockWindow() const { return m_window.data(); }
    bool isLocked() const { return !m_window.isNull(); }

private:
    const LiveSettings& m_settings;
    QPointer<frmLockSystem> m_window;
};
