/*
 * Copies enrollment items from the terminal to the local store and back, and lists them as text.
 * getAll() has the terminal prepare its listing with ReadAllUserID, takes the entries one at a
 * time with GetAllUserID and reads the data of each before storing it; setAll() goes through the
 * record ids of the store and sends each record. The listing has a single read position, which
 * itemsLeft() uses up, so it is called only when a walk is about to return. The caller's
 * EnrollBuffer is updated along the way, but only with data that was read or unpacked
 * successfully.
 */
#include "BulkEnroll.h"

#include "EnrollPacking.h"
#include "EnrollStore.h"
#include "NumberBox.h"
#include "TermCtl.h"
#include "TerminalBracket.h"
#include "TerminalWork.h"
#include "UiServices.h"

using mdlPublic::FormatNumber;

namespace {

// getAll() and itemsLeft() must apply the same limit, or the totals in the final text would not
// add up.
constexpr qint32 kFirstSkippedBackup = 50;
// The listing reports a password as 10, while its data are exchanged and stored as 15; getAll()
// translates between the two.
constexpr qint32 kPasswordListed = 10;
constexpr qint32 kPassword = 15;
constexpr qint32 kUserTimeZones = 14;
constexpr qint32 kDepartment = 16;

/// Shows the busy pointer for its lifetime.
class BusyPointer
{
public:
    // Tied to scope so that every early return of a walk restores the pointer. The UiServices
    // object is held by reference and must outlive this one.
    explicit BusyPointer(UiServices& ui) : m_ui(ui) { m_ui.setBusy(true); }
    ~BusyPointer() { m_ui.setBusy(false); }
    // A copy would switch the busy pointer off a second time, while the original is still in use.
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    UiServices& m_ui;
};

} // namespace

QString enrollInfoHeader()
{
    return QStringLiteral("No.    EnNo   EMNo   Fp   Priv  Enable Duress");
}

// The last two columns come from one word: 257 prints as enable 1 (257 % 256) and duress 1 (257 /
// 256), and 1 prints as enable 1 and duress 0.
QString enrollInfoLine(qint32 runningNumber, qint32 enrollNumber, qint32 eMachineNumber, qint32 backupNumber,
                       qint32 privilege, qint32 enableWord)
{
    return FormatNumber(runningNumber, u"00#") + QStringLiteral("   ") +
           FormatNumber(enrollNumber, u"0000#") + QStringLiteral("    ") +
           FormatNumber(eMachineNumber, u"00#") + QStringLiteral("      ") +
           FormatNumber(backupNumber, u"0#") + QStringLiteral("    ") + QString::number(privilege) +
           QStringLiteral("        ") + QString::number(enableWord % 256) + QStringLiteral("        ") +
           QString::number(enableWord / 256);
}

// Gives, for example, "SetAllUserData cancelled: 7 of 10 records not done (last error ...)". An
// empty lastError drops the part in parentheses.
QString notDoneText(const QString& operation, bool cancelled, qint64 notDone, qint64 total,
                    const QString& what, const QString& lastError)
{
    QString text = operation + (cancelled ? QStringLiteral(" cancelled: ") : QStringLiteral(": ")) +
                   QStringLiteral("%1 of %2 %3 not done").arg(notDone).arg(total).arg(what);
    if (!lastError.isEmpty())
        text += QStringLiteral(" (last error ") + lastError + QLatin1Char(')');
    return text;
}

BulkEnroll::BulkEnroll(TermCtl& terminal, qint32 machineNumber, EnrollStore& store, EnrollWalkView& view,
                       UiServices& ui)
    : m_terminal(terminal), m_machine(machineNumber), m_store(store), m_view(view), m_ui(ui)
{}

