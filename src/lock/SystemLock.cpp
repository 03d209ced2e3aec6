/*
 * Runs the password lock as a separate child program and follows it over two pipes. LockSystem
 * checks the settings and, when only plain text is stored, hashes it on a pool thread first. start
 * spawns the program, writes it one "start <hash>" line and watches its stdout with a socket
 * notifier. readReplies cuts what arrives into lines, and handleLine records them in member flags.
 * When the pipe closes, pipeClosed turns those flags into unlocked, a handoff to the desktop's own
 * lock through logind's GetSession and Lock calls, or a failure with a message box, while the
 * reaper timer collects the exited child without blocking.
 */
#include "lock/SystemLock.h"

#include "guard/LiveSettings.h"
#include "settings/PasswordHash.h"
#include "ui/MessageBox.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, passed unchanged to the lock program by posix_spawn.
extern char** environ;

namespace {

// A line from the lock program longer than this is not one of its replies.
constexpr qsizetype kMaxLine = 4096;
// How often an exited lock program is looked for after it closed the pipe.
constexpr int kReapMs = 50;
// How long logind may take to answer.
constexpr int kLogindTimeoutMs = 5000;

const QString kLogind = QStringLiteral("org.freedesktop.login1");

// Closes a descriptor and marks it -1, so later calls on the same member do nothing; closePipes
// runs from both pipeClosed and the destructor.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// The reaper timer is made here but only started by pipeClosed, when the child has not been
// collected at once.
SystemLock::SystemLock(const LiveSettings& settings, QObject* parent, const QString& program)
    : QObject(parent), m_settings(settings), m_program(program.isEmpty() ? defaultProgram() : program)
{
    m_reaper = new QTimer(this);
    m_reaper->setInterval(kReapMs);
    connect(m_reaper, &QTimer::timeout, this, &SystemLock::reap);
}

// Only this side's pipe ends are closed; the child is not signalled or waited for, so a running
// lock keeps going.
SystemLock::~SystemLock()
{
    closePipes();
}

QString SystemLock::defaultProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tarvolt-lock");
}

void SystemLock::LockSystem()
{
    if (!m_settings.lockPasswordReady()) {
        MessageBox::show(
            nullptr, MessageBox::Critical, QStringLiteral("Tarvolt"),
            QStringLiteral("Tarvolt cannot perform 'Lock-System' because a Password has not been "
                           "set, or the password set does not match. Please enter the 'Options' "
                           "and configure your 'Lock-System' password."));
        return;
    }
    // While Running, a second call only asks the lock program to show itself; while Hashing it is
    // dropped, so repeated calls start one program.
    if (m_state == State::Running) {
        // The lock that is up comes to the front again.
        if (m_toLock >= 0 && ::write(m_toLock, "show\n", 5) < 0) {
            // A full or closed pipe: the lock program is busy or going.
        }
        return;
    }
    if (m_state == State::Hashing)
        return;
    const QString hash = m_settings.lockPasswordHash();
    if (!hash.isEmpty()) {
        start(hash);
        return;
    }
    // A password that is not saved as a hash is hashed on a worker first:
    // the lock program gets the hash only.
    m_state = State::Hashing;
    // The QPointer lets the queued lambda see that this object was destroyed while the hash was
    // being made.
    const QPointer<SystemLock> self(this);
    QThreadPool::globalInstance()->start([self, text = m_settings.lockPasswordText()] {
        const QString made = PasswordHash::hash(text);
        // Queued to the application object, so the result is handled on the main thread and not on
        // the pool thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, made] {
                if (!self)
                    return;
                // An empty result is how a failed hash shows up; state goes back to Idle before
                // fail so a new LockSystem can start over.
                if (made.isEmpty()) {
                    self->m_state = State::Idle;
                    self->fail(QStringLiteral("The password could not be prepared for the lock."));
                    return;
                }
                self->start(made);
            },
            Qt::QueuedConnection);
    });
}

