/*
 * Turns one decoded request at a time into an answer, changing the terminal state and reporting
 * what changed so that the caller can store it. A session has to pass hello() before its other
 * requests are considered, and handle() then routes them by operation. Reads take three steps:
 * takeSnapshot() fixes the records in the session, fetchChunk() hands them out in pieces, and
 * commitReadMark() moves the log's read mark over what was taken. An epoch counter per log ties a
 * snapshot to the log it came from, so a commit that arrives after the log was emptied moves
 * nothing.
 */
#include "TerminalHandler.h"

#include "Clock.h"
#include "HandlerSupport.h"
#include "StateEdits.h"

#include <QtEndian>

#include <algorithm>
#include <array>

namespace Emulator {

using namespace handler;
using TermProtocol::Op;
using TermProtocol::Request;

namespace {

// packGLog() reads a run of records as one array of 32-bit words, which works only while the
// struct has no padding or extra field: ten words make exactly 40 bytes.
static_assert(sizeof(GLogRecord) == TermProtocol::kGeneralLogWords * 4,
              "a general log record is its ten words, in wire order");
static_assert(sizeof(SLogRecord) == TermProtocol::kManagementLogWords * 4,
              "a management log record is its thirteen words, in wire order");

/// The records from `from` on that the range admits. Without a range and from
/// the start this shares the log's storage instead of copying it. `unbroken`:
/// how many of them come before the first record the range leaves out.
QList<GLogRecord> selectGLog(const QList<GLogRecord>& log, qsizetype from, const GLogSearchRange& range,
                             qsizetype& unbroken)
{
    // `from` must not exceed the log's size. QList shares its data until one side is modified, so
    // the returned list stays as it is when the live log later grows or is emptied.
    if (!range.use) {
        unbroken = log.size() - from;
        return from == 0 ? log : log.mid(from);
    }
    QList<GLogRecord> selected;
    // -1 means no record has been left out yet. With records 0, 1 and 3 admitted and 2 refused,
    // `unbroken` is fixed at 2 when record 2 is met, although three records end up selected.
    unbroken = -1;
    for (qsizetype i = from; i < log.size(); ++i) {
        if (range.admits(log[i]))
            selected.append(log[i]);
        else if (unbroken < 0)
            unbroken = selected.size();
    }
    // Nothing was left out, so the whole selection follows the start without a gap.
    if (unbroken < 0)
        unbroken = selected.size();
    return selected;
}

/// Records [first, first + n) of `log` as wire bytes.
QByteArray packGLog(const QList<GLogRecord>& log, qsizetype first, qsizetype n)
{
    // The buffer can start uninitialized because the conversion below fills all of it. The caller
    // keeps first + n within the log; nothing is checked here.
    QByteArray bytes(n * qsizetype(sizeof(GLogRecord)), Qt::Uninitialized);
    // The records lie in memory as their words in wire order: swap them in one pass.
    qToBigEndian<quint32>(log.constData() + first, n * TermProtocol::kGeneralLogWords, bytes.data());
    return bytes;
}

// Packs everything from `from` to the end at once and sets `count` to the number of records. Five
// records read from mark 3 give a count of 2 and 2 * 13 * 4 = 104 bytes.
QByteArray packSLog(const QList<SLogRecord>& log, qsizetype from, qint32& count)
{
    const qsizetype n = log.size() - from;
    QByteArray bytes(n * qsizetype(sizeof(SLogRecord)), Qt::Uninitialized);
    // As packGLog: the records lie in memory as their words in wire order.
    qToBigEndian<quint32>(log.constData() + from, n * TermProtocol::kManagementLogWords, bytes.data());
    count = qint32(n);
    return bytes;
}

// Writes one row per enrolled item, not per user: a user with three items gives three rows that
// repeat the user's number and privilege, and a user without items does not appear. Rows follow
// the ascending user number, the order of QMap.
QByteArray packUserList(const QMap<qint32, TerminalUser>& users, qint32& count)
{
    QByteArray bytes;
    count = 0;
    for (auto user = users.cbegin(); user != users.cend(); ++user) {
        for (auto item = user->items.cbegin(); item != user->items.cend(); ++item) {
            // The last word holds two flags, enabled in the lowest byte and duress in the next: an
            // enabled item with duress gives 1 + 256 = 257, a disabled one without it 0.
            const std::array<qint32, TermProtocol::kUserListWords> words = {
                user.key(), item->eMachineNo, item.key(), user->privilege,
                qint32(item->enabled ? 1 : 0) + 256 * qint32(item->duress ? 1 : 0)};
            bytes.append(TermProtocol::packWords(words));
            ++count;
        }
    }
    return bytes;
}

} // namespace

TerminalHandler::TerminalHandler(TerminalState& state, const Clock& clock) : m_state(state), m_clock(clock) {}

QDateTime TerminalHandler::terminalNow() const
{
    return m_clock.now().addSecs(m_state.settings.clockOffsetSecs);
}

// The order of the checks decides which status a request gets when several would apply:
// authentication comes before injected faults, those before the machine number, and the machine
// number before the switched-off state. An operation reaches the switch only with a matching
// machine number in args[0].
Outcome TerminalHandler::handle(Session& session, const Request& request)
{
    Outcome out;
    const Values& args = request.args;
    const auto op = Op(request.op);
    if (op == Op::Hello && m_faults.failing.contains(request.op)) {
        // An injected failure of the handshake also ends the link, as a genuine refusal in hello()
        // does; for later operations the injected failure leaves the session open.
        out = fail(m_faults.failing.value(request.op));
        out.closeAfterAnswer = true;
    } else if (op == Op::Hello) {
        out = session.authenticated ? malformed() : hello(session, request);
    } else if (!session.authenticated) {
        out = fail(TermProtocol::StatusNotAuthenticated);
        out.closeAfterAnswer = true;
    } else if (m_faults.failing.contains(request.op)) {
        out = fail(m_faults.failing.value(request.op));
    } else if (op == Op::PowerOn) {
        // Handled ahead of the switched-off checks below, which would otherwise refuse the very
        // request that ends that state.
        m_poweredOn = true;
        out = args.isEmpty() ? ok() : malformed();
    } else if (op == Op::RunXmlRequest) {
        // The only request without a machine number value: it travels inside the XML.
        out = m_poweredOn ? xmlRequest(args) : fail(ERR_NON_CARRYOUT);
    } else if (args.isEmpty() || args[0].type != Value::Int) {
        out = malformed();
    } else if (args[0].number != m_state.machineNumber()) {
        out = fail(TermProtocol::StatusWrongMachine);
    } else if (!m_poweredOn) {
        out = fail(ERR_NON_CARRYOUT);
    } else {
        switch (op) {
        case Op::ReadGeneralLogData:
        case Op::ReadAllGLogData:
        case Op::ReadSuperLogData:
        case Op::ReadAllSLogData:
        case Op::ReadAllUserID:
        case Op::FetchChunk:
        case Op::CommitReadMark:
        case Op::EmptyGeneralLogData:
        case Op::EmptySuperLogData:
            out = logOperation(session, request.op, args);
            break;
        case Op::GetEnrollData:
        case Op::SetEnrollData:
        case Op::DeleteEnrollData:
        case Op::EmptyEnrollData:
        case Op::ClearKeeperData:
        case Op::GetUserName:
        case Op::SetUserName:
        case Op::ModifyPrivilege:
        case Op::EnableUser:
        case Op::ModifyDuressFP:
            out = userOperation(request.op, args);
            break;
        case Op::EnableDevice:
        case Op::GetDeviceInfo:
        case Op::SetDeviceInfo:
        case Op::GetDeviceStatus:
        case Op::GetDeviceTime:
        case Op::SetDeviceTime:
        case Op::PowerOff:
        case Op::GetSerialNumber:
        case Op::GetProductCode:
        case Op::GetDeviceIpAddress:
            out = deviceOperation(request.op, args);
            break;
        case Op::SetCompany:
        case Op::GetBellTime:
        case Op::SetBellTime:
        case Op::GetDoorStatus:
        case Op::DoorControl:
        case Op::ReadDeviceTable:
        case Op::WriteDeviceTable:
        case Op::GetDepartName:
        case Op::SetDepartName:
            out = settingsOperation(request.op, args);
            break;
        default:
            out = fail(TermProtocol::StatusUnknownOperation);
            break;
        }
    }
    // Sequence and operation are filled in here for every branch, so the operation methods need
    // not set them. Outputs are cleared on any failure, so a client never gets values along with
    // an error status.
    out.response.sequence = request.sequence;
    out.response.op = request.op;
    if (out.response.status != TermProtocol::StatusOk)
        out.response.outputs.clear();
    return out;
}

// Refusals fall through to the end and close the link; only the success branch returns early and
// leaves it open. A requested machine number of 0 accepts any terminal, an empty device id is not
// compared, and a stored password of 0 switches the password check off. Device ids are compared
// without regard to case.
Outcome TerminalHandler::hello(Session& session, const Request& request)
{
    const Values& args = request.args;
    Outcome out;
    if (!TermProtocol::hasShape(args, {Text, Int, Int, Int, Text})) {
        out = malformed();
    } else if (args[0].text != QLatin1String(TermProtocol::kMagic) ||
               args[1].number != TermProtocol::kVersion) {
        out = fail(TermProtocol::StatusBadVersion);
    } else if (m_holder && m_holder != &session) {
        out = fail(TermProtocol::StatusBusy);
    } else if (!args[4].text.isEmpty() &&
               args[4].text.compare(m_state.settings.deviceId, Qt::CaseInsensitive) != 0) {
        out = fail(TermProtocol::StatusDeviceNotFound);
    } else if (args[2].number != 0 && args[2].number != m_state.machineNumber()) {
        out = fail(TermProtocol::StatusWrongMachine);
    } else if (m_state.settings.commPassword != 0 && args[3].number != m_state.settings.commPassword) {
        out = fail(TermProtocol::StatusPasswordRefused);
    } else {
        session.authenticated = true;
        // The holder is known by its address alone, so sessionClosed() has to be called before the
        // session is destroyed. Until then other sessions are answered as busy.
        m_holder = &session;
        return ok({Value::ofInt(TermProtocol::kVersion), Value::ofInt(m_state.machineNumber()),
                   Value::ofText(m_state.settings.productCode), Value::ofText(m_state.settings.deviceId)});
    }
    out.closeAfterAnswer = true;
    return out;
}

void TerminalHandler::sessionClosed(const Session& session)
{
    // A link refused as busy also ends up here when it closes; it must not release the terminal or
    // enable it on behalf of the session that still holds it.
    if (m_holder != &session)
        return;
    m_holder = nullptr;
    m_disabled = false;
}

Outcome TerminalHandler::logOperation(Session& session, quint16 op, const Values& args)
{
    switch (Op(op)) {
    case Op::FetchChunk:
        return fetchChunk(session, args);
    case Op::CommitReadMark:
        return commitReadMark(session, args);
    case Op::EmptyGeneralLogData: {
        if (!shape(args, {}))
            return malformed();
        StateChanges changes;
        clearGLog(changes);
        return changed(changes);
    }
    case Op::EmptySuperLogData: {
        if (!shape(args, {}))
            return malformed();
        StateChanges changes;
        clearSLog(changes);
        return changed(changes);
    }
    // The remaining operations are the reads of both logs and the user list. They take no values
    // beyond the machine number.
    default:
        return shape(args, {}) ? takeSnapshot(session, op) : malformed();
    }
}

// The new epoch makes commitReadMark() ignore snapshots of the old log, whose positions mean
// nothing in the new one. Those snapshots can still be fetched, since they keep their own records.
// The settings count as changed because the read mark is stored among them.
void TerminalHandler::clearGLog(StateChanges& changes)
{
    m_state.glog.clear();
    m_state.glogPhotos.clear();
    m_state.settings.glogReadMark = 0;
    ++m_glogEpoch;
    changes.clearGLog();
    changes.settings = true;
}

void TerminalHandler::clearSLog(StateChanges& changes)
{
    m_state.slog.clear();
    m_state.settings.slogReadMark = 0;
    ++m_slogEpoch;
    changes.clearSLog();
    changes.settings = true;
}

// Answers with the snapshot's id and record count, which the client needs for its fetches. The
// read mark does not move here, so a read that is broken off can be repeated from the same place.
Outcome TerminalHandler::takeSnapshot(Session& session, quint16 op)
{
    Session::Snapshot s;
    s.id = session.nextSnapshotId++;
    switch (Op(op)) {
    case Op::ReadGeneralLogData:
    case Op::ReadAllGLogData:
        s.kind = Session::Snapshot::GeneralLog;
        s.newRecords = Op(op) == Op::ReadGeneralLogData;
        // A read of new records begins at the mark and a full read at 0: with 12 records and the
        // mark at 10, the first covers two records and the second all twelve.
        s.markStart = s.newRecords ? m_state.settings.glogReadMark : 0;
        s.logEpoch = m_glogEpoch;
        s.wordsPerRecord = TermProtocol::kGeneralLogWords;
        // The search range narrows what the log window reads as new records; a
        // read of the whole log (the attendance pull) always gets every record.
        // The records are packed chunk by chunk as they are fetched.
        s.glog = selectGLog(m_state.glog, s.markStart,
                            s.newRecords ? m_state.settings.searchRange : GLogSearchRange{}, s.unbroken);
        s.count = qint32(s.glog.size());
        break;
    case Op::ReadSuperLogData:
    case Op::ReadAllSLogData:
        s.kind = Session::Snapshot::ManagementLog;
        s.newRecords = Op(op) == Op::ReadSuperLogData;
        s.markStart = s.newRecords ? m_state.settings.slogReadMark : 0;
        s.logEpoch = m_slogEpoch;
        s.wordsPerRecord = TermProtocol::kManagementLogWords;
        s.records = packSLog(m_state.slog, s.markStart, s.count);
        s.unbroken = s.count;
        break;
    default:
        // newRecords stays false for a user list, so a commit of it is answered as successful
        // without touching a mark.
        s.kind = Session::Snapshot::UserList;
        s.wordsPerRecord = TermProtocol::kUserListWords;
        s.records = packUserList(m_state.users, s.count);
        break;
    }
    // A session keeps one snapshot. The next read replaces it, and fetches or commits that still
    // use the old id are refused.
    session.snapshot = std::move(s);
    return ok({Value::ofInt(session.snapshot.id), Value::ofInt(session.snapshot.count)});
}

Outcome TerminalHandler::fetchChunk(Session& session, const Values& args)
{
    // The shape names only the values after the machine number, which handle() has checked
    // already; hence the id, start and limit are args[1] to args[3].
    if (!shape(args, {Int, Int, Int}))
        return malformed();
    Session::Snapshot& s = session.snapshot;
    if (s.kind == Session::Snapshot::None || args[1].number != s.id)
        return fail(ERR_NON_CARRYOUT);
    const qint32 first = args[2].number;
    const qint32 most = args[3].number;
    // A start equal to the count is allowed and gives an empty chunk, so a client may fetch until
    // nothing comes back, and an empty snapshot can be fetched from 0.
    if (first < 0 || first > s.count || most <= 0)
        return fail(ERR_INVALID_PARAM);
    const int recordBytes = s.wordsPerRecord * 4;
    // Room for the answer header and the value's own header in one frame.
    const qint32 perFrame = (TermProtocol::kMaxFrameSize - 64) / recordBytes;
    // The smallest limit wins: with 100 records, a start of 90 and a request for 50, at most 10
    // are sent. A client therefore has to advance by what it received, not by what it asked for.
    qint64 n = std::min({qint64(most), qint64(s.count - first), qint64(perFrame)});
    if (m_faults.mostRecordsPerChunk >= 0)
        n = std::min<qint64>(n, m_faults.mostRecordsPerChunk);
    const bool log = s.kind != Session::Snapshot::UserList;
    // The drop fault counts records over the whole snapshot. With a limit of 5 and requests for 3,
    // the first chunk carries 3, the second is cut to 2, and the third closes the link unanswered.
    // An empty chunk never sets it off, and user lists are exempt.
    if (log && m_faults.dropAfterLogRecords >= 0 && n > 0) {
        const qint64 allowed = m_faults.dropAfterLogRecords - s.delivered;
        if (allowed <= 0) {
            Outcome out;
            out.dropWithoutAnswer = true;
            return out;
        }
        n = std::min(n, allowed);
    }
    s.delivered += n;
    if (s.kind == Session::Snapshot::GeneralLog)
        return ok({Value::ofBytes(packGLog(s.glog, first, n))});
    // A copy, not a view of the snapshot: a request read while this answer still
    // waits to be sent may replace the snapshot.
    return ok({Value::ofBytes(s.records.mid(qsizetype(first) * recordBytes, n * recordBytes))});
}

Outcome TerminalHandler::commitReadMark(Session& session, const Values& args)
{
    // Without a count: every record of the snapshot was taken.
    if (!shape(args, {Int}) && !shape(args, {Int, Int}))
        return malformed();
    const Session::Snapshot& s = session.snapshot;
    if (s.kind == Session::Snapshot::None || args[1].number != s.id)
        return fail(ERR_NON_CARRYOUT);
    // The count may be lower than the snapshot's, so a client that kept only part of the records
    // marks just that part.
    const qsizetype taken = args.size() > 2 ? args[2].number : s.count;
    if (taken < 0 || taken > s.count)
        return fail(ERR_INVALID_PARAM);
    if (!s.newRecords)
        return ok();
    // The mark moves over the records taken, up to the first one the search
    // range left out: a record nobody was given never counts as read.
    const qsizetype end = s.markStart + std::min(taken, s.unbroken);
    // The mark never moves back and never passes the end of the log. From mark 10 with 5 unbroken
    // records, a commit of 8 gives 15; a repeated commit of 3 works out to 13 and leaves 15 in
    // place.
    TerminalSettings& settings = m_state.settings;
    if (s.kind == Session::Snapshot::GeneralLog && s.logEpoch == m_glogEpoch) {
        settings.glogReadMark = std::max(settings.glogReadMark, std::min(end, m_state.glog.size()));
        return settingsChanged();
    }
    if (s.kind == Session::Snapshot::ManagementLog && s.logEpoch == m_slogEpoch) {
        settings.slogReadMark = std::max(settings.slogReadMark, std::min(end, m_state.slog.size()));
        return settingsChanged();
    }
    return ok(); // the log was emptied since the read: nothing left to mark
}

// Only changes the state in memory; storing `changes` is left to the caller. On failure `changes`
// is not touched.
Result<GLogRecord> TerminalHandler::punch(qint32 enrollNo, std::optional<qint32> verifyMode,
                                          StateChanges& changes)
{
    if (!m_poweredOn)
        return Error{ERR_NON_CARRYOUT, QStringLiteral("the terminal is switched off")};
    if (m_disabled)
        return Error{ERR_NON_CARRYOUT,
                     QStringLiteral("the terminal is disabled by a connected program and takes no punches")};
    auto record = makePunch(m_state, enrollNo, terminalNow(), verifyMode);
    if (!record)
        return record.error();
    auto added = addGLog(m_state, *record);
    if (!added)
        return added.error();
    changes = *added;
    return record;
}

} // namespace Emulator