QString BulkEnroll::getAll(EnrollBuffer& buffer)
{
    // Reset first, so that an early return does not leave the outcome of an earlier walk in
    // lastEnd() and sealedOldValues().
    m_end = End::NotStarted;
    m_sealedOldValues = 0;
    // Nothing read from the terminal could be kept.
    if (const Result<void> writable = m_store.writable(); !writable)
        return writable.error().message;
    // The key comes first (the operator may be asked for the password), and
    // with it every value the store still holds in the clear is sealed.
    m_store.retryPassword();
    const Result<qint64> sealed = m_store.sealPlainValues();
    if (!sealed)
        return sealed.error().message;
    m_sealedOldValues = *sealed;
    // Taken only after the store has passed its checks, so the terminal is not disabled for a walk
    // that could keep nothing. It must stay a named local to last until the function returns.
    const TerminalBracket bracket(m_terminal, m_machine);
    if (!bracket)
        return kNoDevice;
    if (!m_terminal.ReadAllUserID(m_machine))
        return lastErrorName(m_terminal);
    m_view.setMessage(QStringLiteral("ReadAllUserID OK"));
    const BusyPointer busy(m_ui);
    // From here on only a Cancel answer changes this. A walk stopped by a store error also ends as
    // Finished, and the error is found in the returned text.
    m_end = End::Finished;

    QString operation;    // of the last failure
    qint32 lastError = 0; // its code
    bool success = false;
    qint64 taken = 0;
    qint64 notDone = 0;
    qint32 enrollNo = 0, eMachineNo = 0, backupNo = 0, privilege = 0, enable = 0;
    while (m_terminal.GetAllUserID(m_machine, enrollNo, eMachineNo, backupNo, privilege, enable)) {
        if (backupNo >= kFirstSkippedBackup)
            continue;
        // Counted before the read, so items that fail are part of the total as well.
        ++taken;
        success = true;
        if (backupNo == kPasswordListed)
            backupNo = kPassword;

        // The read goes into copies, so a failed attempt leaves the caller's buffer as it was.
        EnrollData scratch = buffer.EnrollDataBuffer;
        qint32 value = buffer.EnrollValue;
        bool read = false;
        bool cancelled = false;
        // Yes repeats the read of the same item, No leaves the loop with read still false, and any
        // other answer cancels the whole walk.
        while (!read && !cancelled) {
            read = m_terminal.GetEnrollData(m_machine, enrollNo, eMachineNo, backupNo, privilege, scratch,
                                            value);
            if (read)
                break;
            operation = QStringLiteral("GetEnrollData");
            success = false;
            m_terminal.GetLastError(lastError);
            const auto answer = m_ui.askYesNoCancel(ErrorName(lastError) + QStringLiteral(": Continue ?"),
                                                    QStringLiteral("GetEnrollData"));
            if (answer == UiServices::Answer::No)
                break;
            cancelled = answer != UiServices::Answer::Yes;
        }
        if (cancelled) {
            // This item and every one the listing still holds below 50.
            m_end = End::Cancelled;
            // The current item is already in taken, hence the - 1 in the total below. With 10
            // items, 2 failed earlier and Cancel at the fifth, itemsLeft() gives 5 and rest is 6:
            // 8 of 10 not done. The call must come after the last use of the listing, since it
            // walks to the end.
            const qint64 rest = 1 + itemsLeft();
            return notDoneText(QStringLiteral("GetAllUserID"), true, notDone + rest, taken + rest - 1,
                               QStringLiteral("items"), operation + QLatin1Char(':') + ErrorName(lastError));
        }

        if (!read) {
            ++notDone;
        } else {
            const bool valueItem = isEnrollValueItem(backupNo);
            buffer.EnrollValue = value;
            // A value item leaves the last template and its flag in the buffer, so templateFilled
            // does not mean that the latest item was a template.
            if (!valueItem) {
                buffer.EnrollDataBuffer = scratch;
                buffer.templateFilled = true;
            }
            // Two questions in one: the Result tells whether the store could be asked, and the
            // value inside whether it already holds the item. An existing record is left
            // unchanged, even if the terminal now has different data, and the item still counts as
            // done.
            const Result<bool> stored = m_store.contains(enrollNo, eMachineNo, backupNo);
            // Keeps its default for an item the store already holds; the check below relies on
            // that default testing as success.
            Result<void> added;
            if (stored && *stored) {
                m_view.setMessage(QStringLiteral("Double ID"));
            } else if (stored) {
                EnrollRecord record;
                record.eMachineNumber = eMachineNo;
                record.enrollNumber = enrollNo;
                record.fingerNumber = backupNo;
                record.privilege = privilege;
                // A record carries either the value or the packed template, and setAll() makes the
                // same choice again from the backup number.
                if (valueItem)
                    record.password = value;
                else
                    record.fpData = EnrollPacking::packedBytes(EnrollPacking::PackEnrollData(scratch));
                added = m_store.add(record);
            }
            if (!stored || !added) {
                // The store cannot be written: no later item would be kept either.
                const QString failure = stored ? added.error().message : stored.error().message;
                // The item that could not be stored counts as not done along with the rest of the
                // listing, by the same sum as for Cancel.
                const qint64 rest = 1 + itemsLeft();
                return failure + QStringLiteral(" - ") +
                       notDoneText(QStringLiteral("GetAllUserID"), false, notDone + rest, taken + rest - 1,
                                   QStringLiteral("items"), QString());
            }
        }

        m_view.setMessage(FormatNumber(eMachineNo, u"00#") + QLatin1Char('-') +
                          FormatNumber(enrollNo, u"0000#") + QLatin1Char('-') + QString::number(backupNo));
        m_view.setCaption(FormatNumber(enrollNo, u"0000#"));
        m_view.showItem(enrollNo, backupNo, privilege);
        // Keeps the window alive during a long walk. Event handlers can therefore run between two
        // items, while the terminal is still inside the bracket.
        m_ui.processEvents();
    }

    // One item left out is enough for this text, even when later reads succeeded. The error named
    // is that of the last failed read.
    if (notDone > 0)
        return notDoneText(QStringLiteral("GetAllUserID"), false, notDone, taken, QStringLiteral("items"),
                           operation + QLatin1Char(':') + ErrorName(lastError));
    return success ? QStringLiteral("GetAllUserID OK") : operation + QLatin1Char(':') + ErrorName(lastError);
}

