#include "lock/LockVerifier.h"

#include "settings/PasswordHash.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace {
// Two cores' worth: a check of the newest text can start while an older one
// is still running, so the lock opens about one verification after the key.
constexpr int kMaxRunning = 2;
} // namespace

LockVerifier::LockVerifier(QObject* parent) : QObject(parent) {}

LockVerifier::~LockVerifier() = default;

void LockVerifier::offer(const QString& hash, const QString& typed)
{
    if (m_matched)
        return;
    m_waiting = Check{hash, typed};
    if (m_startScheduled)
        return;
    // Keys that arrive together (auto-type, a fast typist) are all in the
    // event queue already: starting after them checks only the newest text.
    m_startScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_startScheduled = false;
        startWaiting();
    });
}

void LockVerifier::startWaiting()
{
    if (m_matched || !m_waiting || m_running >= kMaxRunning)
        return;
    Check check = std::move(*m_waiting);
    m_waiting.reset();
    ++m_running;
    ++m_started;
    // The result comes back through the application object, which outlives
    // every worker; the verifier itself may be gone by then.
    const QPointer<LockVerifier> self(this);
    QThreadPool::globalInstance()->start([self, check = std::move(check)] {
        const bool match = PasswordHash::verify(check.hash, check.typed);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, match] {
                if (self)
                    self->finished(match);
            },
            Qt::QueuedConnection);
    });
}

void LockVerifier::finished(bool match)
{
    --m_running;
    if (m_matched)
        return;
    if (match) {
        m_matched = true;
        m_waiting.reset();
        Q_EMIT matched();
        return;
    }
    startWaiting();
}
