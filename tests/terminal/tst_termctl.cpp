/*
 * Drives a TermCtl against a TestTerminal in the same process and checks both ends: what the
 * control returns and names as its error, and what the terminal's state holds afterwards. Qt Test
 * runs init() and cleanup() around each test function and each data row, so no state carries over
 * between them. A typical log test edits the terminal's state, connects, starts a read that copies
 * records into the control, fetches them one by one and then looks at the last error. Faults and
 * answer delays are set on the terminal, timeouts on the control.
 */
#include "Clock.h"
#include "GlyphRenderer.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestTerminal.h"
#include "TickWatch.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

using Emulator::GLogRecord;
using Emulator::SLogRecord;
using Emulator::TerminalState;

namespace {

// The number the simulated terminal answers to at the start of a test. A request that carries
// another number fails with ERR_INVALID_PARAM, as the "other machine number" row shows.
constexpr qint32 kMachine = 1;

// Builds a general log record whose time follows from a running minute count, so records made in a
// loop differ and stay in time order. Minute 1500 gives day 2, hour 1, minute 0, second 2. The day
// wraps after 28 days, so times repeat from minute 40320 on; tests with long logs therefore tell
// records apart by enrollNo.
GLogRecord punchAt(qint32 enrollNo, int minute, qint32 photoNo = -1)
{
    GLogRecord r;
    r.photoNo = photoNo;
    r.enrollNo = enrollNo;
    r.verifyMode = 65539;
    r.year = 2026;
    r.month = 12;
    // Division and remainder bind equally and run left to right: whole days first, then the wrap
    // at 28, then the 1. The result stays within 1 to 28, which is valid in every month.
    r.day = 1 + minute / (24 * 60) % 28;
    r.hour = minute / 60 % 24;
    r.minute = minute % 60;
    r.second = minute % 7;
    return r;
}

// Builds a management log record. Only the time of day and fpNo depend on the minute count: minute
// 75 gives 01:15:59 and fpNo 5. The date is fixed, so times repeat after 1440 minutes.
SLogRecord actionAt(qint32 enrollNo, int minute)
{
    SLogRecord r;
    r.sEnrollNo = 1;
    r.gEnrollNo = enrollNo;
    r.manipulation = 3;
    r.fpNo = minute % 10;
    r.year = 2026;
    r.month = 11;
    r.day = 2;
    r.hour = minute / 60 % 24;
    r.minute = minute % 60;
    r.second = 59;
    return r;
}

} // namespace

/// The terminal control against the simulated terminal, over a real loopback
/// link: every operation round-trips, and the terminal's faults come back as
/// False with a named error.
class TestTermCtl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls private slots by name: init() and cleanup() around each test, and a slot
    // ending in _data once to supply the rows of the test it is named after. The helpers further
    // down are not slots, so they are not run as tests.
    void init();
    void cleanup();

    void connectAndClose();
    void passwordAndMachineChecks_data();
    void passwordAndMachineChecks();
    void secondSessionRefused();
    void connectPeerToPeer_data();
    void connectPeerToPeer();

    void generalLogRoundTrip();
    void newRecordsAndReadMark();
    void readMarkCoversFetchedRecordsOnly();
    void managementLogRoundTrip();
    void emptyingKeepsWhatWasRead();
    void largeLogInChunks();
    void droppedMidTransferMarksNothing();
    void terminalStoppedMidTransfer();
    void answerTooLateIsATimeout();
    void dribblingTerminalCannotHoldARead_data();
    void dribblingTerminalCannotHoldARead();
    void eventsRunWhileTheTerminalIsSlow_data();
    void eventsRunWhileTheTerminalIsSlow();
    void eventsRunOnlyOnTheApplicationThread();
    void operationsDuringAWaitAreRefused_data();
    void operationsDuringAWaitAreRefused();

    void enrollmentDataRoundTrip_data();
    void enrollmentDataRoundTrip();
    void duplicationCheck();
    void userListing();
    void userAttributes();
    void deleteAndEmpty();

    void deviceInformationAndClock();
    void powerAndEnable();
    void bellDoorTablesDepartments();
    void deviceTables_data();
    void deviceTables();

    void photosThroughXmlRequests();
    void customerTextsAndSleepMessage();
    void searchRangeLimitsNewRecordReads();

    void terminalFaultsAreNamedErrors();

private:
    // This name hides QObject::connect inside the class, so a signal connection in a test has to
    // be written as QObject::connect.
    bool connect(qint32 machine = kMachine, qint32 password = 0);
    qint32 lastError();
    QList<GLogRecord> fetchGeneral(bool all);

    // Declared before the control, so that it is destroyed after it even where cleanup() did not
    // run. The control's link leads to this terminal.
    std::unique_ptr<TestTerminal> m_terminal;
    std::unique_ptr<TermCtl> m_ctl;
};

void TestTermCtl::init()
{
    m_terminal = std::make_unique<TestTerminal>();
    QVERIFY2(m_terminal->start(), qPrintable(m_terminal->errorString()));
    m_ctl = std::make_unique<TermCtl>();
    // A base value long enough for undelayed answers. Tests about slow terminals replace it with
    // their own.
    m_ctl->setReceiveTimeout(3000);
}

void TestTermCtl::cleanup()
{
    // The control goes first, so its link is closed while the terminal it leads to still exists.
    m_ctl.reset();
    m_terminal.reset();
}

bool TestTermCtl::connect(qint32 machine, qint32 password)
{
    // The helper takes the password before the machine number, the reverse of this method's order.
    // Both are qint32, so the compiler would not notice a swap.
    return openLink(*m_ctl, *m_terminal, password, machine);
}

qint32 TestTermCtl::lastError()
{
    // The qualifier picks the free helper; without it the name would find this member function,
    // which takes no argument.
    return ::lastError(*m_ctl);
}

// Collects what the last log read left in the control until a fetch returns False, so the last
// error afterwards tells how the fetching ended, normally ERR_LOG_END. The flag chooses between
// the "all" and the "new" fetch call; which records there are was settled by the read before it.
QList<GLogRecord> TestTermCtl::fetchGeneral(bool all)
{
    return takeGeneralLog(*m_ctl, all, kMachine);
}

// --- connection -----------------------------------------------------------------

void TestTermCtl::connectAndClose()
{
    QVERIFY(!m_ctl->isConnected());
    QVERIFY2(connect(), qPrintable(m_ctl->lastErrorDetail()));
    QVERIFY(m_ctl->isConnected());
    QCOMPARE(lastError(), qint32(SUCCESS));
    // The terminal works on a thread of its own and may count a connection a little later than the
    // control reports it, so the count is polled instead of compared once.
    QTRY_COMPARE(m_terminal->connectionCount(), 1);
    m_ctl->CloseConnection();
    QVERIFY(!m_ctl->isConnected());
    QTRY_COMPARE(m_terminal->connectionCount(), 0);
    // An operation without a link fails at once with ERR_COMPORT_ERROR, which sets it apart from
    // the ERR_READ_FAIL or ERR_WRITE_FAIL of a link that breaks while in use.
    QVERIFY(!m_ctl->EnableDevice(kMachine, true));
    QCOMPARE(lastError(), qint32(ERR_COMPORT_ERROR));
    // Opening again works, and opening while open replaces the link.
    QVERIFY(connect());
    QVERIFY(connect());
    QVERIFY(m_ctl->EnableDevice(kMachine, true));
}

// Each row is one handshake. A terminal whose own password is 0 accepts whatever password is
// given, while one with a password refuses 0 just as it refuses a wrong number. A wrong password
// and a wrong machine number are reported with the same error.
void TestTermCtl::passwordAndMachineChecks_data()
{
    QTest::addColumn<qint32>("terminalPassword");
    QTest::addColumn<qint32>("machine");
    QTest::addColumn<qint32>("password");
    QTest::addColumn<qint32>("error");
    QTest::newRow("right password") << 4711 << kMachine << 4711 << qint32(SUCCESS);
    QTest::newRow("wrong password") << 4711 << kMachine << 4712 << qint32(ERR_INVALID_PARAM);
    QTest::newRow("no password given") << 4711 << kMachine << 0 << qint32(ERR_INVALID_PARAM);
    QTest::newRow("terminal without password") << 0 << kMachine << 99 << qint32(SUCCESS);
    QTest::newRow("other machine number") << 0 << 3 << 0 << qint32(ERR_INVALID_PARAM);
}

