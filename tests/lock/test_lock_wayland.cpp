// The lock on a real Wayland compositor: a headless sway of its own (run as
// an unprivileged user when the test runs as root, since sway will not run
// as root), keys typed through the compositor's virtual keyboard (wtype), a
// client window that reports what keys it gets, and Tarvolt's side of the
// lock in a process of its own that the test kills. The same once more with
// Tarvolt as an X11 client of the compositor's Xwayland.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// sway's user when the test runs as root: "nobody".
constexpr uid_t kNobody = 65534;

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Lines a process printed so far, read as they come.
class Lines
{
public:
    explicit Lines(QProcess& process) : m_process(process) {}
    // The first line starting with prefix, waited for up to timeoutMs.
    QString waitFor(const QString& prefix, int timeoutMs = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            read();
            for (const QString& line : std::as_const(m_lines)) {
                if (line.startsWith(prefix))
                    return line;
            }
            if (timer.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return QString();
            m_process.waitForReadyRead(100);
        }
    }
    QStringList all()
    {
        read();
        return m_lines;
    }
    // How many lines start with prefix.
    int count(const QString& prefix)
    {
        read();
        return int(std::count_if(m_lines.cbegin(), m_lines.cend(),
                                 [&](const QString& line) { return line.startsWith(prefix); }));
    }

private:
    void read()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_buffer.left(end)));
            m_buffer.remove(0, end + 1);
        }
    }
    QProcess& m_process;
    QByteArray m_buffer;
    QStringList m_lines;
};

} // namespace

