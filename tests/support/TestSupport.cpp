#include "support/TestSupport.h"

#include <QFileInfo>

bool RecordingAlarmBackend::play(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    m_played->append(path);
    return true;
}

TestEnv::TestEnv()
{
    alarm = std::make_unique<Alarm>(settings);
    alarm->setBackend(std::make_unique<RecordingAlarmBackend>(&alarmsPlayed));
    owner = std::make_unique<QWidget>();
    netWindows = std::make_unique<NetGuardWindows>(*alarm, owner.get());
    systemWindows = std::make_unique<SystemGuardWindows>(*alarm, owner.get());
    virusWindows = std::make_unique<VirusGuardWindows>(*alarm, owner.get());
}

// The owner and its alert windows go before the services they use.
TestEnv::~TestEnv()
{
    owner.reset();
}
