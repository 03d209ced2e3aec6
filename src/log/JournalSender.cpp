/*
 * Turns each logged row into a systemd journal entry in the native field format and sends it as a
 * datagram over a Unix socket. Each entry is sent only while the settings switch is on and a
 * socket is connected. Entries queue in a bounded backlog, and flush() sends from its front until
 * the socket would block; the write notifier then calls flush() again when the socket is ready.
 * Entries too large for a datagram go as a sealed memory file passed over the socket. Entries
 * dropped because the backlog was full are reported later in one notice entry.
 */
#include "log/JournalSender.h"

#include "guard/LiveSettings.h"
#include "guard/WatchSwitches.h"
#include "text/DisplayText.h"

#include <QFile>
#include <QSocketNotifier>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// One id per kind of event, fixed for good: collectors select on them.
constexpr char kIdAttack[] = "0f8b744e6d6a488c8c6d08cd1f62ff07";
constexpr char kIdNewFile[] = "c0fbc87208d34b63a1c9fa5f6c98ad1c";
constexpr char kIdNewEntry[] = "c5d87262bf2b4fce872a61b0282663e5";
constexpr char kIdGuardOn[] = "9eedcbb7ed454df5bd5e321b1a7f0d7a";
constexpr char kIdGuardOff[] = "21909499f23c4d7b9497f1d905ff65d4";
constexpr char kIdOther[] = "898caa61b27e4521a66cafbb08321209";
constexpr char kIdLost[] = "b0b2edf1b8914343af29ea712edc75b3";

constexpr char kIdentifier[] = "tarvolt";
// The send buffer asked for, so bursts fit without waiting (the system may grant less).
constexpr int kSendBuffer = 8 * 1024 * 1024;
// Entries larger than this go as a memory file straight away: what fits in one
// datagram depends on the buffers of both ends.
constexpr qsizetype kLargeEntry = 64 * 1024;

// The plain "KEY=value" form ends at a newline, so any control byte or invalid UTF-8 needs the
// length-prefixed form. For example, "a\nb" needs it and "a b" does not.
bool needsBinaryForm(const QByteArray& value)
{
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return true;
    }
    return !value.isValidUtf8();
}

void addField(QByteArray& out, const char* key, const QByteArray& value)
{
    out += key;
    if (!needsBinaryForm(value)) {
        out += '=';
        out += value;
        out += '\n';
        return;
    }
    // Binary form: the key, a newline, the length as 64-bit little-endian, the value bytes, then a
    // newline. A 3-byte value gives "KEY\n", then 03 followed by seven zero bytes, then "a\nb\n".
    out += '\n';
    char length[8];
    qToLittleEndian<quint64>(quint64(value.size()), length);
    out.append(length, sizeof length);
    out += value;
    out += '\n';
}

// Outside texts go as the bytes they came from (see decodeFileName).
QByteArray raw(const QString& text)
{
    return encodeFileName(text);
}

const char* messageId(const EventFields& fields, const QString& text)
{
    // Detections map straight from their kind; only rows of kind None fall back to matching the
    // start of the text.
    switch (fields.kind) {
    case EventFields::Kind::Attack:
        return kIdAttack;
    case EventFields::Kind::NewFile:
        return kIdNewFile;
    case EventFields::Kind::NewEntry:
        return kIdNewEntry;
    case EventFields::Kind::None:
        break;
    }
    // Every guard's switch rows begin so.
    if (text.startsWith(QLatin1String("Activated! ")))
        return kIdGuardOn;
    if (text.startsWith(QLatin1String("Deactivated! ")))
        return kIdGuardOff;
    return kIdOther;
}

const char* dispositionText(EventFields::Disposition disposition)
{
    switch (disposition) {
    case EventFields::Disposition::Alerted:
        return "alerted";
    case EventFields::Disposition::Silent:
        return "silent";
    case EventFields::Disposition::Ignored:
        return "ignored";
    case EventFields::Disposition::None:
        break;
    }
    // No disposition gives null, which makes entry() leave out the TARVOLT_DISPOSITION field
    // altogether.
    return nullptr;
}

