/*
 * Keeps registry keys and values in an SQLite file. open() accepts only an empty database or one
 * marked with this application id and schema version, builds the schema in the empty case, and
 * turns each failure into a short problem() reason. Keys are rows addressed by their case-folded
 * full path with the root name first, and values are rows of a key matched by folded name.
 * Statements are prepared lazily per Stmt index and reset by Use after each run. Writes go through
 * beginWrite()/endWrite(): each change either commits alone or, between beginTransaction() and
 * commitTransaction(), joins one transaction that fails as a whole, and valueNames() caches its
 * lists under a data-version stamp.
 */
#include "registry/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <functional>

#include <unistd.h>

namespace {

// Marks a database file as ours ('TVRG').
constexpr int kApplicationId = 0x54565247;
constexpr int kSchemaVersion = 1;

// The short reasons problem() gives.
QString cannotOpen()
{
    return QStringLiteral("cannot be opened");
}
QString notOurs()
{
    return QStringLiteral("not a Tarvolt store");
}
QString damaged()
{
    return QStringLiteral("damaged");
}
QString newer()
{
    return QStringLiteral("made by a newer Tarvolt");
}
QString readOnly()
{
    return QStringLiteral("read-only");
}

// The short reason for a failed SQLite call.
QString reasonFor(int code)
{
    // Only the low byte, the primary result code, is switched on, so an extended code falls into
    // its primary case. Callers ask only after a failed write, so even SQLITE_OK is reported as a
    // failure here.
    switch (code & 0xFF) {
    case SQLITE_OK:
        return QStringLiteral("the write failed");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("locked by another program");
    case SQLITE_READONLY:
        return readOnly();
    case SQLITE_CORRUPT:
        return damaged();
    case SQLITE_NOTADB:
        return notOurs();
    case SQLITE_FULL:
        return QStringLiteral("the disk is full");
    case SQLITE_CANTOPEN:
        return cannotOpen();
    default:
        // Any other code gets SQLite's own English text for it.
        return QString::fromUtf8(sqlite3_errstr(code));
    }
}

// Checks the directory rather than the file, because SQLite creates its journal files beside the
// store; access() tests with the process's real user and group ids.
bool directoryWritable(const QString& filePath)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(filePath).absolutePath());
    return ::access(dir.constData(), W_OK) == 0;
}