void TestTermCtl::passwordAndMachineChecks()
{
    QFETCH(qint32, terminalPassword);
    QFETCH(qint32, machine);
    QFETCH(qint32, password);
    QFETCH(qint32, error);
    // The password is set before connecting because it is the handshake that checks it.
    m_terminal->edit([&](TerminalState& s) { s.settings.commPassword = terminalPassword; });
    QCOMPARE(connect(machine, password), error == SUCCESS);
    QCOMPARE(lastError(), error);
    // A refused handshake must not leave a half-open link behind: the control counts as connected
    // exactly when the open succeeded.
    QCOMPARE(m_ctl->isConnected(), error == SUCCESS);
}

// The terminal serves one session at a time. A second control gets ERR_MULTIUSER, and the session
// already open goes on working.
void TestTermCtl::secondSessionRefused()
{
    QVERIFY(connect());
    TermCtl other;
    QVERIFY(!openLink(other, *m_terminal));
    QCOMPARE(::lastError(other), qint32(ERR_MULTIUSER));
    // The first session is not disturbed.
    QVERIFY(m_ctl->EnableDevice(kMachine, true));
}

// The mode tells how the attempt ended: 5 connected, 3 wrong password, 2 a device id that is not
// the terminal's, 1 nobody reachable. Three values in the rows are placeholders: "own" and "own
// lower" become the terminal's real id, and password 0 becomes the right one.
void TestTermCtl::connectPeerToPeer_data()
{
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<qint32>("password");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<qint32>("mode");
    QTest::newRow("direct") << "own" << 0 << true << 5;
    QTest::newRow("id in lower case") << "own lower" << 0 << true << 5;
    QTest::newRow("other device") << "00000000000000F" << 0 << true << 2;
    QTest::newRow("empty id") << "" << 0 << true << 2;
    QTest::newRow("wrong password") << "own" << 13 << true << 3;
    QTest::newRow("nobody listening") << "own" << 0 << false << 1;
}

void TestTermCtl::connectPeerToPeer()
{
    QFETCH(QString, deviceId);
    QFETCH(qint32, password);
    QFETCH(bool, reachable);
    QFETCH(qint32, mode);
    // A password other than 0 is needed here, because a terminal without one accepts any password
    // and the "wrong password" row could not fail.
    m_terminal->edit([](TerminalState& s) { s.settings.commPassword = 77; });
    const QString own = m_terminal->state().settings.deviceId;
    if (deviceId == QLatin1String("own"))
        deviceId = own;
    else if (deviceId == QLatin1String("own lower"))
        deviceId = own.toLower();
    if (password == 0)
        password = 77;
    // Read while the terminal still runs, so that the "nobody listening" row dials the port that
    // was in use a moment ago.
    const quint16 port = m_terminal->port();
    if (!reachable)
        m_terminal->stop();
    QString address = m_terminal->address();
    // Starts at a value that is not among the expected modes, so a call that leaves it unset is
    // noticed.
    qint32 gotMode = -1;
    const qint32 machine = m_ctl->ConnectP2p(deviceId, address, port, password, gotMode);
    QCOMPARE(gotMode, mode);
    // The return value is the terminal's machine number on success and 0 on failure, so callers
    // can use it as the test for success.
    QCOMPARE(machine, mode == 5 ? m_terminal->machineNumber() : 0);
    QCOMPARE(m_ctl->isConnected(), mode == 5);
}

// --- logs ---------------------------------------------------------------------------

void TestTermCtl::generalLogRoundTrip()
{
    QList<GLogRecord> log;
    for (int i = 0; i < 25; ++i)
        log << punchAt(100 + i, 8 * 60 + i, i % 5 == 0 ? i : -1);
    // Extreme values show that nothing is narrowed on the way: an eight-digit enroll number and,
    // in the next record, the smallest 32-bit integer. That one is written as a difference because
    // 2147483648 does not fit an int before the minus sign is applied.
    log[3].enrollNo = 99999999;
    log[4].verifyMode = -2147483647 - 1;
    m_terminal->edit([&](TerminalState& s) { s.glog = log; });
    QVERIFY(connect());

    QVERIFY(m_ctl->ReadAllGLogData(kMachine));
    QCOMPARE(fetchGeneral(true), log);
    QCOMPARE(lastError(), qint32(ERR_LOG_END));
    // Fetching after the end keeps saying so; a new read starts over.
    QCOMPARE(fetchGeneral(true), QList<GLogRecord>());
    QVERIFY(m_ctl->ReadAllGLogData(kMachine));
    QCOMPARE(fetchGeneral(false), log); // both fetches walk the one copy
}

// Follows the terminal's read mark, which separates records already delivered from new ones. With
// ReadMark 0 the same 10 records are new twice. With ReadMark 1 they come once, then none, then
// just the 2 added later; after that, a read of all 12 leaves the mark where it is.
void TestTermCtl::newRecordsAndReadMark()
{
    m_terminal->edit([](TerminalState& s) {
        for (int i = 0; i < 10; ++i)
            s.glog << punchAt(1, i);
    });
    QVERIFY(connect());
    // A new control marks records as read unless told otherwise. Tests that never call
    // setReadMark() rely on this.
    QCOMPARE(m_ctl->ReadMark(), 1);

    // ReadMark 0: new records stay new.
    m_ctl->setReadMark(0);
    QVERIFY(m_ctl->ReadGeneralLogData(kMachine));
    QCOMPARE(fetchGeneral(false).size(), 10);
    QVERIFY(m_ctl->ReadGeneralLogData(kMachine));
    QCOMPARE(fetchGeneral(false).size(), 10);

    // ReadMark 1: delivered once, then only later records.
    m_ctl->setReadMark(1);
    QVERIFY(m_ctl->ReadGeneralLogData(kMachine));
    QCOMPARE(fetchGeneral(false).size(), 10);
    QVERIFY(m_ctl->ReadGeneralLogData(kMachine)); // nothing new: True, and no record
    // An empty result is not a failure of the read: the read returns True and the first fetch
    // reports ERR_LOG_END.
    QCOMPARE(fetchGeneral(false).size(), 0);
    QCOMPARE(lastError(), qint32(ERR_LOG_END));
    m_terminal->edit([](TerminalState& s) { s.glog << punchAt(2, 100) << punchAt(3, 101); });
    QVERIFY(m_ctl->ReadGeneralLogData(kMachine));
    const auto fresh = fetchGeneral(true); // the quick viewer's combination: 13 then 18
    QCOMPARE(fresh.size(), 2);
    QCOMPARE(fresh[0].enrollNo, 2);
    QCOMPARE(fresh[1].enrollNo, 3);

    // "All" ignores the mark and does not move it.
    QVERIFY(m_ctl->ReadAllGLogData(kMachine));
    QCOMPARE(fetchGeneral(true).size(), 12);
    QVERIFY(m_ctl->ReadGeneralLogData(kMachine));
    QCOMPARE(fetchGeneral(false).size(), 0);
}

// Shows when the mark moves and how far. Reading only copies records into the control; the mark
// follows the number actually fetched and is sent either by CommitReadMark() or when the fetching
// reaches the end. So a caller that stops half way does not lose the rest: they stay new.
void TestTermCtl::readMarkCoversFetchedRecordsOnly()
{
    m_terminal->edit([](TerminalState& s) {
        for (int i = 0; i < 10; ++i)
            s.glog << punchAt(i, i);
    });
    QVERIFY(connect());
    // Fetches exactly n records and stops before the end is reported, since reaching the end would
    // itself send the mark.
    const auto fetchSome = [this](int n) {
        GLogRecord r;
        for (int i = 0; i < n; ++i)
            QVERIFY(m_ctl->GetGeneralLogData(kMachine, r.photoNo, r.enrollNo, r.eMachineNo, r.verifyMode,
                                             r.year, r.month, r.day, r.hour, r.minute, r.second));
    };

    // A caller that stops early and says so: only the fetched records are read.
    QVERIFY(m_ctl->ReadGeneralLogData(kMachine));
    fetchSome(4);
    // Four of the ten records were fetched, so the mark goes to 4. The second call has nothing
    // left to send and still returns True.
    QVERIFY(m_ctl->CommitReadMark(kMachine));
    QVERIFY(m_ctl->CommitReadMark(kMachine)); // once per read: nothing more moves
    QCOMPARE(m_terminal->state().settings.glogReadMark, 4);

    // A caller that stops early and says nothing: nothing more is marked, and
    // a later read of any kind drops the mark still owed.
    QVERIFY(m_ctl->ReadGeneralLogData(kMachine));
    fetchSome(2);
    // This read replaces what the control remembers about the log read before it. The 2 records
    // fetched above are then no longer owed a mark, so the commit that follows succeeds and
    // changes nothing.
    QVERIFY(m_ctl->ReadAllUserID(kMachine));
    QVERIFY(m_ctl->CommitReadMark(kMachine));
    QCOMPARE(m_terminal->state().settings.glogReadMark, 4);

    // ReadMark as it stood when the read started decides.
    QVERIFY(m_ctl->ReadGeneralLogData(kMachine));
    // Changed after the read on purpose: that read began with ReadMark 1 and keeps to it. The 6
    // remaining records start at enrollNo 4, and fetching to the end moves the mark from 4 to 10
    // although ReadMark is now 0.
    m_ctl->setReadMark(0);
    const auto rest = fetchGeneral(false);
    QCOMPARE(rest.size(), 6);
    QCOMPARE(rest.first().enrollNo, 4);
    QCOMPARE(m_terminal->state().settings.glogReadMark, 10);

    // A mark the terminal refuses is the end's error instead of ERR_LOG_END.
    m_ctl->setReadMark(1);
    m_terminal->edit([](TerminalState& s) { s.glog << punchAt(20, 20); });
    QVERIFY(m_ctl->ReadGeneralLogData(kMachine));
    // The fault is set after the read, so the record arrives normally and only the mark sent at
    // the end of the fetching is refused. The caller still gets the record, learns of the refusal
    // from the last error, and the mark stays at 10.
    QVERIFY(m_terminal->failOperation(QStringLiteral("CommitReadMark"), ERR_NON_CARRYOUT));
    QCOMPARE(fetchGeneral(false).size(), 1);
    QCOMPARE(lastError(), qint32(ERR_NON_CARRYOUT));
    QCOMPARE(m_terminal->state().settings.glogReadMark, 10);
}