QByteArray lostNotice(qint64 lost)
{
    QByteArray out;
    // The count appears twice: in the message for readers, and in TARVOLT_LOST for collectors that
    // filter on fields.
    addField(out, "MESSAGE",
             QByteArray::number(lost) +
                 " events could not be sent to the journal in time; they are in Tarvolt's event list and "
                 "EVENTLOG.html.");
    addField(out, "PRIORITY", "4");
    addField(out, "SYSLOG_IDENTIFIER", kIdentifier);
    addField(out, "MESSAGE_ID", kIdLost);
    addField(out, "TARVOLT_LOST", QByteArray::number(lost));
    return out;
}

} // namespace

QString JournalSender::systemSocketPath()
{
    return QStringLiteral("/run/systemd/journal/socket");
}

QString JournalSender::switchName()
{
    return QLatin1String(WatchSwitches::kEventLogJournal);
}

JournalSender::JournalSender(LiveSettings& settings, const QString& socketPath, QObject* parent)
    : QObject(parent), m_settings(settings), m_socketPath(QFile::encodeName(socketPath))
{
}

JournalSender::~JournalSender()
{
    closeSocket();
}

QByteArray JournalSender::entry(int number, const QString& category, const QString& text,
                                const EventFields& fields)
{
    QByteArray out;
    out.reserve(text.size() + 512);
    const bool detection = fields.kind != EventFields::Kind::None;
    addField(out, "MESSAGE", text.toUtf8());
    // Syslog priority 4 (warning) marks detections; every other row gets 6 (informational).
    addField(out, "PRIORITY", detection ? "4" : "6");
    addField(out, "SYSLOG_IDENTIFIER", kIdentifier);
    addField(out, "MESSAGE_ID", messageId(fields, text));
    addField(out, "TARVOLT_CATEGORY", category.toUtf8());
    addField(out, "TARVOLT_ROW", QByteArray::number(number));
    switch (fields.kind) {
    case EventFields::Kind::Attack:
        addField(out, "TARVOLT_SOURCE_IP", fields.sourceIp.toUtf8());
        addField(out, "TARVOLT_SOURCE_HOST", raw(fields.sourceHost));
        addField(out, "TARVOLT_DESTINATION_IP", fields.destinationIp.toUtf8());
        addField(out, "TARVOLT_DESTINATION_PORT", QByteArray::number(fields.destinationPort));
        addField(out, "TARVOLT_ATTEMPTS", QByteArray::number(fields.attempts));
        break;
    case EventFields::Kind::NewFile:
        addField(out, "TARVOLT_FILE_PATH", raw(fields.filePath));
        // A negative size means the size is unknown, and the field is left out.
        if (fields.fileSize >= 0)
            addField(out, "TARVOLT_FILE_SIZE", QByteArray::number(fields.fileSize));
        break;
    case EventFields::Kind::NewEntry:
        addField(out, "TARVOLT_ENTRY_NAME", raw(fields.entryName));
        addField(out, "TARVOLT_ENTRY_DATA", raw(fields.entryData));
        addField(out, "TARVOLT_ENTRY_LOCATION", raw(fields.entryLocation));
        break;
    case EventFields::Kind::None:
        break;
    }
    if (const char* disposition = dispositionText(fields.disposition))
        addField(out, "TARVOLT_DISPOSITION", disposition);
    return out;
}

void JournalSender::send(int number, const QString& category, const QString& text, const EventFields& fields)
{
    // The switch name is looked up once, on the first call. When the switch is off or no socket is
    // available, the row is not queued and not counted as dropped.
    static const QString name = switchName();
    if (!m_settings.switchOn(name) || !ensureSocket())
        return;
    enqueue(entry(number, category, text, fields));
}

