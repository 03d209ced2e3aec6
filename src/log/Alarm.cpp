#include "log/Alarm.h"

#include "settings/LiveSettings.h"

#include <QApplication>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace {

class SoundEffectBackend : public AlarmBackend
{
public:
    bool play(const QString& path) override
    {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isFile() || !info.isReadable())
            return false;
        // A new effect per alarm: stopping and replacing the old one cuts it off.
        m_effect.reset(new QSoundEffect);
        m_effect->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
        QObject::connect(m_effect.get(), &QSoundEffect::statusChanged, m_effect.get(), [this] {
            if (m_effect && m_effect->status() == QSoundEffect::Error)
                QApplication::beep();
        });
        m_effect->play();
        return true;
    }
    void playDefault() override
    {
        if (m_effect)
            m_effect->stop();
        QApplication::beep();
    }

private:
    std::unique_ptr<QSoundEffect> m_effect;
};

} // namespace

Alarm::Alarm(const LiveSettings& settings, QObject* parent) : QObject(parent), m_settings(settings) {}

Alarm::~Alarm() = default;

void Alarm::setBackend(std::unique_ptr<AlarmBackend> backend)
{
    m_backend = std::move(backend);
}

void Alarm::PlayAlarm()
{
    if (!m_settings.audibleAlarmState())
        return;
    if (!m_backend)
        m_backend = std::make_unique<SoundEffectBackend>();
    if (!m_backend->play(m_settings.audibleAlarmPath()))
        m_backend->playDefault();
}
