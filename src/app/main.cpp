#include "app/SingleInstance.h"
#include "app/frmMain.h"
#include "log/EventLog.h"
#include "registry/RegistryStore.h"

#include <QApplication>
#include <QStringList>
#include <QSystemTrayIcon>

#include <csignal>

int main(int argc, char* argv[])
{
    // A file-size limit must fail a log write, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvolt"));
    QApplication::setDesktopFileName(QStringLiteral("com.corvane.Tarvolt"));
    // The program ends through Unload only; closing the last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // The command line is read once, as one string.
    const QString commandLine = QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));

    SingleInstance instance(RegistryStore::defaultPath());
    if (instance.handOverToRunning())
        return 0;
    instance.listen();

    frmMain::Options options;
    options.logDirectory = EventLog::defaultDirectory();
    options.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    options.systemGuardPlaces = SystemGuardPlaces::fromEnvironment();

    frmMain window(options);
    QObject::connect(&instance, &SingleInstance::showRequested, &window,
                     [&window] { window.restoreFromTray(); });
    window.load(commandLine);
    if (!window.minimiseAtStartup() || !options.trayAvailable)
        window.show();
    return QApplication::exec();
}
