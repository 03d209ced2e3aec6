/*
 * Implements cRegistry as a cursor over a RegistryStore: the class key, section path, value name
 * and value type set beforehand choose what each call reads or writes, and each call passes them
 * straight to the store. Reads turn the stored bytes into a RegVariant by stored type, and a value
 * that cannot be read yields Default(). Writes encode the variant by ValueType and pass their
 * outcome through noteResult, which copies the store's reason into lastError(). Transaction wraps
 * the store's begin, commit and rollback, and rolls back when it is destroyed uncommitted.
 */
#include "registry/cRegistry.h"

#include "registry/RegTool.h"
#include "registry/RegistryStore.h"

#include <QProcessEnvironment>

namespace {

// Text values read as REG_SZ or REG_MULTI_SZ fill a buffer of this many
// characters, NUL-padded.
constexpr qsizetype kTextBufferChars = 255;

// Shorter data leaves the high bytes zero: bytes 01 02 give 0x0201, and empty data gives 0.
std::uint32_t littleEndian32(const QByteArray& data)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4 && i < data.size(); ++i)
        v |= std::uint32_t(std::uint8_t(data[i])) << (8 * i);
    return v;
}

std::uint32_t swapBytes(std::uint32_t v)
{
    // Reverses the byte order, so 0x11223344 becomes 0x44332211; this turns a little-endian read
    // into a big-endian one.
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The stored characters followed by NULs up to the buffer's length. A text
// that does not fit is returned whole rather than cut.
QString paddedText(const QByteArray& data)
{
    QString text = decodeArgument(data);
    // A decoded text of 3 characters gets 252 NULs, 255 characters in all; one of exactly 255 gets
    // none.
    if (text.size() <= kTextBufferChars)
        return text + QString(kTextBufferChars - text.size(), QChar(0));
    // Only the oversized case loses its trailing NULs.
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

// The value of an environment variable; names match exactly or, failing
// that, without regard to case, as on Windows.
bool lookupVariable(const QString& name, QString& value)
{
    // Empty names and names containing '=' are refused before any lookup.
    if (name.isEmpty() || name.contains(QLatin1Char('=')))
        return false;
    const QByteArray local = name.toLocal8Bit();
    if (qEnvironmentVariableIsSet(local.constData())) {
        value = qEnvironmentVariable(local.constData());
        return true;
    }
    // Reached only when no variable has exactly this name; the first case-insensitive match in the
    // order of keys() wins.
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            value = env.value(key);
            return true;
        }
    }
    return false;
}

} // namespace

