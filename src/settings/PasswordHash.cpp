#include "settings/PasswordHash.h"

#include <sodium.h>

namespace PasswordHash {

namespace {
// The lock verifies on every key press: these limits keep one verification
// in the tens of milliseconds while staying memory-hard (m = 19 MiB, t = 2).
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemLimit = 19u * 1024u * 1024u;

bool ready()
{
    static const bool ok = sodium_init() >= 0;
    return ok;
}
} // namespace

QString hash(const QString& password)
{
    if (!ready())
        return QString();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()), kOpsLimit, kMemLimit) != 0)
        return QString();
    return QString::fromLatin1(out);
}

bool isHash(const QString& stored)
{
    return stored.startsWith(QLatin1String("$argon2id$")) || stored.startsWith(QLatin1String("$argon2i$"));
}

bool verify(const QString& stored, const QString& typed)
{
    if (stored.isEmpty())
        return false;
    const QByteArray utf8 = typed.toUtf8();
    if (isHash(stored)) {
        if (!ready())
            return false;
        const QByteArray str = stored.toLatin1();
        return crypto_pwhash_str_verify(str.constData(), utf8.constData(), quint64(utf8.size())) == 0;
    }
    const QByteArray old = stored.toUtf8();
    return old.size() == utf8.size() &&
           (old.isEmpty() || sodium_memcmp(old.constData(), utf8.constData(), size_t(old.size())) == 0);
}

} // namespace PasswordHash
