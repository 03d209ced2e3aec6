/*
 * Starts a private Xvfb server, and optionally openbox on it, and stops both. start() learns the
 * display number the server picked through a pipe passed with -displayfd. With a manager
 * requested, it spawns openbox with DISPLAY pointing at the new server and waits, over an xcb
 * connection, until a window manager owns WM_S0. stop() terminates and reaps the manager before
 * the server and clears both ids. Failures come back as text for the caller to report or skip on.
 */
#include "support/XServer.h"

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// xcb replies are allocated by the library and must be released with free(), which this deleter
// does.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Waits until a window manager owns WM_S0, as openbox does once it manages
// the screen.
bool managed(const QByteArray& display)
{
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        Reply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 5, "WM_S0"), nullptr), &std::free);
        // The loop polls up to 200 times, 50 ms apart, which is about ten seconds in all, and
        // stops early once an owner appears. A failed atom reply skips the loop and yields false.
        for (int i = 0; atom && i < 200 && !owned; ++i) {
            Reply<xcb_get_selection_owner_reply_t> owner(
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr),
                &std::free);
            owned = owner && owner->owner != XCB_NONE;
            if (!owned)
                usleep(50 * 1000);
        }
    }
    // Disconnecting is done even when the connection reported an error, since the connection
    // object still has to be released.
    xcb_disconnect(c);
    return owned;
}

} // namespace

QString XServer::start(const char* screen, bool manager)
{
    int fds[2];
    if (pipe(fds) != 0)
        return QStringLiteral("no pipe");
    // The child inherits the write end of the pipe, and this number tells Xvfb which descriptor to
    // write the display number to.
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen",  "0",
                          screen, "-nolisten",  "tcp",      "-noreset", nullptr};
    const int rc = posix_spawnp(&m_server, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ);
    // The parent closes its own write end, so the read below sees end of file if the server exits
    // without writing.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        m_server = 0;
        return QStringLiteral("Xvfb is not installed");
    }
    // The server writes its display number once it accepts clients.
    QByteArray number;
    pollfd p{fds[0], POLLIN, 0};
    // Reading continues until a newline arrives, with each poll waiting up to 20 seconds. End of
    // file or a read error ends the loop early. For example, "12\n" becomes ":12".
    while (!number.endsWith('\n') && poll(&p, 1, 20000) > 0) {
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, n);
    }
    close(fds[0]);
    if (!number.endsWith('\n')) {
        stop();
        return QStringLiteral("Xvfb did not start");
    }
    m_display = ':' + number.trimmed();
    if (!manager)
        return {};

    const char* openbox[] = {"openbox", "--sm-disable", nullptr};
    const QByteArray oldDisplay = qgetenv("DISPLAY");
    // openbox takes its display from the environment it is spawned with. DISPLAY is then restored,
    // or unset if it was unset before, so this process keeps its own display.
    qputenv("DISPLAY", m_display);
    const int spawned =
        posix_spawnp(&m_manager, "openbox", nullptr, nullptr, const_cast<char**>(openbox), environ);
    if (oldDisplay.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", oldDisplay);
    if (spawned != 0) {
        m_manager = 0;
        return QStringLiteral("openbox is not installed");
    }
    // On success the result is a null QString, which callers treat as empty.
    return managed(m_display) ? QString() : QStringLiteral("openbox did not take the screen");
}

void XServer::stop()
{
    // The manager goes first, then the server. Each is sent SIGTERM and waited for so that no
    // zombie remains. An id of zero is skipped, and resetting the ids makes a second stop, such as
    // the one in the destructor, do nothing.
    for (pid_t* pid : {&m_manager, &m_server}) {
        if (*pid > 0) {
            kill(*pid, SIGTERM);
            waitpid(*pid, nullptr, 0);
        }
        *pid = 0;
    }
}
