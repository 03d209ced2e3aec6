#include "virusguard/AutoStartSources.h"

#include "text/DisplayText.h"
#include "virusguard/AutoStartPlaces.h"
#include "virusguard/WineRegistry.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include <climits>
#include <csignal>
#include <cstdio>
#include <utility>

#include <algorithm>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Places are read to the end of every file, a piece at a time. Whoever
// writes a file chooses its size, so what is kept of it is bounded:
// a line longer than kLineKeep is kept only this far (with its length),
constexpr qsizetype kLineKeep = 64 * 1024;
// a place keeps at most kPlaceKeep bytes of entries (of Wine's files, of the
// watched keys' sections): a place that holds more is checked that far and
// said to be too big to check,
constexpr qint64 kPlaceKeep = 64 * 1024 * 1024;
// and no file is read past kFileBound bytes (a file system may hand out a
// file without end); the rest of a larger one is said not to be checked.
constexpr qint64 kFileBound = qint64(1) << 32;
constexpr qsizetype kChunk = 64 * 1024;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString lackOfRight(const QString& place)
{
    return QStringLiteral("You do not have the right to change %1").arg(place);
}

QString failureText(int error, const QString& place)
{
    if (error == EACCES || error == EPERM || error == EROFS)
        return lackOfRight(place);
    return QStringLiteral("%1: %2").arg(place, errnoText(error));
}

// A helper program runs in a process group of its own, so that what it
// starts can be ended with it.
// Its group keeps the id of the program once the program has ended.
void inOwnGroup(QProcess& process)
{
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    QObject::connect(&process, &QProcess::started, &process,
                     [p = &process] { p->setProperty("tarvoltGroup", p->processId()); });
}

void killGroup(const QProcess& process)
{
    const qint64 group = process.property("tarvoltGroup").toLongLong();
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
}

// What a place's reading keeps, and what it could not check.
class ReadBudget
{
public:
    // Counts bytes kept; false once the place holds more than it may keep.
    bool keep(qint64 bytes, const QString& file)
    {
        m_kept += bytes;
        if (m_kept <= kPlaceKeep)
            return true;
        tooBig(QStringLiteral("%1 holds more than %2 MB of entries; only the first %2 MB were checked")
                   .arg(file)
                   .arg(kPlaceKeep / (1024 * 1024)));
        return false;
    }
    bool full() const { return m_kept > kPlaceKeep; }
    void tooBig(const QString& why)
    {
        if (m_problem.isEmpty())
            m_problem = why;
    }
    const QString& problem() const { return m_problem; }

private:
    qint64 m_kept = 0;
    QString m_problem;
};

// A line of a file as read: its first kLineKeep bytes and its whole length.
struct FileLine
{
    QByteArrayView bytes; // without the line end (nor a CR before it)
    qint64 length = 0;    // of the whole line; more than bytes.size() when it was cut
};

// Hands each line of a regular file to onLine, from the start to the end,
// reading a piece at a time; stops early when onLine returns false. False
// when path is not a regular file that could be opened: a pipe or a device
// put where a start file belongs would otherwise hold the read.
std::mutex g_readHookMutex;
std::shared_ptr<const std::function<void(const QString&)>> g_readHook;
std::shared_ptr<const std::function<void()>> g_editHook;

