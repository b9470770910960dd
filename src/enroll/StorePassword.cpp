/*
 * Finds the password for the backup store and decides when a typed one is kept. password() prefers
 * what the installation already knows and asks the operator only when that gives nothing. Once the
 * password has opened the seal, or is about to make one, the caller passes it to proved(), which
 * hands a typed one to the keeper.
 */
#include "StorePassword.h"

#include "UiServices.h"

#include <QDir>

namespace {

const QString kTitle = QStringLiteral("Backup store password");
const QString kTypedOrigin = QStringLiteral("the password typed");

} // namespace

StorePasswordPrompt::StorePasswordPrompt(StorePasswords passwords, UiServices& ui)
    : m_passwords(std::move(passwords)), m_ui(ui)
{}

Result<StorePassword> StorePasswordPrompt::password(const QString& storePath, bool newSeal)
{
    // Either function in StorePasswords may be empty, and calling an empty std::function throws,
    // hence the test first.
    if (m_passwords.known) {
        if (std::optional<StorePassword> known = m_passwords.known())
            return *known;
    }
    const QString store = QDir::toNativeSeparators(storePath);
    const QString ask =
        newSeal ? QStringLiteral("This installation has no local password. Type a password of at least %1 "
                                 "characters to seal the fingerprints, passwords and cards of the backup "
                                 "store %2:")
                      .arg(kMinimumLength)
                      .arg(store)
                : QStringLiteral("The backup store %1 is sealed. Type the password it was sealed with:")
                      .arg(store);
    const std::optional<QString> typed = m_ui.askPassword(ask, kTitle);
    if (!typed || typed->isEmpty())
        return Error{0, QStringLiteral("No password was given for the backup store")};
    // Only a new seal needs the length check and the second typing: a slip here would seal values
    // under a password nobody knows, while a wrong one for an existing seal just fails to open it.
    if (newSeal) {
        if (typed->size() < kMinimumLength)
            return Error{0,
                         QStringLiteral("The password must have at least %1 characters").arg(kMinimumLength)};
        const std::optional<QString> again =
            m_ui.askPassword(QStringLiteral("Type the same password again:"), kTitle);
        if (!again || *again != *typed)
            return Error{0, QStringLiteral("The two passwords typed differ")};
    }
    return StorePassword{*typed, kTypedOrigin, true};
}

Result<void> StorePasswordPrompt::proved(const StorePassword& password)
{
    // A password that was not typed needs no keeping, so this succeeds even without a keeper.
    if (!password.typed)
        return {};
    if (!m_passwords.keep)
        return Error{0, QStringLiteral("The password cannot be kept: there is no place for it")};
    if (const Result<void> kept = m_passwords.keep(password.text); !kept)
        return Error{kept.error().code,
                     QStringLiteral("The password cannot be kept: ") + kept.error().message};
    return {};
}
