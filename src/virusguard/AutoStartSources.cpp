#include "virusguard/AutoStartSources.h"

#include "log/DisplayText.h"
#include "virusguard/AutoStartPlaces.h"
#include "virusguard/WineRegistry.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The largest start file that is changed in place to comment a line out.
constexpr qint64 kTextFileLimit = 1024 * 1024;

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

// The start of a regular file; nothing for anything else. A pipe or a device
// put where a start file belongs would otherwise hold the poll.
QByteArray readBounded(const QString& path, qint64 limit, bool* opened = nullptr)
{
    if (opened)
        *opened = false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    struct stat st;
    QByteArray out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (opened)
            *opened = true;
        out.resize(qsizetype(qMin<qint64>(limit, qint64(st.st_size) + 1)));
        qsizetype got = 0;
        while (got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, std::size_t(out.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        out.truncate(got);
    }
    ::close(fd);
    return out;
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

bool forEachLine(const QString& path, ReadBudget& budget, const std::function<bool(const FileLine&)>& onLine)
{
    std::shared_ptr<const std::function<void(const QString&)>> hook;
    {
        const std::lock_guard lock(g_readHookMutex);
        hook = g_readHook;
    }
    if (hook)
        (*hook)(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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

// Names in dir (files, links, broken links too), sorted; with suffixes only
// those that end in one of them.
QStringList filesIn(const QString& dir, const QStringList& nameFilters = {})
{
    return QDir(dir).entryList(nameFilters, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                               QDir::Name);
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
            m_watched.push_back(QFile::encodeName(path));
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
AutoStartRemoval removeFileOrLine(const AutoStartItem& item, const QString& removedDir)
{
    if (item.kind == AutoStartItem::Kind::File)
        return AutoStartFiles::moveAway(item.file, removedDir);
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
        const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"), searchDirs());
        if (wine.isEmpty())
            return {AutoStartRemoval::Failed,
                    QStringLiteral("Wine is not installed (no wine program on PATH)"),
                    {}};
        auto* process = new QProcess(&m_owner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), m_prefix);
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        process->setProcessEnvironment(env);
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
        QObject::connect(timer, &QTimer::timeout, process, [finish] {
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
        return removeFileOrLine(item, m_removedDir);
    }

protected:
    std::optional<QList<AutoStartItem>> read(QStringList& watched) override
    {
        QList<AutoStartItem> items;
        QSet<QString> seen; // a file of a more important directory hides those of the same name after it
        for (const QString& dir : std::as_const(m_dirs)) {
            watched.append(dir);
            for (const QString& name : filesIn(dir, {QStringLiteral("*.desktop")})) {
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
        return removeFileOrLine(item, m_removedDir);
    }

protected:
    std::optional<QList<AutoStartItem>> read(QStringList& watched) override
    {
        QList<AutoStartItem> items;
        for (const auto& [dir, keyClass] : std::as_const(m_dirs)) {
            watched.append(dir);
            const QStringList wants = QDir(dir).entryList({QStringLiteral("*.wants")},
                                                          QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& sub : wants) {
                const QString wantsDir = dir + QLatin1Char('/') + sub;
                watched.append(wantsDir);
                for (const QString& unit : filesIn(wantsDir)) {
                    AutoStartItem item;
                    item.kind = AutoStartItem::Kind::File;
                    item.name = unit;
                    item.file = wantsDir + QLatin1Char('/') + unit;
                    item.data = execStart(item.file, unit, dir);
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
    QString firstValue(const QString& file, const QString& group, const QString& key)
    {
        return groupValues(file, group, {key}, budget()).value(key);
    }

    // The first ExecStart of the unit; of a timer, socket or path unit, that
    // of the service it starts.
    QString execStart(const QString& file, const QString& unit, const QString& unitDir)
    {
        const QString suffix = unit.section(QLatin1Char('.'), -1);
        if (suffix == QLatin1String("service"))
            return firstValue(file, QStringLiteral("Service"), QStringLiteral("ExecStart"));
        const QString group = suffix == QLatin1String("timer")    ? QStringLiteral("Timer")
                              : suffix == QLatin1String("socket") ? QStringLiteral("Socket")
                              : suffix == QLatin1String("path")   ? QStringLiteral("Path")
                                                                  : QString();
        if (group.isEmpty())
            return QString();
        QString service = firstValue(file, group, QStringLiteral("Unit"));
        if (service.isEmpty())
            service = unit.section(QLatin1Char('.'), 0, -2) + QStringLiteral(".service");
        // Beside the unit's own file, then in the directory it is enabled from.
        QStringList candidates;
        const QString target = QFileInfo(file).canonicalFilePath();
        if (!target.isEmpty())
            candidates.append(QFileInfo(target).absolutePath() + QLatin1Char('/') + service);
        candidates.append(unitDir + QLatin1Char('/') + service);
        const qsizetype at = service.indexOf(QLatin1Char('@'));
        if (at > 0) {
            const QString templ = service.left(at + 1) + QStringLiteral(".service");
            for (qsizetype i = 0, n = candidates.size(); i < n; ++i)
                candidates.append(QFileInfo(candidates[i]).absolutePath() + QLatin1Char('/') + templ);
        }
        for (const QString& candidate : std::as_const(candidates)) {
            if (QFileInfo::exists(candidate))
                return firstValue(candidate, QStringLiteral("Service"), QStringLiteral("ExecStart"));
        }
        return QString();
    }

    QList<std::pair<QString, QString>> m_dirs; // directory, key class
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
        const QString line = decodeFileName(read.bytes.toByteArray()).trimmed();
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
        item.line = line;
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
        const std::vector<Stamp> spool = stampsOf({QFile::encodeName(m_places.crontabSpoolDir)});
        if (m_crontabOutput && spool == m_spoolStamp)
            return *m_crontabOutput;
        m_spoolStamp = spool;
        QByteArray& output = m_crontabOutput.emplace();
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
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
                const QString line = decodeFileName(read.bytes.toByteArray()).trimmed();
                if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                    return true;
                AutoStartItem item;
                item.kind = AutoStartItem::Kind::Line;
                item.name = m_nameIsFile ? QFileInfo(file).fileName() : line;
                item.data = line;
                item.line = line;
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
    return sources;
}

namespace AutoStartFiles {

void setReadHook(std::function<void(const QString& path)> hook)
{
    const std::lock_guard lock(g_readHookMutex);
    g_readHook =
        hook ? std::make_shared<const std::function<void(const QString&)>>(std::move(hook)) : nullptr;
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
    const QString real = QFileInfo(found).canonicalFilePath();
    return real.isEmpty() ? found : real;
}

AutoStartRemoval moveAway(const QString& file, const QString& removedDir)
{
    const QFileInfo info(file);
    const QString from = info.absolutePath();
    if (!QDir().mkpath(removedDir))
        return {AutoStartRemoval::Failed, QStringLiteral("Cannot create %1").arg(removedDir), {}};
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString kept = removedDir + QLatin1Char('/') + stamp + QLatin1Char('-') + info.fileName();
    for (int n = 2; QFileInfo(kept).isSymLink() || QFileInfo::exists(kept); ++n)
        kept = removedDir + QLatin1Char('/') + stamp + QLatin1Char('-') + QString::number(n) +
               QLatin1Char('-') + info.fileName();
    const QByteArray src = QFile::encodeName(file);
    const QByteArray dst = QFile::encodeName(kept);
    if (::rename(src.constData(), dst.constData()) != 0) {
        const int error = errno;
        if (error != EXDEV)
            return {AutoStartRemoval::Failed, failureText(error, from), {}};
        // Another file system: copy (a link as a link), then take the original away.
        bool copied = false;
        if (info.isSymLink()) {
            char target[4096];
            const ssize_t n = ::readlink(src.constData(), target, sizeof target - 1);
            if (n > 0) {
                target[n] = '\0';
                copied = ::symlink(target, dst.constData()) == 0;
            }
        } else {
            copied = QFile::copy(file, kept);
        }
        if (!copied)
            return {
                AutoStartRemoval::Failed, QStringLiteral("Cannot copy %1 to %2").arg(file, removedDir), {}};
        if (::unlink(src.constData()) != 0) {
            const int unlinkError = errno;
            ::unlink(dst.constData());
            return {AutoStartRemoval::Failed, failureText(unlinkError, from), {}};
        }
    }
    QFile record(kept + QStringLiteral(".from"));
    if (record.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        record.write(QFile::encodeName(file) + '\n');
        record.write("Removed by Tarvolt on " + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() +
                     '\n');
    }
    return {AutoStartRemoval::Removed, {}, kept};
}

AutoStartRemoval restore(const QString& keptAt)
{
    QFile record(keptAt + QStringLiteral(".from"));
    if (!record.open(QIODevice::ReadOnly))
        return {AutoStartRemoval::Failed, QStringLiteral("No record of where %1 came from").arg(keptAt), {}};
    const QByteArray original = record.readLine(64 * 1024).trimmed();
    record.close();
    if (original.isEmpty())
        return {AutoStartRemoval::Failed, QStringLiteral("No record of where %1 came from").arg(keptAt), {}};
    struct stat st;
    if (::lstat(original.constData(), &st) == 0)
        return {
            AutoStartRemoval::Failed, QStringLiteral("%1 exists again").arg(QFile::decodeName(original)), {}};
    if (::rename(QFile::encodeName(keptAt).constData(), original.constData()) != 0)
        return {AutoStartRemoval::Failed,
                failureText(errno, QFileInfo(QFile::decodeName(original)).absolutePath()),
                {}};
    record.remove();
    return {AutoStartRemoval::Removed, {}, QFile::decodeName(original)};
}

AutoStartRemoval commentOut(const QString& file, const QString& line)
{
    // A start file kept as a link (dotfile managers do that) is changed where it lives.
    const QString real = QFileInfo(file).canonicalFilePath();
    const QString target = real.isEmpty() ? file : real;
    bool opened = false;
    const QByteArray bytes = readBounded(target, kTextFileLimit + 1, &opened);
    if (!opened)
        return {AutoStartRemoval::Failed, QStringLiteral("%1 cannot be read").arg(file), {}};
    if (bytes.size() > kTextFileLimit)
        return {AutoStartRemoval::Failed, QStringLiteral("%1 is too large to change").arg(file), {}};
    const QByteArray wanted = encodeFileName(line.trimmed());
    QByteArray out;
    out.reserve(bytes.size() + 64);
    bool done = false;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        if (end < 0)
            end = bytes.size();
        QByteArrayView text(bytes.constData() + start, end - start);
        if (!done && text.trimmed() == wanted) {
            out.append("# Removed by Tarvolt on ");
            out.append(QDate::currentDate().toString(Qt::ISODate).toLatin1());
            out.append(": ");
            done = true;
        }
        out.append(bytes.constData() + start, next - start);
        start = next;
    }
    if (!done)
        return {AutoStartRemoval::Failed, QStringLiteral("The line is no longer in %1").arg(file), {}};
    QSaveFile save(target);
    save.setDirectWriteFallback(true);
    if (!save.open(QIODevice::WriteOnly))
        return {AutoStartRemoval::Failed, lackOfRight(file), {}};
    save.write(out);
    if (!save.commit())
        return {AutoStartRemoval::Failed, QStringLiteral("%1: %2").arg(file, save.errorString()), {}};
    return {AutoStartRemoval::Removed, {}, {}};
}

} // namespace AutoStartFiles
