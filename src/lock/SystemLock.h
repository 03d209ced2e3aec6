#pragma once

#include <QObject>
#include <QPointer>

class LiveSettings;
class frmLockSystem;

// System-Lock: the full-screen password lock.
class SystemLock : public QObject
{
    Q_OBJECT
public:
    explicit SystemLock(const LiveSettings& settings, QObject* parent = nullptr);
    ~SystemLock() override;

    // Refuses with a message when no usable password is set; otherwise shows
    // the lock window (the one already up, if any) and returns at once.
    void LockSystem();

    // The lock window while the screen is locked, else null.
    frmLockSystem* lockWindow() const;
    bool isLocked() const;

private:
    const LiveSettings& m_settings;
    QPointer<frmLockSystem> m_window;
};
