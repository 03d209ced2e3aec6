#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

// Checks typed texts against a saved password hash on worker threads, so a
// slow, memory-hard verification never holds the window. Texts offered while
// typing are coalesced: one check runs at a time and only the newest text
// waits for the next. A text offered as final (the Enter key: the user means
// it to be the password) is checked at once, beside that one.
class LockVerifier : public QObject
{
    Q_OBJECT
public:
    explicit LockVerifier(QObject* parent = nullptr);
    ~LockVerifier() override;

    // Queues a check of typed against hash; it starts once the events
    // already queued (further keys of the same burst) have been handled.
    // A final text supersedes any text still waiting and starts at once. A
    // text that is being checked already is not checked again meanwhile.
    void offer(const QString& hash, const QString& typed, bool final = false);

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
        bool final = false;
        bool operator==(const Check& o) const { return hash == o.hash && typed == o.typed; }
    };
    void startWaiting();
    void start(const Check& check);
    void finished(int id, bool match);

    std::optional<Check> m_waiting;
    QList<std::pair<int, Check>> m_inFlight; // by check number
    bool m_startScheduled = false;
    bool m_matched = false;
    int m_running = 0;
    int m_started = 0;
};
