// A stand-in for Tarvolt in the lock tests: locks through SystemLock with the
// lock program named on the command line and the password read from
// standard input, and reports on standard output: "locked PID" (the lock
// program's), "unlocked" or "failed REASON".

#include "lock/SystemLock.h"
#include "support/CoreTestSupport.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    std::string password;
    std::getline(std::cin, password);
    FakeSettings settings;
    settings.lockPassword = QString::fromStdString(password);
    MessageBox::setAutoAnswer(MessageBox::Ok);

    SystemLock lock(settings, nullptr, QString::fromLocal8Bit(argv[1]));
    auto say = [](const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    QObject::connect(&lock, &SystemLock::locked, &app,
                     [&] { say(QStringLiteral("locked %1").arg(lock.lockProcessId())); });
    QObject::connect(&lock, &SystemLock::unlocked, &app, [&] {
        say(QStringLiteral("unlocked"));
        app.quit();
    });
    QObject::connect(&lock, &SystemLock::failed, &app, [&](const QString& reason) {
        say(QStringLiteral("failed ") + reason);
        app.quit();
    });
    lock.LockSystem();
    return app.exec();
}
