// Usage: vg_remove_loop FILE PREFIX COUNT
// Removes the lines PREFIX0 &, PREFIX1 &, ... PREFIX<COUNT-1> & from FILE one
// after the other, each as Virus-Guard's Remove does, so that a test can
// kill it in the middle of one.
#include "virusguard/AutoStartSources.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    const int count = args.at(3).toInt();
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const AutoStartRemoval r =
            AutoStartFiles::commentOut(args.at(1), args.at(2) + QString::number(i) + QStringLiteral(" &"));
        if (r.status != AutoStartRemoval::Removed)
            ++failed;
    }
    return failed == 0 ? 0 : 1;
}
