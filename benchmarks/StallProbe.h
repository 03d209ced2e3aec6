#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>

// Measures how long the event loop goes without turning: a short timer notes
// the gap between its ticks, and the longest gap is what a user would have
// seen as a frozen window.
class StallProbe : public QObject
{
public:
    explicit StallProbe(QObject* parent = nullptr) : QObject(parent)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }

    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }

    void stop()
    {
        tick();
        m_timer.stop();
    }

    qint64 longestGapMs() const { return m_longest; }

    // Prints one result line; returns 0 when the gap stayed within budgetMs.
    static int report(const char* scenario, qint64 gapMs, qint64 budgetMs = 100)
    {
        const bool ok = gapMs <= budgetMs;
        std::printf("%-44s longest event-loop gap %6lld ms  %s\n", scenario, static_cast<long long>(gapMs),
                    ok ? "ok" : "OVER BUDGET");
        std::fflush(stdout);
        return ok ? 0 : 1;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};
