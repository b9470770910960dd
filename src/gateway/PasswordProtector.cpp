/*
 * Seals short texts under a per-user key kept in a file and opens them again, so that stored
 * settings need not hold them in the clear. Sealing loads the key or, when no file stands at the
 * path, creates one; opening only reads it. Both paths share readKey(), which accepts nothing but
 * a regular file of exactly the key's length. The stored text is a prefix followed by base64 of
 * nonce, authentication tag and cipher, so protect() and unprotect() must agree on that order.
 */
#include "PasswordProtector.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr QLatin1String protectedPrefix("sbx1:");
constexpr QLatin1String keyFileName("ravelin-secret.key");

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

/// Wipes the key from memory when it goes out of scope.
class KeyHolder
{
public:
    KeyHolder() = default;
    // Not copyable, so the key stays in the one buffer that the destructor wipes; the helpers fill
    // it by reference.
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    // sodium_memzero is used because a plain memset on a dying object may be optimised away.
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }

    Key key{};
};

QString systemError(const QString& what, const QString& path, int errorNumber)
{
    return what + u' ' + QDir::toNativeSeparators(path) + u": " +
           QString::fromLocal8Bit(std::strerror(errorNumber));
}

bool writeAll(int fd, const unsigned char* data, size_t size)
{
    // write() may accept only part of the data: if 20 of 32 bytes go out, the pointer moves on by
    // 20 and the loop writes the other 12.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Reads exactly one key; a file of any other size or kind is not a key file.
bool readKey(const QString& path, Key& key, QString& error)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = systemError(QStringLiteral("Cannot open the key file"), path, errno);
        return false;
    }
    struct stat info
    {};
    // Checks the opened descriptor rather than the path, so the file examined is the one read
    // below.
    bool ok =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == static_cast<off_t>(key.size());
    if (ok) {
        size_t done = 0;
        while (done < key.size()) {
            const ssize_t got = ::read(fd, key.data() + done, key.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            // Zero means the file ended early, for instance because it shrank after the size
            // check; the count below then rejects it.
            if (got <= 0)
                break;
            done += static_cast<size_t>(got);
        }
        ok = done == key.size();
    }
    ::close(fd);
    if (!ok)
        error = QStringLiteral("The key file %1 is not a key of %2 bytes")
                    .arg(QDir::toNativeSeparators(path))
                    .arg(key.size());
    return ok;
}

// A new key is written to a private temporary file and then linked under the
// final name, which fails when the name exists: two programs starting at once
// end up with the same key, and a reader never sees a half-written file.
bool createKey(const QString& path, Key& key, QString& error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // mkostemp overwrites the six X in place, hence the writable byte array. The file lies beside
    // the final one because link() cannot cross file systems.
    QByteArray temporary = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) {
        error = systemError(QStringLiteral("Cannot create the key file"), path, errno);
        return false;
    }
    randombytes_buf(key.data(), key.size());
    bool ok =
        ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    // Saved before close() and unlink(), which may change errno.
    int failure = ok ? 0 : errno;
    ::close(fd);
    if (ok && ::link(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        failure = errno;
        ok = false;
    }
    ::unlink(temporary.constData());
    if (ok)
        return true;
    // Another program linked its key first. Its key replaces the random bytes in the buffer, so
    // both seal with the same one.
    if (failure == EEXIST)
        return readKey(path, key, error);
    error = systemError(QStringLiteral("Cannot write the key file"), path, failure);
    return false;
}

bool sodiumReady()
{
    // Initialised once, on first use. sodium_init() returns 1 when the library was already set up,
    // so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

PasswordProtector::PasswordProtector(QString keyFilePath) : m_keyFilePath(std::move(keyFilePath)) {}

QString PasswordProtector::defaultKeyFilePath()
{
    // Without a configuration folder (no home) there is no place for the key.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/KORV/") + keyFileName;
}

QString PasswordProtector::protect(const QString& plain)
{
    m_error.clear();
    if (!sodiumReady()) {
        m_error = QStringLiteral("The encryption library cannot be initialised");
        return {};
    }
    if (m_keyFilePath.isEmpty()) {
        m_error = QStringLiteral("There is no configuration folder for the key file");
        return {};
    }
    KeyHolder holder;
    QString readError;
    if (!readKey(m_keyFilePath, holder.key, readError)) {
        // exists() follows links and is false for a dangling one, so isSymLink() is asked too.
        // Only a path with nothing there goes on to createKey().
        if (QFileInfo::exists(m_keyFilePath) || QFileInfo(m_keyFilePath).isSymLink()) {
            m_error = readError; // never replace a key that protects earlier values
            return {};
        }
        if (!createKey(m_keyFilePath, holder.key, m_error))
            return {};
    }

    const QByteArray message = plain.toUtf8();
    // The additions are 24 bytes of nonce and 16 of tag: a 5-byte text seals to 45 bytes, which is
    // 60 base64 characters after the prefix.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(),
                      Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh nonce for each call is essential, as repeating one under the same key breaks the
    // cipher's secrecy. It also makes equal texts seal differently.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<unsigned long long>(message.size()), nonce, holder.key.data());
    return protectedPrefix + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> PasswordProtector::unprotect(const QString& stored) const
{
    if (!stored.startsWith(protectedPrefix) || !sodiumReady())
        return std::nullopt;
    // Strict decoding: a stray character rejects the text instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(protectedPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray& sealed = *decoded;
    constexpr qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Keeps the sizes computed below from going negative. Exactly 40 bytes is valid and opens to
    // the empty text, which differs from nullopt.
    if (sealed.size() < overhead)
        return std::nullopt;

    KeyHolder holder;
    QString ignored;
    if (!readKey(m_keyFilePath, holder.key, ignored))
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray message(sealed.size() - overhead, Qt::Uninitialized);
    // Fails when the tag does not match, as with altered data or a different key file; the buffer
    // is then not used.
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(message.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
            holder.key.data()) != 0)
        return std::nullopt;
    QString plain = QString::fromUtf8(message);
    // Wipes only the UTF-8 buffer; the returned QString still holds the secret and is the caller's
    // to handle.
    sodium_memzero(message.data(), static_cast<size_t>(message.size()));
    return plain;
}
