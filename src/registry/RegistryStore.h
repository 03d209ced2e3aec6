#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

// The registry's backing store: one SQLite database file holding the three
// root keys HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, a
// tree of keys under each and named, typed values (type number and raw bytes).
//
// Key paths and value names compare without regard to letter case and keep
// the case they were created with. Values enumerate in creation order; a
// value that is deleted and created again goes to the end. Every operation is
// its own transaction unless a transaction opened with beginTransaction()
// groups several, so several processes may use one file at once.
//
// An operation that finds another process's lock waits for it at most
// busyTimeout() ms and then fails. The default suits a separate process such
// as tarvolt-reg; the window's registry object asks for a much shorter wait.
//
// A file that is not a registry store of ours (not a database, someone
// else's database, damaged, made by a newer version) is never written to:
// every operation then fails and problem() says why. A read-only store can
// be read; its writes fail.
class RegistryStore
{
public:
    static constexpr int kDefaultBusyTimeoutMs = 5000;

    enum class Status
    {
        Ok,
        NotFound,
        Failed
    };

    struct Value
    {
        QString name;
        std::uint32_t type = 0;
        QByteArray data;
        qint64 size = 0; // the stored data's whole size, which data may stop short of
    };

    // Opens (creating when missing) the store at path.
    explicit RegistryStore(const QString& path, int busyTimeoutMs = kDefaultBusyTimeoutMs);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // TARVOLT_REGISTRY when set, else $XDG_DATA_HOME/tarvolt/registry.sqlite3
    // (~/.local/share when XDG_DATA_HOME is unset).
    static QString defaultPath();

    // The long name of a root key ("HKEY_LOCAL_MACHINE"), or empty when the
    // number is not one of the three roots.
    static QString rootName(std::uint32_t root);

    QString path() const { return m_path; }
    // True when the store can be used; a store that failed to open is tried
    // again on every call.
    bool isOpen();
    // Why the store cannot be used, as a sentence naming the file and the
    // cause in detail (empty when it can).
    QString errorText() const { return m_error; }
    // Why the store cannot be used, in a few words: "cannot be opened", "not
    // a Tarvolt store", "damaged", "made by a newer Tarvolt" or "read-only"
    // (reads work, writes are refused). Empty when it can be used.
    QString problem();
    // problem() of the store at path, opened for the question.
    static QString problemAt(const QString& path);
    // Why the last write, transaction start or commit failed ("locked by
    // another program", "read-only", ...); empty after one that succeeded
    // or found nothing to do.
    QString lastError() const { return m_lastError; }

    int busyTimeout() const { return m_busyTimeoutMs; }
    void setBusyTimeout(int ms) { m_busyTimeoutMs = ms; }

    // Groups the writes up to commitTransaction(): they are stored together
    // or not at all. Takes the write lock at once, waiting at most
    // busyTimeout(); false when it cannot (see lastError()). Transactions do
    // not nest. Reads inside see the transaction's own writes.
    bool beginTransaction();
    // Stores the transaction's writes; false, with nothing stored, when one
    // of them failed or the commit itself did.
    bool commitTransaction();
    // Drops the transaction's writes.
    void rollbackTransaction();
    bool inTransaction() const { return m_inTransaction; }