bool forEachLine(const QString& path, ReadBudget& budget, const std::function<bool(const FileLine&)>& onLine)
{
    std::shared_ptr<const std::function<void(const QString&)>> hook;
    {
        const std::lock_guard lock(g_readHookMutex);
        hook = g_readHook;
    }
    if (hook)
        (*hook)(path);
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    QByteArray chunk(kChunk, Qt::Uninitialized);
    QByteArray line; // the line being read, as far as it is kept
    qint64 length = 0;
    qint64 total = 0;
    bool going = true;
    const auto finish = [&] {
        if (line.endsWith('\r') && length == line.size()) {
            line.chop(1);
            --length;
        }
        going = onLine(FileLine{line, length});
        line.clear();
        length = 0;
    };
    while (going) {
        const ssize_t n = ::read(fd, chunk.data(), std::size_t(chunk.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += n;
        qsizetype at = 0;
        while (going && at < n) {
            const char* begin = chunk.constData() + at;
            const auto* nl = static_cast<const char*>(std::memchr(begin, '\n', std::size_t(n - at)));
            const qsizetype piece = nl ? nl - begin : n - at;
            if (line.size() < kLineKeep)
                line.append(begin, qMin(piece, kLineKeep - line.size()));
            length += piece;
            at += piece;
            if (nl) {
                ++at;
                finish();
            }
        }
        if (total >= kFileBound) {
            budget.tooBig(QStringLiteral("%1 is larger than %2 MB; only its first %2 MB were checked")
                              .arg(path)
                              .arg(kFileBound / (1024 * 1024)));
            break;
        }
    }
    if (going && length > 0)
        finish();
    ::close(fd);
    return true;
}

// The names in dir, as the file system holds them (decodeFileName's form, so
// a name that is not UTF-8 is kept byte for byte), sorted by their bytes.
// With wantDirs only directories (links to them too), else everything else
// (files, links, broken links, pipes...); with suffixes only the names that
// end in one of them.
QStringList namesIn(const QString& dir, bool wantDirs, const QList<QByteArray>& suffixes = {})
{
    QList<QByteArray> raw;
    const int fd = ::open(encodeFileName(dir).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return {};
    }
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (!suffixes.isEmpty() && std::none_of(suffixes.cbegin(), suffixes.cend(),
                                                [&](const QByteArray& s) { return name.endsWith(s); }))
            continue;
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || (wantDirs && entry->d_type == DT_LNK)) {
            struct stat st;
            isDir = ::fstatat(fd, entry->d_name, &st, wantDirs ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(st.st_mode);
        }
        if (isDir == wantDirs)
            raw.append(name);
    }
    ::closedir(listing);
    std::sort(raw.begin(), raw.end());
    QStringList out;
    out.reserve(raw.size());
    for (const QByteArray& name : std::as_const(raw))
        out.append(decodeFileName(name));
    return out;
}

// Files, links, broken links too (no directories) in dir, sorted.
QStringList filesIn(const QString& dir, const QList<QByteArray>& suffixes = {})
{
    return namesIn(dir, false, suffixes);
}

// The file name of a path, its directory part ("/" at the root).
QString lastName(const QString& path)
{
    return path.section(QLatin1Char('/'), -1);
}
QString dirOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool exists(const QString& path)
{
    struct stat st;
    return ::stat(encodeFileName(path).constData(), &st) == 0;
}

// path with every link resolved; empty when it leads nowhere.
QString resolved(const QString& path)
{
    char* real = ::realpath(encodeFileName(path).constData(), nullptr);
    if (!real)
        return QString();
    const QString out = decodeFileName(QByteArray(real));
    std::free(real);
    return out;
}

// What a poll compares to tell whether a place changed.
struct Stamp
{
    qint64 mtime = 0;
    qint64 ctime = 0;
    qint64 size = 0;
    quint64 inode = 0;
    quint64 device = 0;
    int error = 0;
    bool operator==(const Stamp&) const = default;
};

std::vector<Stamp> stampsOf(const std::vector<QByteArray>& paths)
{
    std::vector<Stamp> out(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        struct stat st;
        if (::stat(paths[i].constData(), &st) != 0) {
            out[i].error = errno;
            continue;
        }
        out[i].mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        out[i].ctime = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        out[i].size = qint64(st.st_size);
        out[i].inode = quint64(st.st_ino);
        out[i].device = quint64(st.st_dev);
    }
    return out;
}

// A place that is re-read only when one of the directories and files it
// was made of last time changed (modification and change times, size, inode).
class StampedSource : public AutoStartSource
{
public:
    const std::optional<QList<AutoStartItem>>& entries() override
    {
        if (m_items && !m_stale && stampsOf(m_watched) == m_stamp)
            return m_items;
        const std::vector<QByteArray> before = m_watched;
        const std::vector<Stamp> stampBefore = stampsOf(m_watched);
        QStringList watched;
        m_stale = false;
        m_budget = ReadBudget();
        m_items = read(watched);
        m_problem = m_budget.problem();
        m_watched.clear();
        for (const QString& path : std::as_const(watched))
            m_watched.push_back(encodeFileName(path));
        // A change made while reading shows as a difference at the next poll.
        m_stamp = m_watched == before ? stampBefore : stampsOf(m_watched);
        if (!m_items)
            m_stale = true;
        return m_items;
    }
    QString problem() const override { return m_problem; }

protected:
    // Reads the place; adds each directory and file it looked at to watched.
    virtual std::optional<QList<AutoStartItem>> read(QStringList& watched) = 0;
    // The next entries() reads the place again. Safe on any thread.
    void markStale() { m_stale = true; }
    // What the read under way keeps.
    ReadBudget& budget() { return m_budget; }

private:
    std::optional<QList<AutoStartItem>> m_items;
    std::vector<QByteArray> m_watched;
    std::vector<Stamp> m_stamp;
    std::atomic<bool> m_stale = false;
    ReadBudget m_budget;
    QString m_problem;
};

// Removal by file kind: files are moved away, lines commented out.
// recheck gives the data of a file entry as it reads now.
AutoStartRemoval removeFileOrLine(const AutoStartItem& item, const QString& removedDir,
                                  const std::function<QString()>& dataNow = {})
{
    if (item.kind == AutoStartItem::Kind::File) {
        AutoStartFiles::Recheck recheck;
        if (dataNow)
            recheck = [&item, dataNow] {
                return dataNow() == item.data
                           ? QString()
                           : QStringLiteral("%1 has changed since it was reported; nothing was removed")
                                 .arg(item.file);
            };
        return AutoStartFiles::moveAway(item.file, removedDir, recheck);
    }
    if (item.kind == AutoStartItem::Kind::Line)
        return AutoStartFiles::commentOut(item.file, item.line);
    return {AutoStartRemoval::Failed, QStringLiteral("This entry cannot be removed here"), {}};
}

// ---------------------------------------------------------------- Wine

class WineSource : public StampedSource
{
public:
    WineSource(const QString& prefix, const QString& path) : m_prefix(prefix), m_path(path) {}
    ~WineSource() override
    {
        for (QProcess* process : m_owner.findChildren<QProcess*>()) {
            process->disconnect();
            process->kill();
            process->waitForFinished(1000);
        }
    }

    QString settingName() const override { return QStringLiteral("Virus-GuardWineRegistry"); }
    QStringList places() const override { return {userReg(), systemReg()}; }

    AutoStartRemoval remove(const AutoStartItem& item, const Done& done) override
    {
        // wine reg is given the name as an argument: a name an argument cannot
        // carry whole would come out as another value's name.
        if (item.name.contains(QChar(0)))
            return {
                AutoStartRemoval::Failed,
                QStringLiteral("Wine cannot name this value: its name holds a NUL character, which cannot "
                               "be passed to wine reg; nothing was removed"),
                {}};
        if (QString::fromUtf8(item.name.toUtf8()) != item.name)
            return {
                AutoStartRemoval::Failed,
                QStringLiteral("Wine cannot name this value: its name holds a lone surrogate, which cannot "
                               "be passed to wine reg; nothing was removed"),
                {}};
        const QString changed = recheck(item);
        if (!changed.isEmpty())
            return {AutoStartRemoval::Failed, changed, {}};
        const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"), searchDirs());
        if (wine.isEmpty())
            return {AutoStartRemoval::Failed,
                    QStringLiteral("Wine is not installed (no wine program on PATH)"),
                    {}};
        auto* process = new QProcess(&m_owner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), m_prefix);
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        // Wine reads its arguments in the locale's character set: UTF-8, as they are given.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process->setProcessEnvironment(env);
        inOwnGroup(*process);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->setStandardInputFile(QProcess::nullDevice());
        auto* timer = new QTimer(process);
        timer->setSingleShot(true);
        auto finish = [process, done](const AutoStartRemoval& outcome) {
            process->disconnect();
            process->kill();
            process->deleteLater();
            if (done)
                done(outcome);
        };
        QObject::connect(timer, &QTimer::timeout, process, [process, finish] {
            killGroup(*process);
            finish({AutoStartRemoval::Failed,
                    QStringLiteral("wine reg delete did not finish within %1 seconds")
                        .arg(AutoStartFiles::kWineTimeoutMs / 1000),
                    {}});
        });
        QObject::connect(
            process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError e) {
                if (e == QProcess::FailedToStart)
                    finish({AutoStartRemoval::Failed,
                            QStringLiteral("wine could not be started: %1").arg(process->errorString()),
                            {}});
            });
        QObject::connect(process, &QProcess::finished, process,
                         [this, process, finish](int code, QProcess::ExitStatus status) {
                             if (status == QProcess::NormalExit && code == 0) {
                                 markStale();
                                 finish({AutoStartRemoval::Removed, {}, {}});
                                 return;
                             }
                             const QString said =
                                 QString::fromLocal8Bit(process->readAllStandardError().left(400))
                                     .trimmed()
                                     .section(QLatin1Char('\n'), 0, 0);
                             finish({AutoStartRemoval::Failed,
                                     QStringLiteral("wine reg delete ended with exit code %1%2")
                                         .arg(code)
                                         .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said),
                                     {}});
                         });
        // The arguments go to wine as they are: no shell reads them.
        process->start(wine, {QStringLiteral("reg"), QStringLiteral("delete"), item.wineKey,
                              QStringLiteral("/v"), item.name, QStringLiteral("/f")});
        timer->start(AutoStartFiles::kWineTimeoutMs);
        return {AutoStartRemoval::Started, {}, {}};
    }

protected:
    std::optional<QList<AutoStartItem>> read(QStringList& watched) override
    {
        watched << m_prefix << userReg() << systemReg();
        QList<AutoStartItem> items;
        readFile(userReg(), QStringLiteral("HKCU"), QStringLiteral("WINE-CURRENT-USER"), budget(), items);
        readFile(systemReg(), QStringLiteral("HKLM"), QStringLiteral("WINE-LOCAL-MACHINE"), budget(), items);
        return items;
    }

