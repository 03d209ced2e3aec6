/*
 * Builds the environment that guard logic tests share, and adds helpers that act on files from
 * outside the code under test. The constructor creates the event log and registry store in the
 * environment's temporary directory and then the GuardContext from them. texts(), rows() and
 * htmlFile() turn what the log wrote back into plain data that assertions can compare. sqliteExec
 * and setReadOnly let a test change or lock the store file behind the registry's back.
 */
#include "support/CoreTestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

CoreTestEnv::CoreTestEnv()
{
    // dir and settings are members constructed before this body runs. The log and the registry
    // must exist before the context, which is built from references to them.
    registryPath = dir.filePath(QStringLiteral("registry.sqlite3"));
    log = std::make_unique<EventLog>(dir.path());
    registry = std::make_unique<cRegistry>(registryPath);
    context = std::make_unique<GuardContext>(
        GuardContext{*log, alert, settings, *registry, registryPath, processes});
}

CoreTestEnv::~CoreTestEnv() = default;

QStringList CoreTestEnv::texts() const
{
    QStringList out;
    // Rows are read by index from 0 up to loggedRows() - 1. value() yields an empty string if a
    // row lacks the column.
    for (int i = 0; i < log->loggedRows(); ++i)
        out.append(log->rowTexts(i).value(EventLog::InformationColumn));
    return out;
}

QStringList CoreTestEnv::rows() const
{
    QStringList out;
    for (int i = 0; i < log->loggedRows(); ++i) {
        const QStringList r = log->rowTexts(i);
        out.append(r.value(EventLog::EventColumn) + QStringLiteral(": ") +
                   r.value(EventLog::InformationColumn));
    }
    return out;
}

QByteArray CoreTestEnv::htmlFile() const
{
    QFile f(log->htmlPath());
    // The result is an empty array when the HTML file cannot be opened, for example before
    // anything has been logged to it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString sqliteExec(bool create, const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    QString error;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    // The || stops at a failed open, so exec runs only on an open store. The message is read from
    // the same handle in both cases.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        error = QString::fromUtf8(sqlite3_errmsg(db));
    // The handle is closed on every path, including a failed open.
    sqlite3_close(db);
    return error;
}

bool setReadOnly(const QString& path, bool readOnly)
{
    const QByteArray native = QFile::encodeName(path);
    // Mode bits are used for anyone other than root: 0555 or 0444 makes the path read-only, and
    // 0755 or 0644 makes it writable, depending on whether it is a directory.
    if (::geteuid() != 0) {
        const bool dir = QFileInfo(path).isDir();
        const mode_t mode = dir ? (readOnly ? 0555 : 0755) : (readOnly ? 0444 : 0644);
        return ::chmod(native.constData(), mode) == 0;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    // The current attribute flags are read first, so that only the immutable bit is switched and
    // all other attributes are written back unchanged.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = readOnly ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}
