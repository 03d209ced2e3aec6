#pragma once

#include <QString>

#include <optional>

// The System-Lock password rule, over the two password boxes of the Options
// view (typed and confirm) and the stored value (a hash, or a clear text an
// older version saved). Equal boxes holding a password stand for it; empty
// boxes stand for the stored one; boxes that differ stand for none.
class LockPassword
{
public:
    LockPassword(QString typed, QString confirm, QString stored)
        : m_typed(std::move(typed)), m_confirm(std::move(confirm)), m_stored(std::move(stored))
    {
    }

    // A password is usable: the boxes agree and hold one, or are empty with
    // one stored.
    bool ready() const;
    // Checks a text typed at the lock.
    bool verify(const QString& attempt) const;
    // The stored hash attempts are checked against (boxes empty, a hash
    // stored), for checks made off the user-interface thread; else empty.
    QString hashToCheck() const;
    // The password itself when no stored hash stands for it (typed in the
    // boxes, or stored in clear by an older version); else empty.
    QString clearText() const;

    // What saving stores: nullopt when the boxes differ (nothing may change);
    // an empty text keeps the stored value; else the new hash (of the typed
    // password, or of a stored clear text).
    std::optional<QString> toStore() const;

private:
    bool boxesAgree() const { return m_typed == m_confirm; }

    QString m_typed;
    QString m_confirm;
    QString m_stored;
};
