// The lock screen with a saved password, beside its floor (a lock that checks
// once, when Enter is pressed). Per key: how long the key holds the window.
// After the last key: how long until the lock opens. Keys come all at once
// (auto-type) and at a fast typist's pace.
// usage: bench_password_verify [repeats]   (QT_QPA_PLATFORM=offscreen without a display)
#include "BenchSettings.h"
#include "guard/LiveSettings.h"
#include "lock/LockVerifier.h"
#include "lock/frmLockSystem.h"
#include "settings/PasswordHash.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

const QString kPassword = QStringLiteral("correct horse");

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void key(QWidget* box, QChar c)
{
    const int code = c == QLatin1Char('\r') ? int(Qt::Key_Return) : int(c.toUpper().unicode());
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(box, &release);
}

// Runs the event loop (sleeping while it has nothing to do) for msecs.
void waitMs(int msecs)
{
    QEventLoop loop;
    QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Run
{
    std::vector<double> perKey;
    double unlockAfterLast = 0;
    int checks = 0;
};

// Types the password and Enter, gapMs apart; the lock under test or the floor.
Run typeInto(const BenchSettings& settings, int gapMs, bool floor)
{
    Run run;
    const QString typed = kPassword + QLatin1Char('\r');
    QElapsedTimer sinceLast;
    bool open = false;
    if (floor) {
        // The floor: a password box that checks once, on Enter.
        QLineEdit box;
        box.show();
        for (QChar c : typed) {
            QElapsedTimer k;
            k.start();
            if (c == QLatin1Char('\r'))
                open = PasswordHash::verify(settings.hash, box.text());
            else
                key(&box, c);
            run.perKey.push_back(ms(k));
            sinceLast.start();
            if (gapMs > 0)
                waitMs(gapMs);
        }
        run.unlockAfterLast = open ? 0 : -1;
        return run;
    }
    // The lock window as the lock program shows it.
    QPointer<frmLockSystem> window = new frmLockSystem(settings);
    window->showLock();
    QObject::connect(window.data(), &frmLockSystem::unlocked, [&] {
        open = true;
        run.unlockAfterLast = ms(sinceLast);
        run.checks = window->verifier()->checksStarted();
    });
    QLineEdit* box = window->passwordBox();
    waitMs(200); // the lock is on screen before the first key
    for (QChar c : typed) {
        QElapsedTimer k;
        k.start();
        key(box, c);
        run.perKey.push_back(ms(k));
        sinceLast.start();
        if (gapMs > 0)
            waitMs(gapMs);
    }
    if (!open) {
        QEventLoop loop;
        QObject::connect(window.data(), &frmLockSystem::unlocked, &loop, &QEventLoop::quit,
                         Qt::QueuedConnection);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!open)
        run.unlockAfterLast = -1;
    while (window)
        QCoreApplication::processEvents();
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;
    QTextStream out(stdout);
    BenchSettings settings;
    settings.hash = PasswordHash::hash(kPassword);

    std::vector<double> verify;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer t;
        t.start();
        PasswordHash::verify(settings.hash, QStringLiteral("correct hors"));
        verify.push_back(ms(t));
    }
    out << "one Argon2id verification: median " << median(verify) << " ms\n";

    for (const int gap : {0, 40}) {
        std::vector<double> keys, worstKeys, unlock, floorKeys, checks, verifyNow;
        for (int r = 0; r < repeats; ++r) {
            const Run floor = typeInto(settings, gap, true);
            QElapsedTimer v;
            v.start();
            PasswordHash::verify(settings.hash, QStringLiteral("correct hors"));
            verifyNow.push_back(ms(v));
            const Run lock = typeInto(settings, gap, false);
            floorKeys.push_back(median(floor.perKey));
            keys.push_back(median(lock.perKey));
            worstKeys.push_back(*std::max_element(lock.perKey.begin(), lock.perKey.end()));
            unlock.push_back(lock.unlockAfterLast);
            checks.push_back(lock.checks);
        }
        out << (gap == 0 ? "14 keys at once" : "14 keys 40 ms apart") << ": per key median " << median(keys)
            << " ms (floor " << median(floorKeys) << " ms), worst key " << median(worstKeys)
            << " ms; unlock after the last key: median " << median(unlock) << " ms, worst "
            << *std::max_element(unlock.begin(), unlock.end()) << " ms; checks made: median "
            << median(checks) << "; one verification beside it: median " << median(verifyNow)
            << " ms (goal: <= 16 ms per key, unlock <= 100 ms, about one verification)\n";
    }
    return 0;
}