// Replaces each %NAME% whose NAME is a defined environment variable with its
// value. An undefined reference is copied as written and scanning goes on at
// its closing percent sign, which may open the next reference.
QString Reg::expandEnvironmentStrings(const QString& text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        // The search starts after the opening percent, so "%%" names an empty variable, which is
        // refused. With HOME=/h, "%NOPE%HOME%" copies "%NOPE", resumes at the second percent and
        // gives "%NOPE/h".
        const qsizetype end = text.indexOf(QLatin1Char('%'), i + 1);
        QString value;
        if (end > i && lookupVariable(text.mid(i + 1, end - i - 1), value)) {
            out += value;
            i = end + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// An empty storePath picks RegistryStore::defaultPath().
cRegistry::cRegistry(const QString& storePath, int busyTimeoutMs)
    : m_store(std::make_unique<RegistryStore>(storePath.isEmpty() ? RegistryStore::defaultPath() : storePath,
                                              busyTimeoutMs))
{
}

cRegistry::~cRegistry() = default;

bool cRegistry::isOpen() const
{
    return m_store->isOpen();
}

QString cRegistry::storeProblem() const
{
    return m_store->problem();
}

QString cRegistry::storePath() const
{
    return m_store->path();
}

int cRegistry::busyTimeout() const
{
    return m_store->busyTimeout();
}

void cRegistry::setBusyTimeout(int ms)
{
    m_store->setBusyTimeout(ms);
}

bool cRegistry::noteResult(bool ok)
{
    // Success clears lastError(), so it always describes the latest call passed through here.
    m_lastError = ok ? QString() : m_store->lastError();
    return ok;
}

// m_active is whether begin succeeded, and noteResult records why it did not.
cRegistry::Transaction::Transaction(cRegistry& registry)
    : m_registry(registry), m_active(registry.noteResult(registry.m_store->beginTransaction()))
{
}

cRegistry::Transaction::~Transaction()
{
    // A transaction that was never committed drops its writes here.
    if (m_active)
        m_registry.m_store->rollbackTransaction();
}

bool cRegistry::Transaction::commit()
{
    if (!m_active) {
        m_registry.m_lastError = QStringLiteral("no transaction is open");
        return false;
    }
    // Cleared before the commit so the destructor does not roll back again; a failed commit has
    // already stored nothing.
    m_active = false;
    return m_registry.noteResult(m_registry.m_store->commitTransaction());
}

RegVariant cRegistry::Value()
{
    qint64 storedBytes = 0;
    return Value(-1, storedBytes);
}

RegVariant cRegistry::Value(qsizetype maxBytes, qint64& storedBytes)
{
    RegistryStore::Value stored;
    storedBytes = 0;
    // NotFound and Failed both return Default() and leave ValueType unchanged.
    if (m_store->readValue(m_classKey, m_sectionKey, m_valueKey, stored, maxBytes) !=
        RegistryStore::Status::Ok)
        return m_default;
    storedBytes = stored.size;
    // ValueType follows what was read, so a following setValue writes in the same type family.
    m_valueType = stored.type;
    switch (stored.type) {
    case Reg::REG_DWORD:
        return RegVariant::fromInt32(std::int32_t(littleEndian32(stored.data)));
    case Reg::REG_DWORD_BIG_ENDIAN:
        return RegVariant::fromInt32(std::int32_t(swapBytes(littleEndian32(stored.data))));
    case Reg::REG_SZ:
    case Reg::REG_MULTI_SZ:
        // REG_MULTI_SZ is read like REG_SZ, NUL padding included.
        return RegVariant::fromText(paddedText(stored.data));
    case Reg::REG_EXPAND_SZ: {
        // The stored text up to its terminating zero, expanded.
        QString text = decodeArgument(stored.data);
        // Cut at the first NUL and not padded, unlike REG_SZ.
        const qsizetype nul = text.indexOf(QChar(0));
        if (nul >= 0)
            text.truncate(nul);
        return RegVariant::fromText(Reg::expandEnvironmentStrings(text));
    }
    default:
        return RegVariant::fromBytes(stored.data);
    }
}

bool cRegistry::setValue(const RegVariant& value)
{
    std::uint32_t type = 0;
    QByteArray data;
    bool fits = false;
    switch (m_valueType) {
    case Reg::REG_SZ:
    case Reg::REG_EXPAND_SZ: {
        const QString text = value.toText();
        // Expandable when a second percent sign follows the first with at
        // least one character between them.
        const qsizetype first = text.indexOf(QLatin1Char('%'));
        // "a%b%" has its first percent at 1 and finds another from 3, so it is REG_EXPAND_SZ; "%%"
        // finds none from 2, so it is REG_SZ.
        const bool expandable = first >= 0 && text.indexOf(QLatin1Char('%'), first + 2) >= 0;
        type = expandable ? Reg::REG_EXPAND_SZ : Reg::REG_SZ;
        // Any variant fits a text type through toText(); a terminating NUL is appended.
        data = argumentBytes(text);
        data.append('\0');
        fits = true;
        break;
    }
    case Reg::REG_BINARY:
        // Only a Bytes variant fits REG_BINARY.
        if (value.kind() == RegVariant::Bytes) {
            type = Reg::REG_BINARY;
            data = value.toBytes();
            fits = true;
        }
        break;
    case Reg::REG_DWORD:
    case Reg::REG_DWORD_BIG_ENDIAN:
        if (value.kind() == RegVariant::Int16 || value.kind() == RegVariant::Int32) {
            const auto v = std::uint32_t(value.toInt());
            // Both DWORD types are stored as little-endian REG_DWORD, so -1 becomes FF FF FF FF.
            type = Reg::REG_DWORD;
            for (int i = 0; i < 4; ++i)
                data.append(char((v >> (8 * i)) & 0xFFu));
            fits = true;
        }
        break;
    // REG_NONE, REG_MULTI_SZ and other types never fit.
    default:
        break;
    }
    // The key is created or opened before the value is looked at, so a value
    // that does not fit its type still leaves the key in place.
    if (fits)
        return noteResult(m_store->writeValue(m_classKey, m_sectionKey, m_valueKey, type, data));
    // lastError() stays empty when the key is created and holds the store's reason when it is not;
    // the result is false either way.
    noteResult(m_store->createKey(m_classKey, m_sectionKey));
    return false;
}

bool cRegistry::EnumerateValues(QStringList& names, std::int32_t& count)
{
    names.clear();
    count = 0;
    // The status is ignored: a missing key or a failure gives an empty list and still true.
    m_store->valueNames(m_classKey, m_sectionKey, names);
    count = std::int32_t(names.size());
    return true;
}

bool cRegistry::EnumerateSections(QStringList& sections, std::int32_t& count)
{
    sections.clear();
    count = 0;
    const RegistryStore::Status status = m_store->subkeys(m_classKey, m_sectionKey, sections);
    count = std::int32_t(sections.size());
    // A missing key counts as success with an empty list; only Failed returns false.
    return status != RegistryStore::Status::Failed;
}

bool cRegistry::DeleteValue()
{
    const RegistryStore::Status status = m_store->deleteValue(m_classKey, m_sectionKey, m_valueKey);
    // NotFound is not recorded as an error, yet only Ok returns true.
    noteResult(status != RegistryStore::Status::Failed);
    return status == RegistryStore::Status::Ok;
}

bool cRegistry::DeleteKey()
{
    const RegistryStore::Status status = m_store->deleteKey(m_classKey, m_sectionKey);
    noteResult(status != RegistryStore::Status::Failed);
    return status == RegistryStore::Status::Ok;
}

bool cRegistry::CreateKey()
{
    return noteResult(m_store->createKey(m_classKey, m_sectionKey));
}

bool cRegistry::KeyExists()
{
    // NotFound and Failed both read as false.
    return m_store->keyExists(m_classKey, m_sectionKey) == RegistryStore::Status::Ok;
}

RegVariant cRegistry::SaveSettingString(const QString& name, const QString& data)
{
    // Written as REG_SZ with a terminating NUL below HKEY_LOCAL_MACHINE's program key, whatever
    // the cursor fields hold, and leaves them unchanged.
    QByteArray bytes = argumentBytes(data);
    bytes.append('\0');
    noteResult(m_store->writeValue(Reg::HKEY_LOCAL_MACHINE, Reg::kProgramKey, name, Reg::REG_SZ, bytes));
    return RegVariant();
}
