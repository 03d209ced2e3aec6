#include "log/Alarm.h"

#include "guard/LiveSettings.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QtDebug>

namespace {

// Loads the sound module on the first play and hands over to its player.
// The module stays loaded for the rest of the run.
class ModuleBackend : public AlarmBackend
{
public:
    explicit ModuleBackend(QString path) : m_path(std::move(path)) {}

    bool play(const QString& path) override { return load() && m_player->play(path); }
    void playDefault() override
    {
        if (load())
            m_player->playDefault();
        else
            QApplication::beep();
    }

private:
    bool load()
    {
        if (m_player || m_tried)
            return bool(m_player);
        m_tried = true;
        const QStringList candidates = m_path.isEmpty() ? Alarm::soundModulePaths() : QStringList{m_path};
        QStringList errors;
        for (const QString& candidate : candidates) {
            QLibrary library(candidate);
            const auto factory = reinterpret_cast<TarvoltSoundFactory>(library.resolve(kTarvoltSoundFactory));
            if (!factory) {
                errors.append(library.errorString());
                continue;
            }
            m_player.reset(factory());
            if (m_player)
                return true;
        }
        qWarning("Tarvolt: no sound module, the alarm uses the desktop's alert sound (%s)",
                 qPrintable(errors.join(QLatin1String("; "))));
        return false;
    }

    QString m_path;
    bool m_tried = false;
    std::unique_ptr<AlarmBackend> m_player;
};

} // namespace

Alarm::Alarm(const LiveSettings& settings, QObject* parent) : QObject(parent), m_settings(settings) {}

Alarm::~Alarm() = default;

void Alarm::setBackend(std::unique_ptr<AlarmBackend> backend)
{
    m_backend = std::move(backend);
}

QStringList Alarm::soundModulePaths()
{
    const QString name = QStringLiteral("tarvolt_sound.so");
    const QDir exeDir(QCoreApplication::applicationDirPath());
    return {exeDir.filePath(name),
            QDir::cleanPath(exeDir.filePath(QStringLiteral(TARVOLT_SOUND_MODULE_DIR "/") + name))};
}

std::unique_ptr<AlarmBackend> Alarm::moduleBackend(const QString& modulePath)
{
    return std::make_unique<ModuleBackend>(modulePath);
}

void Alarm::PlayAlarm()
{
    if (!m_settings.audibleAlarmState())
        return;
    if (!m_backend)
        m_backend = moduleBackend();
    if (!m_backend->play(m_settings.audibleAlarmPath()))
        m_backend->playDefault();
}
