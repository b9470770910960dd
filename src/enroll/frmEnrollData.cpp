// frmEnroll: one user's enrollment data, the whole terminal's, and the walks.
#include "frmEnroll.h"

#include "BulkEnroll.h"
#include "EnrollNavigator.h"
#include "EnrollPacking.h"
#include "EnrollStore.h"
#include "NumberBox.h"
#include "TermCtl.h"
#include "TerminalBracket.h"
#include "TerminalConversation.h"
#include "TerminalWork.h"
#include "UiServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

using mdlPublic::CheckedNumber;
using mdlPublic::NumberRange;

namespace {

// The drop-down lists a password as 10 while the terminal calls take 15. Get and set turn 10 into
// 15 before the call, so the switches on the sent number test for 15 and never for 10.
constexpr qint32 kPasswordListed = 10;
constexpr qint32 kCard = 11;
constexpr qint32 kUserTimeZones = 14;
constexpr qint32 kPassword = 15;
constexpr qint32 kDepartment = 16;

// Puts the box's caption in front of the reason, so that lblMessage tells which of several boxes
// was refused. The result carries code 0 whatever code came in.
Error boxError(const QString& caption, const Error& error)
{
    return Error{0, caption + QStringLiteral(" ") + error.message};
}

} // namespace

void frmEnroll::startWork()
{
    lblMessage->setText(QStringLiteral("Working..."));
    // Setting the text only schedules a repaint; handling pending events here lets it show before
    // the long walk that follows.
    ui().processEvents();
}

// Turns a yes-or-no operation into the optional text that runChecked() expects. The callers'
// operations dereference their box results without a test, which holds only because the operation
// runs after every box has read.
bool frmEnroll::runSimple(std::initializer_list<BoxCheck> boxes, const std::function<bool()>& operation,
                          const QString& success, const std::function<void()>& prepare)
{
    return runChecked(
        boxes,
        [&]() -> std::optional<QString> {
            if (!operation())
                return std::nullopt;
            return success;
        },
        {}, prepare);
}

// The full 32-bit range passes, negative numbers included; whether such a user exists is for the
// terminal to say.
Result<qint32> frmEnroll::enrollNumber()
{
    const Result<qint32> n = CheckedNumber(txtEnrollNumber->text(), NumberRange::int32());
    return n ? n : Result<qint32>(boxError(QStringLiteral("Enroll Number:"), n.error()));
}

Result<qint32> frmEnroll::listNumber(QComboBox* box, const QString& caption, qint32 max)
{
    // A negative max stands for no limit of its own, so the whole 32-bit range is allowed; a max
    // of 2 allows 0, 1 and 2.
    const NumberRange range = max < 0 ? NumberRange::int32() : NumberRange{0, max};
    const QString text = box->currentText().trimmed();
    // Tells text that is no number from a number that is not allowed. With max 2, "abc" is refused
    // here and quoted back, while "7" passes this test and is refused by the range check below.
    // The C locale keeps the answer independent of the system's decimal sign.
    bool isNumber = false;
    QLocale::c().toDouble(text, &isNumber);
    if (!isNumber)
        return Error{0, caption + QStringLiteral(" is not a number: \"") + box->currentText() +
                            QLatin1Char('"')};
    const Result<qint32> n = CheckedNumber(text, range);
    return n ? n : Result<qint32>(boxError(caption, n.error()));
}

Result<qint32> frmEnroll::backupNumber()
{
    return listNumber(cmbBackupNumber, QStringLiteral("Backup Number:"), -1);
}

