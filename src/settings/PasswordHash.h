#pragma once

#include <QString>

// Salted password hashes for the lock password (Argon2id through libsodium),
// stored in the same string value the clear text once used.
namespace PasswordHash {

// A new "$argon2id$..." string for password; empty when hashing failed.
QString hash(const QString& password);
// True when stored is a hash string this module writes.
bool isHash(const QString& stored);
// Checks typed against stored: a hash is verified; anything else is a clear
// text written by an older version and compared as such.
bool verify(const QString& stored, const QString& typed);

} // namespace PasswordHash