void SystemLock::start(const QString& hash)
{
    // State is Running before anything can fail, and each failure path below puts it back to Idle
    // before calling fail.
    m_state = State::Running;
    m_confirmed = m_ended = m_unsupported = false;
    m_reason.clear();
    m_buffer.clear();

    // in carries lines to the child's stdin and out brings its stdout back; O_CLOEXEC keeps the
    // parent's ends out of the child, while dup2 onto 0 and 1 gives the child copies without that
    // flag.
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        closeFd(in[0]);
        closeFd(in[1]);
        m_state = State::Idle;
        fail(QStringLiteral("Tarvolt could not open a pipe to its lock program: ") + why);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: a signal to this process's group or a hang-up of
    // its terminal does not reach the lock.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The child starts with no blocked signals and SIGPIPE at its default, whatever this process
    // has set.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const QByteArray path = QFile::encodeName(m_program);
    // argv[0] is always this fixed name, whatever path m_program holds.
    char* argv[] = {const_cast<char*>("tarvolt-lock"), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.constData(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends were closed above; from here the parent owns these two, and a failed spawn
    // closes them through closePipes.
    m_toLock = in[1];
    m_fromLock = out[0];
    // posix_spawn returns the error number itself instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        closePipes();
        m_state = State::Idle;
        fail(QStringLiteral("Tarvolt could not start its lock program %1: %2")
                 .arg(QDir::toNativeSeparators(m_program), QString::fromLocal8Bit(std::strerror(rc))));
        return;
    }
    // Both kept ends become non-blocking: a stuck child cannot stall this thread in write, and
    // readReplies can drain until EAGAIN.
    m_pid = pid;
    ::fcntl(m_toLock, F_SETFL, O_NONBLOCK);
    ::fcntl(m_fromLock, F_SETFL, O_NONBLOCK);
    // One short line, far below what a pipe holds.
    const QByteArray first = "start " + hash.toLatin1() + '\n';
    // A short write does not stop the lock; the reason is only shown if the pipe later closes
    // without "ended".
    if (::write(m_toLock, first.constData(), size_t(first.size())) != first.size())
        m_reason = QStringLiteral("The lock program did not take the password.");
    // Owned by this object and removed again by closePipes.
    m_notifier = new QSocketNotifier(m_fromLock, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SystemLock::readReplies);
}

// Drains the pipe until EAGAIN. Each complete line goes to handleLine and a partial one waits in
// m_buffer; for "locked\nend" the first line is handled and "end" is kept. A read of 0 or any
// error other than EINTR and EAGAIN counts as the child closing its stdout.
void SystemLock::readReplies()
{
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(m_fromLock, buf, sizeof buf);
        if (n > 0) {
            m_buffer.append(buf, n);
            qsizetype end;
            while ((end = m_buffer.indexOf('\n')) >= 0) {
                const QByteArray line = m_buffer.left(end);
                m_buffer.remove(0, end + 1);
                handleLine(line);
            }
            // An unfinished line over kMaxLine bytes is dropped; the bytes after it, up to the
            // next newline, then form one line that handleLine ignores unless it matches.
            if (m_buffer.size() > kMaxLine)
                m_buffer.clear();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        pipeClosed();
        return;
    }
}

// Unknown lines are ignored. "locked" is emitted at most once per run, while "ended" only sets a
// flag that pipeClosed acts on. For "failed no display" m_reason becomes "no display"; mid(7) and
// mid(12) skip the lengths of "failed " and "unsupported ".
void SystemLock::handleLine(const QByteArray& line)
{
    if (line == "locked") {
        if (!m_confirmed) {
            m_confirmed = true;
            Q_EMIT locked();
        }
    } else if (line == "ended") {
        m_ended = true;
    } else if (line.startsWith("failed ")) {
        m_reason = QString::fromUtf8(line.mid(7));
    } else if (line.startsWith("unsupported ")) {
        m_reason = QString::fromUtf8(line.mid(12));
        m_unsupported = true;
    }
}

// Reaps once at once and polls every kReapMs after that if the child has not exited yet. "ended"
// wins over any reason, then "unsupported", else the run counts as a failure. m_desktopLocks stays
// set for the rest of this object's life.
void SystemLock::pipeClosed()
{
    closePipes();
    reap();
    if (m_pid)
        m_reaper->start();
    const bool ended = m_ended;
    m_state = State::Idle;
    m_confirmed = false;
    if (ended) {
        Q_EMIT unlocked();
        return;
    }
    if (m_unsupported) {
        m_desktopLocks = true;
        handToDesktop(m_reason);
        return;
    }
    fail(m_reason.isEmpty() ? QStringLiteral("The lock program stopped without being unlocked.") : m_reason);
}

// WNOHANG keeps this from blocking; ECHILD also clears m_pid, so the timer stops instead of
// polling a pid that cannot be collected.
void SystemLock::reap()
{
    if (!m_pid) {
        m_reaper->stop();
        return;
    }
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid || (r < 0 && errno == ECHILD)) {
        m_pid = 0;
        m_reaper->stop();
    }
}

void SystemLock::fail(const QString& reason)
{
    // The signal goes out before the message box is shown.
    Q_EMIT failed(reason);
    MessageBox::show(nullptr, MessageBox::Critical, QStringLiteral("Tarvolt"),
                     QStringLiteral("System-Lock is not active.\n\n") + reason);
}

// Two asynchronous logind calls in a row, each with kLogindTimeoutMs: GetSession names this
// session, then lockSession asks it to lock. The lambdas have this as context, so Qt drops them if
// this object is destroyed first.
void SystemLock::handToDesktop(const QString& why)
{
    MessageBox::show(
        nullptr, MessageBox::Information, QStringLiteral("Tarvolt"),
        QStringLiteral("This desktop does not let programs lock the screen, so System-Lock uses the "
                       "desktop's own lock screen instead. It opens with your login password, not "
                       "with the System-Lock password."));
    // This session, as logind knows it: the one named in XDG_SESSION_ID, else
    // the one logind picks for this user's display.
    QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty())
        id = QStringLiteral("auto");
    QDBusMessage call = QDBusMessage::createMethodCall(kLogind, QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("GetSession"));
    call << id;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call, kLogindTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, why] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            // why carries the lock program's own reason, and logind's error is added after it.
            fail(why +
                 QStringLiteral("\n\nThe desktop's own lock could not be used either: logind did not name "
                                "this session (") +
                 reply.error().message() + QStringLiteral(")."));
            return;
        }
        lockSession(reply.value().path());
    });
}

void SystemLock::lockSession(const QString& path)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        kLogind, path, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"));
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call, kLogindTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<> reply = *watcher;
        if (reply.isError()) {
            fail(QStringLiteral("Tarvolt asked the desktop to lock the session, and it refused: ") +
                 reply.error().message());
            return;
        }
        // Emitted only once logind accepted the Lock call.
        Q_EMIT handedToDesktop();
    });
}

void SystemLock::closePipes()
{
    // Disabled first and deleted later, because this runs from within the notifier's own activated
    // slot through readReplies and pipeClosed.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    closeFd(m_toLock);
    closeFd(m_fromLock);
}
