// The sound module: the alarm's player on Qt Multimedia, built as a module of
// its own and loaded on the first alarm.
#include "log/AlarmBackend.h"

#include <QApplication>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

#include <memory>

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

extern "C" Q_DECL_EXPORT AlarmBackend* tarvolt_sound_backend()
{
    return new SoundEffectBackend;
}
