#pragma once

#include <QString>

#include <optional>

/// Protects a secret for the current user: libsodium secretbox with a per-user key file created with mode
/// 0600.
///
/// The key file holds 32 random bytes. It is created on the first protect()
/// (never by unprotect()), and never replaced once it exists, so values
/// protected earlier stay readable.
class PasswordProtector
{
public:
    /// Uses (and on the first protect() creates) the key file at keyFilePath.
    explicit PasswordProtector(QString keyFilePath);

    /// The key file in the user's configuration folder (QStandardPaths); empty
    /// when the user has no configuration folder.
    static QString defaultKeyFilePath();

    /// Text safe to store (prefix + base64 of nonce+cipher). The empty text
    /// when the key file cannot be created or read; errorString() then says why.
    QString protect(const QString& plain);

    /// The secret behind a text made by protect(); nullopt when not ours / cannot be opened.
    std::optional<QString> unprotect(const QString& stored) const;

    /// Why the last protect() gave the empty text; empty after a success.
    QString errorString() const { return m_error; }

private:
    QString m_keyFilePath;
    QString m_error;
};
