#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// A private X server (Xvfb) on a display number of its own choosing,
// optionally managed by openbox, for tests that need a real X server.
class XServer
{
public:
    XServer() = default;
    ~XServer() { stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts the server with one screen of that size ("1024x768x24") and,
    // with manager set, openbox on it. Empty on success, else why there is no
    // server (a missing program included: the caller skips then).
    QString start(const char* screen, bool manager);
    void stop();

    // ":N", once started.
    QByteArray display() const { return m_display; }

private:
    pid_t m_server = 0;
    pid_t m_manager = 0;
    QByteArray m_display;
};
