#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

// Which files Debian packages own, from dpkg's file lists (info/*.list) and
// its diversions. Only the paths directly inside the watched directories are
// kept, so the index stays small however many packages there are. It is
// built on a thread of its own, never on the caller's, and built again only
// when the info directory changes.
class PackageIndex : public QObject
{
    Q_OBJECT
public:
    using Paths = std::unordered_set<std::string>;

    // database: dpkg's administrative directory ("" for none). root is put
    // before every listed path. directories are the raw watched directories,
    // each ending in '/'. settleSeconds: how long the database must have been
    // left alone before a file it does not list counts as no package's.
    PackageIndex(const QString& database, const QString& root, std::vector<QByteArray> directories,
                 int settleSeconds, QObject* parent = nullptr);
    ~PackageIndex() override;

    // What two stats of the database tell; taken on any thread (it may be
    // on a mount that does not answer), handed to update().
    struct Stamp
    {
        bool present = false;    // the info directory is there
        timespec info{};         // its change time
        time_t lastActivity = 0; // latest change of info/ or updates/
    };
    static Stamp look(const QByteArray& database);
    const QByteArray& database() const { return m_database; }

    // Takes a look at the database and starts a build when its info
    // directory changed since the index in hand was built.
    void update(const Stamp& stamp);
    // Looks at the database here, then as above.
    void update() { update(look(m_database)); }

    enum Answer
    {
        Owned,    // a package lists the path
        NotOwned, // no package lists it, and the index is up to date
        Unsure,   // not listed, but the index is being built or the database is in use
    };
    Answer owner(const QByteArray& path) const;

    // The index in hand, to be asked on another thread together with a
    // fresh look at the database.
    struct View
    {
        bool noDatabase = true;
        std::shared_ptr<const Paths> paths;
        bool current = false; // a build is in hand and none is running
        timespec builtFrom{};
        int settleSeconds = 0;
        Answer owner(const QByteArray& path, const Stamp& now) const;
    };
    View view() const;

    // An index matching the database is in hand (or there is no database).
    bool ready() const;
    // Paths in the index in hand.
    std::size_t size() const;
    // Builds finished since construction.
    int builds() const { return m_builds; }

    // The paths of the lists under database that lie directly in one of
    // directories (with root put before them). Stops early, with what it has,
    // when cancel is set.
    static Paths build(const QByteArray& database, const QByteArray& root,
                       const std::vector<QByteArray>& directories, const std::atomic<bool>& cancel);

Q_SIGNALS:
    // A build has finished and its index is in hand.
    void built();

private:
    void start(const timespec& stamp);
    void finished(std::shared_ptr<const Paths> paths, timespec stamp);

    QByteArray m_database;
    QByteArray m_root;
    std::vector<QByteArray> m_directories;
    int m_settleSeconds;

    bool m_present = false;    // the info directory was there at the last update
    timespec m_infoStamp{};    // its change time at the last update
    time_t m_lastActivity = 0; // latest change of info/ or updates/
    std::shared_ptr<const Paths> m_paths;
    timespec m_builtStamp{}; // what m_paths was built from
    bool m_haveIndex = false;
    bool m_building = false;
    int m_builds = 0;

    std::atomic<bool> m_cancel{false};
    std::thread m_worker;
};