// The management log has the same pair of reads as the general log. "All" runs first and must not
// mark anything, or the "new" read after it would not return the same 7 records.
void TestTermCtl::managementLogRoundTrip()
{
    QList<SLogRecord> log;
    for (int i = 0; i < 7; ++i)
        log << actionAt(10 + i, i);
    m_terminal->edit([&](TerminalState& s) { s.slog = log; });
    QVERIFY(connect());
    for (const bool all : {true, false}) {
        QVERIFY(all ? m_ctl->ReadAllSLogData(kMachine) : m_ctl->ReadSuperLogData(kMachine));
        QList<SLogRecord> got;
        SLogRecord r;
        while (all ? m_ctl->GetAllSLogData(kMachine, r.tMachineNo, r.sEnrollNo, r.sMachineNo, r.gEnrollNo,
                                           r.gMachineNo, r.manipulation, r.fpNo, r.year, r.month, r.day,
                                           r.hour, r.minute, r.second)
                   : m_ctl->GetSuperLogData(kMachine, r.tMachineNo, r.sEnrollNo, r.sMachineNo, r.gEnrollNo,
                                            r.gMachineNo, r.manipulation, r.fpNo, r.year, r.month, r.day,
                                            r.hour, r.minute, r.second))
            got << r;
        QCOMPARE(got, log);
    }
    // The "new" read above marked them.
    QVERIFY(m_ctl->ReadSuperLogData(kMachine));
    SLogRecord r;
    QVERIFY(!m_ctl->GetSuperLogData(kMachine, r.tMachineNo, r.sEnrollNo, r.sMachineNo, r.gEnrollNo,
                                    r.gMachineNo, r.manipulation, r.fpNo, r.year, r.month, r.day, r.hour,
                                    r.minute, r.second));
    QCOMPARE(lastError(), qint32(ERR_LOG_END));
}

// A read copies the records into the control, so deleting them on the terminal afterwards does not
// touch what is still to be fetched. Code that reads, empties and only then fetches depends on
// this.
void TestTermCtl::emptyingKeepsWhatWasRead()
{
    m_terminal->edit([](TerminalState& s) {
        s.glog = {punchAt(1, 1), punchAt(2, 2), punchAt(3, 3)};
        s.slog = {actionAt(1, 1)};
    });
    QVERIFY(connect());
    QVERIFY(m_ctl->ReadAllGLogData(kMachine));
    QVERIFY(m_ctl->EmptyGeneralLogData(kMachine)); // as "Read and delete" does, before fetching
    QVERIFY(m_ctl->ReadAllSLogData(kMachine));
    QVERIFY(m_ctl->EmptySuperLogData(kMachine));
    QCOMPARE(m_terminal->state().glog.size(), 0);
    QCOMPARE(m_terminal->state().slog.size(), 0);
    QCOMPARE(fetchGeneral(true).size(), 3);
    // Emptying set the mark back: later records are new again.
    m_terminal->edit([](TerminalState& s) { s.glog = {punchAt(4, 4)}; });
    QVERIFY(m_ctl->ReadGeneralLogData(kMachine));
    QCOMPARE(fetchGeneral(false).size(), 1);
}

// Checks the seams between chunks. The record at index kChunkRecords is the first of the second
// chunk and must have enrollNo kChunkRecords + 1; a record lost or doubled at the seam would shift
// it. The size and the last record cover the short final chunk.
void TestTermCtl::largeLogInChunks()
{
    // More than two chunks, with a last chunk that is not full.
    const int count = 2 * TermProtocol::kChunkRecords + 123;
    m_terminal->edit([&](TerminalState& s) {
        for (int i = 0; i < count; ++i)
            s.glog << punchAt(i + 1, i);
    });
    QVERIFY(connect());
    QVERIFY(m_ctl->ReadAllGLogData(kMachine));
    const auto got = fetchGeneral(true);
    QCOMPARE(got.size(), count);
    QCOMPARE(got.first().enrollNo, 1);
    QCOMPARE(got.last(), punchAt(count, count - 1));
    QCOMPARE(got[TermProtocol::kChunkRecords].enrollNo, TermProtocol::kChunkRecords + 1);
}

// The link breaks within the second of three chunks. The read then fails as a whole: the first
// chunk, although received, is not handed out, and no mark is sent, so the next session finds
// every record still new.
void TestTermCtl::droppedMidTransferMarksNothing()
{
    const int count = 3 * TermProtocol::kChunkRecords;
    m_terminal->edit([&](TerminalState& s) {
        for (int i = 0; i < count; ++i)
            s.glog << punchAt(i + 1, i);
    });
    m_terminal->dropAfterLogRecords(TermProtocol::kChunkRecords + 10);
    QVERIFY(connect());
    QVERIFY(!m_ctl->ReadGeneralLogData(kMachine));
    QCOMPARE(lastError(), qint32(ERR_READ_FAIL));
    QVERIFY(!m_ctl->isConnected());
    QCOMPARE(fetchGeneral(false).size(), 0); // no partial log passed on
    QCOMPARE(lastError(), qint32(ERR_LOG_END));

    // After reconnecting, the records are all still new.
    m_terminal->clearFaults();
    QVERIFY(connect());
    QVERIFY(m_ctl->ReadGeneralLogData(kMachine));
    QCOMPARE(fetchGeneral(false).size(), count);
}

void TestTermCtl::terminalStoppedMidTransfer()
{
    // The terminal shuts down (on its own thread) right after it answered the
    // first chunk of a large log, while the control waits for the next ones.
    const int count = 4 * TermProtocol::kChunkRecords;
    QVERIFY(m_terminal->edit([&](TerminalState& s) {
        for (int i = 0; i < count; ++i)
            s.glog << punchAt(i + 1, i);
    }));
    QVERIFY(connect());
    // Tied to an answer and not to a time, so the stop always falls inside the transfer: the first
    // chunk is out and three are still missing.
    m_terminal->stopAfterAnswer(quint16(TermProtocol::Op::FetchChunk));
    QVERIFY(!m_ctl->ReadAllGLogData(kMachine));
    QVERIFY(!m_terminal->isRunning());
    // The stop lands while the control either waits for a chunk or asks for
    // the next one.
    QVERIFY2(lastError() == ERR_READ_FAIL || lastError() == ERR_WRITE_FAIL,
             qPrintable(ErrorName(lastError())));
    QCOMPARE(fetchGeneral(true).size(), 0);
    QVERIFY(!m_ctl->isConnected());
    // With the terminal gone the failure comes from opening the link, hence ERR_COMPORT_ERROR and
    // not a read or write error.
    QVERIFY(!connect());
    QCOMPARE(lastError(), qint32(ERR_COMPORT_ERROR));
}

