// Drives cRegistry on a temporary store with operations decoded from the input.
#include "registry/cRegistry.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {
struct Reader
{
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t byte() { return size ? (--size, *data++) : 0; }
    QString text()
    {
        const std::size_t n = std::min<std::size_t>(byte() % 24, size);
        const QString s = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(n));
        data += n;
        size -= n;
        return s;
    }
    QByteArray bytes()
    {
        const std::size_t n = std::min<std::size_t>(byte() % 32, size);
        const QByteArray b(reinterpret_cast<const char*>(data), qsizetype(n));
        data += n;
        size -= n;
        return b;
    }
};

cRegistry& registry()
{
    static QTemporaryDir dir(QStringLiteral("/dev/shm/tarvolt-fuzz-XXXXXX")); // tmpfs: fsync is cheap
    static cRegistry reg(dir.filePath(QStringLiteral("fuzz.sqlite3")));
    return reg;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    cRegistry& reg = registry();
    Reader in{data, size};
    // Odd first byte: the steps run in one transaction, committed or dropped
    // by the last byte.
    std::optional<cRegistry::Transaction> transaction;
    if (in.byte() & 1) {
        transaction.emplace(reg);
        if (!transaction->isActive())
            __builtin_trap(); // nobody else holds this store
    }
    const std::uint32_t roots[] = {Reg::HKEY_CLASSES_ROOT, Reg::HKEY_CURRENT_USER, Reg::HKEY_LOCAL_MACHINE,
                                   7};
    for (int step = 0; step < 16 && in.size; ++step) {
        reg.setClassKey(roots[in.byte() % 4]);
        reg.setSectionKey(QStringLiteral("Fuzz\\") + in.text());
        reg.setValueKey(in.text());
        switch (in.byte() % 8) {
        case 0:
            reg.setValueType(in.byte() % 9);
            reg.setValue(RegVariant::fromText(in.text()));
            break;
        case 1:
            reg.setValueType(in.byte() % 9);
            reg.setValue(RegVariant::fromInt32(std::int32_t(in.byte()) << 8 | in.byte()));
            break;
        case 2:
            reg.setValueType(in.byte() % 9);
            reg.setValue(RegVariant::fromBytes(in.bytes()));
            break;
        case 3: {
            const RegVariant v = reg.Value();
            (void)v.toText();
            (void)v.toInt();
            break;
        }
        case 4: {
            QStringList names;
            std::int32_t count = -1;
            if (!reg.EnumerateValues(names, count) || count != names.size())
                __builtin_trap();
            break;
        }
        case 5:
            reg.DeleteValue();
            break;
        case 6:
            reg.DeleteKey();
            break;
        case 7:
            reg.SaveSettingString(in.text(), in.text());
            break;
        }
    }
    if (transaction && (in.byte() & 1) && !transaction->commit() && reg.lastError().isEmpty())
        __builtin_trap(); // a failed commit says why
    return 0;
}