private:
    // Why item is no longer the value that was reported, read again from its
    // file: gone, its data changed, or a second value Wine would take for it
    // (the same name in other letter case).
    static QString recheck(const AutoStartItem& item)
    {
        ReadBudget budget;
        const QList<WineRegistry::Value> values =
            WineRegistry::values(sectionsOf(item.file, {item.location}, budget), {item.location})
                .value(item.location.toCaseFolded());
        const QString folded = item.name.toCaseFolded();
        int sameName = 0;
        std::optional<QString> data;
        for (const WineRegistry::Value& value : values) {
            if (value.name.toCaseFolded() == folded)
                ++sameName;
            if (value.name == item.name && !data)
                data = value.data;
        }
        if (!data)
            return QStringLiteral("The value is no longer in %1; nothing was removed").arg(item.file);
        if (*data != item.data)
            return QStringLiteral("The value has changed since it was reported; nothing was removed");
        if (sameName > 1)
            return QStringLiteral("Wine cannot tell this value from another of the same name in %1; nothing "
                                  "was removed")
                .arg(item.file);
        return QString();
    }

    QString userReg() const { return m_prefix + QStringLiteral("/user.reg"); }
    QString systemReg() const { return m_prefix + QStringLiteral("/system.reg"); }
    QStringList searchDirs() const { return m_path.split(QLatin1Char(':'), Qt::SkipEmptyParts); }

    static void readFile(const QString& file, const QString& root, const QString& keyClass,
                         ReadBudget& budget, QList<AutoStartItem>& items)
    {
        static const QStringList keys = {
            QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
            QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"),
            QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\RunServices"),
        };
        const QByteArray text = sectionsOf(file, keys, budget);
        if (text.isEmpty())
            return;
        const QHash<QString, QList<WineRegistry::Value>> found = WineRegistry::values(text, keys);
        for (const QString& key : keys) {
            const auto it = found.constFind(key.toCaseFolded());
            if (it == found.cend())
                continue;
            for (const WineRegistry::Value& value : *it) {
                AutoStartItem item;
                item.kind = AutoStartItem::Kind::WineValue;
                item.name = value.name;
                item.data = value.data;
                item.keyClass = keyClass;
                item.location = key;
                item.wineKey = root + QLatin1Char('\\') + key;
                item.file = file;
                item.program = AutoStartFiles::firstWord(value.data);
                // Registry names are looked up without regard to letter case.
                item.id = QString(item.wineKey + QLatin1Char('\\') + value.name).toCaseFolded();
                items.append(item);
            }
        }
    }

    // The sections of keys in file (key lines, value lines and the lines
    // they go on over), read to the end; the other keys' lines are passed
    // over as they are read. The same lines as values() takes for keys.
    static QByteArray sectionsOf(const QString& file, const QStringList& keys, ReadBudget& budget)
    {
        QSet<QString> wanted;
        for (const QString& key : keys)
            wanted.insert(key.toCaseFolded());
        QByteArray out;
        bool inSection = false;
        bool goesOn = false; // the last value line ends in a backslash
        forEachLine(file, budget, [&](const FileLine& line) {
            if (goesOn) {
                goesOn = line.bytes.trimmed().endsWith('\\');
            } else if (line.bytes.startsWith('[')) {
                qsizetype pos = 1;
                inSection = wanted.contains(WineRegistry::unescape(line.bytes, pos, ']').toCaseFolded());
            } else if (inSection && (line.bytes.startsWith('"') || line.bytes.startsWith('@'))) {
                goesOn = line.bytes.endsWith('\\') || line.bytes.endsWith("\\\r");
            }
            if (!inSection)
                return true;
            if (line.length > line.bytes.size()) {
                budget.tooBig(
                    QStringLiteral("%1 holds a line of %2 bytes; what follows it in its key was not "
                                   "checked")
                        .arg(file)
                        .arg(line.length));
                inSection = false;
                goesOn = false;
                return true;
            }
            out.append(line.bytes).append('\n');
            return budget.keep(line.bytes.size() + 1, file);
        });
        return out;
    }

    QString m_prefix;
    QString m_path;
    QObject m_owner; // the wine processes still running
};

// ---------------------------------------------------------------- XDG autostart

// Key=value lines of one [group] of a desktop or unit file, read to the
// end; the first value of each wanted key. A value longer than kLineKeep is
// kept that far.
QHash<QString, QString> groupValues(const QString& file, const QString& group, const QStringList& wanted,
                                    ReadBudget& budget)
{
    QHash<QString, QString> out;
    bool inGroup = false;
    QString pending; // a line continued with a trailing backslash (unit files)
    forEachLine(file, budget, [&](const FileLine& read) {
        QString line = pending + decodeFileName(read.bytes.toByteArray()).trimmed();
        pending.clear();
        if (line.endsWith(QLatin1Char('\\'))) {
            line.chop(1);
            if (line.size() < kLineKeep)
                pending = line + QLatin1Char(' ');
            return true;
        }
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
            return true;
        }
        if (!inGroup || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            return true;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return true;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (wanted.contains(key) && !out.contains(key) && !value.isEmpty())
            out.insert(key, value);
        return true;
    });
    return out;
}

class XdgSource : public StampedSource
{
public:
    XdgSource(const AutoStartPlaces& places) : m_removedDir(places.removedDir)
    {
        m_dirs.append(places.configHome + QStringLiteral("/autostart"));
        for (const QString& dir : places.configDirs)
            m_dirs.append(dir + QStringLiteral("/autostart"));
    }

    QString settingName() const override { return QStringLiteral("Virus-GuardXdgAutostart"); }
    QStringList places() const override { return m_dirs; }
    AutoStartRemoval remove(const AutoStartItem& item, const Done&) override
    {
        return removeFileOrLine(item, m_removedDir, [&item] {
            ReadBudget budget;
            return groupValues(item.file, QStringLiteral("Desktop Entry"), {QStringLiteral("Exec")}, budget)
                .value(QStringLiteral("Exec"));
        });
    }

protected:
    std::optional<QList<AutoStartItem>> read(QStringList& watched) override
    {
        QList<AutoStartItem> items;
        QSet<QString> seen; // a file of a more important directory hides those of the same name after it
        for (const QString& dir : std::as_const(m_dirs)) {
            watched.append(dir);
            for (const QString& name : filesIn(dir, {QByteArrayLiteral(".desktop")})) {
                const QString path = dir + QLatin1Char('/') + name;
                watched.append(path);
                if (seen.contains(name))
                    continue;
                seen.insert(name);
                const QHash<QString, QString> values =
                    groupValues(path, QStringLiteral("Desktop Entry"),
                                {QStringLiteral("Exec"), QStringLiteral("Hidden")}, budget());
                // A hidden entry does not start: for autostart it is as if deleted.
                if (values.value(QStringLiteral("Hidden")) == QLatin1String("true"))
                    continue;
                AutoStartItem item;
                item.kind = AutoStartItem::Kind::File;
                item.name = name;
                item.data = values.value(QStringLiteral("Exec"));
                item.program = AutoStartFiles::firstWord(item.data);
                item.keyClass = QStringLiteral("XDG-AUTOSTART");
                item.location = dir;
                item.file = path;
                item.id = path;
                items.append(item);
            }
        }
        return items;
    }

private:
    QStringList m_dirs; // most important first
    QString m_removedDir;
};

// ---------------------------------------------------------------- systemd

class SystemdSource : public StampedSource
{
public:
    explicit SystemdSource(const AutoStartPlaces& places) : m_removedDir(places.removedDir)
    {
        for (const QString& dir : places.userUnitDirs)
            m_dirs.append({dir, QStringLiteral("SYSTEMD-USER")});
        for (const QString& dir : places.systemUnitDirs)
            m_dirs.append({dir, QStringLiteral("SYSTEMD-SYSTEM")});
    }

