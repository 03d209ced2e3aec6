#pragma once

#include "registry/RegVariant.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class RegistryStore;

// Registry root keys and value types, numbered as on Windows.
namespace Reg {
inline constexpr std::uint32_t HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr std::uint32_t HKEY_CURRENT_USER = 0x80000001u;
inline constexpr std::uint32_t HKEY_LOCAL_MACHINE = 0x80000002u;

inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;

// The program's own key below HKEY_LOCAL_MACHINE: its settings, and the
// Net-Guard ignore list as a subkey.
inline const QString kProgramKey = QStringLiteral("Software\\Corvane\\Tarvolt");

// The text with every %NAME% reference to a defined environment variable
// replaced by its value; references to undefined names stay as written.
QString expandEnvironmentStrings(const QString& text);
} // namespace Reg

// A stateful cursor on the registry store: set ClassKey, SectionKey,
// ValueKey and ValueType, then read or write Value or call an operation.
// Nothing throws; failures read as empty or return false, and lastError()
// says why a write failed.
//
// This is the window's own object, so a lock held by another process is
// waited for only briefly (kBusyTimeoutMs) before the operation fails.
class cRegistry
{
public:
    static constexpr int kBusyTimeoutMs = 50;

    // Groups the writes made through the object while it lives: they are
    // stored together by commit() or not at all. The write lock is taken
    // when it is created (isActive() false when it could not be, see
    // lastError()) and dropped when it is committed or destroyed. Nothing
    // outside the store may be waited for while it lives: another process
    // is kept out of the store meanwhile.
    class Transaction
    {
    public:
        explicit Transaction(cRegistry& registry);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        bool isActive() const { return m_active; }
        // True when every write made in the transaction is stored.
        bool commit();

    private:
        cRegistry& m_registry;
        bool m_active;
    };

    // Opens the store at storePath (RegistryStore::defaultPath() when empty).
    explicit cRegistry(const QString& storePath = QString(), int busyTimeoutMs = kBusyTimeoutMs);
    ~cRegistry();
    cRegistry(const cRegistry&) = delete;
    cRegistry& operator=(const cRegistry&) = delete;

    std::uint32_t ClassKey() const { return m_classKey; }
    void setClassKey(std::uint32_t key) { m_classKey = key; }
    QString SectionKey() const { return m_sectionKey; }
    void setSectionKey(const QString& path) { m_sectionKey = path; }
    QString ValueKey() const { return m_valueKey; }
    void setValueKey(const QString& name) { m_valueKey = name; }
    std::uint32_t ValueType() const { return m_valueType; }
    void setValueType(std::uint32_t type) { m_valueType = type; }
    RegVariant Default() const { return m_default; }
    void setDefault(const RegVariant& value) { m_default = value; }

    RegVariant Value();
    // The same from no more than the stored data's first maxBytes (a text is
    // then its start); storedBytes receives the stored size.
    RegVariant Value(qsizetype maxBytes, qint64& storedBytes);
    // True when the value was stored. False with an empty lastError() when
    // it does not fit ValueType (nothing is stored, by the write rules);
    // false with a reason when the store failed.
    bool setValue(const RegVariant& value);

    // names: the value names in enumeration order (index 0 is the first);
    // count: how many. Always true.
    bool EnumerateValues(QStringList& names, std::int32_t& count);
    bool EnumerateSections(QStringList& sections, std::int32_t& count);
    // False with an empty lastError() when there was nothing to delete.
    bool DeleteValue();
    bool DeleteKey();
    bool CreateKey();
    bool KeyExists();
    // Always the empty variant; lastError() tells whether the text was stored.
    RegVariant SaveSettingString(const QString& name, const QString& data);

    // Why the last write (setValue, CreateKey, DeleteKey, DeleteValue,
    // SaveSettingString, a transaction's start or commit) failed, in a few
    // words ("locked by another program", "read-only", ...); empty after one
    // that succeeded.
    QString lastError() const { return m_lastError; }

    // True when the store behind this object could be opened.
    bool isOpen() const;
    // Why the store cannot be used ("not a Tarvolt store", "damaged", "made
    // by a newer Tarvolt", "read-only", "cannot be opened"); empty when it
    // can. A read-only store is still read.
    QString storeProblem() const;
    QString storePath() const;

    int busyTimeout() const;
    void setBusyTimeout(int ms);

private:
    // Takes the store's last error into lastError(); returns ok.
    bool noteResult(bool ok);

    std::unique_ptr<RegistryStore> m_store;
    QString m_lastError;
    std::uint32_t m_classKey = 0;
    QString m_sectionKey;
    QString m_valueKey;
    std::uint32_t m_valueType = 0;
    RegVariant m_default;
};
