#pragma once

#include "Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

/// The key that seals the secret values of one backup store: libsodium's
/// XChaCha20-Poly1305 with a random nonce for every value, the key derived
/// from a password by Argon2id with a salt kept in the store itself. A sealed
/// value is bound to a context (where it belongs): it opens only with the
/// same key and the same context, so a value moved to another record or
/// changed by one bit does not open.
class StoreSeal
{
public:
    /// How the key is made from the password; kept in the store.
    struct Recipe
    {
        QByteArray salt;
        qint64 opsLimit = 0;
        qint64 memLimit = 0;
    };

    /// A random salt with Argon2id's interactive limits.
    static Recipe newRecipe();
    /// Succeeds when a recipe read from a store can be used: a salt of the
    /// right size and limits within libsodium's (a damaged store cannot ask
    /// for a terabyte of memory).
    static Result<void> check(const Recipe& recipe);
    /// Derives the key; fails when libsodium cannot start or has no memory.
    static Result<StoreSeal> derive(const QString& password, const Recipe& recipe);

    /// True for a value made by seal(): it starts with the seal's mark. A
    /// packed template starts with 0 or 1, a password is a number.
    static bool isSealed(QByteArrayView value);
    /// The bytes every sealed value starts with.
    static QByteArray mark();
    /// Bytes a sealed value has beyond its plain value.
    static qsizetype overhead();

    StoreSeal(StoreSeal&& other) noexcept;
    StoreSeal& operator=(StoreSeal&& other) noexcept;
    ~StoreSeal();

    QByteArray seal(QByteArrayView plain, QByteArrayView context) const;
    /// The plain value, or nullopt when the value is damaged, belongs to
    /// another context or was sealed with another key.
    std::optional<QByteArray> unseal(QByteArrayView sealed, QByteArrayView context) const;

private:
    struct KeyFree
    {
        void operator()(unsigned char* key) const;
    };
    using Key = std::unique_ptr<unsigned char, KeyFree>;

    explicit StoreSeal(Key key);

    Key m_key; ///< in guarded memory that is wiped when freed
};
