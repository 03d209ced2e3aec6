/*
 * Connects the guards to their real alert windows for tests that need widgets. TestEnv extends the
 * core environment with an alarm whose backend only records paths, an owner widget, and the Net,
 * System and Virus window presenters parented to that owner. TestGuards builds the three guards on
 * the environment's context and presenters. Its show() opens any one alert with short or long
 * sample values and returns the window by looking it up among the owner's children. The destructor
 * drops the owner first, so the windows close while the alarm and context still exist.
 */
#include "support/TestSupport.h"

#include "ui/AlertWindow.h"

#include <QFileInfo>

bool RecordingAlarmBackend::play(const QString& path)
{
    // An empty path, or one that is not an existing regular file, returns false and records
    // nothing. Only paths that would have played are appended.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    m_played->append(path);
    return true;
}

TestEnv::TestEnv()
{
    // The alarm reads the fake settings. Its backend is swapped at once, so no sound is ever
    // played and every play lands in alarmsPlayed.
    alarm = std::make_unique<Alarm>(settings);
    alarm->setBackend(std::make_unique<RecordingAlarmBackend>(&alarmsPlayed));
    owner = std::make_unique<QWidget>();
    netWindows = std::make_unique<NetGuardWindows>(*alarm, owner.get());
    systemWindows = std::make_unique<SystemGuardWindows>(*alarm, owner.get());
    virusWindows = std::make_unique<VirusGuardWindows>(*alarm, owner.get());
}

// The owner and its alert windows go before the services they use.
TestEnv::~TestEnv()
{
    owner.reset();
}

TestGuards::TestGuards(TestEnv& env)
    : env(env), net(*env.context, *env.netWindows), system(*env.context, *env.systemWindows),
      virus(*env.context, *env.virusWindows)
{
    // Hanging up is set to do nothing, so a test that triggers it from a Net-Guard alert changes
    // nothing outside the test.
    net.setHangUp([] {});
}

AlertWindow* TestGuards::show(const QString& window, bool longValues)
{
    // A ticket is taken from the alert gate for each window shown, because every showAlert call is
    // handed one.
    const AlertGate::Ticket ticket = env.alert.take();
    // Any window name other than the Net-Guard and System-Guard ones falls through to the
    // Virus-Guard branch.
    if (window == QLatin1String("NetGuardMSG")) {
        if (longValues)
            env.netWindows->showAlert(net,
                                      {"203.0.113.254", "workstation-42.branch-office.example.org",
                                       "198.51.100.200", "dsl-198-51-100-200.dynamic.provider.example.net",
                                       "31337", "Back Orifice"},
                                      ticket);
        else
            env.netWindows->showAlert(net, {"10.0.0.2", "me", "10.0.0.9", "them", "1080", "x"}, ticket);
    } else if (window == QLatin1String("SystemGuardMSG")) {
        const QString dir = QStringLiteral("/home/someone/.wine/drive_c/windows/system32/");
        if (longValues)
            env.systemWindows->showAlert(system,
                                         {"msupdate32.dll", dir, dir + "msupdate32.dll", "msupdate32.dll",
                                          dir, dir + "msupdate32.dll", "13 Dec 2026 10:15:42", "1,234"},
                                         true, ticket);
        else
            env.systemWindows->showAlert(
                system, {"evil.exe", "/s/", "/s/evil.exe", "evil.exe", "/s/", "/s/evil.exe", "", ""}, true,
                ticket);
    } else {
        if (longValues)
            env.virusWindows->showAlert(
                virus,
                {1, "Windows Update Helper",
                 "C:\\Program Files\\Common Files\\Update Helper\\helper.exe /background", 0,
                 "HKEY_LOCAL_MACHINE", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", true},
                ticket);
        else
            env.virusWindows->showAlert(virus, {1, "evil", "/nonexistent/evil", 0, "HKLM", "Run", true},
                                        ticket);
    }
    // The window is found by object name among the owner's children. The result is null if no
    // child has that name.
    return env.owner->findChild<AlertWindow*>(window);
}
