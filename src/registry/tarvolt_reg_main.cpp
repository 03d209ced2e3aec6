// tarvolt-reg: query and change the registry store from the command line.
#include "registry/RegTool.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

    QTextStream out(stdout);
    QTextStream err(stderr);
    RegToolIo io;
    // Ask before overwriting or deleting only when someone is at a terminal
    // to answer; scripts with stdin redirected go ahead as with /f.
    if (isatty(STDIN_FILENO)) {
        io.confirm = [&out](const QString& question) {
            out << question << ' ';
            out.flush();
            QTextStream in(stdin);
            const QString answer = in.readLine().trimmed();
            return answer.startsWith(QLatin1Char('y'), Qt::CaseInsensitive);
        };
    }
    const int rc = runRegTool(args, out, err, io);
    out.flush();
    err.flush();
    return rc;
}