// The receive timeout must end the wait, not the arrival of the answer. With a timeout of 200 ms
// and an answer after 1500 ms, a call that ends before 1200 ms cannot have waited for the answer;
// the gap on both sides leaves room for a busy machine.
void TestTermCtl::answerTooLateIsATimeout()
{
    QVERIFY(connect());
    m_ctl->setReceiveTimeout(200);
    m_terminal->setAnswerDelay(1500);
    QElapsedTimer clock;
    clock.start();
    qint32 value = -1;
    QVERIFY(!m_ctl->GetDeviceInfo(kMachine, 1, value));
    QCOMPARE(lastError(), qint32(ERR_READ_FAIL));
    QVERIFY2(clock.elapsed() < 1200, qPrintable(QString::number(clock.elapsed())));
    // A failed call leaves the output argument as it was. The link is closed as well, so an answer
    // that arrives late cannot be taken for the answer to a later request.
    QCOMPARE(value, -1);
    QVERIFY(!m_ctl->isConnected());
    // The terminal recovers; a new connection works once it answers in time.
    m_terminal->setAnswerDelay(0);
    // The terminal takes one session at a time, so the new connection has to wait until the old
    // one is gone on its side; otherwise it could be refused with ERR_MULTIUSER.
    QTRY_COMPARE(m_terminal->connectionCount(), 0);
    QVERIFY(connect());
    QVERIFY(m_ctl->GetDeviceInfo(kMachine, 1, value));
}

void TestTermCtl::dribblingTerminalCannotHoldARead_data()
{
    // The terminal answers every chunk in time, but with one record each:
    // 2 000 records would take some 20 s. The read ends by its overall limit
    // (receive timeout + 0.25 ms per record), or sooner when it is interrupted
    // (a service stopping on SIGTERM, from the events run during the wait).
    QTest::addColumn<int>("receiveTimeoutMs");
    QTest::addColumn<int>("interruptAfterMs"); ///< -1: not interrupted
    // The overall limit here is 500 ms + 2000 × 0.25 ms = 1000 ms. In the second row it is 10500
    // ms, so a read that ends within the 4000 ms the test allows was ended by the interrupt at 300
    // ms.
    QTest::newRow("overall limit") << 500 << -1;
    QTest::newRow("interrupted") << 10000 << 300;
}

void TestTermCtl::dribblingTerminalCannotHoldARead()
{
    QFETCH(int, receiveTimeoutMs);
    QFETCH(int, interruptAfterMs);
    m_terminal->edit([](TerminalState& s) {
        for (int i = 0; i < 2000; ++i)
            s.glog.append(punchAt(100 + i % 9, i));
    });
    QVERIFY(connect());
    // Set only after connecting, so the handshake is not slowed. An answer delay of 5 ms is far
    // below both receive timeouts, so no single answer is late and a timeout per answer alone
    // would never end this read.
    Emulator::Faults dribble;
    dribble.mostRecordsPerChunk = 1;
    dribble.answerDelayMs = 5;
    m_terminal->setFaults(dribble);
    m_ctl->setReceiveTimeout(receiveTimeoutMs);
    if (interruptAfterMs >= 0)
        QTimer::singleShot(interruptAfterMs, m_ctl.get(), [this] { m_ctl->interrupt(); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!m_ctl->ReadAllGLogData(kMachine));
    QCOMPARE(lastError(), qint32(ERR_READ_FAIL));
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!m_ctl->isConnected());
    qint32 n[10] = {};
    // The read failed after many records had already arrived. None of them may be fetched, so the
    // first fetch reports the end of the log.
    QVERIFY(!m_ctl->GetAllGLogData(kMachine, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9]));
    QCOMPARE(lastError(), qint32(ERR_LOG_END));
}

void TestTermCtl::eventsRunWhileTheTerminalIsSlow_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("answerDelayMs");
    QTest::addColumn<int>("receiveTimeoutMs");
    QTest::addColumn<qint32>("error");
    QTest::newRow("handshake answered late") << "open" << 1500 << 3000 << qint32(SUCCESS);
    QTest::newRow("answer late but in time") << "GetDeviceInfo" << 1500 << 3000 << qint32(SUCCESS);
    QTest::newRow("log read, every answer late") << "ReadAllGLogData" << 1000 << 3000 << qint32(SUCCESS);
    QTest::newRow("answer too late") << "GetDeviceInfo" << 1500 << 700 << qint32(ERR_READ_FAIL);
}

// Runs one operation under a TickWatch, whose ticks show whether events were handled during the
// wait. Each operation has to give the same result as without the delay, and the duration is
// checked against the delay or the timeout that should have decided it.
void TestTermCtl::eventsRunWhileTheTerminalIsSlow()
{
    // While the control waits for a slow terminal, a timer on its thread keeps
    // ticking; the call still ends as it would have, at the same time.
    QFETCH(QString, operation);
    QFETCH(int, answerDelayMs);
    QFETCH(int, receiveTimeoutMs);
    QFETCH(qint32, error);
    const int count = 2 * TermProtocol::kChunkRecords + 10;
    QVERIFY(m_terminal->edit([&](TerminalState& s) {
        for (int i = 0; i < count; ++i)
            s.glog << punchAt(i + 1, i);
    }));
    // The true value is read before the delay is set, for comparison with the late answer. The
    // "open" row skips this, because there the connecting itself is what gets measured.
    qint32 expected = -1;
    if (operation != QLatin1String("open")) {
        QVERIFY(connect());
        QVERIFY(m_ctl->GetDeviceInfo(kMachine, 1, expected));
    }
    m_ctl->setReceiveTimeout(receiveTimeoutMs);
    m_terminal->setAnswerDelay(answerDelayMs);

    TickWatch watch;
    qint32 value = -1;
    const bool ok = watch.during([&] {
        if (operation == QLatin1String("open"))
            return connect();
        if (operation == QLatin1String("ReadAllGLogData"))
            return m_ctl->ReadAllGLogData(kMachine);
        return m_ctl->GetDeviceInfo(kMachine, 1, value);
    });
    const QString seen = QStringLiteral("%1 ticks in %2 ms, longest gap %3 ms")
                             .arg(watch.ticks())
                             .arg(watch.elapsedMs())
                             .arg(watch.longestGapMs());
    // Two checks, since either alone could miss something: no gap of 500 ms or more, and on
    // average at least one tick per 250 ms. A call of 1500 ms thus needs 6 ticks or more.
    QVERIFY2(watch.longestGapMs() < 500, qPrintable(seen));
    QVERIFY2(watch.ticks() >= watch.elapsedMs() / 250, qPrintable(seen));
    QCOMPARE(ok, error == SUCCESS);
    QCOMPARE(lastError(), error);

    if (error != SUCCESS) {
        // The timeout ends the call at its time, not when the answer comes.
        QVERIFY2(watch.elapsedMs() >= receiveTimeoutMs - 20 && watch.elapsedMs() < answerDelayMs - 200,
                 qPrintable(seen));
        QCOMPARE(value, -1);
        QVERIFY(!m_ctl->isConnected());
        return;
    }
    // Shows that the delay really took effect; without it, a quick answer would pass the tick
    // checks without any waiting.
    QVERIFY2(watch.elapsedMs() >= answerDelayMs, qPrintable(seen));
    QVERIFY(m_ctl->isConnected());
    if (operation == QLatin1String("ReadAllGLogData")) {
        // The delay is taken away before the fetching. Reaching the end may talk to the terminal
        // again, and only the read was to be slow.
        m_terminal->setAnswerDelay(0);
        const QList<GLogRecord> records = fetchGeneral(true);
        QCOMPARE(records.size(), count);
        QCOMPARE(records.first().enrollNo, 1);
        QCOMPARE(records.last().enrollNo, count);
    } else if (operation == QLatin1String("GetDeviceInfo")) {
        QCOMPARE(value, expected);
    }
}

// Events are run during a wait only on the application's main thread. With answers 300 ms late, a
// 10 ms timer would be due many times during the two calls, so a count of 0 means that no events
// were handled on the worker.
void TestTermCtl::eventsRunOnlyOnTheApplicationThread()
{
    // A control used from a thread of its own blocks that thread while it
    // waits: a timer there does not tick in the middle of the call.
    m_terminal->setAnswerDelay(300);
    const QString address = m_terminal->address();
    const quint16 port = m_terminal->port();
    int ticks = -1;
    bool ok = false;
    // The control and the timer are created inside the worker and so belong to its thread. The
    // count is copied as soon as the calls return, before anything else could run events there.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        int ticked = 0;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &timer, [&ticked] { ++ticked; });
        timer.start();
        TermCtl control;
        QString to = address;
        qint32 machine = kMachine;
        qint32 value = 0;
        ok = control.OpenTcpConnection(machine, to, port, 0) && control.GetDeviceInfo(kMachine, 1, value);
        ticks = ticked;
    }));
    worker->start();
    // Besides limiting the test's time, this makes ok and ticks ready to read: the worker has
    // finished writing them, so no lock is needed.
    QVERIFY(worker->wait(10000));
    QVERIFY(ok);
    QCOMPARE(ticks, 0);
}

