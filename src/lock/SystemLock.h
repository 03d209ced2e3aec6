#pragma once

#include <QObject>

class LiveSettings;

// System-Lock: the full-screen password lock.
class SystemLock : public QObject
{
    Q_OBJECT
public:
    explicit SystemLock(const LiveSettings& settings, QObject* parent = nullptr);
    ~SystemLock() override;

    void LockSystem();

private:
    const LiveSettings& m_settings;
};
