#pragma once

#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

// Reads one watched place on a thread of its own, so that a place on a mount
// that never answers (a FUSE file system that holds every request, a dead
// NFS server) holds that place and never the window.
//
// One read at a time: while a read is out, start() starts nothing. The owner
// waits for the answer until a deadline it chooses (wait()); an answer that
// comes after it gave up is handed to the late callback on the owner's thread
// by a queued call. A read that never comes back keeps its thread, and the
// place stays out, for good; the owner is not held by it.
template <class Result> class PlaceReader
{
public:
    using Clock = std::chrono::steady_clock;
    using Late = std::function<void(Result&&)>;

    // late is called on the thread that made the reader.
    explicit PlaceReader(Late late) : m_late(std::move(late)) {}
    ~PlaceReader()
    {
        if (m_read) {
            const std::lock_guard lock(m_read->mutex);
            m_read->receiver = nullptr;
        }
    }
    PlaceReader(const PlaceReader&) = delete;
    PlaceReader& operator=(const PlaceReader&) = delete;

    // A read is out.
    bool busy() const { return m_read != nullptr; }
    // How long the read that is out has been out.
    std::chrono::milliseconds outFor() const
    {
        return m_read ? std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_read->started)
                      : std::chrono::milliseconds(0);
    }

    // Runs job on a thread of its own unless a read is out; false when one is
    // (or no thread could be made). Every start is followed by a wait().
    bool start(std::function<Result()> job)
    {
        if (m_read)
            return false;
        auto read = std::make_shared<Read>();
        read->started = Clock::now();
        read->receiver = &m_receiver;
        try {
            std::thread([read, job = std::move(job), self = this]() mutable {
                Result result = job();
                job = nullptr;
                const std::lock_guard lock(read->mutex);
                if (!read->gaveUp) {
                    read->result = std::move(result);
                    read->done.notify_all();
                } else if (read->receiver) {
                    QMetaObject::invokeMethod(
                        read->receiver,
                        [read, self, result = std::move(result)]() mutable {
                            self->arrived(read, std::move(result));
                        },
                        Qt::QueuedConnection);
                }
            }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        m_read = std::move(read);
        return true;
    }

    // Waits until deadline for the read that is out: its answer, or nothing
    // (the answer then goes to the late callback when it comes).
    std::optional<Result> wait(Clock::time_point deadline)
    {
        if (!m_read)
            return std::nullopt;
        std::unique_lock lock(m_read->mutex);
        if (!m_read->done.wait_until(lock, deadline, [this] { return m_read->result.has_value(); })) {
            m_read->gaveUp = true;
            return std::nullopt;
        }
        std::optional<Result> out = std::move(m_read->result);
        lock.unlock();
        m_read.reset();
        return out;
    }

private:
    struct Read
    {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
        bool gaveUp = false;
        QObject* receiver = nullptr; // null once the reader is gone
        Clock::time_point started;
    };

    void arrived(const std::shared_ptr<Read>& read, Result&& result)
    {
        if (read != m_read)
            return;
        m_read.reset();
        m_late(std::move(result));
    }

    Late m_late;
    std::shared_ptr<Read> m_read; // the read that is out
    // Where late answers are posted; pending ones go with it.
    QObject m_receiver;
};
