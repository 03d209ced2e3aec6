// Times one lock-password verification (done at every key press on the lock screen).
#include "settings/PasswordHash.h"

#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <vector>

int main()
{
    const QString stored = PasswordHash::hash(QStringLiteral("correct horse"));
    std::vector<double> ms;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        const bool ok = PasswordHash::verify(stored, QStringLiteral("correct hors"));
        ms.push_back(t.nsecsElapsed() / 1e6);
        if (ok)
            return 1;
    }
    std::sort(ms.begin(), ms.end());
    QTextStream(stdout) << "password verification: median " << ms[ms.size() / 2] << " ms, max " << ms.back()
                        << " ms (goal: <= 100 ms)\n";
    return 0;
}