void frmEnroll::cmdGetEnrollData_Click()
{
    const Result<qint32> enrollNo = enrollNumber();
    const Result<qint32> backup = backupNumber();
    // The 0 for an unreadable backup number is only a filler: runSimple() refuses that box before
    // anything is sent.
    const qint32 sent = !backup ? 0 : *backup == kPasswordListed ? kPassword : *backup;

    // Read into a copy: only a successful read changes what the window carries.
    EnrollData words = m_buffer.EnrollDataBuffer;
    qint32 value = m_buffer.EnrollValue;
    qint32 privilege = 0;
    if (!runSimple(
            {enrollNo, backup},
            [&] {
                return terminal().GetEnrollData(machineNumber(), *enrollNo, machineNumber(), sent, privilege,
                                                words, value);
            },
            QStringLiteral("GetEnrollData OK"),
            [this] {
                // The old item goes before the new one is read, so a get that fails after this
                // point leaves an empty list and not the words of another item.
                lstEnrollData->clear();
                Label2->clear();
            }))
        return;

    // The privilege doubles as the index into the drop-down, so its entries must stay in the order
    // of their values. A value beyond the list is shown as typed text; with three entries, 5 would
    // appear as "5".
    if (privilege >= 0 && privilege < cmbPrivilege->count())
        cmbPrivilege->setCurrentIndex(privilege);
    else
        cmbPrivilege->setEditText(QString::number(privilege));
    switch (sent) {
    case kPassword:
        // The card number box also serves for passwords, and valueToSend() reads it back from
        // there.
        txtCardNumber->setText(EnrollPacking::unpackPassword(value));
        m_buffer.EnrollValue = 0; // used up by the unpacking
        break;
    case kCard:
        txtCardNumber->setText(QString::number(value));
        lstEnrollData->addItem(QString::number(value));
        // Kept so that valueToSend() can fall back on this card when the box holds 0.
        m_buffer.EnrollValue = value;
        break;
    case kUserTimeZones: {
        const EnrollPacking::UserTimeZones zones = EnrollPacking::unpackTimeZones(value);
        // In the order of the unpacked zones, and as many as UserTimeZones holds, since its size
        // drives the loop.
        QLineEdit* boxes[] = {txtUserTZ1, txtUserTZ2, txtUserTZ3, txtUserTZ4, txtUserTZ5};
        for (size_t i = 0; i < zones.size(); ++i)
            boxes[i]->setText(QString::number(zones[i]));
        // Only the top two bits stay in the buffer. The unsigned cast makes the shift bring in
        // zeros: a value of -1 leaves 3, where a signed shift would leave -1.
        m_buffer.EnrollValue = qint32(quint32(value) >> 30);
        break;
    }
    case kDepartment:
        txtUserDepart->setText(QString::number(value));
        m_buffer.EnrollValue = value;
        break;
    default: {
        // Only this branch takes over the words and marks the template as filled; after a
        // password, card, time zone or department, the template read earlier stays in the buffer.
        // Without the mark, valueToSend() would refuse to send this item on.
        m_buffer.EnrollDataBuffer = words;
        m_buffer.EnrollValue = value;
        m_buffer.templateFilled = true;
        QStringList lines;
        lines.reserve(EnrollPacking::kPackedWords);
        for (int i = 0; i < EnrollPacking::kPackedWords; ++i)
            lines.append(QString::number(words[size_t(i)]));
        lstEnrollData->addItems(lines);
    }
    }
}

Result<qint32> frmEnroll::valueToSend(qint32 sent)
{
    switch (sent) {
    case kCard: {
        const Result<qint32> card = CheckedNumber(txtCardNumber->text(), NumberRange::int32());
        if (!card)
            return boxError(QStringLiteral("Card Number:"), card.error());
        // A 0 in the box means the value already carried: with 1234 in the buffer, a box of 0
        // sends 1234 and a box of 55 sends 55.
        return *card != 0 ? *card : m_buffer.EnrollValue;
    }
    case kUserTimeZones: {
        EnrollPacking::UserTimeZones zones{};
        const QLineEdit* boxes[] = {txtUserTZ1, txtUserTZ2, txtUserTZ3, txtUserTZ4, txtUserTZ5};
        for (size_t i = 0; i < zones.size(); ++i) {
            // The first zone out of range ends the loop and is named by its box, counted from one:
            // index 2 is reported as "UserTZ3:".
            const Result<qint32> zone =
                CheckedNumber(boxes[i]->text(), NumberRange{0, EnrollPacking::kMaxTimeZone});
            if (!zone)
                return boxError(QStringLiteral("UserTZ%1:").arg(i + 1), zone.error());
            zones[i] = *zone;
        }
        return EnrollPacking::packTimeZones(zones);
    }
    case kPassword:
        return EnrollPacking::packPassword(txtCardNumber->text());
    case kDepartment: {
        const Result<qint32> department = CheckedNumber(txtUserDepart->text(), NumberRange::int32());
        if (!department)
            return boxError(QStringLiteral("User Depart:"), department.error());
        return *department;
    }
    default:
        // Items that live in EnrollValue alone pass without a template. Any other item needs one
        // from an earlier get or a shown record, or the terminal would receive words that were
        // never filled.
        if (!isEnrollValueItem(sent) && !m_buffer.templateFilled)
            return Error{0, QStringLiteral("No enrollment data to send: get an item from the device "
                                           "or show a saved record first")};
        return m_buffer.EnrollValue;
    }
}

void frmEnroll::cmdSetEnrollData_Click()
{
    const Result<qint32> enrollNo = enrollNumber();
    const Result<qint32> backup = backupNumber();
    const Result<qint32> privilege = listNumber(cmbPrivilege, QStringLiteral("Privilege:"), 2);
    const qint32 sent = !backup ? 0 : *backup == kPasswordListed ? kPassword : *backup;
    // Read only once the boxes before it did: it depends on the backup number.
    const Result<qint32> value = enrollNo && backup && privilege ? valueToSend(sent) : Result<qint32>(0);
    // The window's item changes only once the terminal took it.
    if (runSimple(
            {enrollNo, backup, privilege, value},
            [&] {
                // The buffer's words go along with every item, even where the value alone carries
                // it, as for a card.
                return terminal().SetEnrollData(machineNumber(), *enrollNo, machineNumber(), sent, *privilege,
                                                m_buffer.EnrollDataBuffer, *value);
            },
            QStringLiteral("SetEnrollData OK")))
        m_buffer.EnrollValue = *value;
}

