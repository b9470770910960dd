#pragma once

#include "Result.h"

#include <QString>

#include <functional>
#include <optional>

class UiServices;

/// A password for the backup store and where it came from.
struct StorePassword
{
    QString text;
    /// Where it came from, as a refusal names it: "the installation's local
    /// password ([local] password)".
    QString origin;
    /// The operator typed it just now: it is kept once it proves right.
    bool typed = false;
};

/// Gives the password that seals the backup store's secret values.
class StorePasswordSource
{
public:
    virtual ~StorePasswordSource() = default;
    /// The password that opens the seal of the store at `storePath`, or that
    /// makes its first seal (`newSeal`); an error says why there is none.
    virtual Result<StorePassword> password(const QString& storePath, bool newSeal) = 0;
    /// `password` opened the seal or is about to make it: a typed one is
    /// kept now. When it cannot be kept the store does not use it.
    virtual Result<void> proved(const StorePassword& password) = 0;
};

/// A password the program was given (the bench, tests).
class GivenStorePassword final : public StorePasswordSource
{
public:
    GivenStorePassword(QString password, QString origin)
        : m_password{std::move(password), std::move(origin), false}
    {}
    Result<StorePassword> password(const QString&, bool) override { return m_password; }
    Result<void> proved(const StorePassword&) override { return {}; }

private:
    StorePassword m_password;
};

/// The installation's password for the store, as the program's owner keeps it.
struct StorePasswords
{
    /// The installation's local password, or one the operator typed before
    /// and that was kept; nullopt when there is neither (or no function).
    std::function<std::optional<StorePassword>()> known;
    /// Keeps a password the operator typed, protected as the other kept
    /// secrets are; says why it cannot.
    std::function<Result<void>(const QString& password)> keep;
};

/// The enrollment window's source: the known password, else the operator is
/// asked through UiServices (twice for a new seal) and what proves right is kept.
class StorePasswordPrompt final : public StorePasswordSource
{
public:
    /// The fewest characters a typed password may have.
    static constexpr qsizetype kMinimumLength = 8;

    StorePasswordPrompt(StorePasswords passwords, UiServices& ui);

    Result<StorePassword> password(const QString& storePath, bool newSeal) override;
    Result<void> proved(const StorePassword& password) override;

private:
    StorePasswords m_passwords;
    UiServices& m_ui;
};