    // keyPath is below the root, components separated by backslashes; empty
    // names the root itself.
    // out.name is the name as stored, which may differ in case from name.
    // With maxBytes >= 0, out.data holds at most the data's first maxBytes,
    // read without loading the rest.
    Status readValue(std::uint32_t root, const QString& keyPath, const QString& name, Value& out,
                     qsizetype maxBytes = -1);
    // Creates the whole key path when missing. Overwriting keeps the value's
    // place in the enumeration order and the case of its name.
    bool writeValue(std::uint32_t root, const QString& keyPath, const QString& name, std::uint32_t type,
                    const QByteArray& data);
    // Value names of the key in enumeration order.
    Status valueNames(std::uint32_t root, const QString& keyPath, QStringList& out);
    // Names, types and data of the key's values in enumeration order.
    Status values(std::uint32_t root, const QString& keyPath, QList<Value>& out);
    // Names of the key's direct subkeys, ordered without regard to case.
    Status subkeys(std::uint32_t root, const QString& keyPath, QStringList& out);
    Status keyExists(std::uint32_t root, const QString& keyPath);
    bool createKey(std::uint32_t root, const QString& keyPath);
    // Deletes the key with its values and all its subkeys. A root cannot be
    // deleted.
    Status deleteKey(std::uint32_t root, const QString& keyPath);
    Status deleteValue(std::uint32_t root, const QString& keyPath, const QString& name);
    // Deletes every value of the key, keeping its subkeys.
    Status deleteAllValues(std::uint32_t root, const QString& keyPath);

private:
    enum Stmt
    {
        FindKey,
        ReadValue,
        ValueNames,
        ValueList,
        SubkeyList,
        InsertKey,
        UpsertValue,
        DeleteValueStmt,
        DeleteAllValuesStmt,
        DeleteSubtreeValues,
        DeleteSubtreeKeys,
        Begin,
        BeginImmediate,
        Commit,
        Rollback,
        DataVersion,
        StmtCount
    };

    bool open();
    void close();
    static int busyHandler(void* self, int attempt);
    bool initialise();
    sqlite3_stmt* statement(Stmt which);
    bool exec(Stmt which);
    // A write is its own transaction or a step of the open one: beginWrite()
    // starts it, endWrite(ok) stores or drops it (in an open transaction a
    // failed step dooms the whole), cancelWrite() ends one that found
    // nothing to do.
    bool beginWrite();
    bool endWrite(bool ok);
    void cancelWrite();
    Status failWrite(); // endWrite(false) for the Status operations
    // Begins a write on the existing key at path (folded) and finds its id;
    // NotFound (nothing begun) when there is no such key.
    Status beginWriteOnKey(const QByteArray& path, std::int64_t& key);
    void rollback();
    // Records why the last SQLite call failed in lastError() (and in
    // problem() when the failure says the file cannot be written at all).
    void noteFailure();
    // id of the key with the folded path, 0 when it does not exist, -1 on error.
    std::int64_t findKey(const QByteArray& pathFold);
    // Runs a delete statement on the key's id (and nameFold as the second
    // parameter when given) in one transaction.
    Status deleteOnKey(Stmt which, std::uint32_t root, const QString& keyPath, const QString* nameFold,
                       bool& changed);
    // Runs a listing statement on a key's folded path, handing each row to take.
    Status listRows(Stmt which, std::uint32_t root, const QString& keyPath,
                    const std::function<void(sqlite3_stmt*)>& take, const std::function<void()>& clear);
    // id of the key, creating it and every missing key above it; -1 on error.
    std::int64_t createPath(std::uint32_t root, const QString& keyPath);
    void setError(const QString& problem, const QString& detail = QString());

    // What the file held when a listing was read: another connection's
    // commits move version, this connection's own writes move changes.
    struct Stamp
    {
        std::int64_t version = -1;
        std::int64_t changes = -1;
        bool operator==(const Stamp&) const = default;
    };
    // The stamp now; false inside a transaction or when it cannot be read.
    bool readStamp(Stamp& stamp);

    QString m_path;
    QString m_error;
    QString m_problem;
    QString m_lastError;
    int m_busyTimeoutMs;
    bool m_inTransaction = false;
    bool m_transactionFailed = false;
    QString m_transactionError;
    sqlite3* m_db = nullptr;
    QElapsedTimer m_busySince;
    std::array<sqlite3_stmt*, StmtCount> m_stmts{};
    // Value-name listings by folded key path, kept while the stamp holds
    // (a poll of unchanged keys reads nothing but the stamp).
    static constexpr qsizetype kNamesKept = 32;
    Stamp m_namesStamp;
    QHash<QByteArray, std::pair<Status, QStringList>> m_names;
};
