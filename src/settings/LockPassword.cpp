/*
 * Decides, from a typed box, a confirm box and a stored password that is either clear text or a
 * PasswordHash hash, whether a lock password is usable, how an attempt is checked and what gets
 * saved. Confirm text, when present, takes precedence over the stored password; a stored hash is
 * only verified, never returned as clear text.
 */
#include "settings/LockPassword.h"

#include "settings/PasswordHash.h"

bool LockPassword::ready() const
{
    return boxesAgree() && (!m_confirm.isEmpty() || !m_stored.isEmpty());
}

bool LockPassword::verify(const QString& attempt) const
{
    if (!boxesAgree())
        return false;
    if (!m_confirm.isEmpty())
        return attempt == m_confirm;
    return PasswordHash::verify(m_stored, attempt);
}

QString LockPassword::hashToCheck() const
{
    const bool boxesEmpty = m_typed.isEmpty() && m_confirm.isEmpty();
    return boxesEmpty && PasswordHash::isHash(m_stored) ? m_stored : QString();
}

QString LockPassword::clearText() const
{
    if (!boxesAgree())
        return QString();
    if (!m_confirm.isEmpty())
        return m_confirm;
    return PasswordHash::isHash(m_stored) ? QString() : m_stored;
}

std::optional<QString> LockPassword::toStore() const
{
    if (!boxesAgree())
        return std::nullopt;
    if (!m_typed.isEmpty())
        return PasswordHash::hash(m_typed);
    // Stored clear text is hashed on save; an existing hash, or nothing, saves as an empty string.
    if (!m_stored.isEmpty() && !PasswordHash::isHash(m_stored))
        return PasswordHash::hash(m_stored);
    return QString();
}