class TestLockWayland : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_skip;
    QProcess m_sway;
    QString m_socket;
    // The compositor's Xwayland (":N"), empty without Xwayland.
    QString m_xDisplay;

    // A client of the session: WAYLAND_DISPLAY is set as in any Wayland
    // session, DISPLAY (the Xwayland) only for X11 clients.
    QProcessEnvironment clientEnv(const QString& platform) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        if (platform == QLatin1String("xcb"))
            env.insert(QStringLiteral("DISPLAY"), m_xDisplay);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        env.insert(QStringLiteral("HOME"), m_dir.path());
        return env;
    }

    // Starts a client on the given Qt platform. Xwayland lets in only
    // clients of its own user, so X11 clients run as the compositor's user.
    void startClient(QProcess& process, const QString& platform, const QString& program,
                     const QStringList& args = {}) const
    {
        process.setProcessEnvironment(clientEnv(platform));
        if (geteuid() == 0 && platform == QLatin1String("xcb"))
            process.start(tool("setpriv"), asCompositorUser(program, args));
        else
            process.start(program, args);
    }

    static QStringList asCompositorUser(const QString& program, const QStringList& args)
    {
        return QStringList{QStringLiteral("--reuid=%1").arg(kNobody),
                           QStringLiteral("--regid=%1").arg(kNobody), QStringLiteral("--clear-groups"),
                           program} +
               args;
    }

    // Types through the compositor's virtual keyboard. wtype brings a new
    // keyboard each time, whose first key the compositor hands over with the
    // keyboard's arrival rather than as a key press: a Shift goes first.
    bool type(const QStringList& args)
    {
        QProcess wtype;
        wtype.setProcessEnvironment(clientEnv(QStringLiteral("wayland")));
        wtype.start(tool("wtype"), QStringList{QStringLiteral("-k"), QStringLiteral("Shift_L")} + args);
        return wtype.waitForFinished(10000) && wtype.exitCode() == 0;
    }

    QString focusedWorkspace()
    {
        const QStringList socks =
            QDir(m_dir.path()).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        if (socks.isEmpty())
            return QString();
        QProcess msg;
        msg.start(tool("swaymsg"), {QStringLiteral("-s"), m_dir.filePath(socks.first()), QStringLiteral("-r"),
                                    QStringLiteral("-t"), QStringLiteral("get_workspaces")});
        if (!msg.waitForFinished(10000))
            return QString();
        const QJsonArray spaces = QJsonDocument::fromJson(msg.readAllStandardOutput()).array();
        for (const QJsonValue& space : spaces) {
            if (space.toObject().value(QStringLiteral("focused")).toBool())
                return space.toObject().value(QStringLiteral("name")).toString();
        }
        return QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char* name : {"sway", "swaymsg", "wtype"}) {
            if (tool(name).isEmpty()) {
                m_skip = QStringLiteral("%1 is not installed (scripts/setup installs it)")
                             .arg(QLatin1String(name));
                return;
            }
        }
        const bool root = geteuid() == 0;
        if (root && tool("setpriv").isEmpty()) {
            m_skip = QStringLiteral("running as root without setpriv to start sway as another user");
            return;
        }
        QVERIFY(m_dir.isValid());
        // The compositor's user owns its runtime directory.
        if (root)
            QCOMPARE(chown(QFile::encodeName(m_dir.path()).constData(), kNobody, kNobody), 0);
        const QString opened = m_dir.filePath(QStringLiteral("opened"));
        // With Xwayland (started by sway on the first X11 client) sway tells
        // its programs the X display in DISPLAY; one of them writes it down.
        const QString xDisplayFile = m_dir.filePath(QStringLiteral("x-display"));
        const bool xwayland = !tool("Xwayland").isEmpty();
        {
            QFile config(m_dir.filePath(QStringLiteral("config")));
            QVERIFY(config.open(QIODevice::WriteOnly));
            config.write(QStringLiteral("output * resolution 1024x768\n"
                                        "bindsym Mod4+9 workspace 9\n"
                                        "bindsym Mod4+Return exec touch %1\n")
                             .arg(opened)
                             .toUtf8());
            if (xwayland) {
                config.write(QStringLiteral("xwayland enable\n"
                                            "exec printf %s \"$DISPLAY\" > %1.new && mv %1.new %1\n")
                                 .arg(xDisplayFile)
                                 .toUtf8());
            } else {
                config.write("xwayland disable\n");
            }
        }
        QString program = tool("sway");
        const QStringList swayArgs{QStringLiteral("-c"), m_dir.filePath(QStringLiteral("config"))};
        QStringList args = swayArgs;
        if (root) {
            args = asCompositorUser(program, swayArgs);
            program = tool("setpriv");
        }
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        m_sway.setProcessEnvironment(env);
        m_sway.setProcessChannelMode(QProcess::MergedChannels);
        m_sway.start(program, args);
        QVERIFY2(m_sway.waitForStarted(10000), qPrintable(m_sway.errorString()));
        // The compositor is up once its socket and its IPC socket are there.
        QTRY_VERIFY2_WITH_TIMEOUT(
            !QDir(m_dir.path()).entryList({QStringLiteral("wayland-*")}, QDir::System).isEmpty() &&
                !focusedWorkspace().isEmpty(),
            m_sway.readAll().constData(), 20000);
        for (const QString& name :
             QDir(m_dir.path()).entryList({QStringLiteral("wayland-*")}, QDir::System)) {
            if (!name.endsWith(QLatin1String(".lock")))
                m_socket = name;
        }
        QVERIFY(!m_socket.isEmpty());
        if (xwayland) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(xDisplayFile), 10000);
            QFile file(xDisplayFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            m_xDisplay = QString::fromLatin1(file.readAll());
            QVERIFY2(m_xDisplay.startsWith(u':'), qPrintable(m_xDisplay));
        }
    }

    void init()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
    }

    void cleanupTestCase()
    {
        if (m_sway.state() != QProcess::NotRunning) {
            m_sway.terminate();
            if (!m_sway.waitForFinished(5000))
                m_sway.kill();
            m_sway.waitForFinished(5000);
        }
    }

    // Tarvolt's side of the lock runs as a Wayland client, or as an X11
    // client of the compositor's Xwayland: the lock goes through the
    // compositor either way.
    void lockHoldsAndOutlivesTarvolt_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("wayland") << QStringLiteral("wayland");
        QTest::newRow("xwayland") << QStringLiteral("xcb");
    }

    // Locked, the compositor runs none of its key bindings and gives no key
    // to any other client; the lock stays when Tarvolt is killed, and the
    // password ends it.
    void lockHoldsAndOutlivesTarvolt()
    {
        QFETCH(QString, platform);
        if (platform == QLatin1String("xcb") && m_xDisplay.isEmpty())
            QSKIP("Xwayland is not installed (scripts/setup installs it)");
        QProcess probe;
        // The client stays a Wayland client: an X11 one reports the focus
        // before sway hands its surface the keyboard, and then misses keys.
        startClient(probe, QStringLiteral("wayland"), QStringLiteral(KEY_PROBE));
        Lines probeOut(probe);
        QVERIFY2(!probeOut.waitFor(QStringLiteral("ready")).isEmpty(),
                 probe.readAllStandardError().constData());
        QVERIFY(type({QStringLiteral("ab")}));
        QVERIFY2(!probeOut.waitFor(QStringLiteral("key 62")).isEmpty(),
                 qPrintable(probeOut.all().join(u' ') + probe.readAllStandardError())); // "b"
        const int keysBefore = probeOut.count(QStringLiteral("key "));
        const QString workspace = focusedWorkspace();
        QVERIFY(!workspace.isEmpty());

        QProcess host;
        startClient(host, platform, QStringLiteral(LOCK_HOST), {QStringLiteral(TARVOLT_LOCK_PROGRAM)});
        host.write("pw\n");
        Lines hostOut(host);
        const QString locked = hostOut.waitFor(QStringLiteral("locked "));
        QVERIFY2(!locked.isEmpty(), qPrintable(hostOut.all().join(u'\n') + host.readAllStandardError()));
        const pid_t lockPid = locked.mid(7).toInt();
        QVERIFY(lockPid > 0);

        // The desktop's own keys: another workspace, a program started, typing.
        QVERIFY(type({QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("9"), QStringLiteral("-m"),
                      QStringLiteral("logo")}));
        QVERIFY(type({QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("-k"),
                      QStringLiteral("Return"), QStringLiteral("-m"), QStringLiteral("logo")}));
        QVERIFY(type({QStringLiteral("touch x"), QStringLiteral("-k"), QStringLiteral("Return")}));

        // Tarvolt dies; the lock does not.
        QVERIFY(::kill(pid_t(host.processId()), SIGKILL) == 0);
        QVERIFY(host.waitForFinished(10000));
        QVERIFY(type({QStringLiteral("xyz")}));
        QTest::qWait(500);
        QCOMPARE(probeOut.count(QStringLiteral("key ")), keysBefore);
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("opened"))));
        QCOMPARE(focusedWorkspace(), workspace);
        QCOMPARE(::waitpid(lockPid, nullptr, WNOHANG), 0); // still running

        // The password (after clearing what was typed) ends the lock.
        QStringList clear;
        for (int i = 0; i < 30; ++i)
            clear << QStringLiteral("-k") << QStringLiteral("BackSpace");
        QVERIFY(
            type(clear + QStringList{QStringLiteral("pw"), QStringLiteral("-k"), QStringLiteral("Return")}));
        bool ended = false;
        QTRY_VERIFY_WITH_TIMEOUT(ended || (ended = ::waitpid(lockPid, nullptr, WNOHANG) == lockPid), 10000);

        // Unlocked, the client gets keys and the bindings work again.
        QVERIFY(type({QStringLiteral("z")}));
        QVERIFY(!probeOut.waitFor(QStringLiteral("key 7a")).isEmpty());
        QCOMPARE(probeOut.count(QStringLiteral("key ")), keysBefore + 1);
        const QString opened = m_dir.filePath(QStringLiteral("opened"));
        QVERIFY(type({QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("-k"),
                      QStringLiteral("Return"), QStringLiteral("-m"), QStringLiteral("logo")}));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opened), 10000);
        QVERIFY(QFile::remove(opened));
        probe.kill();
        probe.waitForFinished();
    }
};

int main(int argc, char** argv)
{
    // Orphaned lock programs (their Tarvolt killed) come to this process,
    // which can then see them end.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    QCoreApplication app(argc, argv);
    TestLockWayland test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_lock_wayland.moc"