    QString settingName() const override { return QStringLiteral("Virus-GuardSystemd"); }
    QStringList places() const override
    {
        QStringList out;
        for (const auto& [dir, keyClass] : m_dirs)
            out.append(dir + QStringLiteral("/*.wants"));
        return out;
    }
    AutoStartRemoval remove(const AutoStartItem& item, const Done&) override
    {
        return removeFileOrLine(item, m_removedDir, [&item] {
            // The unit directory holds the .wants directory the entry is in.
            const QString unitDir = item.location.section(QLatin1Char('/'), 0, -2);
            ReadBudget budget;
            return execStart(item.file, item.name, unitDir, budget);
        });
    }

protected:
    std::optional<QList<AutoStartItem>> read(QStringList& watched) override
    {
        QList<AutoStartItem> items;
        for (const auto& [dir, keyClass] : std::as_const(m_dirs)) {
            watched.append(dir);
            const QStringList wants = namesIn(dir, true, {QByteArrayLiteral(".wants")});
            for (const QString& sub : wants) {
                const QString wantsDir = dir + QLatin1Char('/') + sub;
                watched.append(wantsDir);
                for (const QString& unit : filesIn(wantsDir)) {
                    AutoStartItem item;
                    item.kind = AutoStartItem::Kind::File;
                    item.name = unit;
                    item.file = wantsDir + QLatin1Char('/') + unit;
                    item.data = execStart(item.file, unit, dir, budget());
                    QString program = item.data;
                    while (!program.isEmpty() && QStringLiteral("-@:+!").contains(program.front()))
                        program.remove(0, 1);
                    item.program = AutoStartFiles::firstWord(program);
                    item.keyClass = keyClass;
                    item.location = wantsDir;
                    item.id = item.file;
                    items.append(item);
                }
            }
        }
        return items;
    }

private:
    static QString firstValue(const QString& file, const QString& group, const QString& key,
                              ReadBudget& budget)
    {
        return groupValues(file, group, {key}, budget).value(key);
    }

public:
    // The first ExecStart of the unit; of a timer, socket or path unit, that
    // of the service it starts.
    static QString execStart(const QString& file, const QString& unit, const QString& unitDir,
                             ReadBudget& budget)
    {
        const QString suffix = unit.section(QLatin1Char('.'), -1);
        if (suffix == QLatin1String("service"))
            return firstValue(file, QStringLiteral("Service"), QStringLiteral("ExecStart"), budget);
        const QString group = suffix == QLatin1String("timer")    ? QStringLiteral("Timer")
                              : suffix == QLatin1String("socket") ? QStringLiteral("Socket")
                              : suffix == QLatin1String("path")   ? QStringLiteral("Path")
                                                                  : QString();
        if (group.isEmpty())
            return QString();
        QString service = firstValue(file, group, QStringLiteral("Unit"), budget);
        if (service.isEmpty())
            service = unit.section(QLatin1Char('.'), 0, -2) + QStringLiteral(".service");
        // Beside the unit's own file, then in the directory it is enabled from.
        QStringList candidates;
        const QString target = resolved(file);
        if (!target.isEmpty())
            candidates.append(dirOf(target) + QLatin1Char('/') + service);
        candidates.append(unitDir + QLatin1Char('/') + service);
        const qsizetype at = service.indexOf(QLatin1Char('@'));
        if (at > 0) {
            const QString templ = service.left(at + 1) + QStringLiteral(".service");
            for (qsizetype i = 0, n = candidates.size(); i < n; ++i)
                candidates.append(dirOf(candidates[i]) + QLatin1Char('/') + templ);
        }
        for (const QString& candidate : std::as_const(candidates)) {
            if (exists(candidate))
                return firstValue(candidate, QStringLiteral("Service"), QStringLiteral("ExecStart"), budget);
        }
        return QString();
    }

private:
    QList<std::pair<QString, QString>> m_dirs; // directory, key class
    QString m_removedDir;
};

// ---------------------------------------------------------------- systemd units a user installs

// Units in the user's own unit directory under $XDG_DATA_HOME (started when
// something wants them, or by a timer, socket or path unit there), and the
// drop-ins (<unit>.d/*.conf) of every user unit directory, which can give a
// unit a new ExecStart=.
class SystemdUserUnitsSource : public StampedSource
{
public:
    explicit SystemdUserUnitsSource(const AutoStartPlaces& places)
        : m_unitDir(places.userUnitDataDir), m_removedDir(places.removedDir)
    {
        m_dropInDirs.append(places.userUnitDataDir);
        m_dropInDirs.append(places.userUnitDirs);
    }

    QString settingName() const override { return QStringLiteral("Virus-GuardSystemdUserUnits"); }
    QStringList places() const override
    {
        QStringList out{m_unitDir};
        for (const QString& dir : m_dropInDirs)
            out.append(dir + QStringLiteral("/*.d/*.conf"));
        return out;
    }
    AutoStartRemoval remove(const AutoStartItem& item, const Done&) override
    {
        return removeFileOrLine(item, m_removedDir, [&item, unitDir = m_unitDir] {
            ReadBudget budget;
            return item.keyClass == QLatin1String("SYSTEMD-DROP-IN")
                       ? dropInExecStart(item.file, budget)
                       : SystemdSource::execStart(item.file, item.name, unitDir, budget);
        });
    }

protected:
    std::optional<QList<AutoStartItem>> read(QStringList& watched) override
    {
        QList<AutoStartItem> items;
        watched.append(m_unitDir);
        static const QList<QByteArray> kinds = {".service", ".timer", ".socket", ".path"};
        for (const QString& unit : filesIn(m_unitDir, kinds)) {
            AutoStartItem item = entry(m_unitDir + QLatin1Char('/') + unit, unit, m_unitDir,
                                       QStringLiteral("SYSTEMD-USER-UNIT"));
            watched.append(item.file);
            item.data = SystemdSource::execStart(item.file, unit, m_unitDir, budget());
            item.program = programOf(item.data);
            items.append(item);
        }
        for (const QString& dir : std::as_const(m_dropInDirs)) {
            watched.append(dir);
            for (const QString& sub : namesIn(dir, true, {QByteArrayLiteral(".d")})) {
                const QString dropIns = dir + QLatin1Char('/') + sub;
                watched.append(dropIns);
                for (const QString& conf : filesIn(dropIns, {QByteArrayLiteral(".conf")})) {
                    AutoStartItem item =
                        entry(dropIns + QLatin1Char('/') + conf, sub + QLatin1Char('/') + conf, dropIns,
                              QStringLiteral("SYSTEMD-DROP-IN"));
                    watched.append(item.file);
                    item.data = dropInExecStart(item.file, budget());
                    item.program = programOf(item.data);
                    items.append(item);
                }
            }
        }
        return items;
    }

private:
    static AutoStartItem entry(const QString& file, const QString& name, const QString& location,
                               const QString& keyClass)
    {
        AutoStartItem item;
        item.kind = AutoStartItem::Kind::File;
        item.name = name;
        item.file = file;
        item.keyClass = keyClass;
        item.location = location;
        item.id = file;
        return item;
    }
    // A drop-in's command: its ExecStart= (the first that is not empty: an
    // empty one only clears those before it).
    static QString dropInExecStart(const QString& file, ReadBudget& budget)
    {
        return groupValues(file, QStringLiteral("Service"), {QStringLiteral("ExecStart")}, budget)
            .value(QStringLiteral("ExecStart"));
    }
    static QString programOf(QString command)
    {
        while (!command.isEmpty() && QStringLiteral("-@:+!").contains(command.front()))
            command.remove(0, 1);
        return AutoStartFiles::firstWord(command);
    }

    QString m_unitDir;
    QStringList m_dropInDirs;
    QString m_removedDir;
};

// ---------------------------------------------------------------- cron

class CronSource : public StampedSource
{
public:
    explicit CronSource(const AutoStartPlaces& places) : m_places(places) {}

