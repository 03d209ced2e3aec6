#pragma once

#include "log/EventFields.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <deque>

class LiveSettings;
class QSocketNotifier;

// Sends each logged row to the systemd journal over its native datagram
// protocol, with the row's parts as structured fields.
//
// Everything runs on the caller's thread and nothing waits: the socket is
// non-blocking, and entries the journal cannot take at once wait in a
// bounded backlog that is sent on as soon as the socket can be written.
// An entry too large for one datagram goes as a sealed memory file whose
// descriptor rides along with an empty datagram. When the journal is not
// there (a container, a build machine) a send costs a clock read: the
// socket is looked for again only after a while, not at every row.
//
// The switch "EventLogJournal" is read at every send; while it is off rows
// are not sent.
class JournalSender : public QObject
{
    Q_OBJECT
public:
    // The journal's socket on a systemd machine.
    static QString systemSocketPath();

    // The setting name of the switch that turns sending on and off.
    static QString switchName();

    // socketPath: where the journal listens; a datagram socket bound there
    // stands in for it in tests.
    JournalSender(LiveSettings& settings, const QString& socketPath, QObject* parent = nullptr);
    ~JournalSender() override;

    // Sends the row numbered number (the "#" column) now, or as soon as the
    // journal can take it.
    void send(int number, const QString& category, const QString& text, const EventFields& fields);

    // The entry of a row in the native protocol: one field a line, KEY=value,
    // or, for a value with a line break, a control character or bytes that
    // are not UTF-8, KEY, a line break, the value's length as 64-bit little
    // endian, the value and a line break.
    static QByteArray entry(int number, const QString& category, const QString& text,
                            const EventFields& fields);

    // How long a journal that was not found is left alone before it is
    // looked for again.
    void setRecheckInterval(qint64 ms) { m_recheckMs = ms; }

    // Entries handed to the socket, and entries given up (backlog full or
    // refused); attempts to reach the journal; entries waiting.
    qint64 sentEntries() const { return m_sent; }
    qint64 droppedEntries() const { return m_droppedTotal; }
    int connectAttempts() const { return m_connectAttempts; }
    int backlog() const { return int(m_backlog.size()); }

    // Entries and bytes the backlog holds at most.
    static constexpr int kMaxBacklogEntries = 20000;
    static constexpr qint64 kMaxBacklogBytes = 16 * 1024 * 1024;

private:
    enum class Outcome
    {
        Sent,
        Busy,    // try again when the socket can be written
        Gone,    // the journal went away
        Refused, // this entry cannot be sent
    };

    bool ensureSocket();
    void closeSocket();
    void enqueue(QByteArray entry);
    void flush();
    Outcome sendOne(const QByteArray& entry);
    Outcome sendAsMemoryFile(const QByteArray& entry);

    LiveSettings& m_settings;
    QByteArray m_socketPath;
    int m_fd = -1;
    QSocketNotifier* m_writable = nullptr;
    QElapsedTimer m_sinceLookedFor;
    qint64 m_recheckMs = 30000;
    std::deque<QByteArray> m_backlog;
    qint64 m_backlogBytes = 0;
    qint64 m_dropped = 0; // given up since the last notice went out
    qint64 m_droppedTotal = 0;
    qint64 m_sent = 0;
    int m_connectAttempts = 0;
};