void TestTermCtl::operationsDuringAWaitAreRefused_data()
{
    QTest::addColumn<QString>("operation");
    for (const char* name : {"GetDeviceInfo", "EnableDevice", "ReadAllGLogData", "GetAllGLogData",
                             "CommitReadMark", "CloseConnection", "OpenTcpConnection", "ConnectP2p"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Starts a second operation from a tick while a log read is waiting on the same control. The
// refusal is checked from three sides: the result and error seen by the second caller, the
// requests that reached the terminal, and the outcome of the read that was interrupted in this
// way.
void TestTermCtl::operationsDuringAWaitAreRefused()
{
    // An operation started from the events run while a log read waits (which
    // a TerminalConversation never lets happen) fails with ERR_MULTIUSER,
    // sends nothing and leaves the read, its records and the link as they were.
    QFETCH(QString, operation);
    const int count = 2 * TermProtocol::kChunkRecords + 10;
    QVERIFY(m_terminal->edit([&](TerminalState& s) {
        for (int i = 0; i < count; ++i)
            s.glog << punchAt(i + 1, i);
    }));
    QVERIFY(connect());
    // The device is disabled beforehand so that the "EnableDevice" row can show an effect: had its
    // request reached the terminal, the device would be enabled at the end.
    QVERIFY(m_ctl->EnableDevice(kMachine, false));
    // Forgets the requests made so far, so the list compared at the end holds only those of the
    // read.
    m_terminal->clearRequests();
    m_terminal->setAnswerDelay(150);

    int tries = 0;
    // Starts as True so that a row whose operation never ran cannot pass as refused.
    bool result = true;
    qint32 errorThen = -1;
    QString detailThen;
    TickWatch watch;
    // Acts once, on the first tick that falls inside a wait. The counter goes up before the
    // operation starts, so a tick that came during it could not start another.
    watch.onTick = [&] {
        if (tries > 0 || !m_ctl->waiting())
            return;
        ++tries;
        qint32 a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i = 0, j = 0;
        QString address = m_terminal->address();
        if (operation == QLatin1String("GetDeviceInfo")) {
            result = m_ctl->GetDeviceInfo(kMachine, 1, a);
        } else if (operation == QLatin1String("EnableDevice")) {
            result = m_ctl->EnableDevice(kMachine, true);
        } else if (operation == QLatin1String("ReadAllGLogData")) {
            result = m_ctl->ReadAllGLogData(kMachine);
        } else if (operation == QLatin1String("GetAllGLogData")) {
            result = m_ctl->GetAllGLogData(kMachine, a, b, c, d, e, f, g, h, i, j);
        } else if (operation == QLatin1String("CommitReadMark")) {
            result = m_ctl->CommitReadMark(kMachine);
        } else if (operation == QLatin1String("CloseConnection")) {
            m_ctl->CloseConnection();
            // CloseConnection() gives no result to check, so this row is decided by the error and
            // by the link still being open afterwards.
            result = false;
        } else if (operation == QLatin1String("OpenTcpConnection")) {
            qint32 machine = kMachine;
            result = m_ctl->OpenTcpConnection(machine, address, m_terminal->port(), 0);
        } else {
            QString deviceId = QStringLiteral("any");
            qint32 mode = -1;
            result = m_ctl->ConnectP2p(deviceId, address, m_terminal->port(), 0, mode) != 0;
        }
        // Copied at once, because the read that is still under way sets the last error again when
        // it ends: ERR_MULTIUSER here, SUCCESS after the read.
        errorThen = lastError();
        detailThen = m_ctl->lastErrorDetail();
    };
    QVERIFY(watch.during([&] { return m_ctl->ReadAllGLogData(kMachine); }));
    QCOMPARE(tries, 1);
    QVERIFY(!result);
    QCOMPARE(errorThen, qint32(ERR_MULTIUSER));
    QCOMPARE(detailThen, QStringLiteral("the terminal is busy with another request"));
    QCOMPARE(lastError(), qint32(SUCCESS));

    // Nothing but the read went to the terminal, and the link stayed open.
    QList<quint16> answered;
    for (const auto& [op, status] : m_terminal->requests())
        answered << op;
    const quint16 fetch = quint16(TermProtocol::Op::FetchChunk);
    // The read takes four requests: one to start it and three for the chunks, since 2 ×
    // kChunkRecords + 10 records fill two chunks and leave 10. The extra parentheses keep the
    // macro from splitting the list at its commas.
    QCOMPARE(answered, (QList<quint16>{quint16(TermProtocol::Op::ReadAllGLogData), fetch, fetch, fetch}));
    QVERIFY(m_ctl->isConnected());
    QVERIFY(!m_terminal->deviceEnabled());

    m_terminal->setAnswerDelay(0);
    const QList<GLogRecord> records = fetchGeneral(true);
    QCOMPARE(records.size(), count);
    // Compares by hand in order to name the first record out of place; enrollNo is always the
    // index plus one.
    for (int k = 0; k < count; ++k) {
        if (records[k].enrollNo != k + 1)
            QFAIL(qPrintable(QStringLiteral("record %1 is %2").arg(k).arg(records[k].enrollNo)));
    }
}

// --- enrollment ---------------------------------------------------------------------

void TestTermCtl::enrollmentDataRoundTrip_data()
{
    QTest::addColumn<qint32>("setBackup");
    QTest::addColumn<qint32>("getBackup");
    QTest::addColumn<qint32>("value");
    QTest::addColumn<bool>("isTemplate");
    QTest::newRow("fingerprint 0") << 0 << 0 << 0 << true;
    QTest::newRow("fingerprint 9") << 9 << 9 << 0 << true;
    QTest::newRow("block 12") << 12 << 12 << 0 << true;
    QTest::newRow("fingerprint without duplication check") << 23 << 3 << 0 << true;
    QTest::newRow("password as 15") << 15 << 15 << 0x321 << false;
    QTest::newRow("password written as 15 read as 10") << 15 << 10 << 0x4321 << false;
    QTest::newRow("card") << 11 << 11 << 123456789 << false;
    QTest::newRow("user time zones") << 14 << 14 << 84947073 << false;
    QTest::newRow("department") << 16 << 16 << 7 << false;
}

void TestTermCtl::enrollmentDataRoundTrip()
{
    QFETCH(qint32, setBackup);
    QFETCH(qint32, getBackup);
    QFETCH(qint32, value);
    QFETCH(bool, isTemplate);
    QVERIFY(connect());
    EnrollData written{};
    // Large numbers of both signs reveal a lost sign or a narrowed word, and setBackup makes the
    // data differ between rows. For i = 3 and setBackup 9 the word is -(3 × 104729 + 9) = -314196.
    for (int i = 0; i < kEnrollDataWords; ++i)
        written[std::size_t(i)] = (i % 3 == 0 ? -1 : 1) * (i * 104729 + setBackup);
    QVERIFY2(m_ctl->SetEnrollData(kMachine, 42, kMachine, setBackup, 1, written, value),
             qPrintable(m_ctl->lastErrorDetail()));

    EnrollData read{};
    // Filled with a marker that shows which words the call wrote. For a template these are words 0
    // to 353; for a plain value the buffer stays untouched.
    read.fill(-77);
    qint32 privilege = -1, readValue = -1;
    QVERIFY(m_ctl->GetEnrollData(kMachine, 42, kMachine, getBackup, privilege, read, readValue));
    QCOMPARE(privilege, 1);
    if (isTemplate) {
        QVERIFY(std::equal(read.begin(), read.begin() + 354, written.begin()));
        QCOMPARE(readValue, 0);
    } else {
        QCOMPARE(readValue, value);
        QCOMPARE(read[0], -77); // the buffer is left as it was
    }
    QCOMPARE(read[354], -77); // word 354 never travels
}

// A template already stored for one user is refused for another. Adding 20 to the backup number
// skips this check, and the item is still stored under the plain number: 20 ends up as item 0.
void TestTermCtl::duplicationCheck()
{
    QVERIFY(connect());
    EnrollData finger{};
    finger.fill(5);
    QVERIFY(m_ctl->SetEnrollData(kMachine, 1, kMachine, 0, 0, finger, 0));
    QVERIFY(!m_ctl->SetEnrollData(kMachine, 2, kMachine, 0, 0, finger, 0));
    QCOMPARE(lastError(), qint32(ERR_NON_CARRYOUT));
    QVERIFY(m_ctl->SetEnrollData(kMachine, 2, kMachine, 20, 0, finger, 0)); // +20: no check
    QVERIFY(m_terminal->state().users[2].items.contains(0));
}

void TestTermCtl::userListing()
{
    QVERIFY(connect());
    EnrollData finger{};
    for (qint32 user : {5, 3, 8}) {
        // Each user gets a template of their own; with identical ones the duplication check would
        // refuse the second user.
        finger.fill(user);
        QVERIFY(m_ctl->SetEnrollData(kMachine, user, kMachine, 1, user == 8 ? 2 : 0, finger, 0));
        QVERIFY(m_ctl->SetEnrollData(kMachine, user, kMachine, 15, user == 8 ? 2 : 0, finger, 0x21));
    }
    QVERIFY(m_ctl->ModifyDuressFP(kMachine, 3, 1, 1));
    QVERIFY(m_ctl->EnableUser(kMachine, 5, kMachine, 1, false));

    QVERIFY(m_ctl->ReadAllUserID(kMachine));
    // Keyed by user and backup number, so the test does not depend on the order of the listing.
    // Three users with a fingerprint and a password each make 6 entries.
    QMap<QPair<qint32, qint32>, QPair<qint32, qint32>> items; // (user, backup) -> (privilege, enable word)
    qint32 enrollNo = 0, eMachineNo = 0, backupNo = 0, privilege = 0, enable = 0;
    while (m_ctl->GetAllUserID(kMachine, enrollNo, eMachineNo, backupNo, privilege, enable)) {
        QCOMPARE(eMachineNo, kMachine);
        items.insert({enrollNo, backupNo}, {privilege, enable});
    }
    QCOMPARE(lastError(), qint32(ERR_LOG_END));
    QCOMPARE(items.size(), 6);
    QVERIFY(items.contains({3, 10})); // the password is listed as 10
    QCOMPARE(items.value({8, 1}).first, 2);
    // The enable word combines two flags: 1 for enabled and 256 for duress, so 257 means both.
    QCOMPARE(items.value({3, 1}).second, 257); // enabled, duress
    QCOMPARE(items.value({5, 1}).second, 0);   // disabled
}

void TestTermCtl::userAttributes()
{
    QVERIFY(connect());
    EnrollData finger{};
    // The user has to exist before a name or privilege can be set; a card entry is enough to
    // create one.
    QVERIFY(m_ctl->SetEnrollData(kMachine, 7, kMachine, 11, 0, finger, 1234));
    // Markup characters, quotes and a letter outside ASCII show that the name comes back unchanged
    // whatever the transport does with it.
    const QString name = QStringLiteral("Ana <&> \"Ö\"");
    QVERIFY(m_ctl->SetUserName(kMachine, 7, name));
    QString got;
    QVERIFY(m_ctl->GetUserName(kMachine, 7, got));
    QCOMPARE(got, name);
    // A failed read must leave the caller's text alone, so it is given a content that can be
    // recognised afterwards.
    got = QStringLiteral("kept");
    QVERIFY(!m_ctl->GetUserName(kMachine, 8, got));
    QCOMPARE(lastError(), qint32(ERR_NON_CARRYOUT));
    QCOMPARE(got, QStringLiteral("kept"));

    QVERIFY(m_ctl->ModifyPrivilege(kMachine, 7, kMachine, 11, 2));
    QCOMPARE(m_terminal->state().users[7].privilege, 2);
    // A privilege outside the accepted range is refused as a bad parameter, unlike a missing user,
    // which is reported as not carried out.
    QVERIFY(!m_ctl->ModifyPrivilege(kMachine, 7, kMachine, 11, 9));
    QCOMPARE(lastError(), qint32(ERR_INVALID_PARAM));

    QVERIFY(m_ctl->SetCompany(kMachine, 1, QStringLiteral("PT Contoh & Co")));
    QCOMPARE(m_terminal->state().settings.companyName, QStringLiteral("PT Contoh & Co"));
    QVERIFY(m_ctl->SetCompany(kMachine, 0, QString()));
    QCOMPARE(m_terminal->state().settings.companyName, QString());
}

// Goes from the narrowest deletion to the widest: one item of a user, then all users, then users
// and both logs together.
void TestTermCtl::deleteAndEmpty()
{
    QVERIFY(connect());
    EnrollData finger{};
    finger.fill(1);
    QVERIFY(m_ctl->SetEnrollData(kMachine, 1, kMachine, 0, 0, finger, 0));
    QVERIFY(m_ctl->SetEnrollData(kMachine, 1, kMachine, 11, 0, finger, 99));
    QVERIFY(m_ctl->DeleteEnrollData(kMachine, 1, kMachine, 0));
    qint32 privilege = 0, value = 0;
    QVERIFY(!m_ctl->GetEnrollData(kMachine, 1, kMachine, 0, privilege, finger, value));
    QCOMPARE(lastError(), qint32(ERR_NON_CARRYOUT));
    // Deleting an item that is no longer there is an error, not a silent success. The user's card
    // entry is not affected and still reads as 99.
    QVERIFY(!m_ctl->DeleteEnrollData(kMachine, 1, kMachine, 0));
    QVERIFY(m_ctl->GetEnrollData(kMachine, 1, kMachine, 11, privilege, finger, value));
    QCOMPARE(value, 99);

    QVERIFY(m_ctl->EmptyEnrollData(kMachine));
    QVERIFY(m_terminal->state().users.isEmpty());

    m_terminal->edit([](TerminalState& s) {
        s.glog = {punchAt(1, 1)};
        s.slog = {actionAt(1, 1)};
    });
    QVERIFY(m_ctl->SetEnrollData(kMachine, 2, kMachine, 11, 0, finger, 5));
    QVERIFY(m_ctl->ClearKeeperData(kMachine));
    // One snapshot for all three checks, so they describe the same moment.
    const TerminalState after = m_terminal->state();
    QVERIFY(after.users.isEmpty());
    QVERIFY(after.glog.isEmpty());
    QVERIFY(after.slog.isEmpty());
}

// --- device ---------------------------------------------------------------------------

void TestTermCtl::deviceInformationAndClock()
{
    QVERIFY(connect());
    qint32 value = -1;
    // An address is carried as a signed 32-bit number with its first part in the highest byte. As
    // 192 is above 127, the value turns negative: 3232235976 - 4294967296 = -1062731320.
    QVERIFY(m_ctl->SetDeviceInfo(kMachine, 20, -1062731320)); // 192.168.1.200
    QVERIFY(m_ctl->GetDeviceInfo(kMachine, 20, value));
    QCOMPARE(value, -1062731320);
    QVERIFY(!m_ctl->GetDeviceInfo(kMachine, 25, value));
    QCOMPARE(lastError(), qint32(ERR_INVALID_PARAM));

    m_terminal->edit([](TerminalState& s) { s.glog = {punchAt(1, 1), punchAt(1, 2)}; });
    QVERIFY(m_ctl->GetDeviceStatus(kMachine, 6, value)); // general log count
    QCOMPARE(value, 2);
    QVERIFY(m_ctl->GetDeviceStatus(kMachine, 9, value));
    QCOMPARE(value, 0);

    // Setting the time sends the workstation's time (here: a fixed clock).
    ManualClock clock(QDateTime(QDate(2024, 3, 5), QTime(9, 5, 30)));
    m_ctl->setClock(&clock);
    // The terminal's own time is set years away, so reading back 2024 proves that the time came
    // from the control's clock.
    m_terminal->setHostTime(QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    QVERIFY(m_ctl->SetDeviceTime(kMachine));
    qint32 y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, w = 0;
    QVERIFY(m_ctl->GetDeviceTime(kMachine, y, mo, d, h, mi, s, w));
    // The weekday counts from Sunday as 1, one more than Qt's own number for a Tuesday, which is
    // 2.
    QCOMPARE(QList<qint32>({y, mo, d, h, mi, s, w}), QList<qint32>({2024, 3, 5, 9, 5, 30, 3})); // Tuesday = 3

    QString text;
    QVERIFY(m_ctl->GetSerialNumber(kMachine, text));
    QCOMPARE(text, m_terminal->state().settings.serialNumber);
    QVERIFY(m_ctl->GetProductCode(kMachine, text));
    QCOMPARE(text, m_terminal->state().settings.productCode);
    QString product = QStringLiteral("TA2960"), address;
    qint32 machine = kMachine;
    QVERIFY(m_ctl->GetDeviceIpAddress(product, machine, address));
    QCOMPARE(address.count(QLatin1Char('.')), 3);

    // A new device id (machine number) is used from the next request on.
    QVERIFY(m_ctl->SetDeviceInfo(kMachine, 2, 5));
    // The request that changed the number still carried the old one and succeeded. From here on
    // the old number is refused, and the same question asked with 5 is answered.
    QVERIFY(!m_ctl->GetDeviceInfo(kMachine, 2, value));
    QCOMPARE(lastError(), qint32(ERR_INVALID_PARAM));
    QVERIFY(m_ctl->GetDeviceInfo(5, 2, value));
    QCOMPARE(value, 5);
}

void TestTermCtl::powerAndEnable()
{
    QVERIFY(connect());
    QVERIFY(m_ctl->EnableDevice(kMachine, false));
    QVERIFY(!m_terminal->deviceEnabled());
    QVERIFY(m_ctl->EnableDevice(kMachine, true));
    QVERIFY(m_terminal->deviceEnabled());
    QVERIFY(m_ctl->PowerOff(kMachine));
    QVERIFY(!m_terminal->poweredOn());
    m_ctl->PowerOn();
    // Disabled again just before closing, so that the terminal's return to enabled can be seen. It
    // happens on the terminal's side after the link is gone and is therefore polled.
    QVERIFY(m_ctl->EnableDevice(kMachine, false));
    m_ctl->CloseConnection();
    QTRY_VERIFY(m_terminal->deviceEnabled()); // the terminal enables itself when the session ends
}

void TestTermCtl::bellDoorTablesDepartments()
{
    QVERIFY(connect());
    std::array<quint8, kBellBlockSize> bell{};
    // Fills three runs of 24 bytes, starting at 0, 24 and 48, each with its own pattern. For i = 5
    // the bytes are bell[5] = 1, bell[29] = 5 and bell[53] = 54, so runs that were swapped or
    // shifted would not compare equal.
    for (int i = 0; i < 24; ++i) {
        bell[std::size_t(i)] = quint8(i % 2);
        bell[std::size_t(24 + i)] = quint8(i);
        bell[std::size_t(48 + i)] = quint8(59 - i);
    }
    QVERIFY(m_ctl->SetBellTime(kMachine, 12, bell));
    std::array<quint8, kBellBlockSize> read{};
    qint32 count = 0;
    QVERIFY(m_ctl->GetBellTime(kMachine, count, read));
    QCOMPARE(count, 12);
    QCOMPARE(read, bell);
    // One byte short of the 72 that the three runs take. The control checks the caller's buffer
    // size and refuses it.
    std::array<quint8, 71> small{};
    QVERIFY(!m_ctl->GetBellTime(kMachine, count, small));
    QCOMPARE(lastError(), qint32(ERR_INVALID_PARAM));

    QVERIFY(m_ctl->DoorControl(kMachine, 1));
    qint32 state = 0;
    QVERIFY(m_ctl->GetDoorStatus(kMachine, state));
    QCOMPARE(state, 1);
    QVERIFY(!m_ctl->DoorControl(kMachine, 7));
    QCOMPARE(lastError(), qint32(ERR_INVALID_PARAM));

    for (qint32 kind : {0, 1}) {
        // Both kinds have 20 names but number them differently: kind 0 from 0 to 19, kind 1 from 1
        // to 20. The refused reads further down use the number just outside each range, 20 for
        // kind 0 and 0 for kind 1.
        const qint32 first = kind == 0 ? 0 : 1;
        for (qint32 n = first; n < first + 20; ++n)
            QVERIFY(m_ctl->SetDepartName(kMachine, n, kind, QStringLiteral("D%1-%2").arg(kind).arg(n)));
        QString name;
        QVERIFY(m_ctl->GetDepartName(kMachine, first + 19, kind, name));
        QCOMPARE(name, QStringLiteral("D%1-%2").arg(kind).arg(first + 19));
    }
    QString name;
    QVERIFY(!m_ctl->GetDepartName(kMachine, 20, 0, name));
    QVERIFY(!m_ctl->GetDepartName(kMachine, 0, 1, name));
    // Number and kind are valid here, so it is the length of 13 characters that gets the name
    // refused.
    QVERIFY(!m_ctl->SetDepartName(kMachine, 1, 0, QStringLiteral("thirteen char")));
}

void TestTermCtl::deviceTables_data()
{
    QTest::addColumn<qint32>("kind");
    for (qint32 kind = 1; kind <= 7; ++kind)
        QTest::addRow("kind %d", kind) << kind;
}

// Writes and reads back a table of each kind. The number of words depends on the kind and comes
// from the protocol, so a kind whose size changes needs no change here.
void TestTermCtl::deviceTables()
{
    QFETCH(qint32, kind);
    QVERIFY(connect());
    const int words = TermProtocol::deviceTableWords(kind);
    // One word longer than the table, in this buffer and in the one read into. The extra word
    // holds a different value in each, so one word too many on the way would overwrite 1234 with
    // -9 or something else.
    std::vector<qint32> table(std::size_t(words) + 1, -9);
    for (int i = 0; i < words; ++i)
        table[std::size_t(i)] = (i * 7 + kind) % 24;
    QVERIFY2(m_ctl->WriteDeviceTable(kMachine, kind, table), qPrintable(m_ctl->lastErrorDetail()));
    std::vector<qint32> read(std::size_t(words) + 1, 1234);
    QVERIFY(m_ctl->ReadDeviceTable(kMachine, kind, read));
    QVERIFY(std::equal(read.begin(), read.begin() + words, table.begin()));
    QCOMPARE(read.back(), 1234); // only the kind's words are written
}

// --- XML requests ---------------------------------------------------------------------

void TestTermCtl::photosThroughXmlRequests()
{
    QVERIFY(connect());
    EnrollData finger{};
    QVERIFY(m_ctl->SetEnrollData(kMachine, 9, kMachine, 11, 0, finger, 1));

    // Only every third byte is set and the rest stay zero, so handling the photo as
    // zero-terminated text would cut it short. For i = 9 the byte is 279 - 256 = 23.
    QByteArray photo(8192, '\0');
    for (int i = 0; i < photo.size(); i += 3)
        photo[i] = char(i * 31);
    QString xml;
    m_ctl->XmlAddText(xml, QStringLiteral("REQUEST"), QStringLiteral("SetUserPhotoData"));
    m_ctl->XmlAddText(xml, QStringLiteral("MSGTYPE"), QStringLiteral("request"));
    m_ctl->XmlAddInt(xml, QStringLiteral("MachineID"), kMachine);
    m_ctl->XmlAddLong(xml, QStringLiteral("UserID"), 9);
    // The buffer is one byte longer than the size passed with it; that size, not the buffer's
    // length, decides how much is sent.
    QByteArray writeBuffer = photo + QByteArray(1, '\0');
    m_ctl->XmlAddBytes(xml, QStringLiteral("PhotoData"), writeBuffer, qint32(photo.size()));
    QVERIFY2(m_ctl->RunXmlRequest(xml), qPrintable(m_ctl->lastErrorDetail()));

    const auto getRequest = [this](qint32 user) {
        QString get;
        m_ctl->XmlAddText(get, QStringLiteral("REQUEST"), QStringLiteral("GetUserPhotoData"));
        m_ctl->XmlAddText(get, QStringLiteral("MSGTYPE"), QStringLiteral("request"));
        m_ctl->XmlAddInt(get, QStringLiteral("MachineID"), kMachine);
        m_ctl->XmlAddLong(get, QStringLiteral("UserID"), user);
        return get;
    };
    QString get = getRequest(9);
    QVERIFY(m_ctl->RunXmlRequest(get));
    QByteArray readBuffer(8193, '\0');
    QVERIFY(m_ctl->XmlReadBytes(get, QStringLiteral("PhotoData"), readBuffer, 8192));
    QCOMPARE(readBuffer.left(8192), photo);

    // Delete: the same request without "PhotoData"; a later read fails and leaves the text alone.
    QString del;
    m_ctl->XmlAddText(del, QStringLiteral("REQUEST"), QStringLiteral("SetUserPhotoData"));
    m_ctl->XmlAddText(del, QStringLiteral("MSGTYPE"), QStringLiteral("request"));
    m_ctl->XmlAddInt(del, QStringLiteral("MachineID"), kMachine);
    m_ctl->XmlAddLong(del, QStringLiteral("UserID"), 9);
    QVERIFY(m_ctl->RunXmlRequest(del));
    get = getRequest(9);
    const QString before = get;
    // On failure the request text must stay as it was, since callers could otherwise take
    // leftovers for an answer.
    QVERIFY(!m_ctl->RunXmlRequest(get));
    QCOMPARE(get, before);
    QCOMPARE(lastError(), qint32(ERR_NON_CARRYOUT));

    // A log photo by its position.
    m_terminal->edit([](TerminalState& s) {
        s.glog = {punchAt(9, 1, 4)};
        // The photo is stored under the record's photo number, 4, which the request below passes
        // as PhotoPos. The length of 11 is given explicitly because the data contains a zero byte
        // at which the constructor would otherwise stop.
        s.glogPhotos.insert(4, QByteArray("\xff\xd8jpeg\0data", 11));
    });
    QString logPhoto;
    m_ctl->XmlAddText(logPhoto, QStringLiteral("REQUEST"), QStringLiteral("GetGLogPhotoData"));
    m_ctl->XmlAddText(logPhoto, QStringLiteral("MSGTYPE"), QStringLiteral("request"));
    m_ctl->XmlAddInt(logPhoto, QStringLiteral("MachineID"), kMachine);
    m_ctl->XmlAddLong(logPhoto, QStringLiteral("PhotoPos"), 4);
    QVERIFY(m_ctl->RunXmlRequest(logPhoto));
    QByteArray logBuffer(8192, '\0');
    QVERIFY(m_ctl->XmlReadBytes(logPhoto, QStringLiteral("PhotoData"), logBuffer, 8192));
    QCOMPARE(logBuffer.left(11), QByteArray("\xff\xd8jpeg\0data", 11));
}

void TestTermCtl::customerTextsAndSleepMessage()
{
    QVERIFY(connect());
    // Begins a request with the three fields the terminal requests in this test have in common;
    // the caller adds the rest.
    const auto start = [this](const QString& name) {
        QString xml;
        m_ctl->XmlAddText(xml, QStringLiteral("REQUEST"), name);
        m_ctl->XmlAddText(xml, QStringLiteral("MSGTYPE"), QStringLiteral("request"));
        m_ctl->XmlAddInt(xml, QStringLiteral("MachineID"), kMachine);
        return xml;
    };
    QString set = start(QStringLiteral("SetCustomerInfo"));
    // Quotes and markup characters in both texts have to survive being placed in the XML and read
    // out of it.
    QString company = QStringLiteral("PT <Maju> & \"Jaya\""), customer = QStringLiteral("Dinas 'A'");
    m_ctl->XmlAddTextRef(set, QStringLiteral("CompanyName"), company);
    m_ctl->XmlAddTextRef(set, QStringLiteral("CustomerName"), customer);
    QVERIFY(m_ctl->RunXmlRequest(set));
    QString get = start(QStringLiteral("GetCustomerInfo"));
    QVERIFY(m_ctl->RunXmlRequest(get));
    QString readCompany, readCustomer;
    QVERIFY(m_ctl->XmlReadTextMax(get, QStringLiteral("CompanyName"), readCompany, 128));
    QVERIFY(m_ctl->XmlReadTextMax(get, QStringLiteral("CustomerName"), readCustomer, 128));
    QCOMPARE(readCompany, company);
    QCOMPARE(readCustomer, customer);

    // The sleep message: glyph size first, then the rendered text.
    QString size = start(QStringLiteral("GetSleepMsgGlyphSize"));
    // The terminal states the size of its message area, and the text is then rendered to just that
    // size, so this request has to come before the message is built.
    QVERIFY(m_ctl->RunXmlRequest(size));
    const qint32 width = m_ctl->XmlReadInt(size, QStringLiteral("Width"));
    const qint32 height = m_ctl->XmlReadInt(size, QStringLiteral("Height"));
    QVERIFY(width > 0 && height > 0);
    QString font;
    m_ctl->XmlAddText(font, QStringLiteral("FaceName"), QStringLiteral("Arial"));
    m_ctl->XmlAddInt(font, QStringLiteral("Height"), 20);
    QString message = QStringLiteral("Selamat datang & <selamat> bekerja");
    QString setMessage = start(QStringLiteral("SetSleepMessage"));
    // The control does not render text by itself but calls the function set here, so it has to be
    // set before XmlAddGlyphText() is used.
    m_ctl->setGlyphRendering(&GlyphRenderer::renderFromXml); // as the main window's control
    QVERIFY(m_ctl->XmlAddGlyphText(setMessage, message, width, height, font));
    QVERIFY2(m_ctl->RunXmlRequest(setMessage), qPrintable(m_ctl->lastErrorDetail()));
    QString getMessage = start(QStringLiteral("GetSleepMessage"));
    QVERIFY(m_ctl->RunXmlRequest(getMessage));
    QString readMessage;
    QVERIFY(m_ctl->XmlReadTextMax(getMessage, QStringLiteral("SleepMessage"), readMessage, 256));
    QCOMPARE(readMessage, message);

    // An unknown request name is not carried out.
    QString unknown = start(QStringLiteral("MakeCoffee"));
    QVERIFY(!m_ctl->RunXmlRequest(unknown));
    QCOMPARE(lastError(), qint32(ERR_NON_CARRYOUT));
}

// A search range set on the terminal narrows the reads of new records, with both end days
// included: of the days 1 to 5, the range 2 to 4 leaves three.
void TestTermCtl::searchRangeLimitsNewRecordReads()
{
    m_terminal->edit([](TerminalState& s) {
        for (int day = 1; day <= 5; ++day) {
            GLogRecord r = punchAt(day, 0);
            // punchAt() with minute 0 gives day 1 each time, so the day is set by hand.
            r.day = day;
            s.glog << r;
        }
    });
    QVERIFY(connect());
    QString xml;
    m_ctl->XmlAddText(xml, QStringLiteral("REQUEST"), QStringLiteral("SetGLogSearchRange"));
    m_ctl->XmlAddText(xml, QStringLiteral("MSGTYPE"), QStringLiteral("request"));
    m_ctl->XmlAddInt(xml, QStringLiteral("MachineID"), kMachine);
    m_ctl->XmlAddBool(xml, QStringLiteral("UseSearchRange"), true);
    for (const auto& [tag, value] : QList<QPair<QString, qint32>>{{QStringLiteral("StartYear"), 2026},
                                                                  {QStringLiteral("StartMonth"), 12},
                                                                  {QStringLiteral("StartDate"), 2},
                                                                  {QStringLiteral("EndYear"), 2026},
                                                                  {QStringLiteral("EndMonth"), 12},
                                                                  {QStringLiteral("EndDate"), 4}})
        m_ctl->XmlAddLong(xml, tag, value);
    QVERIFY(m_ctl->RunXmlRequest(xml));
    QVERIFY(m_ctl->ReadGeneralLogData(kMachine));
    const auto got = fetchGeneral(true);
    QCOMPARE(got.size(), 3);
    QCOMPARE(got.first().day, 2);
    QCOMPARE(got.last().day, 4);

    // The whole-log read that the attendance pull uses is never narrowed.
    QVERIFY(m_ctl->ReadAllGLogData(kMachine));
    QCOMPARE(fetchGeneral(true).size(), 5);
}

// --- faults ---------------------------------------------------------------------------

void TestTermCtl::terminalFaultsAreNamedErrors()
{
    QVERIFY(connect());
    m_terminal->refuseEnableDevice();
    QVERIFY(!m_ctl->EnableDevice(kMachine, false));
    QVERIFY(!ErrorName(lastError()).isEmpty());
    QVERIFY(lastError() != SUCCESS);
    m_terminal->clearFaults();

    QVERIFY(m_terminal->failOperation(QStringLiteral("ReadAllGLogData"), ERR_MEMORY));
    QVERIFY(!m_ctl->ReadAllGLogData(kMachine));
    QCOMPARE(lastError(), qint32(ERR_MEMORY));
    QCOMPARE(ErrorName(lastError()), QStringLiteral("ERR_MEMORY"));
    QVERIFY(m_ctl->isConnected());

    // The terminal goes away between two operations.
    m_terminal->clearFaults();
    m_terminal->dropConnections();
    QVERIFY(!m_ctl->EnableDevice(kMachine, true));
    // Which of the two it is depends on when the control notices the loss: while sending the
    // request or while waiting for the answer.
    QVERIFY(lastError() == ERR_READ_FAIL || lastError() == ERR_WRITE_FAIL);
    QVERIFY(!m_ctl->isConnected());
}

// Creates the application object on the main thread before the tests run. The tests about events
// during a wait need it, since that is what makes their thread the application's.
QTEST_MAIN(TestTermCtl)
#include "tst_termctl.moc"