    QString settingName() const override { return QStringLiteral("Virus-GuardCron"); }
    QStringList places() const override
    {
        QStringList out = m_places.crontabFiles;
        out << m_places.etcCrontab << m_places.cronD;
        return out;
    }
    AutoStartRemoval remove(const AutoStartItem& item, const Done&) override
    {
        if (item.file.isEmpty())
            return {AutoStartRemoval::Failed,
                    QStringLiteral("Your crontab can only be read through crontab -l here; remove the line "
                                   "with crontab -e"),
                    {}};
        return AutoStartFiles::commentOut(item.file, item.line);
    }

protected:
    std::optional<QList<AutoStartItem>> read(QStringList& watched) override
    {
        QList<AutoStartItem> items;
        watched << m_places.crontabSpoolDir;
        bool userRead = false;
        for (const QString& file : m_places.crontabFiles) {
            watched << file;
            if (!userRead)
                userRead = readFile(file, false, items);
        }
        if (!userRead) {
            // Not readable (the spool is root's): ask crontab -l.
            const QByteArray& output = askCrontab();
            if (m_crontabTooBig)
                budget().tooBig(
                    QStringLiteral("crontab -l gave more than %1 MB; only the first %1 MB were checked")
                        .arg(kPlaceKeep / (1024 * 1024)));
            qsizetype start = 0;
            bool going = true;
            while (going && start < output.size()) {
                qsizetype end = output.indexOf('\n', start);
                if (end < 0)
                    end = output.size();
                QByteArrayView line(output.constData() + start, end - start);
                if (line.endsWith('\r'))
                    line.chop(1);
                going =
                    parse(FileLine{line, line.size()}, QString(), QStringLiteral("crontab -l"), false, items);
                start = end + 1;
            }
        }
        watched << m_places.etcCrontab;
        readFile(m_places.etcCrontab, true, items);
        watched << m_places.cronD;
        for (const QString& name : filesIn(m_places.cronD)) {
            const QString file = m_places.cronD + QLatin1Char('/') + name;
            watched << file;
            readFile(file, true, items);
        }
        return items;
    }

private:
    bool readFile(const QString& file, bool withUser, QList<AutoStartItem>& items)
    {
        return forEachLine(file, budget(),
                           [&](const FileLine& line) { return parse(line, file, file, withUser, items); });
    }

    // Job lines: five time fields (or one @word) and the command; the
    // system's files have the user between them. Comments and variable
    // settings are not jobs. False once the place holds more than it may keep.
    bool parse(const FileLine& read, const QString& file, const QString& location, bool withUser,
               QList<AutoStartItem>& items)
    {
        const QString raw = decodeFileName(read.bytes.toByteArray());
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            return true;
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const qsizetype blank = line.indexOf(blanks);
        if (eq > 0 && (blank < 0 || eq < blank))
            return true;
        int fields = line.startsWith(QLatin1Char('@')) ? 1 : 5;
        if (withUser)
            ++fields;
        const QString command = line.section(blanks, fields, -1, QString::SectionSkipEmpty);
        AutoStartItem item;
        item.kind = AutoStartItem::Kind::Line;
        item.name = line;
        item.line = raw;
        item.data = command;
        item.program = AutoStartFiles::firstWord(command);
        item.keyClass = QStringLiteral("CRON");
        item.location = location;
        item.file = file;
        item.id = location + QLatin1Char('\n') + line;
        if (read.length > read.bytes.size()) {
            item.cutFrom = read.length;
            item.id += QLatin1Char('\n') + QString::number(read.length);
        }
        items.append(item);
        return budget().keep(read.bytes.size() + 1, location);
    }

    // The output of crontab -l; asked again only when the spool directory
    // changed (a new crontab is written there) or nothing has been asked yet.
    // A crontab that does not answer within its time is killed and counts as
    // empty, as does one that fails ("no crontab for user").
    const QByteArray& askCrontab()
    {
        const std::vector<Stamp> spool = stampsOf({encodeFileName(m_places.crontabSpoolDir)});
        if (m_crontabOutput && spool == m_spoolStamp)
            return *m_crontabOutput;
        m_spoolStamp = spool;
        QByteArray& output = m_crontabOutput.emplace();
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        inOwnGroup(process);
        process.start(m_places.crontabCommand, {QStringLiteral("-l")});
        if (!process.waitForStarted(AutoStartFiles::kCrontabTimeoutMs))
            return output; // no cron here: no crontab
        QDeadlineTimer deadline(AutoStartFiles::kCrontabTimeoutMs);
        bool tooBig = false;
        const auto take = [&] {
            const QByteArray got = process.readAllStandardOutput();
            if (tooBig || output.size() + got.size() > kPlaceKeep) {
                tooBig = true;
                return;
            }
            output.append(got);
        };
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            process.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(100))));
            take();
        }
        // Whatever it started goes with it.
        killGroup(process);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(1000);
            output.clear();
            return output;
        }
        take();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            output.clear();
        m_crontabTooBig = tooBig;
        return output;
    }

    AutoStartPlaces m_places;
    bool m_crontabTooBig = false;
    std::optional<QByteArray> m_crontabOutput;
    std::vector<Stamp> m_spoolStamp;
};

// ---------------------------------------------------------------- line files

// Files of which each live line is an entry: /etc/ld.so.preload, the shell
// start files.
class LineFilesSource : public StampedSource
{
public:
    LineFilesSource(const QString& settingName, const QString& keyClass, const QStringList& files,
                    const QString& dir, bool nameIsFile)
        : m_settingName(settingName), m_keyClass(keyClass), m_files(files), m_dir(dir),
          m_nameIsFile(nameIsFile)
    {
    }

    QString settingName() const override { return m_settingName; }
    QStringList places() const override
    {
        QStringList out = m_files;
        if (!m_dir.isEmpty())
            out.append(m_dir + QStringLiteral("/*"));
        return out;
    }
    AutoStartRemoval remove(const AutoStartItem& item, const Done&) override
    {
        return AutoStartFiles::commentOut(item.file, item.line);
    }

protected:
    std::optional<QList<AutoStartItem>> read(QStringList& watched) override
    {
        QStringList files = m_files;
        if (!m_dir.isEmpty()) {
            watched.append(m_dir);
            for (const QString& name : filesIn(m_dir))
                files.append(m_dir + QLatin1Char('/') + name);
        }
        QList<AutoStartItem> items;
        for (const QString& file : std::as_const(files)) {
            watched.append(file);
            if (budget().full())
                continue;
            forEachLine(file, budget(), [&](const FileLine& read) {
                const QString raw = decodeFileName(read.bytes.toByteArray());
                const QString line = raw.trimmed();
                if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                    return true;
                AutoStartItem item;
                item.kind = AutoStartItem::Kind::Line;
                item.name = m_nameIsFile ? lastName(file) : line;
                item.data = line;
                item.line = raw;
                item.program = AutoStartFiles::firstWord(line);
                item.keyClass = m_keyClass;
                item.location = file;
                item.file = file;
                item.id = file + QLatin1Char('\n') + line;
                if (read.length > read.bytes.size()) {
                    item.cutFrom = read.length;
                    item.id += QLatin1Char('\n') + QString::number(read.length);
                }
                items.append(item);
                return budget().keep(read.bytes.size() + 1, file);
            });
        }
        return items;
    }

private:
    QString m_settingName;
    QString m_keyClass;
    QStringList m_files;
    QString m_dir;
    bool m_nameIsFile;
};

} // namespace

