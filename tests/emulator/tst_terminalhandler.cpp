// The terminal's behaviour, driven request by request without a socket.
#include "Clock.h"
#include "Faults.h"
#include "StateCodec.h"
#include "StateEdits.h"
#include "TermCtl.h"
#include "TerminalHandler.h"
#include "XmlText.h"

#include <QRandomGenerator>
#include <QTest>

#include <climits>

using namespace Emulator;
using TermProtocol::Op;
using TermProtocol::Request;
using TermProtocol::Value;
using TermProtocol::Values;

namespace {

// I, T and B build request values as number, text and bytes, so that an argument list below reads
// in the order it is sent.
Value I(qint32 v)
{
    return Value::ofInt(v);
}

Value T(const QString& v)
{
    return Value::ofText(v);
}

Value B(const QByteArray& v)
{
    return Value::ofBytes(v);
}

// Packs count numbers of four bytes: the first as given, the rest 0. The default count makes a
// template of 1416 bytes, in which the first word alone tells one finger from another.
QByteArray words(qint32 first, int count = kTemplateWords)
{
    QList<qint32> w(count, 0);
    w[0] = first;
    return TermProtocol::packWords(w);
}

GLogRecord record(qint32 enrollNo, int year, int month, int day)
{
    GLogRecord r;
    r.enrollNo = enrollNo;
    r.year = year;
    r.month = month;
    r.day = day;
    r.hour = 8;
    return r;
}

/// A terminal with its handler and one authenticated session.
struct Fixture
{
    // The handler works on this very state and clock, so both are declared before it: members are
    // built in the order of declaration. Tests may therefore edit the state directly between
    // requests and the next request sees it.
    TerminalState state;
    ManualClock clock{QDateTime(QDate(2025, 3, 5), QTime(9, 0))};
    TerminalHandler handler{state, clock};
    Session session;

    Fixture()
    {
        // Machine 1 and password 0 are what a default state accepts. Without this handshake the
        // operations sent later through the fixture would be refused as not authenticated.
        const Outcome hello =
            call(Op::Hello, {T(QLatin1String(TermProtocol::kMagic)), I(1), I(1), I(0), T({})});
        Q_ASSERT(hello.response.status == 0);
    }

    Outcome call(Op op, Values args)
    {
        return handler.handle(session, Request{7, quint16(op), std::move(args)});
    }
    /// A request with the machine number in front.
    qint32 status(Op op, Values args = {})
    {
        // The number is read from the state at each call, so this keeps working after a test has
        // changed the machine number.
        args.prepend(I(state.machineNumber()));
        return call(op, args).response.status;
    }
    Values outputs(Op op, Values args = {})
    {
        args.prepend(I(state.machineNumber()));
        const Outcome out = call(op, args);
        // A refused request gives an empty list. Reading it with value() then returns a default
        // Value, whereas an index would reach past the end.
        return out.response.status == 0 ? out.response.outputs : Values{};
    }
    QString xml(const QString& request, const QString& fields = {})
    {
        // The fields are added after both arg() calls, so a percent sign inside them is left
        // alone. The machine number stands in the XML itself, which is why call() is used without
        // a number in front.
        QString text =
            QStringLiteral("<REQUEST>%1</REQUEST><MSGTYPE>request</MSGTYPE><MachineID>%2</MachineID>")
                .arg(request)
                .arg(state.machineNumber()) +
            fields;
        const Outcome out = call(Op::RunXmlRequest, {T(text)});
        return out.response.status == 0 ? out.response.outputs.value(0).text
                                        : QStringLiteral("status %1").arg(out.response.status);
    }
    /// Every record of the last read, through FetchChunk.
    QByteArray fetchAll(Op read, qint32 most = 16384)
    {
        // A read answers with a snapshot id and a record count; the records themselves are then
        // fetched from that snapshot in chunks.
        const Values snapshot = outputs(read);
        QByteArray all;
        for (qint32 first = 0; first < snapshot.value(1).number;) {
            const Values chunk = outputs(Op::FetchChunk, {snapshot[0], I(first), I(most)});
            // An empty chunk before the end would leave first where it is and the loop would never
            // finish, so it ends with a text that cannot pass for records.
            if (chunk.isEmpty() || chunk[0].bytes.isEmpty())
                return "failed";
            all += chunk[0].bytes;
            // A record takes 40 bytes. The step follows what arrived, not what was asked, because
            // the handler may give fewer records than requested to keep within one frame.
            first += qint32(chunk[0].bytes.size() / 40);
        }
        return all;
    }
};

} // namespace

class TestTerminalHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handshake_data()
    {
        QTest::addColumn<QString>("magic");
        QTest::addColumn<qint32>("machine");
        QTest::addColumn<qint32>("password");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<qint32>("status");
        // The terminal has password 77 and machine number 1. Machine 0 and an empty device id each
        // mean that the caller leaves that check out; the statuses are written as plain numbers,
        // so renumbering the constants makes these rows fail.
        QTest::newRow("right password") << "RAVELIN-TERM" << 1 << 77 << "" << 0;
        QTest::newRow("any machine (peer-to-peer)") << "RAVELIN-TERM" << 0 << 77 << "5a3c9e01b7d24f60" << 0;
        QTest::newRow("other protocol") << "HELLO" << 1 << 77 << "" << 107;
        QTest::newRow("other machine") << "RAVELIN-TERM" << 2 << 77 << "" << 101;
        QTest::newRow("wrong password") << "RAVELIN-TERM" << 1 << 78 << "" << 100;
        QTest::newRow("other device id") << "RAVELIN-TERM" << 0 << 77 << "0000000000000000" << 106;
    }

    void handshake()
    {
        QFETCH(QString, magic);
        QFETCH(qint32, machine);
        QFETCH(qint32, password);
        QFETCH(QString, deviceId);
        QFETCH(qint32, status);
        TerminalState state;
        // Set before the Hello, and without the fixture, whose own handshake would already have
        // taken the terminal with password 0.
        state.settings.commPassword = 77;
        ManualClock clock;
        TerminalHandler handler(state, clock);
        Session session;
        const Outcome out = handler.handle(
            session, Request{1, quint16(Op::Hello), {T(magic), I(1), I(machine), I(password), T(deviceId)}});
        QCOMPARE(out.response.status, status);
        QCOMPARE(out.closeAfterAnswer, status != 0);
        QCOMPARE(session.authenticated, status == 0);
        if (status == 0)
            QCOMPARE(out.response.outputs.value(1).number, 1);
    }

    void sessionRules()
    {
        Fixture f;
        Session stranger;
        // Nothing before the handshake; a second session is busy while the first holds the terminal.
        Outcome out = f.handler.handle(stranger, Request{1, quint16(Op::GetDeviceInfo), {I(1), I(1)}});
        QCOMPARE(out.response.status, qint32(TermProtocol::StatusNotAuthenticated));
        QVERIFY(out.closeAfterAnswer);
        // This Hello is right in every argument and would be accepted by a free terminal, as the
        // same one is at the end of the test.
        out = f.handler.handle(stranger,
                               Request{2,
                                       quint16(Op::Hello),
                                       {T(QLatin1String(TermProtocol::kMagic)), I(1), I(1), I(0), T({})}});
        QCOMPARE(out.response.status, qint32(TermProtocol::StatusBusy));
        // A wrong machine number is refused without closing; answers echo sequence and operation.
        out = f.call(Op::GetDeviceInfo, {I(5), I(1)});
        QCOMPARE(out.response.status, qint32(TermProtocol::StatusWrongMachine));
        QVERIFY(!out.closeAfterAnswer);
        QCOMPARE(out.response.sequence, 7u);
        QCOMPARE(out.response.op, quint16(Op::GetDeviceInfo));
        QCOMPARE(f.status(Op::GetDeviceInfo, {T(QStringLiteral("1"))}),
                 qint32(TermProtocol::StatusMalformedRequest));
        QCOMPARE(f.call(Op(150), {I(1)}).response.status, qint32(TermProtocol::StatusUnknownOperation));
        // The disabling session ends: the terminal enables itself and is free again.
        QCOMPARE(f.status(Op::EnableDevice, {I(0)}), 0);
        QVERIFY(!f.handler.deviceEnabled());
        // The handler sees no sockets, so it has to be told that a session has ended. Without this
        // call the terminal would stay disabled and busy for everyone else.
        f.handler.sessionClosed(f.session);
        QVERIFY(f.handler.deviceEnabled());
        out = f.handler.handle(stranger,
                               Request{3,
                                       quint16(Op::Hello),
                                       {T(QLatin1String(TermProtocol::kMagic)), I(1), I(1), I(0), T({})}});
        QCOMPARE(out.response.status, 0);
    }

    void enrollment_data()
    {
        // Each row: a user 5 with fingerprint 0 (template first word 11) and card 123
        // exists; user 6 has fingerprint 0 with first word 22. Then one Set.
        QTest::addColumn<qint32>("enrollNo");
        QTest::addColumn<qint32>("backup");
        QTest::addColumn<qint32>("privilege");
        QTest::addColumn<qint32>("first"); ///< first template word
        QTest::addColumn<qint32>("value");
        QTest::addColumn<qint32>("status");
        QTest::addColumn<qint32>("storedAs"); ///< backup number in the listing, -1: nothing stored
        QTest::newRow("new fingerprint") << 7 << 3 << 0 << 33 << 0 << 0 << 3;
        // Template 22 already belongs to user 6, so user 7 may not have it; the next row shows
        // that user 6 may store the same finger again under another backup number.
        QTest::newRow("another user's finger") << 7 << 3 << 0 << 22 << 0 << 5 << -1;
        QTest::newRow("own finger again") << 6 << 1 << 0 << 22 << 0 << 0 << 1;
        // 20 added to the backup number turns the duplicate check off: 23 is stored as 23 - 20 =
        // 3, although user 6 has the same template.
        QTest::newRow("no duplication check (+20)") << 7 << 23 << 0 << 22 << 0 << 0 << 3;
        // A password comes in as backup number 15 but is kept and listed as 10; only its value
        // counts, and the template is read back empty.
        QTest::newRow("password as 15 is listed as 10") << 7 << 15 << 0 << 0 << 0x321 << 0 << 10;
        QTest::newRow("another user's card") << 7 << 11 << 0 << 0 << 123 << 5 << -1;
        QTest::newRow("privilege 3") << 7 << 0 << 3 << 33 << 0 << 4 << -1;
        QTest::newRow("backup 100") << 7 << 100 << 0 << 33 << 0 << 4 << -1;
        QTest::newRow("enrollment number 0") << 0 << 0 << 0 << 33 << 0 << 4 << -1;
    }

    void enrollment()
    {
        QFETCH(qint32, enrollNo);
        QFETCH(qint32, backup);
        QFETCH(qint32, privilege);
        QFETCH(qint32, first);
        QFETCH(qint32, value);
        QFETCH(qint32, status);
        QFETCH(qint32, storedAs);
        Fixture f;
        QCOMPARE(f.status(Op::SetEnrollData, {I(5), I(1), I(0), I(1), B(words(11)), I(0)}), 0);
        QCOMPARE(f.status(Op::SetEnrollData, {I(5), I(1), I(11), I(1), B(words(0)), I(123)}), 0);
        QCOMPARE(f.status(Op::SetEnrollData, {I(6), I(1), I(0), I(0), B(words(22)), I(0)}), 0);
        // A full copy, so that a refused Set is shown to have left nothing behind, not even an
        // empty user 7.
        const TerminalState before = f.state;
        QCOMPARE(f.status(Op::SetEnrollData,
                          {I(enrollNo), I(1), I(backup), I(privilege), B(words(first)), I(value)}),
                 status);
        if (storedAs < 0) {
            QCOMPARE(f.state, before);
            return;
        }
        const EnrollItem& item = f.state.users[enrollNo].items[storedAs];
        QCOMPARE(isValueItem(storedAs) ? item.value : item.words[0], isValueItem(storedAs) ? value : first);
        // Read back under the number the windows use (15 for the password).
        const Values got =
            f.outputs(Op::GetEnrollData, {I(enrollNo), I(1), I(backup >= 20 ? backup - 20 : backup)});
        // An accepted row gives three outputs: the second is the template and the third the value,
        // and the one that does not apply is empty or 0. The +20 is taken off before reading, so
        // 23 is asked for as 3, while 15 stays 15.
        QCOMPARE(got.size(), 3);
        QCOMPARE(got[1].bytes.size(), isValueItem(storedAs) ? 0 : 1416);
        QCOMPARE(got[2].number, isValueItem(storedAs) ? value : 0);
    }

    void itemsAndUsers()
    {
        Fixture f;
        QCOMPARE(f.status(Op::SetEnrollData, {I(5), I(1), I(0), I(1), B(words(11)), I(0)}), 0);
        QCOMPARE(f.status(Op::SetEnrollData, {I(5), I(1), I(15), I(1), B(words(0)), I(0x21)}), 0);
        // Two ways of finding nothing: user 5 exists but has no item 2, and user 9 does not exist.
        // Both give the same status.
        QCOMPARE(f.status(Op::GetEnrollData, {I(5), I(1), I(2)}), qint32(ERR_NON_CARRYOUT));
        QCOMPARE(f.status(Op::GetEnrollData, {I(9), I(1), I(0)}), qint32(ERR_NON_CARRYOUT));
        QCOMPARE(f.status(Op::SetEnrollData, {I(5), I(1), I(0), I(1), B(words(11, 10)), I(0)}),
                 qint32(ERR_INVALID_PARAM));
        // Attributes of an item; duress only for fingerprints.
        QCOMPARE(f.status(Op::EnableUser, {I(5), I(1), I(10), I(0)}), 0);
        QCOMPARE(f.status(Op::ModifyDuressFP, {I(5), I(0), I(1)}), 0);
        QCOMPARE(f.status(Op::ModifyDuressFP, {I(5), I(10), I(1)}), qint32(ERR_INVALID_PARAM));
        // Privilege belongs to the user and not to the item: set through item 10, the new 2 also
        // shows in the row of fingerprint 0 below.
        QCOMPARE(f.status(Op::ModifyPrivilege, {I(5), I(1), I(10), I(2)}), 0);
        QCOMPARE(f.status(Op::ModifyPrivilege, {I(5), I(1), I(3), I(1)}), qint32(ERR_NON_CARRYOUT));
        const Values listing = f.outputs(Op::ReadAllUserID);
        // The listing has one row per item, so the single user 5 gives two.
        QCOMPARE(listing.value(1).number, 2);
        const Values rows = f.outputs(Op::FetchChunk, {listing[0], I(0), I(10)});
        QList<qint32> w(10);
        QVERIFY(TermProtocol::unpackWords(rows.value(0).bytes, w));
        // Five words a row. The last holds the enabled flag plus 256 for duress: fingerprint 0 is
        // enabled and marked, 1 + 256 = 257, and password 10 was disabled above, so 0.
        QCOMPARE(w, (QList<qint32>{5, 1, 0, 2, 1 + 256, 5, 1, 10, 2, 0}));
        QCOMPARE(f.state.statusCounter(1), 1); // managers
        QCOMPARE(f.state.statusCounter(3), 1); // fingerprints
        QCOMPARE(f.state.statusCounter(4), 1); // passwords
        // The user goes with its last item, unless it keeps a name.
        QCOMPARE(f.status(Op::SetUserName, {I(5), T(QStringLiteral("Budi"))}), 0);
        // The name alone keeps user 5 alive when both items are gone; clearing it then removes the
        // user.
        QCOMPARE(f.status(Op::DeleteEnrollData, {I(5), I(1), I(0)}), 0);
        QCOMPARE(f.status(Op::DeleteEnrollData, {I(5), I(1), I(10)}), 0);
        QVERIFY(f.state.users.contains(5));
        QCOMPARE(f.status(Op::SetUserName, {I(5), T({})}), 0);
        QVERIFY(!f.state.users.contains(5));
        QCOMPARE(f.status(Op::SetUserName, {I(5), T(QString(26, QLatin1Char('x')))}),
                 qint32(ERR_INVALID_PARAM));
    }

    void chunks()
    {
        Fixture f;
        // Enrollment numbers count up with the position, so a record's number tells where it
        // belongs. The day stays between 1 and 28.
        for (int i = 0; i < 1000; ++i)
            f.state.glog.append(record(i + 1, 2025, 1, 1 + i % 28));
        // Chunks of any size put together give the whole log, in order.
        const QByteArray all = f.fetchAll(Op::ReadAllGLogData, 333);
        QCOMPARE(all.size(), 40000);
        QList<qint32> w(10000);
        QVERIFY(TermProtocol::unpackWords(all, w));
        QCOMPARE(w[1], 1);
        // A record is ten words with the enrollment number second: the last record starts at word
        // 999 * 10 = 9990, so its number is at 9991.
        QCOMPARE(w[9991], 1000);
        const Values snapshot = f.outputs(Op::ReadAllGLogData);
        const Value id = snapshot[0];
        // Starting at the count itself gives no bytes, one further on is refused, and so is asking
        // for no records.
        QCOMPARE(f.outputs(Op::FetchChunk, {id, I(1000), I(5)}).value(0).bytes.size(), 0);
        QCOMPARE(f.status(Op::FetchChunk, {id, I(1001), I(5)}), qint32(ERR_INVALID_PARAM));
        QCOMPARE(f.status(Op::FetchChunk, {id, I(0), I(0)}), qint32(ERR_INVALID_PARAM));
        QCOMPARE(f.status(Op::FetchChunk, {I(id.number + 1), I(0), I(5)}), qint32(ERR_NON_CARRYOUT));
        // A read replaces the snapshot: the old id is gone.
        f.outputs(Op::ReadAllSLogData);
        QCOMPARE(f.status(Op::FetchChunk, {id, I(0), I(5)}), qint32(ERR_NON_CARRYOUT));
    }

    void chunkFitsOneFrame()
    {
        Fixture f;
        f.state.glog.fill(record(1, 2025, 1, 1), 40000);
        const Values snapshot = f.outputs(Op::ReadAllGLogData);
        const Values chunk = f.outputs(Op::FetchChunk, {snapshot[0], I(0), I(40000)});
        QVERIFY(chunk.value(0).bytes.size() > 0);
        // 64 bytes of the frame stay free for what surrounds the records, and the cut falls
        // between records, never inside one.
        QVERIFY(chunk[0].bytes.size() <= TermProtocol::kMaxFrameSize - 64);
        QCOMPARE(chunk[0].bytes.size() % 40, 0);
        QVERIFY(TermProtocol::encodeResponse({1, 200, 0, chunk}).ok());

        // Sent as its head and then its bytes, it is the same frame.
        const QByteArray& bytes = chunk[0].bytes;
        // The head is made from the length alone; followed by the bytes it must match
        // encodeResponse() byte for byte, so a client cannot tell which way was used.
        const auto head = TermProtocol::encodeBulkHead(9, 200, quint32(bytes.size()));
        QVERIFY(head.ok());
        QCOMPARE(*head + bytes, *TermProtocol::encodeResponse({9, 200, 0, chunk}));
        TermProtocol::FrameReader reader;
        reader.append(*head + bytes);
        const auto payload = reader.next();
        QVERIFY(payload.has_value());
        const auto bulk = TermProtocol::decodeBulkHead(*payload, payload->size());
        QVERIFY(bulk.has_value());
        QCOMPARE(bulk->sequence, 9u);
        QCOMPARE(bulk->op, quint16(200));
        QCOMPARE(bulk->length, quint32(bytes.size()));
        // A payload as long as the largest frame leaves no room for the head, so no head is made
        // for it.
        QVERIFY(!TermProtocol::encodeBulkHead(9, 200, quint32(TermProtocol::kMaxFrameSize)).ok());
    }

    void readMarkAndEmptying()
    {
        Fixture f;
        f.state.glog.fill(record(1, 2025, 1, 1), 3);
        // ReadGeneralLogData hands out only records past the mark, ReadAllGLogData the whole log.
        // Reading alone does not move the mark, the commit does.
        Values snapshot = f.outputs(Op::ReadGeneralLogData);
        QCOMPARE(snapshot.value(1).number, 3);
        Outcome commit = f.call(Op::CommitReadMark, {I(1), snapshot[0]});
        QCOMPARE(commit.response.status, 0);
        // The mark is a setting, so the commit has to report a settings change or the mark would
        // be lost on the next load.
        QVERIFY(commit.changes.settings);
        QCOMPARE(f.outputs(Op::ReadGeneralLogData).value(1).number, 0);
        QCOMPARE(f.outputs(Op::ReadAllGLogData).value(1).number, 3);
        // A read taken before the log was emptied marks nothing afterwards.
        f.state.glog.fill(record(2, 2025, 1, 1), 5);
        // The log was refilled with 5 records while the mark stayed at 3, so 5 - 3 = 2 are new.
        snapshot = f.outputs(Op::ReadGeneralLogData);
        QCOMPARE(snapshot.value(1).number, 2);
        const Outcome emptied = f.call(Op::EmptyGeneralLogData, {I(1)});
        QVERIFY(emptied.changes.glogCleared);
        f.state.glog.fill(record(3, 2025, 1, 1), 4);
        // The commit is accepted, but its snapshot dates from before the emptying. Counting it
        // would set the mark to 5 in a log that now holds 4, and new punches would be passed over.
        QCOMPARE(f.call(Op::CommitReadMark, {I(1), snapshot[0]}).response.status, 0);
        QCOMPARE(f.state.settings.glogReadMark, 0);
        QCOMPARE(f.outputs(Op::ReadGeneralLogData).value(1).number, 4);
    }

    // The mark moves over the records the reader says it took, and never past
    // a record that the search range kept from it.
    void readMarkMovesOverTakenRecordsOnly_data()
    {
        QTest::addColumn<QList<int>>("days"); ///< day in March 2025 of each record, oldest first
        QTest::addColumn<bool>("range");      ///< the range admits 10 to 20 March
        QTest::addColumn<int>("taken");       ///< -1: the count is left out
        QTest::addColumn<int>("mark");
        // In the four rows that use this list the range is off, so nothing is kept from the reader
        // and the mark equals the number taken.
        const QList<int> inRange{10, 11, 12, 13, 14};
        QTest::newRow("all taken") << inRange << false << 5 << 5;
        QTest::newRow("no count: the whole snapshot") << inRange << false << -1 << 5;
        QTest::newRow("first three taken") << inRange << false << 3 << 3;
        QTest::newRow("none taken") << inRange << false << 0 << 0;
        // Records 10 and 11 move the mark to 2. Day 25 was not handed over, so the mark stops
        // before it, even though day 12 behind it was taken; both come in the next read without a
        // range.
        QTest::newRow("range leaves out the third") << QList<int>{10, 11, 25, 12} << true << 3 << 2;
        QTest::newRow("range leaves out the first") << QList<int>{1, 11, 12} << true << 2 << 0;
        QTest::newRow("range leaves out all") << QList<int>{1, 2, 3} << true << 0 << 0;
        QTest::newRow("range leaves out none") << QList<int>{10, 11, 12} << true << 3 << 3;
        QTest::newRow("range leaves out the last") << QList<int>{10, 11, 28} << true << 2 << 2;
    }

    void readMarkMovesOverTakenRecordsOnly()
    {
        QFETCH(QList<int>, days);
        QFETCH(bool, range);
        QFETCH(int, taken);
        QFETCH(int, mark);
        Fixture f;
        for (int day : days)
            f.state.glog.append(record(day, 2025, 3, day));
        if (range)
            f.state.settings.searchRange = GLogSearchRange{true, 2025, 3, 10, 2025, 3, 20};
        const Values snapshot = f.outputs(Op::ReadGeneralLogData);
        Values commit{I(1), snapshot.value(0)};
        if (taken >= 0)
            commit.append(I(taken));
        QCOMPARE(f.call(Op::CommitReadMark, commit).response.status, 0);
        QCOMPARE(f.state.settings.glogReadMark, qsizetype(mark));
        // A second read of new records starts at the mark: with the range off
        // every record the first read did not hand over comes again.
        f.state.settings.searchRange = GLogSearchRange{};
        // In the row with days 10, 11, 25 and 12 the mark is 2, so 4 - 2 = 2 records come: 25 for
        // the first time and 12 once more.
        QCOMPARE(f.outputs(Op::ReadGeneralLogData).value(1).number, days.size() - mark);
        // More than the snapshot holds is refused.
        const Values again = f.outputs(Op::ReadGeneralLogData);
        QCOMPARE(
            f.call(Op::CommitReadMark, {I(1), again.value(0), I(again.value(1).number + 1)}).response.status,
            qint32(ERR_INVALID_PARAM));
    }

    void searchRange_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("answer"); ///< "ok" or the status
        QTest::addColumn<qint32>("records");
        const QString range =
            QStringLiteral("<UseSearchRange>true</UseSearchRange><StartYear>2025</StartYear>"
                           "<StartMonth>3</StartMonth><StartDate>5</StartDate><EndYear>2025</EndYear>"
                           "<EndMonth>3</EndMonth><EndDate>%1</EndDate>");
        QTest::newRow("off") << "<UseSearchRange>false</UseSearchRange>"
                             << "ok" << 5;
        // The log has punches on days 4, 5, 5, 6 and 7, so 5 to 5 gives 2 records and 5 to 6 gives
        // 3.
        QTest::newRow("one day, both ends included") << range.arg(5) << "ok" << 2;
        QTest::newRow("two days") << range.arg(6) << "ok" << 3;
        // A refused range must not be half set: all 5 records still come, as with the range off.
        QTest::newRow("no such day") << range.arg(32) << "status 4" << 5;
        QTest::newRow("dates missing") << "<UseSearchRange>true</UseSearchRange>"
                                       << "status 4" << 5;
    }

    void searchRange()
    {
        QFETCH(QString, fields);
        QFETCH(QString, answer);
        QFETCH(qint32, records);
        Fixture f;
        for (int day : {4, 5, 5, 6, 7})
            f.state.glog.append(record(1, 2025, 3, day));
        const QString response = f.xml(QStringLiteral("SetGLogSearchRange"), fields);
        QCOMPARE(response.startsWith(QLatin1String("status")) ? response : QStringLiteral("ok"), answer);
        QCOMPARE(f.outputs(Op::ReadGeneralLogData).value(1).number, records);
        QCOMPARE(f.outputs(Op::ReadAllGLogData).value(1).number, 5); // never narrowed
    }

    void xmlRequests()
    {
        Fixture f;
        // Naming user 3 creates the user, and a photo can only be set for a user who exists: a
        // request for user 4 is refused further down.
        f.state.users[3].name = QStringLiteral("Sari");
        const QByteArray photo(8192, '\x7F');
        const QString setPhoto = QStringLiteral("<UserID>3</UserID><PhotoData>%1</PhotoData>");
        QVERIFY(f.xml(QStringLiteral("SetUserPhotoData"), setPhoto.arg(QString::fromLatin1(photo.toBase64())))
                    .contains(QLatin1String("<MSGTYPE>response</MSGTYPE>")));
        const QString got = f.xml(QStringLiteral("GetUserPhotoData"), QStringLiteral("<UserID>3</UserID>"));
        QCOMPARE(*XmlText::readBytes(got, QStringLiteral("PhotoData")), photo);
        QCOMPARE(f.xml(QStringLiteral("SetUserPhotoData"),
                       setPhoto.arg(QString::fromLatin1(QByteArray(8193, 'x').toBase64()))),
                 QStringLiteral("status 4"));
        QCOMPARE(f.xml(QStringLiteral("SetUserPhotoData"),
                       setPhoto.arg(QStringLiteral("AAAA"))
                           .replace(QStringLiteral("<UserID>3"), QStringLiteral("<UserID>4"))),
                 QStringLiteral("status 5"));
        // Without PhotoData the photo is deleted.
        f.xml(QStringLiteral("SetUserPhotoData"), QStringLiteral("<UserID>3</UserID>"));
        QCOMPARE(f.xml(QStringLiteral("GetUserPhotoData"), QStringLiteral("<UserID>3</UserID>")),
                 QStringLiteral("status 5"));

        f.state.glogPhotos.insert(12, QByteArray("jpeg"));
        QCOMPARE(*XmlText::readBytes(
                     f.xml(QStringLiteral("GetGLogPhotoData"), QStringLiteral("<PhotoPos>12</PhotoPos>")),
                     QStringLiteral("PhotoData")),
                 QByteArray("jpeg"));
        QCOMPARE(f.xml(QStringLiteral("GetGLogPhotoData"), QStringLiteral("<PhotoPos>13</PhotoPos>")),
                 QStringLiteral("status 5"));

        QCOMPARE(f.xml(QStringLiteral("SetCustomerInfo"),
                       QStringLiteral(
                           "<CompanyName>A &amp; B</CompanyName><CustomerName>&lt;C&gt;</CustomerName>"))
                     .left(9),
                 QStringLiteral("<REQUEST>"));
        const QString info = f.xml(QStringLiteral("GetCustomerInfo"));
        // Entities are decoded on the way in and written again on the way out, so the text comes
        // back as it was meant, neither escaped twice nor broken.
        QCOMPARE(*XmlText::readText(info, QStringLiteral("CompanyName")), QStringLiteral("A & B"));
        QCOMPARE(*XmlText::readText(info, QStringLiteral("CustomerName")), QStringLiteral("<C>"));
        QCOMPARE(f.xml(QStringLiteral("Reboot")), QStringLiteral("status 5"));

        // The glyphs must match the terminal's glyph cell, one per character.
        const QString glyphs = QStringLiteral("<SleepMessage>Hi</SleepMessage><GlyphWidth>16</GlyphWidth>"
                                              "<GlyphHeight>24</GlyphHeight><GlyphCount>2</GlyphCount>"
                                              "<GlyphData>%1</GlyphData>");
        // One glyph of 16 by 24 dots at one bit each takes 16 / 8 * 24 = 48 bytes, so two take 96:
        // 95 bytes are refused here and 96 accepted next.
        QCOMPARE(f.xml(QStringLiteral("SetSleepMessage"),
                       glyphs.arg(QString::fromLatin1(QByteArray(95, 0).toBase64()))),
                 QStringLiteral("status 4"));
        QVERIFY(!f.xml(QStringLiteral("SetSleepMessage"),
                       glyphs.arg(QString::fromLatin1(QByteArray(96, 0).toBase64())))
                     .startsWith(QLatin1String("status")));
        QCOMPARE(*XmlText::readText(f.xml(QStringLiteral("GetSleepMessage")), QStringLiteral("SleepMessage")),
                 QStringLiteral("Hi"));

        const Outcome otherMachine = f.call(
            Op::RunXmlRequest,
            {T(QStringLiteral(
                "<REQUEST>GetCustomerInfo</REQUEST><MSGTYPE>request</MSGTYPE><MachineID>2</MachineID>"))});
        QCOMPARE(otherMachine.response.status, qint32(TermProtocol::StatusWrongMachine));
        QCOMPARE(f.call(Op::RunXmlRequest, {T(QStringLiteral("<REQUEST>x"))}).response.status,
                 qint32(ERR_INVALID_PARAM));
    }

    void deviceSettings()
    {
        Fixture f;
        QCOMPARE(f.status(Op::SetDeviceInfo, {I(19), I(4)}), qint32(ERR_INVALID_PARAM));
        QCOMPARE(f.status(Op::GetDeviceInfo, {I(25)}), qint32(ERR_INVALID_PARAM));
        QCOMPARE(f.outputs(Op::GetDeviceStatus, {I(9)}).value(0).number, 0);
        QCOMPARE(f.status(Op::GetDeviceStatus, {I(25)}), qint32(ERR_INVALID_PARAM));
        // Device ID 2 is the machine number from the next request on.
        QCOMPARE(f.status(Op::SetDeviceInfo, {I(2), I(5)}), 0);
        // The change itself was still answered under number 1; now 1 is wrong and 5 is right.
        // status() and outputs() pick up the new number by themselves.
        QCOMPARE(f.call(Op::GetDeviceInfo, {I(1), I(2)}).response.status,
                 qint32(TermProtocol::StatusWrongMachine));
        QCOMPARE(f.call(Op::GetDeviceInfo, {I(5), I(2)}).response.outputs.value(0).number, 5);

        // The clock: set to the workstation's time, then counted on from the host's.
        QCOMPARE(f.status(Op::SetDeviceTime, {I(2024), I(2), I(29), I(23), I(59), I(30), I(0)}), 0);
        // 45 seconds after 23:59:30 on 29 February 2024 it is 00:00:15 on 1 March, which checks
        // the leap day and the change of month and day at once.
        f.clock.advanceSecs(45);
        const Values now = f.outputs(Op::GetDeviceTime);
        QCOMPARE(now.size(), 7);
        QCOMPARE(now[0].number, 2024);
        QCOMPARE(now[1].number, 3);
        QCOMPARE(now[2].number, 1);
        QCOMPARE(now[5].number, 15);
        QCOMPARE(now[6].number, 6); // Friday, counted from Sunday = 1
        QCOMPARE(f.status(Op::SetDeviceTime, {I(2025), I(2), I(29), I(8), I(0), I(0), I(0)}),
                 qint32(ERR_INVALID_PARAM));
        // A year the state file could not hold again is refused, not stored.
        QCOMPARE(f.status(Op::SetDeviceTime, {I(10000), I(1), I(1), I(8), I(0), I(0), I(0)}),
                 qint32(ERR_INVALID_PARAM));
        QCOMPARE(f.status(Op::SetDeviceTime, {I(-5), I(1), I(1), I(8), I(0), I(0), I(0)}),
                 qint32(ERR_INVALID_PARAM));

        // "Door Open" holds the lock open for the lock release time.
        QCOMPARE(f.status(Op::DoorControl, {I(3)}), 0);
        QCOMPARE(f.outputs(Op::GetDoorStatus).value(0).number, 3);
        // At exactly the release time the status already goes from 3 to 5; the clock alone brings
        // this about, without another request.
        f.clock.advanceSecs(f.state.settings.info[InfoLockReleaseTime - 1]);
        QCOMPARE(f.outputs(Op::GetDoorStatus).value(0).number, 5);
        QCOMPARE(f.status(Op::DoorControl, {I(7)}), qint32(ERR_INVALID_PARAM));

        // Tables have their sizes; departments their numbering and length.
        QCOMPARE(f.status(Op::WriteDeviceTable, {I(6), B(words(1, 767))}), qint32(ERR_INVALID_PARAM));
        QCOMPARE(f.status(Op::WriteDeviceTable, {I(6), B(words(9, 768))}), 0);
        QCOMPARE(f.outputs(Op::ReadDeviceTable, {I(6)}).value(0).bytes, words(9, 768));
        QCOMPARE(f.status(Op::ReadDeviceTable, {I(8)}), qint32(ERR_INVALID_PARAM));
        QCOMPARE(f.status(Op::SetDepartName, {I(20), I(1), T(QStringLiteral("Gudang"))}), 0);
        // With 1 as second argument the name goes to a separate list, where number 20 is stored at
        // index 19. With 0 the number 20 is out of range.
        QCOMPARE(f.state.settings.daigongDepartments[19], QStringLiteral("Gudang"));
        QCOMPARE(f.status(Op::SetDepartName, {I(20), I(0), T(QStringLiteral("Gudang"))}),
                 qint32(ERR_INVALID_PARAM));
        QCOMPARE(f.status(Op::SetDepartName, {I(0), I(0), T(QString(13, QLatin1Char('x')))}),
                 qint32(ERR_INVALID_PARAM));
        QCOMPARE(f.status(Op::SetBellTime, {I(3), B(QByteArray(71, 0))}), qint32(ERR_INVALID_PARAM));

        // Switched off, it answers nothing but PowerOn.
        QCOMPARE(f.status(Op::PowerOff), 0);
        QCOMPARE(f.status(Op::GetDeviceInfo, {I(1)}), qint32(ERR_NON_CARRYOUT));
        // PowerOn is sent without a machine number, so it goes through call() and not status().
        QCOMPARE(f.call(Op::PowerOn, {}).response.status, 0);
        QCOMPARE(f.status(Op::GetDeviceInfo, {I(1)}), 0);
    }

    void clearKeeperData()
    {
        Fixture f;
        f.state.users[1].name = QStringLiteral("A");
        f.state.glog.fill(record(1, 2025, 1, 1), 3);
        f.state.glogPhotos.insert(1, "p");
        f.state.slog.resize(2);
        f.state.settings.glogReadMark = 3;
        const Outcome out = f.call(Op::ClearKeeperData, {I(1)});
        QCOMPARE(out.response.status, 0);
        // The store goes by what the change set names: a cleared list without its flag could come
        // back on the next load.
        QVERIFY(out.changes.usersCleared && out.changes.glogCleared && out.changes.slogCleared);
        QVERIFY(f.state.users.isEmpty() && f.state.glog.isEmpty() && f.state.glogPhotos.isEmpty());
        QVERIFY(f.state.slog.isEmpty());
        // A mark left at 3 would hide the first three punches of the new log.
        QCOMPARE(f.state.settings.glogReadMark, 0);
    }

    void seedTooLargeChangesNothing()
    {
        TerminalState state;
        QVERIFY(seedTerminal(state, {4, 5, QDate(2025, 3, 3), true, 3}).ok());
        // The marks are set to values other than 0 so that a seed that resets them before it fails
        // would be noticed.
        state.settings.glogReadMark = 2;
        state.settings.slogReadMark = 1;
        const TerminalState before = state;
        // Ten years of punches of 100 users: more than the general log holds.
        const auto seeded = seedTerminal(state, {100, 3660, QDate(2015, 1, 5), false, 3});
        // 100 users on 3660 days make 366000 user days. seedTerminal() must refuse this without
        // leaving any trace in the users, logs or marks already there.
        QVERIFY(!seeded.ok());
        QCOMPARE(seeded.error().code, qint64(ERR_MEMORY));
        QCOMPARE(state, before);
    }

    void hostileRequestsLeaveASoundState_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::newRow("seed 1") << 20251215u;
        QTest::newRow("seed 2") << 7u;
        QTest::newRow("seed 3") << 4242u;
    }

    void hostileRequestsLeaveASoundState()
    {
        QFETCH(quint32, seed);
        // Random operations with random values, bounded in count: every one gets
        // an answer and the state keeps the invariants the store checks on load.
        Fixture f;
        QVERIFY(seedTerminal(f.state, {5, 3, QDate(2025, 3, 3), true, 2}).ok());
        // The seed fixes the whole sequence, so a failing row can be run again with the same
        // requests.
        QRandomGenerator random(seed);
        // The value types each operation takes after the machine number; the
        // fuzz sends them three times in four, random ones otherwise.
        const QMap<Op, QString> shapes = {
            {Op::GetEnrollData, "iii"},     {Op::SetEnrollData, "iiiibi"}, {Op::DeleteEnrollData, "iii"},
            {Op::ReadSuperLogData, ""},     {Op::ReadGeneralLogData, ""},  {Op::ReadAllSLogData, ""},
            {Op::ReadAllGLogData, ""},      {Op::GetDeviceStatus, "i"},    {Op::GetDeviceInfo, "i"},
            {Op::EnableDevice, "i"},        {Op::EnableUser, "iiii"},      {Op::GetDeviceTime, ""},
            {Op::SetDeviceTime, "iiiiiii"}, {Op::ModifyPrivilege, "iiii"}, {Op::ReadAllUserID, ""},
            {Op::GetSerialNumber, ""},      {Op::GetProductCode, ""},      {Op::ClearKeeperData, ""},
            {Op::EmptyEnrollData, ""},      {Op::EmptyGeneralLogData, ""}, {Op::EmptySuperLogData, ""},
            {Op::GetUserName, "i"},         {Op::SetUserName, "it"},       {Op::SetCompany, "it"},
            {Op::GetDoorStatus, ""},        {Op::DoorControl, "i"},        {Op::GetBellTime, ""},
            {Op::SetBellTime, "ib"},        {Op::ReadDeviceTable, "i"},    {Op::WriteDeviceTable, "ib"},
            {Op::ModifyDuressFP, "iii"},    {Op::GetDeviceIpAddress, "t"}, {Op::GetDepartName, "ii"},
            {Op::SetDepartName, "iit"},     {Op::FetchChunk, "iii"},       {Op::CommitReadMark, "ii"},
        };
        const auto value = [&random](QChar type) -> Value {
            // Two numbers in three come from this list, where limits and small valid numbers lie;
            // purely random 32-bit values would hardly ever hit an existing user or a valid backup
            // number.
            static const qint32 edges[] = {0,  1,  -1, 2,   3,   5,        10,      15,
                                           20, 29, 99, 100, 255, 99999999, INT_MIN, INT_MAX};
            // The sizes lie around the exact ones: 72 is next to 71, and 1416, a full template,
            // next to 1415.
            static const int sizes[] = {0, 1, 71, 72, 1415, 1416, 3000, 8000};
            if (type == QLatin1Char('i'))
                return I(random.bounded(3) == 0 ? qint32(random.generate()) : edges[random.bounded(16)]);
            if (type == QLatin1Char('b'))
                return B(QByteArray(sizes[random.bounded(8)], char(random.generate())));
            return T(random.bounded(2) ? QString(int(random.bounded(30)), QLatin1Char('x'))
                                       : QStringLiteral("TA2960"));
        };
        QMap<qint32, int> statuses;
        // keys() of a QMap is sorted, so the same seed picks the same operations on every run.
        // SetDeviceInfo and PowerOff are not among them: the first could change the machine number
        // and the second would have most later requests refused.
        const QList<Op> ops = shapes.keys();
        for (int i = 0; i < 20000; ++i) {
            const Op op = ops[random.bounded(int(ops.size()))];
            QString shape = shapes[op];
            if (random.bounded(4) == 0) {
                shape.clear();
                for (int n = int(random.bounded(8)); n > 0; --n)
                    shape += QLatin1Char("ibt"[random.bounded(3)]);
            }
            Values args{I(1)};
            for (QChar type : shape)
                args.append(value(type));
            const Outcome out = f.call(op, args);
            statuses[out.response.status] += 1;
            QCOMPARE(out.response.op, quint16(op));
            // A refusal must carry no outputs, or a client could take leftovers for an answer.
            if (out.response.status != 0)
                QVERIFY(out.response.outputs.isEmpty());
        }
        // Most requests reach the operation itself, not just the shape check.
        QVERIFY2(statuses.value(TermProtocol::StatusMalformedRequest) < 8000,
                 qPrintable(QString::number(statuses.value(103))));
        // About 5000 of the 20000 requests have random shapes, so the limit of 8000 malformed ones
        // leaves room. More than a tenth must succeed, or the run would say little about the
        // state.
        QVERIFY(statuses.value(0) > 2000);
        QCOMPARE(validateState(f.state), QString());
    }
};

QTEST_GUILESS_MAIN(TestTerminalHandler)
#include "tst_terminalhandler.moc"
