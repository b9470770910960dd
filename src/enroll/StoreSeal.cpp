/*
 * Encrypts and authenticates single values with a key made from a password. A recipe, new or read
 * back from a store, goes through derive(), which checks it and returns the object that holds the
 * key for seal() and unseal(). A sealed value is laid out as mark, nonce, ciphertext and tag, and
 * sealing, unsealing and the size test all rely on that order.
 */
#include "StoreSeal.h"

#include <sodium.h>

#include <cstring>

namespace {

/// "RVS" and a version; never 0 or 1, the first byte of a packed template.
constexpr char kMark[] = {'R', 'V', 'S', '1'};
// The array has no terminating zero, so this is 4; with a 24-byte nonce and a 16-byte tag a sealed
// value is 44 bytes longer than its plain value.
constexpr qsizetype kMarkSize = sizeof(kMark);
constexpr qsizetype kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr qsizetype kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;

bool sodiumReady()
{
    // The static local runs sodium_init() once, even when several threads call; a return of 1
    // means it was already started and counts as ready.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

const unsigned char* bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

} // namespace

void StoreSeal::KeyFree::operator()(unsigned char* key) const
{
    sodium_free(key); // wipes it first
}

StoreSeal::StoreSeal(Key key) : m_key(std::move(key)) {}
// A moved-from object has no key left and must not seal or unseal again.
StoreSeal::StoreSeal(StoreSeal&& other) noexcept = default;
StoreSeal& StoreSeal::operator=(StoreSeal&& other) noexcept = default;
StoreSeal::~StoreSeal() = default;

StoreSeal::Recipe StoreSeal::newRecipe()
{
    Recipe recipe;
    recipe.salt = QByteArray(crypto_pwhash_SALTBYTES, '\0');
    if (sodiumReady())
        randombytes_buf(recipe.salt.data(), size_t(recipe.salt.size()));
    recipe.opsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    recipe.memLimit = qint64(crypto_pwhash_MEMLIMIT_INTERACTIVE);
    return recipe;
}

Result<void> StoreSeal::check(const Recipe& recipe)
{
    if (recipe.salt.size() != crypto_pwhash_SALTBYTES)
        return Error{0, QStringLiteral("its salt has %1 bytes, not %2")
                            .arg(recipe.salt.size())
                            .arg(crypto_pwhash_SALTBYTES)};
    if (recipe.opsLimit < qint64(crypto_pwhash_OPSLIMIT_MIN) ||
        recipe.opsLimit > qint64(crypto_pwhash_OPSLIMIT_SENSITIVE))
        return Error{0, QStringLiteral("its work limit %1 is out of range").arg(recipe.opsLimit)};
    if (recipe.memLimit < qint64(crypto_pwhash_MEMLIMIT_MIN) ||
        recipe.memLimit > qint64(crypto_pwhash_MEMLIMIT_SENSITIVE))
        return Error{0, QStringLiteral("its memory limit %1 is out of range").arg(recipe.memLimit)};
    return {};
}

Result<StoreSeal> StoreSeal::derive(const QString& password, const Recipe& recipe)
{
    if (!sodiumReady())
        return Error{0, QStringLiteral("The encryption library cannot be initialised")};
    // Comes before the limits are used: the casts below would turn a negative limit into a huge
    // one.
    if (const Result<void> usable = check(recipe); !usable)
        return usable.error();
    Key key(static_cast<unsigned char*>(sodium_malloc(kKeySize)));
    if (!key)
        return Error{0, QStringLiteral("No memory for the store's key")};
    QByteArray utf8 = password.toUtf8();
    const int derived =
        crypto_pwhash(key.get(), kKeySize, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                      bytes(recipe.salt), static_cast<unsigned long long>(recipe.opsLimit),
                      static_cast<size_t>(recipe.memLimit), crypto_pwhash_ALG_ARGON2ID13);
    // Wiped before the result is tested, so this copy goes on failure too; the caller's QString is
    // left as it is.
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    if (derived != 0)
        return Error{0, QStringLiteral("No memory to derive the store's key")};
    return StoreSeal(std::move(key));
}

bool StoreSeal::isSealed(QByteArrayView value)
{
    // The size is tested first so that memcmp never reads past a short value. An empty plain value
    // seals to exactly 44 bytes and still passes.
    return value.size() >= kMarkSize + kNonceSize + kTagSize &&
           std::memcmp(value.data(), kMark, kMarkSize) == 0;
}

QByteArray StoreSeal::mark()
{
    return QByteArray(kMark, kMarkSize);
}

qsizetype StoreSeal::overhead()
{
    return kMarkSize + kNonceSize + kTagSize;
}

QByteArray StoreSeal::seal(QByteArrayView plain, QByteArrayView context) const
{
    QByteArray sealed(overhead() + plain.size(), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    std::memcpy(out, kMark, kMarkSize);
    unsigned char* nonce = out + kMarkSize;
    // Each call draws a new nonce and stores it in the clear, as unseal() needs it; the same value
    // sealed twice therefore gives different bytes.
    randombytes_buf(nonce, kNonceSize);
    unsigned long long written = 0;
    // The context is authenticated but not stored, so the caller must build the same bytes again
    // to unseal. The tag follows the ciphertext and fills the buffer to its end.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + kNonceSize, &written, bytes(plain), static_cast<unsigned long long>(plain.size()),
        bytes(context), static_cast<unsigned long long>(context.size()), nullptr, nonce, m_key.get());
    return sealed;
}

std::optional<QByteArray> StoreSeal::unseal(QByteArrayView sealed, QByteArrayView context) const
{
    // This also guards the sizes below: a 48-byte value leaves 20 bytes of ciphertext and tag,
    // thus 4 plain bytes, while an input shorter than the overhead would give a negative size.
    if (!isSealed(sealed))
        return std::nullopt;
    const unsigned char* nonce = bytes(sealed) + kMarkSize;
    const qsizetype cipherSize = sealed.size() - kMarkSize - kNonceSize;
    QByteArray plain(cipherSize - kTagSize, Qt::Uninitialized);
    unsigned long long read = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &read, nullptr, nonce + kNonceSize,
            static_cast<unsigned long long>(cipherSize), bytes(context),
            static_cast<unsigned long long>(context.size()), nonce, m_key.get()) != 0)
        return std::nullopt;
    return plain;
}