std::vector<std::unique_ptr<AutoStartSource>> makeAutoStartSources(const AutoStartPlaces& places)
{
    std::vector<std::unique_ptr<AutoStartSource>> sources;
    sources.push_back(std::make_unique<WineSource>(places.winePrefix, places.path));
    sources.push_back(std::make_unique<XdgSource>(places));
    sources.push_back(std::make_unique<SystemdSource>(places));
    sources.push_back(std::make_unique<CronSource>(places));
    sources.push_back(std::make_unique<LineFilesSource>(QStringLiteral("Virus-GuardLdPreload"),
                                                        QStringLiteral("LD-PRELOAD"),
                                                        QStringList{places.ldSoPreload}, QString(), false));
    sources.push_back(std::make_unique<LineFilesSource>(QStringLiteral("Virus-GuardShellStartup"),
                                                        QStringLiteral("SHELL-STARTUP"), places.shellFiles,
                                                        places.profileD, true));
    sources.push_back(std::make_unique<SystemdUserUnitsSource>(places));
    // Each key line may carry command="..." (run at every login with the
    // key); rc runs at every login over SSH.
    sources.push_back(std::make_unique<LineFilesSource>(
        QStringLiteral("Virus-GuardSsh"), QStringLiteral("SSH"), places.sshFiles, QString(), false));
    return sources;
}