qint64 BulkEnroll::itemsLeft()
{
    qint64 left = 0;
    qint32 enrollNo = 0, eMachineNo = 0, backupNo = 0, privilege = 0, enable = 0;
    // Needs its own variables, as each call overwrites all five. Afterwards the listing is
    // exhausted, and going on would take a new ReadAllUserID.
    while (m_terminal.GetAllUserID(m_machine, enrollNo, eMachineNo, backupNo, privilege, enable))
        left += backupNo < kFirstSkippedBackup ? 1 : 0;
    return left;
}

QString BulkEnroll::setAll(EnrollBuffer& buffer, RestoreMode mode)
{
    m_end = End::NotStarted;
    const TerminalBracket bracket(m_terminal, m_machine);
    if (!bracket)
        return kNoDevice;
    const BusyPointer busy(m_ui);
    const QString done = QStringLiteral("SetAllUserData OK");
    m_store.retryPassword();
    // The ids are fetched once and fix the total; the records are loaded one by one inside the
    // loop, so the templates of the whole store are never in memory together.
    const Result<QList<qint64>> ids = m_store.recordIds();
    if (!ids)
        return ids.error().message;
    m_end = End::Finished;

    const qint64 total = ids->size();
    qint64 notDone = 0;
    qint64 unreadable = 0;
    QString firstUnreadable; // why the first skipped record was skipped
    QString lastError;
    for (qint64 position = 1; position <= total; ++position) {
        const qint64 id = ids->at(position - 1);
        const Result<EnrollRecord> record = m_store.record(id);
        // Used for records that fail before anything is sent. They count in both totals, but only
        // the first reason is kept, so the final text stays short however many rows are bad.
        const auto skipped = [&](const QString& why) {
            ++notDone;
            if (unreadable++ == 0)
                firstUnreadable = why;
        };
        if (!record) {
            skipped(record.error().message);
            continue;
        }
        // Adds the row and its numbers to a problem. It reads through record, so it may be called
        // only once the check above has shown that the record was loaded.
        const auto named = [&](const QString& problem) {
            return QStringLiteral("Record %1 of tblEnroll (enroll number %2, backup number %3): %4")
                .arg(id)
                .arg(record->enrollNumber)
                .arg(record->fingerNumber)
                .arg(problem);
        };
        // Stays empty for a value item, which later tells whether the buffer's template is to be
        // replaced. Unpacking into a copy keeps a damaged template from spoiling the buffer.
        std::optional<EnrollData> words;
        if (!isEnrollValueItem(record->fingerNumber)) {
            words = buffer.EnrollDataBuffer;
            if (const Result<void> unpacked = EnrollPacking::UnpackEnrollData(record->fpData, *words);
                !unpacked) {
                skipped(named(unpacked.error().message));
                continue;
            }
        }
        // Rows written before value items kept their value: time zones or a
        // department as a template blob with Password 0. Sending 0 would wipe them.
        if ((record->fingerNumber == kUserTimeZones || record->fingerNumber == kDepartment) &&
            record->fpData && record->password == 0) {
            skipped(named(QStringLiteral("an old row that holds no value")));
            continue;
        }
        // The buffer changes only here, after every reason to skip the record has been ruled out.
        if (words) {
            buffer.EnrollDataBuffer = *words;
            buffer.templateFilled = true;
        }
        buffer.EnrollValue = record->password;
        const qint32 finger = record->fingerNumber;
        const bool fingerprint = finger >= 0 && finger < 10;
        // Fingerprint 3 goes out as 23 in both of the other modes, and as 3 with DuplicationCheck.
        // A password, 15, becomes 35 with AlwaysPlus20 but stays 15 with NoDuplicationCheck.
        const qint32 sent = mode == RestoreMode::AlwaysPlus20                        ? finger + 20
                            : mode == RestoreMode::NoDuplicationCheck && fingerprint ? finger + 20
                                                                                     : finger;
        bool cancelled = false;
        while (!m_terminal.SetEnrollData(m_machine, record->enrollNumber, record->eMachineNumber, sent,
                                         record->privilege, buffer.EnrollDataBuffer, buffer.EnrollValue)) {
            qint32 code = 0;
            m_terminal.GetLastError(code);
            lastError = ErrorName(code);
            const auto answer = m_ui.askYesNoCancel(lastError + QStringLiteral(": Continue ?"),
                                                    QStringLiteral("SetEnrollData"));
            // Repeats the inner loop, so the same record is sent again with the same data.
            if (answer == UiServices::Answer::Yes)
                continue;
            ++notDone;
            cancelled = answer != UiServices::Answer::No;
            break;
        }
        if (cancelled) {
            m_end = End::Cancelled;
            // The current record was counted when the answer came in, so only those after it are
            // added: Cancel at position 4 of 10 adds 6, which makes 7 with no earlier failures.
            notDone += total - position;
            return notDoneText(QStringLiteral("SetAllUserData"), true, notDone, total,
                               QStringLiteral("records"), lastError);
        }
        // Shows the backup number as stored, not the one sent. The position counts skipped records
        // too, so it can jump, and a record answered with No is shown like one that was written.
        m_view.setMessage(QStringLiteral("EMachine = ") + FormatNumber(record->eMachineNumber, u"00#") +
                          QStringLiteral(", ID = ") + FormatNumber(record->enrollNumber, u"000#") +
                          QStringLiteral(", FpNo = ") + QString::number(finger) +
                          QStringLiteral(", Count = ") + QString::number(position));
        m_view.setCaption(QString::number(position));
        m_ui.processEvents();
    }
    if (notDone == 0)
        return done;
    QString text = notDoneText(QStringLiteral("SetAllUserData"), false, notDone, total,
                               QStringLiteral("records"), lastError);
    // These records are already part of notDone, so the two figures must not be added up. If
    // nothing failed in sending, lastError is empty and this part alone gives the reason.
    if (unreadable > 0)
        text += QStringLiteral("; %1 skipped, not readable from the store (first: %2)")
                    .arg(unreadable)
                    .arg(firstUnreadable);
    return text;
}

QString BulkEnroll::listAll(QStringList& lines, const std::function<void(int count)>& counted)
{
    const TerminalBracket bracket(m_terminal, m_machine);
    if (!bracket)
        return kNoDevice;
    if (!m_terminal.ReadAllUserID(m_machine))
        return lastErrorName(m_terminal);
    m_view.setMessage(QStringLiteral("ReadAllUserID OK"));
    // Lines are appended, so whatever the list already holds stays above the header. If the
    // listing cannot be read, the list is left untouched.
    lines.append(enrollInfoHeader());
    int count = 0;
    qint32 enrollNo = 0, eMachineNo = 0, backupNo = 0, privilege = 0, enable = 0;
    while (m_terminal.GetAllUserID(m_machine, enrollNo, eMachineNo, backupNo, privilege, enable)) {
        lines.append(enrollInfoLine(count, enrollNo, eMachineNo, backupNo, privilege, enable));
        ++count;
        counted(count);
    }
    // An empty listing is no failure of the terminal, so the text is the name of the success code,
    // with just the header in the list. m_end is not touched: lastEnd() still describes the last
    // backup or restore.
    return count > 0 ? QStringLiteral("GetAllUserID OK") : ErrorName(SUCCESS);
}
