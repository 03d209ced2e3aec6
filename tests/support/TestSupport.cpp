#include "support/TestSupport.h"

#include <QFile>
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
    registryPath = dir.filePath(QStringLiteral("registry.sqlite3"));
    log = std::make_unique<EventLog>(dir.path());
    alarm = std::make_unique<Alarm>(settings);
    alarm->setBackend(std::make_unique<RecordingAlarmBackend>(&alarmsPlayed));
    registry = std::make_unique<cRegistry>(registryPath);
    owner = std::make_unique<QWidget>();
    context = std::make_unique<GuardContext>(
        GuardContext{*log, alert, *alarm, settings, *registry, owner.get(), registryPath});
}

TestEnv::~TestEnv() = default;

QStringList TestEnv::texts() const
{
    QStringList out;
    for (int i = 0; i < log->loggedRows(); ++i)
        out.append(log->rowTexts(i).value(EventLog::InformationColumn));
    return out;
}

QStringList TestEnv::rows() const
{
    QStringList out;
    for (int i = 0; i < log->loggedRows(); ++i) {
        const QStringList r = log->rowTexts(i);
        out.append(r.value(EventLog::EventColumn) + QStringLiteral(": ") +
                   r.value(EventLog::InformationColumn));
    }
    return out;
}

QByteArray TestEnv::htmlFile() const
{
    QFile f(log->htmlPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
