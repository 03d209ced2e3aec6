#include "support/CoreTestSupport.h"

#include <QFile>

CoreTestEnv::CoreTestEnv()
{
    registryPath = dir.filePath(QStringLiteral("registry.sqlite3"));
    log = std::make_unique<EventLog>(dir.path());
    registry = std::make_unique<cRegistry>(registryPath);
    context = std::make_unique<GuardContext>(GuardContext{*log, alert, settings, *registry, registryPath});
}

CoreTestEnv::~CoreTestEnv() = default;

QStringList CoreTestEnv::texts() const
{
    QStringList out;
    for (int i = 0; i < log->loggedRows(); ++i)
        out.append(log->rowTexts(i).value(EventLog::InformationColumn));
    return out;
}

QStringList CoreTestEnv::rows() const
{
    QStringList out;
    for (int i = 0; i < log->loggedRows(); ++i) {
        const QStringList r = log->rowTexts(i);
        out.append(r.value(EventLog::EventColumn) + QStringLiteral(": ") +
                   r.value(EventLog::InformationColumn));
    }
    return out;
}

QByteArray CoreTestEnv::htmlFile() const
{
    QFile f(log->htmlPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
