// tarvolt-lock: holds System-Lock for Tarvolt, apart from it, so that the
// lock stays up whatever happens to Tarvolt.
//
// Standard input: one line "start HASH" (the lock password's Argon2id hash),
// then "show" lines to bring the lock to the front. Standard output: "locked"
// once the lock holds, "matched" when the password was typed, "ended" once
// the lock is gone, or "failed REASON" when it cannot lock or lost the lock
// ("unsupported REASON": a Wayland desktop that lets no program lock it).
// When Tarvolt goes away the lock stays; only the password ends it.

#include "guard/LiveSettings.h"
#include "lock/WaylandSessionLock.h"
#include "lock/frmLockSystem.h"
#include "settings/PasswordHash.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace {

// The longest start line taken, far above a hash string.
constexpr size_t kMaxStartLine = 1024;
constexpr int kStartWaitMs = 10000;
// How often the X11 lock is looked at until it holds.
constexpr int kConfirmPollMs = 50;

// One reply line to Tarvolt; a Tarvolt that is gone is no reason to stop.
void say(const QByteArray& line)
{
    const QByteArray out = line + '\n';
    ssize_t n;
    do {
        n = ::write(STDOUT_FILENO, out.constData(), size_t(out.size()));
    } while (n < 0 && errno == EINTR);
}

// The first line on standard input, waited for at most a few seconds.
QByteArray readStartLine()
{
    QByteArray line;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (!line.contains('\n') && line.size() < qsizetype(kMaxStartLine)) {
        if (::poll(&p, 1, kStartWaitMs) <= 0)
            break;
        char c;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line.append(c);
    }
    return line.endsWith('\n') ? line.chopped(1) : QByteArray();
}

// The settings the lock window reads: only the password's hash.
class HashOnly : public LiveSettings
{
public:
    explicit HashOnly(QString hash) : m_hash(std::move(hash)) {}
    bool netGuardSilent() const override { return false; }
    bool systemGuardSilent() const override { return false; }
    bool virusGuardSilent() const override { return false; }
    int netGuardResource() const override { return 0; }
    bool audibleAlarmState() const override { return false; }
    QString audibleAlarmPath() const override { return {}; }
    bool lockPasswordReady() const override { return true; }
    bool verifyLockPassword(const QString& typed) const override
    {
        return PasswordHash::verify(m_hash, typed);
    }
    bool switchOn(const QString&) const override { return false; }
    QString lockPasswordHash() const override { return m_hash; }

private:
    QString m_hash;
};

} // namespace

int main(int argc, char** argv)
{
    // Only the password ends the lock: not a hang-up, an interrupt or a
    // polite request to stop, and not a Tarvolt that stopped reading.
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
        std::signal(sig, SIG_IGN);

    const QByteArray start = readStartLine();
    if (!start.startsWith("start ") || start.size() <= 6) {
        say("failed The lock program was started without a password.");
        return 2;
    }
    const QString hash = QString::fromLatin1(start.mid(6));

    // The session decides how to lock: the compositor's session lock
    // wherever Wayland runs (also when Tarvolt itself is an X11 client of
    // Xwayland), the window with its grabs on X11.
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!wayland && qEnvironmentVariableIsEmpty("DISPLAY")) {
        say("failed There is no display to lock (neither WAYLAND_DISPLAY nor DISPLAY is set).");
        return 1;
    }
    // Under Wayland the window is only laid out and drawn into the lock
    // surfaces; it is never shown as a window of its own.
    qputenv("QT_QPA_PLATFORM", wayland ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    HashOnly settings(hash);
    auto* window = new frmLockSystem(settings);
    bool ended = false;
    QObject::connect(window, &frmLockSystem::unlocked, &app, [] { say("matched"); });

    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QByteArray pending;

    if (wayland) {
        auto* lock = new WaylandSessionLock(window, &app);
        QObject::connect(lock, &WaylandSessionLock::locked, &app, [] { say("locked"); });
        QObject::connect(lock, &WaylandSessionLock::failed, &app, [](const QString& reason) {
            say("failed " + reason.toUtf8());
            QCoreApplication::exit(1);
        });
        QObject::connect(window, &frmLockSystem::unlocked, &app, [&ended, lock] {
            lock->unlock();
            ended = true;
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        });
        window->showLock();
        const QString why = lock->start();
        if (!why.isEmpty()) {
            say((lock->lacksLockProtocol() ? "unsupported " : "failed ") + why.toUtf8());
            delete window;
            return 1;
        }
    } else {
        window->showLock();
        if (!window->isVisible()) {
            say("failed The lock window could not be shown on this display.");
            return 1;
        }
        // Confirmed once the window is up with both grabs.
        auto* confirm = new QTimer(&app);
        confirm->setInterval(kConfirmPollMs);
        QObject::connect(confirm, &QTimer::timeout, &app, [window, confirm] {
            if (window->isVisible() && window->inputHeld()) {
                confirm->stop();
                say("locked");
            }
        });
        confirm->start();
        QObject::connect(window, &QObject::destroyed, &app, [&ended] {
            ended = true;
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        });
    }

    QObject::connect(input, &QSocketNotifier::activated, &app, [&pending, input, window, wayland] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            // Tarvolt is gone: the lock stays.
            if (n == 0 || errno != EINTR)
                input->setEnabled(false);
            return;
        }
        pending.append(buf, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line == "show" && !wayland && window)
                window->showLock();
        }
        if (pending.size() > qsizetype(kMaxStartLine))
            pending.clear();
    });

    const QPointer<frmLockSystem> shown(window);
    const int status = app.exec();
    delete shown.data();
    if (ended) {
        // Let the X server or the compositor have the last requests first.
        QCoreApplication::processEvents();
        say("ended");
        return 0;
    }
    return status;
}