void frmEnroll::cmdDeleteEnrollData_Click()
{
    // Works by the two numbers alone. The item in m_buffer is untouched and can still be sent
    // afterwards.
    const Result<qint32> enrollNo = enrollNumber();
    const Result<qint32> backup = backupNumber();
    runSimple(
        {enrollNo, backup},
        [&] { return terminal().DeleteEnrollData(machineNumber(), *enrollNo, machineNumber(), *backup); },
        QStringLiteral("DeleteEnrollData OK"));
}

void frmEnroll::cmdEmptyEnrollData_Click()
{
    runSimple(
        {}, [&] { return terminal().EmptyEnrollData(machineNumber()); }, QStringLiteral("Success!"));
}

void frmEnroll::cmdClearData_Click()
{
    runSimple(
        {}, [&] { return terminal().ClearKeeperData(machineNumber()); },
        QStringLiteral("ClearKeeperData OK"));
}

void frmEnroll::cmdGetAllEnrollData_Click()
{
    // Held until the method returns, so the conversation spans the whole walk and the display work
    // after it. The store is tested only once the conversation is there, and storeWritable() shows
    // its own reason.
    const TerminalConversation conversation = converse();
    if (!conversation || !storeWritable())
        return;
    lstEnrollData->clear();
    // The walk changes the window title, so the original is saved here.
    const QString caption = windowTitle();
    Label2->clear();
    startWork();
    gGetState = true;
    const QString result = m_walks->getAll(m_buffer);
    // Must be false again before the navigator moves below, because the record display ignores
    // moves while it is set.
    gGetState = false;
    refreshNavigator();
    switch (m_walks->lastEnd()) {
    case BulkEnroll::End::NotStarted:
        break;
    case BulkEnroll::End::Cancelled:
        // The window caption stays on the last item taken; the navigator counts the new records.
        datEnroll->setCaption(QStringLiteral("%1/%2").arg(datEnroll->position()).arg(datEnroll->count()));
        break;
    case BulkEnroll::End::Finished:
        // An empty store has no last record to move to, so the display is brought up to date by a
        // direct call.
        if (datEnroll->count() > 0)
            datEnroll->moveLast();
        else
            datEnroll_Reposition();
        setWindowTitle(caption);
        break;
    }
    lblMessage->setText(result);
    ui().processEvents();
    // Comes last, so that the walk's result is already on show behind the message box.
    sayStoreSealed();
}

void frmEnroll::sayStoreSealed()
{
    // Zero means there was nothing to convert, and the operator sees no box.
    if (m_walks->sealedOldValues() == 0)
        return;
    ui().messageBox(
        QStringLiteral("The backup store %1 was sealed: %2 fingerprints, passwords and cards that an "
                       "earlier version kept readable in it are encrypted now.")
            .arg(QDir::toNativeSeparators(m_store->path()))
            .arg(m_walks->sealedOldValues()),
        windowTitle());
}

void frmEnroll::setAll(bool alwaysPlus20)
{
    const TerminalConversation conversation = converse();
    // An open store is enough here, whereas getting all data needs one that can be written.
    if (!conversation || !storeReady())
        return;
    lstEnrollData->clear();
    const QString caption = windowTitle();
    startWork();
    gGetState = true;
    // The argument outranks the check box: chkDupCheck counts only when alwaysPlus20 is false.
    const RestoreMode mode = alwaysPlus20               ? RestoreMode::AlwaysPlus20
                             : chkDupCheck->isChecked() ? RestoreMode::DuplicationCheck
                                                        : RestoreMode::NoDuplicationCheck;
    const QString result = m_walks->setAll(m_buffer, mode);
    // Restored however the walk ended, unlike in cmdGetAllEnrollData_Click(), where a cancelled
    // walk keeps the last item's title.
    setWindowTitle(caption);
    gGetState = false;
    refreshNavigator();
    datEnroll->setCaption(QStringLiteral("%1/%2").arg(datEnroll->position()).arg(datEnroll->count()));
    lblMessage->setText(result);
    ui().processEvents();
}

void frmEnroll::cmdGetEnrollInfo_Click()
{
    // The backup store plays no part here, so only the conversation is required.
    const TerminalConversation conversation = converse();
    if (!conversation)
        return;
    lblEnrollData->setText(QStringLiteral("User IDs"));
    // The accessible name follows the visible heading, so a screen reader announces user IDs too.
    lstEnrollData->setAccessibleName(lblEnrollData->text());
    lstEnrollData->clear();
    startWork();
    QStringList lines;
    // The callback updates the total while the walk runs; the lines are collected and reach the
    // list in one go afterwards.
    const QString result = m_walks->listAll(
        lines, [this](int count) { Label2->setText(QStringLiteral("Total : %1").arg(count)); });
    lstEnrollData->addItems(lines);
    lblMessage->setText(result);
}
