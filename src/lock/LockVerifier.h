#pragma once

#include <QObject>
#include <QString>

#include <optional>

// Checks typed texts against a saved password hash on worker threads, so a
// slow, memory-hard verification never holds the window. Texts offered while
// checks run are coalesced: only the newest one waits, and it is checked as
// soon as a worker is free. At most two checks run at once.
class LockVerifier : public QObject
{
    Q_OBJECT
public:
    explicit LockVerifier(QObject* parent = nullptr);
    ~LockVerifier() override;

    // Queues a check of typed against hash; it starts once the events
    // already queued (further keys of the same burst) have been handled.
    void offer(const QString& hash, const QString& typed);

    // Checks started so far, and checks running now.
    int checksStarted() const { return m_started; }
    int checksRunning() const { return m_running; }
    // No check runs, waits or is about to start.
    bool idle() const { return m_running == 0 && !m_waiting && !m_startScheduled; }

Q_SIGNALS:
    // A check found a match. Emitted once; later results are ignored.
    void matched();

private:
    struct Check
    {
        QString hash;
        QString typed;
    };
    void startWaiting();
    void finished(bool match);

    std::optional<Check> m_waiting;
    bool m_startScheduled = false;
    bool m_matched = false;
    int m_running = 0;
    int m_started = 0;
};
