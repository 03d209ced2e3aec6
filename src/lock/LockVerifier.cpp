#include "lock/LockVerifier.h"

#include "settings/PasswordHash.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace {
// Checks of texts typed along the way run one at a time; a final text may
// start beside one of them (two cores' worth).
constexpr int kMaxTyping = 1;
constexpr int kMaxRunning = 2;
} // namespace

LockVerifier::LockVerifier(QObject* parent) : QObject(parent) {}

LockVerifier::~LockVerifier() = default;

void LockVerifier::offer(const QString& hash, const QString& typed, bool final)
{
    if (m_matched)
        return;
    Check check{hash, typed, final};
    for (const auto& running : std::as_const(m_inFlight)) {
        if (running.second == check)
            return;
    }
    if (final && m_running < kMaxRunning) {
        m_waiting.reset();
        start(check);
        return;
    }
    m_waiting = std::move(check);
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
    if (m_matched || !m_waiting || m_running >= (m_waiting->final ? kMaxRunning : kMaxTyping))
        return;
    const Check check = std::move(*m_waiting);
    m_waiting.reset();
    start(check);
}

void LockVerifier::start(const Check& check)
{
    ++m_running;
    const int id = ++m_started;
    m_inFlight.append({id, check});
    // The result comes back through the application object, which outlives
    // every worker; the verifier itself may be gone by then.
    const QPointer<LockVerifier> self(this);
    QThreadPool::globalInstance()->start([self, id, hash = check.hash, typed = check.typed] {
        const bool match = PasswordHash::verify(hash, typed);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id, match] {
                if (self)
                    self->finished(id, match);
            },
            Qt::QueuedConnection);
    });
}

void LockVerifier::finished(int id, bool match)
{
    --m_running;
    m_inFlight.removeIf([id](const auto& running) { return running.first == id; });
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
