/*
 * Receives journal native-protocol entries on a Unix datagram socket bound at a path, and parses
 * each into a JournalEntry appended to the public entries list. A QSocketNotifier calls drain
 * whenever the socket is readable. drain reads datagrams until the non-blocking socket has none
 * left. A datagram either carries an entry inline or passes a memory-file descriptor whose
 * contents are read and parsed the same way. setPaused turns the notifier off, and the destructor
 * closes the socket and unlinks its path.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A datagram socket that stands in for the journal: bound at a path, it
// takes entries in the native protocol (inline, or as a memory file passed
// along) and parses them.
struct JournalEntry
{
    struct Field
    {
        QByteArray key;
        QByteArray value;
        // True when the field came in the length-prefixed form rather than as KEY=VALUE.
        bool binaryForm = false;
    };
    QList<Field> fields;
    bool viaMemoryFile = false;
    bool sealed = false; // the memory file could no longer change
    // Set false when the data ends without a newline, or a binary field's length runs past the
    // data or isn't followed by '\n'; fields parsed before that point stay in the list.
    bool wellFormed = true;

    // Returns the first field with this key, so any later duplicate is never found.
    const Field* find(const char* key) const
    {
        for (const Field& f : fields)
            if (f.key == key)
                return &f;
        return nullptr;
    }
    bool has(const char* key) const { return find(key) != nullptr; }
    QByteArray value(const char* key) const
    {
        const Field* f = find(key);
        return f ? f->value : QByteArray();
    }
    bool binary(const char* key) const
    {
        const Field* f = find(key);
        return f && f->binaryForm;
    }
};

// Parses one entry of the native protocol.
inline JournalEntry parseJournalEntry(const QByteArray& data)
{
    JournalEntry entry;
    qsizetype pos = 0;
    while (pos < data.size()) {
        const qsizetype newline = data.indexOf('\n', pos);
        if (newline < 0) {
            entry.wellFormed = false;
            break;
        }
        const QByteArray line = data.mid(pos, newline - pos);
        const qsizetype equals = line.indexOf('=');
        // Split at the first '=', so the value may itself contain '='.
        if (equals >= 0) {
            entry.fields.append({line.left(equals), line.mid(equals + 1), false});
            pos = newline + 1;
            continue;
        }
        // KEY \n length(le64) value \n
        if (newline + 1 + 8 > data.size()) {
            entry.wellFormed = false;
            break;
        }
        // Example: "K\n" followed by 3 as le64 and then "abc\n": newline is at 1 and start is 10,
        // the value is bytes 10..12, byte 13 must be '\n', and pos moves to 14.
        const quint64 length = qFromLittleEndian<quint64>(data.constData() + newline + 1);
        const qsizetype start = newline + 1 + 8;
        // Comparing length against the remaining size first keeps the cast to qsizetype from
        // producing a wrapped, negative value.
        if (length > quint64(data.size() - start) || start + qsizetype(length) >= data.size() ||
            data.at(start + qsizetype(length)) != '\n') {
            entry.wellFormed = false;
            break;
        }
        entry.fields.append({line, data.mid(start, qsizetype(length)), true});
        pos = start + qsizetype(length) + 1;
    }
    return entry;
}

class JournalListener : public QObject
{
public:
    explicit JournalListener(const QString& path) : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = path.toLocal8Bit();
        // The address is zero-initialised, so the byte after the copied path is its terminator.
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        m_reader = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        connect(m_reader, &QSocketNotifier::activated, this, [this] { drain(); });
    }
    ~JournalListener() override
    {
        delete m_reader;
        ::close(m_fd);
        ::unlink(m_path.toLocal8Bit().constData());
    }
    bool bound() const { return m_bound; }

    // While paused nothing is read: the socket's queue fills up.
    void setPaused(bool paused) { m_reader->setEnabled(!paused); }

    QList<JournalEntry> entries;

private:
    void drain()
    {
        for (;;) {
            if (m_buffer.isEmpty())
                m_buffer.resize(4 * 1024 * 1024);
            iovec iov{m_buffer.data(), size_t(m_buffer.size())};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr message{};
            message.msg_iov = &iov;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            // The socket is non-blocking, so once the queue is empty this fails and drain returns.
            const ssize_t n = ::recvmsg(m_fd, &message, MSG_CMSG_CLOEXEC);
            if (n < 0)
                return;
            int passed = -1;
            // If several SCM_RIGHTS headers arrive, the last descriptor seen wins.
            for (cmsghdr* h = CMSG_FIRSTHDR(&message); h; h = CMSG_NXTHDR(&message, h))
                if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS)
                    std::memcpy(&passed, CMSG_DATA(h), sizeof(int));
            if (passed < 0) {
                entries.append(parseJournalEntry(QByteArray(m_buffer.constData(), n)));
                continue;
            }
            const int seals = ::fcntl(passed, F_GET_SEALS);
            const int wanted = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
            QByteArray content;
            struct stat info
            {
            };
            ::fstat(passed, &info);
            // If fstat fails, info stays zeroed and the entry is parsed from no data.
            content.resize(qsizetype(info.st_size));
            const ssize_t got = ::pread(passed, content.data(), size_t(content.size()), 0);
            ::close(passed);
            JournalEntry entry = parseJournalEntry(content.left(got < 0 ? 0 : qsizetype(got)));
            entry.viaMemoryFile = true;
            // Counts as sealed only if all four seals are set and the datagram itself carried no
            // bytes.
            entry.sealed = seals >= 0 && (seals & wanted) == wanted && n == 0;
            entries.append(entry);
        }
    }

    QString m_path;
    QByteArray m_buffer;
    int m_fd = -1;
    bool m_bound = false;
    QSocketNotifier* m_reader = nullptr;
};
