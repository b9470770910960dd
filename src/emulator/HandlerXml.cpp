// XML requests: photos, the general log search range, customer texts and the
// sleep message.
#include "HandlerSupport.h"
#include "XmlText.h"

#include <QDate>

namespace Emulator {

using namespace handler;

namespace {

/// Builds a response text: REQUEST, MSGTYPE and MachineID, then the fields.
class XmlResponse
{
public:
    XmlResponse(const QString& request, qint32 machine)
    {
        // The name was read from well-formed XML, so it can be written back.
        static_cast<void>(XmlText::addText(m_xml, QStringLiteral("REQUEST"), request));
        static_cast<void>(XmlText::addText(m_xml, QStringLiteral("MSGTYPE"), QStringLiteral("response")));
        number(QStringLiteral("MachineID"), machine);
    }
    /// False when the text holds a character that XML cannot carry.
    bool text(const QString& tag, const QString& value) { return XmlText::addText(m_xml, tag, value).ok(); }
    // Numbers and base64 text need no escaping: adding them cannot fail.
    void number(const QString& tag, qint32 value)
    {
        static_cast<void>(XmlText::addRaw(m_xml, tag, QString::number(value)));
    }
    void bytes(const QString& tag, const QByteArray& value)
    {
        static_cast<void>(XmlText::addRaw(m_xml, tag, QString::fromLatin1(value.toBase64())));
    }
    // Without an argument the operation counts as having changed nothing, which suits the Get
    // requests; the Set branches pass what the store has to write.
    Outcome outcome(StateChanges changes = {}) const { return changed(changes, {Value::ofText(m_xml)}); }

private:
    QString m_xml;
};

// Lets SetUserPhotoData treat a missing photo element as a deletion while still refusing one whose
// content does not decode.
bool hasElement(const QString& xml, const QString& tag)
{
    return XmlText::readText(xml, tag).ok();
}

} // namespace

// Works through a fixed order: the shape of the arguments, well-formed XML, the common fields, the
// machine number, then the branch for the request name. In the branches that write, the checks
// come before the first assignment, so a refused request leaves the state as it was.
Outcome TerminalHandler::xmlRequest(const Values& args)
{
    if (!TermProtocol::hasShape(args, {Text}))
        return malformed();
    const QString& xml = args[0].text;
    if (!XmlText::isWellFormed(xml))
        return fail(ERR_INVALID_PARAM);
    const auto name = XmlText::readText(xml, QStringLiteral("REQUEST"));
    const auto type = XmlText::readText(xml, QStringLiteral("MSGTYPE"));
    const auto machine = XmlText::readNumber(xml, QStringLiteral("MachineID"));
    // The optional values are tested first, so that *type is read only once it is known to exist.
    if (!name || !type || !machine || *type != QLatin1String("request"))
        return fail(ERR_INVALID_PARAM);
    // Tested before the name is looked at, so an unknown request for another machine gets the
    // wrong-machine status and not ERR_NON_CARRYOUT.
    if (*machine != m_state.machineNumber())
        return fail(TermProtocol::StatusWrongMachine);
    const auto number = [&](const char* tag) {
        return XmlText::readNumber(xml, QLatin1String(tag));
    };
    TerminalSettings& settings = m_state.settings;
    XmlResponse response(*name, m_state.machineNumber());

    if (*name == QLatin1String("GetUserPhotoData") || *name == QLatin1String("SetUserPhotoData")) {
        const auto userId = number("UserID");
        if (!userId)
            return fail(ERR_INVALID_PARAM);
        // Not a const iterator, because the Set half writes the photo through it.
        const auto user = m_state.users.find(*userId);
        if (*name == QLatin1String("GetUserPhotoData")) {
            // A user without a photo is answered like an unknown user, so a successful answer
            // carries a non-empty photo.
            if (user == m_state.users.end() || user->photo.isEmpty())
                return fail(ERR_NON_CARRYOUT);
            response.bytes(QStringLiteral("PhotoData"), user->photo);
            return response.outcome();
        }
        QByteArray photo;
        if (hasElement(xml, QStringLiteral("PhotoData"))) {
            const auto bytes = XmlText::readBytes(xml, QStringLiteral("PhotoData"));
            // The limit counts decoded bytes, not base64 characters, and is the one validateState
            // applies to stored photos.
            if (!bytes || bytes->size() > kMaxPhotoBytes)
                return fail(ERR_INVALID_PARAM);
            photo = *bytes;
        }
        // Comes after the photo check: a bad photo for an unknown user gives ERR_INVALID_PARAM, a
        // good one ERR_NON_CARRYOUT.
        if (user == m_state.users.end())
            return fail(ERR_NON_CARRYOUT);
        user->photo = photo; // no photo element (or an empty one) deletes the photo
        StateChanges changes;
        // The user stays in the state even when the photo goes, so the store rewrites the record
        // and does not remove it.
        changes.users.insert(*userId);
        return response.outcome(changes);
    }
    if (*name == QLatin1String("GetGLogPhotoData")) {
        const auto position = number("PhotoPos");
        if (!position)
            return fail(ERR_INVALID_PARAM);
        // PhotoPos is the key the photo is stored under, the photoNo of its log record, and not an
        // index into the log.
        const auto photo = m_state.glogPhotos.constFind(*position);
        if (photo == m_state.glogPhotos.cend())
            return fail(ERR_NON_CARRYOUT);
        response.bytes(QStringLiteral("PhotoData"), *photo);
        return response.outcome();
    }
    if (*name == QLatin1String("SetGLogSearchRange")) {
        const auto use = number("UseSearchRange");
        if (!use)
            return fail(ERR_INVALID_PARAM);
        GLogSearchRange range;
        range.use = *use != 0;
        // With UseSearchRange 0 the dates are neither read nor required, and a default range
        // replaces the stored one. Any other value switches the range on and needs all six
        // numbers.
        if (range.use) {
            const auto sy = number("StartYear"), sm = number("StartMonth"), sd = number("StartDate");
            const auto ey = number("EndYear"), em = number("EndMonth"), ed = number("EndDate");
            // QDate knows month lengths and leap years: 2023-2-29 is refused, 2024-2-29 passes.
            // The tests for presence must stand before the dereferences.
            if (!sy || !sm || !sd || !ey || !em || !ed || !QDate(*sy, *sm, *sd).isValid() ||
                !QDate(*ey, *em, *ed).isValid())
                return fail(ERR_INVALID_PARAM);
            range = GLogSearchRange{true, *sy, *sm, *sd, *ey, *em, *ed};
        }
        settings.searchRange = range;
        StateChanges changes;
        changes.settings = true;
        return response.outcome(changes);
    }
    if (*name == QLatin1String("GetCustomerInfo")) {
        if (!response.text(QStringLiteral("CompanyName"), settings.companyName) ||
            !response.text(QStringLiteral("CustomerName"), settings.customerName))
            return fail(ERR_NON_CARRYOUT);
        return response.outcome();
    }
    if (*name == QLatin1String("SetCustomerInfo")) {
        const auto company = XmlText::readText(xml, QStringLiteral("CompanyName"));
        const auto customer = XmlText::readText(xml, QStringLiteral("CustomerName"));
        // Both texts must be present, so neither can be changed alone, and both share one limit. A
        // text of exactly that length passes.
        if (!company || !customer || company->size() > kMaxCompanyNameLength ||
            customer->size() > kMaxCompanyNameLength)
            return fail(ERR_INVALID_PARAM);
        settings.companyName = *company;
        settings.customerName = *customer;
        StateChanges changes;
        changes.settings = true;
        return response.outcome(changes);
    }
    if (*name == QLatin1String("GetSleepMsgGlyphSize")) {
        response.number(QStringLiteral("Width"), settings.glyphWidth);
        response.number(QStringLiteral("Height"), settings.glyphHeight);
        return response.outcome();
    }
    if (*name == QLatin1String("GetSleepMessage")) {
        if (!response.text(QStringLiteral("SleepMessage"), settings.sleepMessage))
            return fail(ERR_NON_CARRYOUT);
        return response.outcome();
    }
    if (*name == QLatin1String("SetSleepMessage")) {
        const auto message = XmlText::readText(xml, QStringLiteral("SleepMessage"));
        const auto width = number("GlyphWidth"), height = number("GlyphHeight"), count = number("GlyphCount");
        const auto glyphs = XmlText::readBytes(xml, QStringLiteral("GlyphData"));
        if (!message || !width || !height || !count || !glyphs || message->size() > kMaxSleepMessageLength)
            return fail(ERR_INVALID_PARAM);
        // The glyphs must fit the terminal's glyph cell, one per character.
        const qint64 glyphBytes = qint64(settings.glyphHeight) * ((settings.glyphWidth + 7) / 8);
        // Glyph rows are padded to whole bytes. In a cell 12 wide and 16 high a row takes (12 + 7)
        // / 8 = 2 bytes and a glyph 32, so a message of 5 characters needs GlyphCount 5 and
        // exactly 160 bytes. QString::size() counts UTF-16 units, so a character outside the basic
        // plane counts as two. The product is formed in 64 bits so that a large count does not
        // wrap.
        if (*width != settings.glyphWidth || *height != settings.glyphHeight || *count != message->size() ||
            glyphs->size() != qint64(*count) * glyphBytes)
            return fail(ERR_INVALID_PARAM);
        // Text and glyphs are replaced together, as the glyph data fits only the text it came
        // with.
        settings.sleepMessage = *message;
        settings.sleepMessageGlyphs = *glyphs;
        StateChanges changes;
        changes.settings = true;
        return response.outcome(changes);
    }
    // No branch took the name: the request is well formed but not one that is carried out here.
    return fail(ERR_NON_CARRYOUT);
}

} // namespace Emulator