bool JournalSender::ensureSocket()
{
    if (m_fd >= 0)
        return true;
    // After a failed or closed connection, a new attempt waits until m_recheckMs have passed, so
    // rows logged in between do not each retry the connect.
    if (m_sinceLookedFor.isValid() && m_sinceLookedFor.elapsed() < m_recheckMs)
        return false;
    m_sinceLookedFor.start();
    ++m_connectAttempts;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating NUL in sun_path, which the zeroed address
    // already supplies.
    if (m_socketPath.isEmpty() || size_t(m_socketPath.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, m_socketPath.constData(), size_t(m_socketPath.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    m_fd = fd;
    m_writable = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    // The notifier starts disabled; flush() enables it only after a send comes back Busy.
    connect(m_writable, &QSocketNotifier::activated, this, [this] { flush(); });
    return true;
}

void JournalSender::closeSocket()
{
    // This may run inside the notifier's own signal: it goes once that is over.
    if (m_writable) {
        m_writable->setEnabled(false);
        m_writable->deleteLater();
        m_writable = nullptr;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Restarting the timer here makes the next connect attempt wait the full recheck interval.
    m_sinceLookedFor.start();
}

void JournalSender::enqueue(QByteArray entry)
{
    // An entry over either limit is not queued. It is counted both for the next lost notice and in
    // the running total.
    if (int(m_backlog.size()) >= kMaxBacklogEntries || m_backlogBytes + entry.size() > kMaxBacklogBytes) {
        ++m_dropped;
        ++m_droppedTotal;
    } else {
        m_backlogBytes += entry.size();
        m_backlog.push_back(std::move(entry));
    }
    // While older entries wait for the socket, this one waits behind them.
    if (!m_writable->isEnabled())
        flush();
}

void JournalSender::flush()
{
    while (m_fd >= 0) {
        // The lost notice is queued only once the backlog has drained, so it follows every entry
        // that was waiting before it, and its count resets so each drop is reported once.
        if (m_backlog.empty()) {
            if (m_dropped == 0)
                break;
            QByteArray notice = lostNotice(m_dropped);
            m_dropped = 0;
            m_backlogBytes += notice.size();
            m_backlog.push_back(std::move(notice));
        }
        switch (sendOne(m_backlog.front())) {
        case Outcome::Sent:
            ++m_sent;
            break;
        // A refused entry is removed and counted in the total, but it adds nothing to the lost
        // notice.
        case Outcome::Refused:
            ++m_droppedTotal;
            break;
        case Outcome::Busy:
            // The entry stays at the front, and the notifier calls flush() again once the socket
            // can take more.
            m_writable->setEnabled(true);
            return;
        case Outcome::Gone:
            // What waits is sent once the journal is back, if it comes back.
            closeSocket();
            return;
        }
        m_backlogBytes -= m_backlog.front().size();
        m_backlog.pop_front();
    }
    if (m_writable)
        m_writable->setEnabled(false);
}

JournalSender::Outcome JournalSender::sendOne(const QByteArray& entry)
{
    // Large entries skip the datagram attempt entirely; smaller ones switch to a memory file only
    // when the kernel rejects the datagram size or is short of buffers.
    if (entry.size() > kLargeEntry)
        return sendAsMemoryFile(entry);
    for (;;) {
        if (::send(m_fd, entry.constData(), size_t(entry.size()), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0)
            return Outcome::Sent;
        switch (errno) {
        case EINTR:
            continue;
        case EAGAIN:
            return Outcome::Busy;
        case EMSGSIZE:
        case ENOBUFS:
            return sendAsMemoryFile(entry);
        case ECONNREFUSED:
        case ECONNRESET:
        case ENOTCONN:
        case EPIPE:
            return Outcome::Gone;
        default:
            return Outcome::Refused;
        }
    }
}

JournalSender::Outcome JournalSender::sendAsMemoryFile(const QByteArray& entry)
{
    const int memfd = ::memfd_create("tarvolt-journal-entry", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memfd < 0)
        return Outcome::Refused;
    const char* data = entry.constData();
    qsizetype left = entry.size();
    while (left > 0) {
        const ssize_t n = ::write(memfd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(memfd);
            return Outcome::Refused;
        }
        data += n;
        left -= n;
    }
    // The journal takes only a file that can no longer change.
    if (::fcntl(memfd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(memfd);
        return Outcome::Refused;
    }

    // One control message carrying a single descriptor; SCM_RIGHTS gives the journal its own copy
    // of that descriptor.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &memfd, sizeof(int));

    Outcome outcome = Outcome::Refused;
    for (;;) {
        if (::sendmsg(m_fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) {
            outcome = Outcome::Sent;
            break;
        }
        if (errno == EINTR)
            continue;
        // On Busy the memory file is closed here too; the entry stays queued, and the next flush
        // builds a new one.
        if (errno == EAGAIN)
            outcome = Outcome::Busy;
        else if (errno == ECONNREFUSED || errno == ECONNRESET || errno == ENOTCONN || errno == EPIPE)
            outcome = Outcome::Gone;
        break;
    }
    ::close(memfd);
    return outcome;
}
