// Feeds tarvolt-reg's command parser argument lists split from the input at NUL bytes.
#include "registry/RegTool.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir(QStringLiteral("/dev/shm/tarvolt-fuzz-XXXXXX")); // tmpfs: fsync is cheap
    static int runs = 0;
    // A fresh store now and then: each run opens the store, and opening
    // checks the whole file, so a store grown by millions of adds would
    // slow every later run down.
    if (++runs % 2000 == 0) {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(dir.filePath(QStringLiteral("fuzz.sqlite3") + QLatin1String(suffix)));
    }
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList args;
    for (const QByteArray& part : raw.split('\0'))
        args.append(QString::fromUtf8(part));
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    RegToolIo io;
    io.storePath = dir.filePath(QStringLiteral("fuzz.sqlite3"));
    const int rc = runRegTool(args, out, err, io);
    err.flush();
    if (rc != 0 && rc != 1)
        __builtin_trap();
    if (rc == 1 && !errText.startsWith(QLatin1String("ERROR: ")))
        __builtin_trap();
    return 0;
}