namespace {

// The edits and moves of Remove. Each works from a descriptor of the place's
// directory and names the entry relative to it, never following a link in
// the entry's own place; removed/ and its records are made the same way.

// Larger start files are not changed.
constexpr qint64 kEditLimit = 64 * 1024 * 1024;
// removed/ names: "<stamp>-NAME", then "<stamp>-2-NAME" and on.
constexpr int kMaxKeptTries = 100;

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// The directory part ("/" for a file at the root) and the last name of a path.
std::pair<QByteArray, QByteArray> splitPath(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {QByteArray("."), path};
    return {slash == 0 ? QByteArray("/") : path.left(slash), path.mid(slash + 1)};
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString goneText(const QString& file)
{
    return QStringLiteral("%1 is no longer there").arg(file);
}

QString changedText(const QString& what)
{
    return QStringLiteral("%1 has changed since it was reported; nothing was removed").arg(what);
}

QString linkText(int dir, const QByteArray& name, const QString& file)
{
    char target[4096];
    const ssize_t n = ::readlinkat(dir, name.constData(), target, sizeof target);
    const QString to = n > 0 ? decodeFileName(QByteArray(target, qsizetype(n))) : QString();
    return QStringLiteral("%1 is a link%2; Tarvolt changes no file through a link. Remove the line where the "
                          "link points, if that is where it belongs")
        .arg(file, to.isEmpty() ? QString() : QStringLiteral(" to ") + to);
}

// The directory of an entry. Its own name is not followed when it is a link
// someone who can write the user's files could have put there (the directory
// above it is writable); a link from a place only the system can change (a
// home reached through /home -> /var/home) is followed.
Fd openPlaceDir(const QByteArray& dirPath, QString& reason)
{
    const QString shown = decodeFileName(dirPath);
    Fd dir(::open(dirPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir)
        return dir;
    const int error = errno;
    struct stat st;
    if ((error != ELOOP && error != ENOTDIR) || ::lstat(dirPath.constData(), &st) != 0 ||
        !S_ISLNK(st.st_mode)) {
        reason = failureText(error, shown);
        return Fd();
    }
    const QByteArray parent = splitPath(dirPath).first;
    if (::faccessat(AT_FDCWD, parent.constData(), W_OK, AT_EACCESS) == 0) {
        reason = QStringLiteral("%1 is a link; Tarvolt changes nothing through it").arg(shown);
        return Fd();
    }
    dir = Fd(::open(dirPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        reason = failureText(errno, shown);
    return dir;
}

// A directory of the user's own, opened from at without following a link;
// made (mode 0700) when create is set and it is missing. Refused when it is
// a link or belongs to someone else.
Fd openOwnDir(int at, const QByteArray& name, bool create, QString& reason, const QString& shown = {})
{
    const QString what = shown.isEmpty() ? decodeFileName(name) : shown;
    if (create && ::mkdirat(at, name.constData(), 0700) != 0 && errno != EEXIST) {
        reason = failureText(errno, what);
        return Fd();
    }
    Fd dir(::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
        reason =
            errno == ELOOP || errno == ENOTDIR
                ? QStringLiteral("%1 is a link or not a directory; Tarvolt keeps nothing there").arg(what)
                : failureText(errno, what);
        return Fd();
    }
    struct stat st;
    if (::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid()) {
        reason = QStringLiteral("%1 does not belong to you; Tarvolt keeps nothing there").arg(what);
        return Fd();
    }
    return dir;
}

// removed/ and the directory above it (tarvolt/) are the program's own: made
// and opened without following links, and only when they are the user's.
// What lies above them is where the user's data lives and is taken as it is.
Fd openRemovedDir(const QString& removedDir, QString& reason)
{
    const QByteArray path = encodeFileName(removedDir);
    const auto [parentPath, removedName] = splitPath(path);
    const auto [basePath, ownName] = splitPath(parentPath);
    if (!QDir().mkpath(decodeFileName(basePath))) {
        reason = QStringLiteral("Cannot create %1").arg(decodeFileName(basePath));
        return Fd();
    }
    const Fd base(::open(basePath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base) {
        reason = failureText(errno, decodeFileName(basePath));
        return Fd();
    }
    const Fd own = openOwnDir(base.get(), ownName, true, reason, decodeFileName(parentPath));
    if (!own)
        return Fd();
    return openOwnDir(own.get(), removedName, true, reason, removedDir);
}

// "<stamp>-NAME" (from the second try "<stamp>-N-NAME"), with NAME cut (at a
// character boundary, marked with '~') so that the name and its ".from"
// record both fit in a directory entry. The record keeps the whole path.
QByteArray keptName(const QByteArray& stamp, int n, const QByteArray& name)
{
    const QByteArray prefix = stamp + '-' + (n > 1 ? QByteArray::number(n) + '-' : QByteArray());
    constexpr qsizetype kRoom = NAME_MAX - 5; // ".from"
    if (prefix.size() + name.size() <= kRoom)
        return prefix + name;
    qsizetype keep = kRoom - prefix.size() - 1;
    while (keep > 0 && (quint8(name.at(keep)) & 0xC0) == 0x80)
        --keep;
    return prefix + name.left(keep) + '~';
}

bool writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The whole of fd, when it holds at most limit bytes.
bool readAll(int fd, qint64 limit, QByteArray& out)
{
    out.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (out.size() + n > limit)
            return false;
        out.append(buffer, qsizetype(n));
    }
}

// Moves without ever replacing what is at the new name.
int renameNoReplace(int fromDir, const QByteArray& from, int toDir, const QByteArray& to)
{
    if (::renameat2(fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // File systems without RENAME_NOREPLACE: a new link fails when the name is taken.
    if (::linkat(fromDir, from.constData(), toDir, to.constData(), 0) != 0)
        return -1;
    if (::unlinkat(fromDir, from.constData(), 0) != 0) {
        const int error = errno;
        ::unlinkat(toDir, to.constData(), 0);
        errno = error;
        return -1;
    }
    return 0;
}

// A move to another file system: the entry is first renamed aside in its own
// directory (so the name it had can no longer be swapped), checked to be the
// file that was looked at, copied (a link as a link), then unlinked.
QString moveAcross(int dir, const QByteArray& name, const struct stat& before, int removed,
                   const QByteArray& kept, const QString& file, const QString& removedDir)
{
    const QString from = decodeFileName(splitPath(encodeFileName(file)).first);
    const QByteArray aside = ".tarvolt-removing-" + QByteArray::number(::getpid());
    if (renameNoReplace(dir, name, dir, aside) != 0)
        return failureText(errno, from);
    const auto putBack = [&] { renameNoReplace(dir, aside, dir, name); };
    struct stat st;
    if (::fstatat(dir, aside.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(st, before)) {
        putBack();
        return changedText(file);
    }
    bool copied = false;
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlinkat(dir, aside.constData(), target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            copied = ::symlinkat(target, removed, kept.constData()) == 0;
        }
    } else if (S_ISREG(st.st_mode)) {
        const Fd in(::openat(dir, aside.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        const Fd out(::openat(removed, kept.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              st.st_mode & 07777));
        copied = bool(in) && bool(out);
        char buffer[65536];
        while (copied) {
            const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                break;
            copied = n > 0 && writeAll(out.get(), QByteArrayView(buffer, qsizetype(n)));
        }
        if (!copied && out)
            ::unlinkat(removed, kept.constData(), 0);
    }
    if (!copied) {
        putBack();
        return QStringLiteral("Cannot copy %1 to %2").arg(file, removedDir);
    }
    if (::unlinkat(dir, aside.constData(), 0) != 0) {
        const int error = errno;
        ::unlinkat(removed, kept.constData(), 0);
        putBack();
        return failureText(error, from);
    }
    return QString();
}

// Copies the extended attributes of from to to. Those of namespaces only the
// system may set (security., trusted.) are copied where allowed; any other
// that cannot be copied makes the whole copy fail.
bool copyXattrs(int from, int to)
{
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;
    if (size == 0)
        return true;
    QByteArray names(size, '\0');
    const ssize_t got = ::flistxattr(from, names.data(), std::size_t(names.size()));
    if (got < 0)
        return false;
    names.truncate(got);
    for (const QByteArray& attr : names.split('\0')) {
        if (attr.isEmpty())
            continue;
        const bool systemOnly = attr.startsWith("security.") || attr.startsWith("trusted.");
        const ssize_t length = ::fgetxattr(from, attr.constData(), nullptr, 0);
        QByteArray value(qMax<ssize_t>(length, 0), '\0');
        const ssize_t read =
            length < 0 ? -1 : ::fgetxattr(from, attr.constData(), value.data(), std::size_t(value.size()));
        if (read < 0 || ::fsetxattr(to, attr.constData(), value.constData(), std::size_t(read), 0) != 0) {
            if (!systemOnly)
                return false;
        }
    }
    return true;
}

// Writes contents in place of the file name of dir (open as in, described by
// st): a new file beside it with the same owner, mode and extended
// attributes, written and synced, then renamed over it, so a crash or a kill
// at any moment leaves the old file or the new one, whole, and a hard link
// elsewhere is never changed. Where no such file can be made beside it (the
// directory cannot be written, the owner cannot be kept), nothing is
// changed: the file is never rewritten in place. Empty when done, else why
// not.
QString replaceContents(int dir, const QByteArray& name, int in, const struct stat& st,
                        const QByteArray& contents, const QString& file)
{
    QByteArray temp;
    Fd out;
    int error = 0;
    for (int n = 0; n < 10 && !out; ++n) {
        temp = ".tarvolt-" + QByteArray::number(::getpid()) + '-' +
               QByteArray::number(QDateTime::currentMSecsSinceEpoch() % 1000000 + n);
        out = Fd(::openat(dir, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        error = errno;
        if (!out && error != EEXIST)
            break;
    }
    const QString where = decodeFileName(splitPath(encodeFileName(file)).first);
    if (!out) {
        if (error == EACCES || error == EPERM || error == EROFS)
            return QStringLiteral("%1, so %2 cannot be replaced safely; nothing was changed")
                .arg(lackOfRight(where), file);
        return QStringLiteral("%1 cannot be replaced safely (%2: %3); nothing was changed")
            .arg(file, where, errnoText(error));
    }
    const auto drop = [&](const QString& why) {
        ::unlinkat(dir, temp.constData(), 0);
        return why;
    };
    if (::fchown(out.get(), st.st_uid, st.st_gid) != 0) {
        struct stat mine;
        if (::fstat(out.get(), &mine) != 0 || mine.st_uid != st.st_uid || mine.st_gid != st.st_gid)
            return drop(QStringLiteral("%1 cannot be replaced safely (its owner cannot be kept); nothing was "
                                       "changed")
                            .arg(file));
    }
    if (::fchmod(out.get(), st.st_mode & 07777) != 0 || !copyXattrs(in, out.get()))
        return drop(QStringLiteral("%1: its mode or extended attributes cannot be kept; nothing was changed")
                        .arg(file));
    if (!writeAll(out.get(), contents) || ::fsync(out.get()) != 0)
        return drop(QStringLiteral("%1; nothing was changed").arg(failureText(errno, file)));
    out.reset();
    struct stat now;
    if (::fstatat(dir, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, st))
        return drop(changedText(file));
    if (::renameat(dir, temp.constData(), dir, name.constData()) != 0)
        return drop(QStringLiteral("%1; nothing was changed").arg(failureText(errno, file)));
    // The new name lasts once the directory is on disk too.
    ::fsync(dir);
    return QString();
}

} // namespace

namespace AutoStartFiles {

void setReadHook(std::function<void(const QString& path)> hook)
{
    const std::lock_guard lock(g_readHookMutex);
    g_readHook =
        hook ? std::make_shared<const std::function<void(const QString&)>>(std::move(hook)) : nullptr;
}

void setEditHook(std::function<void()> hook)
{
    const std::lock_guard lock(g_readHookMutex);
    g_editHook = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
}

QString firstWord(const QString& command)
{
    const QString text = command.trimmed();
    if (text.startsWith(QLatin1Char('"')) || text.startsWith(QLatin1Char('\''))) {
        const qsizetype end = text.indexOf(text.front(), 1);
        return text.mid(1, end < 0 ? -1 : end - 1);
    }
    qsizetype end = 0;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    return text.left(end);
}

QString programPath(const QString& program, const QString& searchPath)
{
    if (program.isEmpty())
        return QString();
    QString found = program;
    if (!program.contains(QLatin1Char('/'))) {
        found =
            QStandardPaths::findExecutable(program, searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts));
        if (found.isEmpty())
            return QString();
    }
    const QString real = resolved(found);
    return real.isEmpty() ? found : real;
}

AutoStartRemoval moveAway(const QString& file, const QString& removedDir, const Recheck& recheck)
{
    const auto [dirPath, name] = splitPath(encodeFileName(file));
    const QString from = decodeFileName(dirPath);
    QString reason;
    const Fd dir = openPlaceDir(dirPath, reason);
    if (!dir)
        return {AutoStartRemoval::Failed, reason, {}};
    // The entry is pinned down by its inode before it is looked at again;
    // what ends up in removed/ must be that inode.
    struct stat before;
    if (::fstatat(dir.get(), name.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0)
        return {AutoStartRemoval::Failed, errno == ENOENT ? goneText(file) : failureText(errno, from), {}};
    if (S_ISDIR(before.st_mode))
        return {AutoStartRemoval::Failed, QStringLiteral("%1 is a directory").arg(file), {}};
    if (recheck) {
        const QString changed = recheck();
        if (!changed.isEmpty())
            return {AutoStartRemoval::Failed, changed, {}};
    }
    const Fd removed = openRemovedDir(removedDir, reason);
    if (!removed)
        return {AutoStartRemoval::Failed, reason, {}};
    const QByteArray stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toLatin1();
    const QByteArray record = encodeFileName(file) + "\nRemoved by Tarvolt on " +
                              QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + '\n';
    for (int n = 1; n <= kMaxKeptTries; ++n) {
        const QByteArray kept = keptName(stamp, n, name);
        const QByteArray recordName = kept + ".from";
        // The record claims the name: created new, never through a link.
        Fd out(::openat(removed.get(), recordName.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out) {
            if (errno == EEXIST)
                continue;
            return {AutoStartRemoval::Failed, failureText(errno, removedDir), {}};
        }
        if (!writeAll(out.get(), record)) {
            const int error = errno;
            ::unlinkat(removed.get(), recordName.constData(), 0);
            return {AutoStartRemoval::Failed, failureText(error, removedDir), {}};
        }
        out.reset();
        const auto dropRecord = [&] { ::unlinkat(removed.get(), recordName.constData(), 0); };
        if (renameNoReplace(dir.get(), name, removed.get(), kept) != 0) {
            const int error = errno;
            if (error == EEXIST) {
                dropRecord();
                continue;
            }
            if (error != EXDEV) {
                dropRecord();
                return {AutoStartRemoval::Failed, failureText(error, from), {}};
            }
            const QString copyFailure =
                moveAcross(dir.get(), name, before, removed.get(), kept, file, removedDir);
            if (!copyFailure.isEmpty()) {
                dropRecord();
                return {AutoStartRemoval::Failed, copyFailure, {}};
            }
            return {AutoStartRemoval::Removed, {}, removedDir + QLatin1Char('/') + decodeFileName(kept)};
        }
        struct stat after;
        if (::fstatat(removed.get(), kept.constData(), &after, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameFile(before, after)) {
            // Swapped for another file since it was looked at: that one goes back.
            renameNoReplace(removed.get(), kept, dir.get(), name);
            dropRecord();
            return {AutoStartRemoval::Failed, changedText(file), {}};
        }
        return {AutoStartRemoval::Removed, {}, removedDir + QLatin1Char('/') + decodeFileName(kept)};
    }
    return {AutoStartRemoval::Failed, QStringLiteral("No free name left in %1").arg(removedDir), {}};
}

AutoStartRemoval restore(const QString& keptAt)
{
    const auto [removedPath, kept] = splitPath(encodeFileName(keptAt));
    const QString noRecord = QStringLiteral("No record of where %1 came from").arg(keptAt);
    QString reason;
    const Fd removed = openOwnDir(AT_FDCWD, removedPath, false, reason);
    if (!removed)
        return {AutoStartRemoval::Failed, reason, {}};
    const QByteArray recordName = kept + ".from";
    const Fd in(
        ::openat(removed.get(), recordName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {AutoStartRemoval::Failed, noRecord, {}};
    QByteArray text(64 * 1024, Qt::Uninitialized);
    const ssize_t got = ::read(in.get(), text.data(), std::size_t(text.size()));
    text.truncate(qMax<ssize_t>(got, 0));
    const QByteArray original = text.left(text.indexOf('\n') < 0 ? text.size() : text.indexOf('\n'));
    if (!original.startsWith('/'))
        return {AutoStartRemoval::Failed, noRecord, {}};
    const auto [originalDir, originalName] = splitPath(original);
    const QString back = decodeFileName(original);
    const Fd dir = openPlaceDir(originalDir, reason);
    if (!dir)
        return {AutoStartRemoval::Failed, reason, {}};
    if (renameNoReplace(removed.get(), kept, dir.get(), originalName) != 0)
        return {AutoStartRemoval::Failed,
                errno == EEXIST ? QStringLiteral("%1 exists again").arg(back)
                                : failureText(errno, decodeFileName(originalDir)),
                {}};
    ::unlinkat(removed.get(), recordName.constData(), 0);
    return {AutoStartRemoval::Removed, {}, back};
}

AutoStartRemoval commentOut(const QString& file, const QString& line)
{
    const auto [dirPath, name] = splitPath(encodeFileName(file));
    QString reason;
    const Fd dir = openPlaceDir(dirPath, reason);
    if (!dir)
        return {AutoStartRemoval::Failed, reason, {}};
    // The file itself, never what a link in its place points to.
    const Fd in(::openat(dir.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in) {
        const int error = errno;
        if (error == ELOOP)
            return {AutoStartRemoval::Failed, linkText(dir.get(), name, file), {}};
        return {AutoStartRemoval::Failed,
                error == ENOENT ? goneText(file) : QStringLiteral("%1 cannot be read").arg(file),
                {}};
    }
    struct stat st;
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {AutoStartRemoval::Failed, QStringLiteral("%1 is not a plain file").arg(file), {}};
    if (st.st_size > kEditLimit)
        return {AutoStartRemoval::Failed, QStringLiteral("%1 is too large to change").arg(file), {}};
    QByteArray bytes;
    if (!readAll(in.get(), kEditLimit, bytes))
        return {AutoStartRemoval::Failed, QStringLiteral("%1 cannot be read").arg(file), {}};
    // Every live copy of the line: a line the place reads as the same entry
    // (the same text, whatever blanks are around it).
    const QString wanted = line.trimmed();
    const auto copies = [&wanted](const QByteArray& text,
                                  const std::function<void(qsizetype, qsizetype)>& onLine) {
        qsizetype found = 0;
        qsizetype start = 0;
        while (start < text.size()) {
            qsizetype end = text.indexOf('\n', start);
            const qsizetype next = end < 0 ? text.size() : end + 1;
            if (end < 0)
                end = text.size();
            QByteArrayView bytes(text.constData() + start, end - start);
            if (bytes.endsWith('\r'))
                bytes.chop(1);
            const bool match = !wanted.isEmpty() && decodeFileName(bytes.toByteArray()).trimmed() == wanted;
            if (match)
                ++found;
            if (onLine)
                onLine(start, match ? -next : next);
            start = next;
        }
        return found;
    };
    QByteArray out;
    out.reserve(bytes.size() + 64);
    const QByteArray mark =
        "# Removed by Tarvolt on " + QDate::currentDate().toString(Qt::ISODate).toLatin1() + ": ";
    const qsizetype found = copies(bytes, [&](qsizetype start, qsizetype next) {
        if (next < 0) {
            out.append(mark);
            next = -next;
        }
        out.append(bytes.constData() + start, next - start);
    });
    if (found == 0)
        return {AutoStartRemoval::Failed, QStringLiteral("The line is no longer in %1").arg(file), {}};
    reason = replaceContents(dir.get(), name, in.get(), st, out, file);
    if (!reason.isEmpty())
        return {AutoStartRemoval::Failed, reason, {}};
    {
        std::shared_ptr<const std::function<void()>> hook;
        {
            const std::lock_guard lock(g_readHookMutex);
            hook = g_editHook;
        }
        if (hook)
            (*hook)();
    }
    // The file as it is now: a copy written meanwhile still runs.
    const Fd again(::openat(dir.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    QByteArray now;
    if (!again || !readAll(again.get(), kEditLimit, now))
        return {AutoStartRemoval::Failed,
                QStringLiteral("%1 cannot be read again to check that the line is gone").arg(file),
                {}};
    if (const qsizetype left = copies(now, {}); left > 0)
        return {
            AutoStartRemoval::Failed,
            left == 1
                ? QStringLiteral("A copy of the line is still in %1 and still runs").arg(file)
                : QStringLiteral("%1 copies of the line are still in %2 and still run").arg(left).arg(file),
            {}};
    return {AutoStartRemoval::Removed, {}, {}};
}

} // namespace AutoStartFiles