// Run in one go on an empty file inside initialise()'s transaction. The three roots get fixed ids
// 1 to 3 and no parent. path_fold UNIQUE lets findKey() find a key by its folded path, and the
// unique (key_id, name_fold) index is the target of UpsertValue's ON CONFLICT. AUTOINCREMENT seq
// keeps values in the order they were first added.
const char* const kSchema = R"sql(
CREATE TABLE reg_keys(
    id INTEGER PRIMARY KEY,
    parent_id INTEGER,
    name TEXT NOT NULL,
    path_fold TEXT NOT NULL UNIQUE
);
CREATE INDEX reg_keys_parent ON reg_keys(parent_id);
CREATE TABLE reg_values(
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    key_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    name_fold TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL
);
CREATE UNIQUE INDEX reg_values_name ON reg_values(key_id, name_fold);
CREATE INDEX reg_values_key ON reg_values(key_id);
INSERT INTO reg_keys(id, parent_id, name, path_fold) VALUES
    (1, NULL, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'),
    (2, NULL, 'HKEY_CURRENT_USER', 'hkey_current_user'),
    (3, NULL, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');
PRAGMA application_id = 1414943303;
PRAGMA user_version = 1;
)sql";
static_assert(kApplicationId == 1414943303);

// Indexed by the Stmt enum, so the order here must match it; statement() prepares each entry on
// first use.
const char* const kStatements[] = {
    // FindKey
    "SELECT id FROM reg_keys WHERE path_fold = ?1",
    // ReadValue: small data comes with the row; larger data is read through
    // incremental blob I/O.
    "SELECT v.type, v.seq, v.name, length(v.data), CASE WHEN length(v.data) <= 16384 THEN v.data END"
    " FROM reg_values v JOIN reg_keys k ON k.id = v.key_id WHERE k.path_fold = ?1 AND v.name_fold = ?2",
    // ValueNames
    "SELECT v.name FROM reg_values v JOIN reg_keys k ON k.id = v.key_id"
    " WHERE k.path_fold = ?1 ORDER BY v.seq",
    // ValueList
    "SELECT v.name, v.type, v.data FROM reg_values v JOIN reg_keys k ON k.id = v.key_id"
    " WHERE k.path_fold = ?1 ORDER BY v.seq",
    // SubkeyList
    "SELECT c.name FROM reg_keys c JOIN reg_keys k ON c.parent_id = k.id"
    " WHERE k.path_fold = ?1 ORDER BY c.path_fold",
    // InsertKey
    "INSERT INTO reg_keys(parent_id, name, path_fold) VALUES (?1, ?2, ?3)",
    // UpsertValue
    "INSERT INTO reg_values(key_id, name, name_fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT(key_id, name_fold) DO UPDATE SET type = excluded.type, data = excluded.data",
    // DeleteValueStmt
    "DELETE FROM reg_values WHERE key_id = ?1 AND name_fold = ?2",
    // DeleteAllValuesStmt
    "DELETE FROM reg_values WHERE key_id = ?1",
    // DeleteSubtreeValues: the key itself (?1) and every key whose path lies
    // between ?2 (path + "\") and ?3 (path + "]"), i.e. starts with path + "\".
    "DELETE FROM reg_values WHERE key_id IN (SELECT id FROM reg_keys"
    " WHERE path_fold = ?1 OR (path_fold >= ?2 AND path_fold < ?3))",
    // DeleteSubtreeKeys
    "DELETE FROM reg_keys WHERE path_fold = ?1 OR (path_fold >= ?2 AND path_fold < ?3)",
    // Begin
    "BEGIN",
    // BeginImmediate
    "BEGIN IMMEDIATE",
    // Commit
    "COMMIT",
    // Rollback
    "ROLLBACK",
    // DataVersion: moves when another connection commits a change to the file.
    "PRAGMA data_version",
};
// Stops the build when a statement is added or dropped without this count being updated.
static_assert(std::size(kStatements) == 16);

// Resets a prepared statement when the scope that used it ends.
class Use
{
public:
    explicit Use(sqlite3_stmt* s) : m_stmt(s) {}
    // Resetting lets the cached statement be run again and ends any read it still holds open.
    // Clearing the bindings keeps one call's parameters from carrying over to the next, where an
    // unbound parameter reads as NULL.
    ~Use()
    {
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt;
};

// SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 may be a temporary that is gone before
// the step runs.
void bindText(sqlite3_stmt* s, int index, const QByteArray& utf8)
{
    // A null pointer would bind SQL NULL; the empty name is an empty text.
    sqlite3_bind_text(s, index, utf8.isEmpty() ? "" : utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void bindText(sqlite3_stmt* s, int index, const QString& text)
{
    bindText(s, index, text.toUtf8());
}

void bindBlob(sqlite3_stmt* s, int index, const QByteArray& data)
{
    // A null pointer would bind SQL NULL; an empty value is a zero-length blob.
    if (data.isEmpty())
        sqlite3_bind_zeroblob(s, index, 0);
    else
        sqlite3_bind_blob(s, index, data.constData(), int(data.size()), SQLITE_TRANSIENT);
}

// The length comes from sqlite3_column_bytes, called after the text call, so text holding NUL
// characters is kept whole.
QString columnText(sqlite3_stmt* s, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(s, column));
}

// A zero-length blob gives a null pointer and size 0, which makes an empty QByteArray.
QByteArray columnBlob(sqlite3_stmt* s, int column)
{
    const void* data = sqlite3_column_blob(s, column);
    return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(s, column));
}

QString fold(const QString& name)
{
    // Case folding rather than lower-casing makes names that differ only in case compare equal;
    // "Software" and "SOFTWARE" both give "software".
    return name.toCaseFolded();
}

// The key path's components; empty components (leading, trailing or doubled
// backslashes) are skipped.
QStringList components(const QString& keyPath)
{
    // Example: "\\Software\\\\Foo\\" gives ("Software", "Foo").
    return keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// The folded full path of a key, root included ("hkey_local_machine\software"),
// or an empty array when the root is unknown.
QByteArray foldedPath(std::uint32_t root, const QString& keyPath)
{
    // Example: root 0x80000002 with "Software\\Foo" gives "hkey_local_machine\\software\\foo". An
    // unknown root gives an empty array, which the callers treat as not found.
    const QString rootName = RegistryStore::rootName(root);
    if (rootName.isEmpty())
        return QByteArray();
    QString out = fold(rootName);
    for (const QString& part : components(keyPath))
        out += QLatin1Char('\\') + fold(part);
    return out.toUtf8();
}

} // namespace

RegistryStore::RegistryStore(const QString& path, int busyTimeoutMs)
    : m_path(path), m_busyTimeoutMs(busyTimeoutMs)
{
    // A failure here is only recorded; isOpen() tries again later.
    open();
}

RegistryStore::~RegistryStore()
{
    close();
}

QString RegistryStore::defaultPath()
{
    // TARVOLT_REGISTRY comes first, then an absolute XDG_DATA_HOME, then ~/.local/share. With HOME
    // /home/u and neither variable set, this gives /home/u/.local/share/tarvolt/registry.sqlite3.
    const QString fromEnv = qEnvironmentVariable("TARVOLT_REGISTRY");
    if (!fromEnv.isEmpty())
        return fromEnv;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/tarvolt/registry.sqlite3");
}

QString RegistryStore::rootName(std::uint32_t root)
{
    // Only these three handles have roots. Any other value gives an empty name, which foldedPath()
    // and the write methods treat as an unknown root.
    switch (root) {
    case 0x80000000u:
        return QStringLiteral("HKEY_CLASSES_ROOT");
    case 0x80000001u:
        return QStringLiteral("HKEY_CURRENT_USER");
    case 0x80000002u:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    default:
        return QString();
    }
}

void RegistryStore::setError(const QString& problem, const QString& detail)
{
    // m_problem is the short reason returned by problem() and checked by beginWrite(). m_error is
    // the full message, in which detail replaces the reason when one is given.
    m_problem = problem;
    m_error = QStringLiteral("cannot use the registry store %1: %2")
                  .arg(QDir::toNativeSeparators(m_path), detail.isEmpty() ? problem : detail);
}

bool RegistryStore::isOpen()
{
    // Reopens on every call while there is no connection, so a store that failed to open is tried
    // again instead of staying failed.
    return m_db != nullptr || open();
}

QString RegistryStore::problem()
{
    // Called for its side effect: a failed open fills m_problem.
    isOpen();
    return m_problem;
}

QString RegistryStore::problemAt(const QString& path)
{
    // A throwaway store with a 100 ms busy timeout checks another path without touching this one's
    // connection, and it closes on return.
    RegistryStore store(path, 100);
    return store.problem();
}

void RegistryStore::close()
{
    // The name cache and the statements belong to the connection, so they go first. Finalizing
    // every statement lets sqlite3_close_v2 free the connection at once.
    m_names.clear();
    m_namesStamp = Stamp();
    for (sqlite3_stmt*& s : m_stmts) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

namespace {

// Runs a one-row query of fixed text; false when it fails.
bool queryOne(sqlite3* db, const char* sql, QString* text, int* number)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return false;
    }
    // Only the first row is read. No row or an error gives false and leaves text and number
    // unchanged.
    const int rc = sqlite3_step(s);
    const bool ok = rc == SQLITE_ROW;
    if (ok && text)
        *text = columnText(s, 0);
    if (ok && number)
        *number = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    return ok;
}

} // namespace

bool RegistryStore::open()
{
    // Each open starts clean: any earlier connection and its statements are dropped, and the old
    // problem is cleared so a reopen can succeed.
    close();
    m_error.clear();
    m_problem.clear();
    if (m_path.isEmpty()) {
        setError(cannotOpen(), QStringLiteral("no path given"));
        return false;
    }
    const QFileInfo info(m_path);
    // A directory or other non-file at the path is refused before SQLite tries to open it.
    if (info.exists() && !info.isFile()) {
        setError(cannotOpen(), QStringLiteral("not a file"));
        return false;
    }
    // mkpath also succeeds when the directory already exists, so only a failure to create it stops
    // here.
    if (!QDir().mkpath(info.absolutePath())) {
        setError(cannotOpen(), QStringLiteral("cannot create the directory %1")
                                   .arg(QDir::toNativeSeparators(info.absolutePath())));
        return false;
    }

    const QByteArray nativePath = QFile::encodeName(m_path);
    // SQLITE_OPEN_CREATE turns a missing file into an empty database, which the checks below then
    // set up. NOMUTEX gives the connection no locking of its own, so a store must be used by one
    // thread at a time.
    const int rc = sqlite3_open_v2(nativePath.constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still return a handle carrying the message; close() releases it.
        setError(rc == SQLITE_READONLY ? readOnly() : cannotOpen(),
                 m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString());
        close();
        return false;
    }
    // Installed before the first query, so even the header checks wait for a lock held by another
    // process.
    sqlite3_busy_handler(m_db, &RegistryStore::busyHandler, this);

    // Look at the file before anything is written to it: only a store of ours
    // or a file with nothing in it yet may be used.
    int appId = 0;
    int version = 0;
    int objects = 0;
    // These read the header and the schema, so a file that is not a database or is broken fails
    // here, and its error code picks the reason.
    if (!queryOne(m_db, "PRAGMA application_id", nullptr, &appId) ||
        !queryOne(m_db, "PRAGMA user_version", nullptr, &version) ||
        !queryOne(m_db, "SELECT count(*) FROM sqlite_schema", nullptr, &objects)) {
        const int code = sqlite3_extended_errcode(m_db);
        QString detail = QString::fromUtf8(sqlite3_errmsg(m_db));
        // CANTOPEN can come from a side file SQLite needs beside the store, so an unwritable
        // directory is added to the message.
        if ((code & 0xFF) == SQLITE_CANTOPEN && !directoryWritable(m_path))
            detail += QStringLiteral("; its directory is not writable");
        const int primary = code & 0xFF;
        setError(primary == SQLITE_NOTADB    ? notOurs()
                 : primary == SQLITE_CORRUPT ? damaged()
                                             : cannotOpen(),
                 detail);
        close();
        return false;
    }
    // Case by case: our id leads to the version and integrity checks; another id, or an unmarked
    // file that already has schema objects, is refused; an unmarked file with no objects is handed
    // to initialise().
    if (appId == kApplicationId) {
        if (version > kSchemaVersion) {
            setError(newer(),
                     QStringLiteral("made by a newer Tarvolt (store version %1, this one reads up to %2)")
                         .arg(version)
                         .arg(kSchemaVersion));
            close();
            return false;
        }
        QString check;
        // quick_check(1) stops at the first problem, so a healthy store gives the single row "ok".
        // Anything else counts as damage.
        if (!queryOne(m_db, "PRAGMA quick_check(1)", &check, nullptr) || check != QStringLiteral("ok")) {
            setError(damaged());
            close();
            return false;
        }
    } else if (appId != 0 || objects != 0) {
        setError(notOurs());
        close();
        return false;
    } else if (!initialise()) {
        close();
        return false;
    }

    // A read-only file stays open for reads. m_problem is set, so beginWrite() refuses, while
    // returning true lets queries run.
    if (sqlite3_db_readonly(m_db, "main")) {
        setError(readOnly());
        return true; // readable, writes refused
    }
    // Write-ahead logging lets a second process read while one writes. The
    // switch is tried once: it needs the file to itself for a moment and a
    // writable directory, and when either is missing the rollback journal
    // with the busy handler still keeps writers apart. (A store that is in
    // WAL mode already stays so.)
    QString mode;
    queryOne(m_db, "PRAGMA journal_mode = WAL", &mode, nullptr);
    if (mode != QStringLiteral("wal") && !directoryWritable(m_path)) {
        // The rollback journal is a new file beside the store.
        setError(readOnly(), QStringLiteral("its directory is not writable"));
        return true;
    }
    // FULL syncs at every commit, so a committed change survives a power loss.
    queryOne(m_db, "PRAGMA synchronous = FULL", nullptr, nullptr);
    return true;
}

// Waits for another connection's lock for up to busyTimeout() ms. SQLite's own
// timeout sleeps up to 100 ms between tries, so a process that writes often
// can keep another one out until it gives up; retrying every millisecond
// finds the short gaps between its transactions.
int RegistryStore::busyHandler(void* self, int attempt)
{
    // attempt counts the tries within one wait, and zero starts the clock. Returning 0 gives up,
    // and SQLite then reports SQLITE_BUSY to the caller; returning 1 asks for another try.
    auto* store = static_cast<RegistryStore*>(self);
    if (attempt == 0)
        store->m_busySince.start();
    if (store->m_busySince.hasExpired(store->m_busyTimeoutMs))
        return 0;
    // The first ten tries sleep 0.1 ms each and later ones 1 ms. With a 100 ms timeout that makes
    // ten short waits, then roughly ninety 1 ms waits.
    QThread::usleep(attempt < 10 ? 100 : 1000);
    return 1;
}

bool RegistryStore::initialise()
{
    // Reads the reason from the connection's last error, so it has to run before ROLLBACK replaces
    // that error.
    const auto failed = [this] {
        const int code = sqlite3_extended_errcode(m_db);
        setError((code & 0xFF) == SQLITE_READONLY ? readOnly() : cannotOpen(),
                 QString::fromUtf8(sqlite3_errmsg(m_db)));
    };
    // BEGIN IMMEDIATE takes the write lock before the check below, so two processes setting up the
    // same empty file cannot both run the schema.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        failed();
        return false;
    }
    // Another process may have set the file up meanwhile.
    int appId = 0;
    int objects = 0;
    if (!queryOne(m_db, "PRAGMA application_id", nullptr, &appId) ||
        !queryOne(m_db, "SELECT count(*) FROM sqlite_schema", nullptr, &objects)) {
        failed();
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    // The schema is made only if the file is still empty. A file that another process has
    // meanwhile marked with our id is accepted as it is.
    if (appId == 0 && objects == 0) {
        if (sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
            failed();
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
    } else if (appId != kApplicationId) {
        setError(notOurs());
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    // If COMMIT fails, the rollback undoes the schema, so the file stays empty for the next
    // attempt.
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        failed();
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

// Statements are prepared on first use and kept until close(); PERSISTENT tells SQLite they will
// be reused. A failed prepare leaves the slot null, so the next call tries again and callers see
// nullptr as a failure.
sqlite3_stmt* RegistryStore::statement(Stmt which)
{
    if (!isOpen())
        return nullptr;
    sqlite3_stmt*& s = m_stmts[which];
    if (!s && sqlite3_prepare_v3(m_db, kStatements[which], -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
                  SQLITE_OK) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    return s;
}

bool RegistryStore::exec(Stmt which)
{
    // Use resets the statement afterwards, so BEGIN, COMMIT and ROLLBACK can run again the next
    // time.
    Use s(statement(which));
    return s && sqlite3_step(s.get()) == SQLITE_DONE;
}

void RegistryStore::noteFailure()
{
    // Without a connection, the reason given is CANTOPEN.
    const int code = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_CANTOPEN;
    // m_lastError always gets the short reason; SQLITE_BUSY, for example, gives "locked by another
    // program".
    m_lastError = reasonFor(code);
    const int primary = code & 0xFF;
    if (primary == SQLITE_READONLY || primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        // Not a passing state: later writes are refused up front.
        setError(m_lastError, m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString());
    }
}

bool RegistryStore::beginWrite()
{
    // There are three paths. A store with a problem refuses and reports that problem. Inside a
    // user transaction the write joins it, unless an earlier write in it failed. Otherwise a fresh
    // transaction holds this one write.
    m_lastError.clear();
    if (!isOpen() || !m_problem.isEmpty()) {
        m_lastError = m_problem;
        return false;
    }
    if (m_inTransaction) {
        if (m_transactionFailed)
            m_lastError = m_transactionError;
        return !m_transactionFailed;
    }
    rollback(); // a transaction left open by an earlier failure
    // IMMEDIATE takes the write lock now, so a lock held elsewhere is met here through the busy
    // handler rather than halfway through the write.
    if (exec(BeginImmediate))
        return true;
    noteFailure();
    return false;
}

bool RegistryStore::endWrite(bool ok)
{
    // Inside a user transaction nothing is committed here. A failure only marks the transaction as
    // failed and keeps its reason for commitTransaction(), and beginWrite() refuses every later
    // write in it.
    if (m_inTransaction) {
        if (!ok) {
            noteFailure();
            m_transactionFailed = true;
            m_transactionError = m_lastError;
        }
        return ok;
    }
    // Outside a user transaction the change commits alone. On a failed write or commit the reason
    // is noted first, because rollback() would replace the connection's error.
    if (ok && exec(Commit))
        return true;
    noteFailure();
    rollback();
    return false;
}

RegistryStore::Status RegistryStore::failWrite()
{
    endWrite(false);
    return Status::Failed;
}

RegistryStore::Status RegistryStore::beginWriteOnKey(const QByteArray& path, std::int64_t& key)
{
    if (!beginWrite())
        return Status::Failed;
    // 0 means the key does not exist, which is not a store failure, so the write is cancelled
    // quietly and NotFound is returned. A negative value means the query failed.
    key = findKey(path);
    if (key == 0) {
        cancelWrite();
        return Status::NotFound;
    }
    return key < 0 ? failWrite() : Status::Ok;
}

void RegistryStore::cancelWrite()
{
    // Inside a user transaction a cancelled write has changed nothing, so the transaction
    // continues.
    if (!m_inTransaction)
        rollback();
}

void RegistryStore::rollback()
{
    // sqlite3_get_autocommit is false only while a transaction is open, so ROLLBACK runs only when
    // there is a transaction to end.
    if (m_db && !sqlite3_get_autocommit(m_db))
        exec(Rollback);
}

bool RegistryStore::beginTransaction()
{
    if (m_inTransaction) {
        m_lastError = QStringLiteral("a transaction is already open");
        return false;
    }
    // The write transaction starts now, so a lock failure is reported here. From then on, each
    // write joins it through beginWrite()/endWrite().
    if (!beginWrite())
        return false;
    m_inTransaction = true;
    m_transactionFailed = false;
    m_transactionError.clear();
    return true;
}

bool RegistryStore::commitTransaction()
{
    if (!m_inTransaction) {
        m_lastError = QStringLiteral("no transaction is open");
        return false;
    }
    // The flag is cleared before committing, so endWrite(true) takes the commit path instead of
    // the in-transaction one.
    m_inTransaction = false;
    if (m_transactionFailed) {
        rollback();
        m_lastError = m_transactionError;
        return false;
    }
    return endWrite(true);
}

void RegistryStore::rollbackTransaction()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    rollback();
}

// Returns the key's positive row id, 0 when no key has this folded path, or -1 when the query
// cannot run.
std::int64_t RegistryStore::findKey(const QByteArray& pathFold)
{
    Use s(statement(FindKey));
    if (!s)
        return -1;
    bindText(s.get(), 1, pathFold);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW)
        return sqlite3_column_int64(s.get(), 0);
    return rc == SQLITE_DONE ? 0 : -1;
}

// Creates every missing key along the path, parent before child, and returns the last id, or -1 on
// failure. It runs inside the caller's write transaction, so endWrite(false) rolls back a failure
// midway. Example: with only the root present, "Software\\Foo" under HKEY_LOCAL_MACHINE inserts
// software with parent 3, then foo with software's new id as its parent.
std::int64_t RegistryStore::createPath(std::uint32_t root, const QString& keyPath)
{
    const QByteArray full = foldedPath(root, keyPath);
    if (full.isEmpty())
        return -1;
    std::int64_t id = findKey(full);
    // An existing key needs no walk; a failed lookup (-1) also returns here.
    if (id != 0)
        return id;

    QString path = fold(rootName(root));
    id = findKey(path.toUtf8());
    if (id <= 0)
        return -1;
    for (const QString& part : components(keyPath)) {
        path += QLatin1Char('\\') + fold(part);
        const QByteArray pathUtf8 = path.toUtf8();
        const std::int64_t child = findKey(pathUtf8);
        if (child < 0)
            return -1;
        if (child > 0) {
            id = child;
            continue;
        }
        Use s(statement(InsertKey));
        if (!s)
            return -1;
        sqlite3_bind_int64(s.get(), 1, id);
        // The name keeps the caller's case and only path_fold is folded, so lookups ignore case
        // while listings show the name as first written.
        bindText(s.get(), 2, part);
        bindText(s.get(), 3, pathUtf8);
        if (sqlite3_step(s.get()) != SQLITE_DONE)
            return -1;
        // The id just inserted becomes the parent of the next component.
        id = sqlite3_last_insert_rowid(m_db);
    }
    return id;
}

RegistryStore::Status RegistryStore::readValue(std::uint32_t root, const QString& keyPath,
                                               const QString& name, Value& out, qsizetype maxBytes)
{
    // Reads the type, the full stored size and at most maxBytes bytes of data, or all of it when
    // maxBytes is negative. out.size stays the stored length even when the data is cut.
    const QByteArray path = foldedPath(root, keyPath);
    if (path.isEmpty())
        return Status::NotFound;
    std::int64_t row = 0;
    {
        Use s(statement(ReadValue));
        if (!s)
            return Status::Failed;
        bindText(s.get(), 1, path);
        bindText(s.get(), 2, fold(name));
        const int rc = sqlite3_step(s.get());
        if (rc == SQLITE_DONE)
            return Status::NotFound;
        if (rc != SQLITE_ROW)
            return Status::Failed;
        out.type = std::uint32_t(sqlite3_column_int64(s.get(), 0));
        row = sqlite3_column_int64(s.get(), 1);
        out.name = columnText(s.get(), 2);
        out.size = sqlite3_column_int64(s.get(), 3);
        // The CASE gives NULL for data over 16384 bytes, so only small values come with the row;
        // larger ones are read below by their seq.
        if (sqlite3_column_type(s.get(), 4) != SQLITE_NULL) {
            out.data = columnBlob(s.get(), 4);
            if (maxBytes >= 0 && out.data.size() > maxBytes)
                out.data.truncate(maxBytes);
            return Status::Ok;
        }
    }
    // Incremental blob I/O reads only the pages of the part wanted, so a
    // huge value costs no more than its head.
    sqlite3_blob* blob = nullptr;
    // seq is the row id, so it names the row to open; flag 0 opens it read-only.
    if (sqlite3_blob_open(m_db, "main", "reg_values", "data", row, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return Status::Failed;
    }
    const qint64 stored = sqlite3_blob_bytes(blob);
    // Example: stored 50000 with maxBytes 100 gives want 100; maxBytes -1 gives want 50000.
    const int want = int(maxBytes < 0 ? stored : std::min<qint64>(maxBytes, stored));
    out.data.resize(want);
    const bool ok = sqlite3_blob_read(blob, out.data.data(), want, 0) == SQLITE_OK;
    sqlite3_blob_close(blob);
    return ok ? Status::Ok : Status::Failed;
}

bool RegistryStore::writeValue(std::uint32_t root, const QString& keyPath, const QString& name,
                               std::uint32_t type, const QByteArray& data)
{
    // An unknown root is refused before beginWrite(), so no transaction is started for it.
    if (rootName(root).isEmpty()) {
        m_lastError = QStringLiteral("no such root key");
        return false;
    }
    if (!beginWrite())
        return false;
    const std::int64_t key = createPath(root, keyPath);
    if (key <= 0)
        return endWrite(false);
    // stepped stays false when the statement cannot be prepared, so endWrite() records the
    // failure.
    bool stepped = false;
    {
        Use s(statement(UpsertValue));
        if (s) {
            sqlite3_bind_int64(s.get(), 1, key);
            bindText(s.get(), 2, name);
            // The conflict target is (key_id, name_fold). Writing "Path" over an existing "PATH"
            // updates type and data but keeps the stored name and its seq, so the value keeps its
            // place in listings.
            bindText(s.get(), 3, fold(name));
            sqlite3_bind_int64(s.get(), 4, type);
            bindBlob(s.get(), 5, data);
            stepped = sqlite3_step(s.get()) == SQLITE_DONE;
        }
    }
    return endWrite(stepped);
}

// take is called once per row. On a step error, clear() empties what was taken, so callers never
// get a partial list.
RegistryStore::Status RegistryStore::listRows(Stmt which, std::uint32_t root, const QString& keyPath,
                                              const std::function<void(sqlite3_stmt*)>& take,
                                              const std::function<void()>& clear)
{
    bool any = false;
    const QByteArray path = foldedPath(root, keyPath);
    if (path.isEmpty())
        return Status::NotFound;
    {
        Use s(statement(which));
        if (!s)
            return Status::Failed;
        bindText(s.get(), 1, path);
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            take(s.get());
            any = true;
        }
        if (rc != SQLITE_DONE) {
            clear();
            return Status::Failed;
        }
    }
    // With no rows, the key is looked up to tell an empty key (Ok with an empty list) from a
    // missing one (NotFound).
    if (any)
        return Status::Ok;
    // No rows: an empty key, or none at all.
    const std::int64_t key = findKey(path);
    return key > 0 ? Status::Ok : key == 0 ? Status::NotFound : Status::Failed;
}

// A stamp pairs data_version, which moves when another connection commits, with this connection's
// total change count, which moves with its own writes. Equal stamps mean the file has not changed
// in between.
bool RegistryStore::readStamp(Stamp& stamp)
{
    // Inside a transaction the connection may see writes that are later
    // dropped; nothing read there is kept.
    if (!isOpen() || !sqlite3_get_autocommit(m_db))
        return false;
    Use s(statement(DataVersion));
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW)
        return false;
    stamp.version = sqlite3_column_int64(s.get(), 0);
    stamp.changes = sqlite3_total_changes64(m_db);
    return true;
}

RegistryStore::Status RegistryStore::valueNames(std::uint32_t root, const QString& keyPath, QStringList& out)
{
    out.clear();
    const QByteArray path = foldedPath(root, keyPath);
    Stamp stamp;
    // keep is false for an unknown root, inside a transaction, or when the stamp cannot be read;
    // the cache is then neither read nor filled.
    const bool keep = !path.isEmpty() && readStamp(stamp);
    if (keep) {
        // A different stamp means something changed, so every cached list is dropped and the new
        // stamp is taken before this query.
        if (stamp == m_namesStamp) {
            const auto found = m_names.constFind(path);
            if (found != m_names.cend()) {
                out = found->second;
                return found->first;
            }
        } else {
            m_names.clear();
            m_namesStamp = stamp;
        }
    }
    const Status status = listRows(
        ValueNames, root, keyPath, [&out](sqlite3_stmt* s) { out.append(columnText(s, 0)); },
        [&out] { out.clear(); });
    // Failed results are not cached, but NotFound ones are. Once kNamesKept entries are held, the
    // whole cache is emptied rather than one entry dropped.
    if (keep && status != Status::Failed) {
        if (m_names.size() >= kNamesKept)
            m_names.clear();
        m_names.insert(path, {status, out});
    }
    return status;
}

RegistryStore::Status RegistryStore::values(std::uint32_t root, const QString& keyPath, QList<Value>& out)
{
    out.clear();
    return listRows(
        ValueList, root, keyPath,
        [&out](sqlite3_stmt* s) {
            // Data comes whole here, with no cap like the one in readValue().
            out.append(Value{columnText(s, 0), std::uint32_t(sqlite3_column_int64(s, 1)), columnBlob(s, 2)});
        },
        [&out] { out.clear(); });
}

RegistryStore::Status RegistryStore::subkeys(std::uint32_t root, const QString& keyPath, QStringList& out)
{
    out.clear();
    // Subkeys are ordered by path_fold, so they list in case-folded order, while values list in
    // insertion order.
    return listRows(
        SubkeyList, root, keyPath, [&out](sqlite3_stmt* s) { out.append(columnText(s, 0)); },
        [&out] { out.clear(); });
}

RegistryStore::Status RegistryStore::keyExists(std::uint32_t root, const QString& keyPath)
{
    const QByteArray path = foldedPath(root, keyPath);
    if (path.isEmpty())
        return Status::NotFound;
    // No transaction is started; an unknown root reads as NotFound.
    const std::int64_t key = findKey(path);
    return key > 0 ? Status::Ok : key == 0 ? Status::NotFound : Status::Failed;
}

bool RegistryStore::createKey(std::uint32_t root, const QString& keyPath)
{
    if (rootName(root).isEmpty()) {
        m_lastError = QStringLiteral("no such root key");
        return false;
    }
    if (!beginWrite())
        return false;
    // createPath() returns the id of a key that already exists, so creating an existing key
    // succeeds and changes nothing.
    return endWrite(createPath(root, keyPath) > 0);
}

RegistryStore::Status RegistryStore::deleteKey(std::uint32_t root, const QString& keyPath)
{
    m_lastError.clear();
    const QByteArray path = foldedPath(root, keyPath);
    // No components would mean the root itself, so roots are never deleted: "" or "\\" gives
    // NotFound.
    if (path.isEmpty() || components(keyPath).isEmpty())
        return Status::NotFound;
    std::int64_t key = 0;
    if (const Status begun = beginWriteOnKey(path, key); begun != Status::Ok)
        return begun;
    // Example for "hkcu\\a": "hkcu\\a\\b" sorts between low and high and is deleted, while
    // "hkcu\\ab" sorts above high and "hkcu\\a2" below low, so neither is.
    const QByteArray low = path + '\\';
    const QByteArray high = path + ']';
    // Values go before keys, because the subquery that picks the values needs the key rows to
    // still exist.
    for (Stmt which : {DeleteSubtreeValues, DeleteSubtreeKeys}) {
        Use s(statement(which));
        if (!s)
            return failWrite();
        bindText(s.get(), 1, path);
        bindText(s.get(), 2, low);
        bindText(s.get(), 3, high);
        if (sqlite3_step(s.get()) != SQLITE_DONE)
            return failWrite();
    }
    return endWrite(true) ? Status::Ok : Status::Failed;
}

RegistryStore::Status RegistryStore::deleteOnKey(Stmt which, std::uint32_t root, const QString& keyPath,
                                                 const QString* nameFold, bool& changed)
{
    changed = false;
    m_lastError.clear();
    const QByteArray path = foldedPath(root, keyPath);
    if (path.isEmpty())
        return Status::NotFound;
    std::int64_t key = 0;
    if (const Status begun = beginWriteOnKey(path, key); begun != Status::Ok)
        return begun;
    {
        Use s(statement(which));
        if (!s)
            return failWrite();
        // The key was found under the write lock taken by beginWriteOnKey(), so it cannot
        // disappear between the lookup and the delete.
        sqlite3_bind_int64(s.get(), 1, key);
        if (nameFold)
            bindText(s.get(), 2, *nameFold);
        if (sqlite3_step(s.get()) != SQLITE_DONE)
            return failWrite();
    }
    // Counts the rows the DELETE just removed; it is 0 when no value had the name or the key had
    // no values.
    changed = sqlite3_changes(m_db) > 0;
    return endWrite(true) ? Status::Ok : Status::Failed;
}

RegistryStore::Status RegistryStore::deleteValue(std::uint32_t root, const QString& keyPath,
                                                 const QString& name)
{
    bool deleted = false;
    const QString nameFold = fold(name);
    const Status status = deleteOnKey(DeleteValueStmt, root, keyPath, &nameFold, deleted);
    // A missing value in an existing key gives NotFound, like a missing key. deleteAllValues()
    // instead returns Ok even when the key had no values.
    return status == Status::Ok && !deleted ? Status::NotFound : status;
}

RegistryStore::Status RegistryStore::deleteAllValues(std::uint32_t root, const QString& keyPath)
{
    bool changed = false;
    return deleteOnKey(DeleteAllValuesStmt, root, keyPath, nullptr, changed);
}
