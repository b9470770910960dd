#include "TermCtl.h"

#include "Clock.h"
#include "EventCapture.h"
#include "TcpLink.h"
#include "TerminalConversation.h"
#include "XmlText.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <deque>

using namespace TermProtocol;

namespace {

/// The largest log or listing the control takes over in one read.
constexpr qint32 kMaxRecords = 1000000;
/// Chunk requests kept under way during a log read.
constexpr std::size_t kChunksInFlight = 2;
/// A log read ends within the receive timeout and this much per announced
/// record (4 000 records a second, far below what any network carries): a
/// terminal that dribbles one record per answer cannot hold a pull forever.
constexpr qint64 kReadMicrosPerRecord = 250;

Value M(qint32 machineNumber)
{
    return Value::ofInt(machineNumber);
}

Value I(qint32 n)
{
    return Value::ofInt(n);
}

} // namespace

TermCtl::TermCtl(QObject* parent)
    : QObject(parent), m_link(std::make_unique<TcpLink>(this)), m_events(new EventCapture(this)),
      m_conversation(new ConversationLock(this))
{
    connect(m_events, &EventCapture::eventXml, this, &TermCtl::OnReceiveEventXML);
}

TermCtl::~TermCtl() = default;

// --- errors and plumbing ----------------------------------------------------

bool TermCtl::fail(qint32 code, const QString& detail)
{
    m_lastError = code;
    m_lastErrorDetail = detail.isEmpty() ? ErrorName(code) : detail;
    return false;
}

bool TermCtl::fail(const Error& error)
{
    return fail(static_cast<qint32>(error.code), error.message);
}

bool TermCtl::done()
{
    m_lastError = SUCCESS;
    m_lastErrorDetail.clear();
    return true;
}

bool TermCtl::answerDoesNotFit(const QString& what)
{
    m_link->close();
    return fail(ERR_READ_FAIL, what);
}

bool TermCtl::refusedWhileWaiting()
{
    if (!m_link->busy())
        return false;
    fail(TcpLink::busyError());
    return true;
}

bool TermCtl::waiting() const
{
    return m_link->busy();
}

void TermCtl::interrupt()
{
    m_link->interrupt();
}

bool TermCtl::GetLastError(qint32& code)
{
    code = m_lastError;
    return true;
}

std::optional<Values> TermCtl::request(Op op, Values args, std::initializer_list<Value::Type> shape)
{
    if (refusedWhileWaiting())
        return std::nullopt;
    auto answer = m_link->call(op, args, shape);
    if (!answer) {
        fail(answer.error());
        return std::nullopt;
    }
    done();
    return std::move(answer.value());
}

bool TermCtl::simple(Op op, Values args)
{
    return request(op, std::move(args)).has_value();
}

void TermCtl::setConnectTimeout(int ms)
{
    m_link->setConnectTimeout(ms);
}

void TermCtl::setSendTimeout(int ms)
{
    m_link->setSendTimeout(ms);
}

void TermCtl::setReceiveTimeout(int ms)
{
    m_link->setReceiveTimeout(ms);
}

// --- connection ---------------------------------------------------------------

bool TermCtl::OpenTcpConnection(qint32& machineNumber, QString& address, qint32 port, qint32 password)
{
    if (refusedWhileWaiting())
        return false;
    qint32 status = 0;
    auto hello = m_link->open(address, port, machineNumber, password, QString(), status);
    if (!hello)
        return fail(hello.error());
    m_opening = LinkOpening{false, machineNumber, address, port, password, {}};
    m_linkDropped = false;
    ++m_linkGeneration;
    return done();
}

qint32 TermCtl::ConnectP2p(QString& deviceId, QString& address, qint32 port, qint32 password, qint32& mode)
{
    if (refusedWhileWaiting()) {
        mode = 0;
        return 0;
    }
    if (deviceId.trimmed().isEmpty()) {
        // An empty id would let any terminal answer as the one asked for.
        mode = 2;
        fail(ERR_INVALID_PARAM, QStringLiteral("no device id given"));
        return 0;
    }
    qint32 status = 0;
    auto hello = m_link->open(address, port, 0, password, deviceId.trimmed(), status);
    if (!hello) {
        fail(hello.error());
        switch (status) {
        case 0:
            mode = hello.error().code == ERR_COMPORT_ERROR ? 1 : 0;
            break;
        case StatusPasswordRefused:
            mode = 3;
            break;
        case StatusDeviceNotFound:
        case StatusWrongMachine:
            mode = 2;
            break;
        default:
            mode = 0;
        }
        return 0;
    }
    const qint32 machine = hello.value()[1].number;
    if (machine == 0) {
        m_link->close();
        mode = 0;
        fail(ERR_READ_FAIL, QStringLiteral("the terminal reported machine number 0"));
        return 0;
    }
    mode = 5;
    m_opening = LinkOpening{true, machine, address, port, password, deviceId.trimmed()};
    m_linkDropped = false;
    ++m_linkGeneration;
    done();
    return machine;
}

void TermCtl::CloseConnection()
{
    // Closing under a waiting call would pull its socket away.
    if (refusedWhileWaiting())
        return;
    m_link->close();
    m_opening.reset();
    m_linkDropped = false;
}

bool TermCtl::reopen()
{
    const LinkOpening opening = *m_opening;
    QString address = opening.address;
    if (opening.peerToPeer) {
        QString deviceId = opening.deviceId;
        qint32 mode = 0;
        return ConnectP2p(deviceId, address, opening.port, opening.password, mode) != 0;
    }
    qint32 machine = opening.machineNumber;
    return OpenTcpConnection(machine, address, opening.port, opening.password);
}

void TermCtl::resumeLink()
{
    if (m_link->busy())
        return;
    if (m_opening && !isConnected()) {
        if (!m_linkDropped) {
            m_linkDropped = true;
            Q_EMIT linkLost();
        }
        if (!reopen())
            return;
        Q_EMIT linkRestored();
    }
    if (m_enableOwed && isConnected())
        EnableDevice(m_owedMachine, true);
}

bool TermCtl::isConnected() const
{
    return m_link->isOpen();
}

bool TermCtl::GetDeviceIpAddress(QString& productName, qint32& machineNumber, QString& address)
{
    auto out = request(Op::GetDeviceIpAddress, {M(machineNumber), Value::ofText(productName)}, {Value::Text});
    if (!out)
        return false;
    const QHostAddress host((*out)[0].text);
    if (host.isNull() || host.protocol() != QAbstractSocket::IPv4Protocol)
        return answerDoesNotFit(
            QStringLiteral("the terminal's address \"%1\" is not IPv4").arg((*out)[0].text));
    address = host.toString();
    return done();
}

// --- device -------------------------------------------------------------------

bool TermCtl::EnableDevice(qint32 machineNumber, bool enable)
{
    // Refused before the owed enable and its refusal are touched.
    if (refusedWhileWaiting())
        return false;
    const bool done = simple(Op::EnableDevice, {M(machineNumber), I(enable ? 1 : 0)});
    if (done && enable)
        m_enableOwed = false;
    else if (enable)
        m_enableRefusal = m_lastError;
    return done;
}

bool TermCtl::GetDeviceInfo(qint32 machineNumber, qint32 parameter, qint32& value)
{
    auto out = request(Op::GetDeviceInfo, {M(machineNumber), I(parameter)}, {Value::Int});
    if (!out)
        return false;
    value = (*out)[0].number;
    return true;
}

bool TermCtl::SetDeviceInfo(qint32 machineNumber, qint32 parameter, qint32 value)
{
    return simple(Op::SetDeviceInfo, {M(machineNumber), I(parameter), I(value)});
}

bool TermCtl::GetDeviceStatus(qint32 machineNumber, qint32 counter, qint32& value)
{
    auto out = request(Op::GetDeviceStatus, {M(machineNumber), I(counter)}, {Value::Int});
    if (!out)
        return false;
    value = (*out)[0].number;
    return true;
}

bool TermCtl::GetDeviceTime(qint32 machineNumber, qint32& year, qint32& month, qint32& day, qint32& hour,
                            qint32& minute, qint32& second, qint32& weekday)
{
    auto out = request(Op::GetDeviceTime, {M(machineNumber)},
                       {Value::Int, Value::Int, Value::Int, Value::Int, Value::Int, Value::Int, Value::Int});
    if (!out)
        return false;
    const Values& v = *out;
    year = v[0].number;
    month = v[1].number;
    day = v[2].number;
    hour = v[3].number;
    minute = v[4].number;
    second = v[5].number;
    weekday = v[6].number;
    return true;
}

bool TermCtl::SetDeviceTime(qint32 machineNumber)
{
    const QDateTime now = m_clock ? m_clock->now() : QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    const qint32 weekday = date.dayOfWeek() % 7 + 1; // Qt: Monday 1 .. Sunday 7; terminal: Sunday 1
    return simple(Op::SetDeviceTime, {M(machineNumber), I(date.year()), I(date.month()), I(date.day()),
                                      I(time.hour()), I(time.minute()), I(time.second()), I(weekday)});
}

bool TermCtl::PowerOn()
{
    return simple(Op::PowerOn, {});
}

bool TermCtl::PowerOff(qint32 machineNumber)
{
    return simple(Op::PowerOff, {M(machineNumber)});
}

bool TermCtl::GetSerialNumber(qint32 machineNumber, QString& serialNumber)
{
    auto out = request(Op::GetSerialNumber, {M(machineNumber)}, {Value::Text});
    if (!out)
        return false;
    serialNumber = (*out)[0].text;
    return true;
}

bool TermCtl::GetProductCode(qint32 machineNumber, QString& productCode)
{
    auto out = request(Op::GetProductCode, {M(machineNumber)}, {Value::Text});
    if (!out)
        return false;
    productCode = (*out)[0].text;
    return true;
}

// --- logs and listing ---------------------------------------------------------

bool TermCtl::readRecords(Op op, qint32 machineNumber, int recordWords, bool markAfterFetch, RecordCopy& copy)
{
    // A read waiting for its chunks writes into a record copy: nothing may
    // resize one under it.
    if (refusedWhileWaiting())
        return false;
    // Every read replaces the session's snapshot on the terminal: a mark
    // still to be sent for an earlier read could no longer be.
    for (RecordCopy* c : {&m_generalLog, &m_superLog, &m_userList})
        c->markPending = false;
    copy.bytes.resize(0);
    copy.offset = 0;
    copy.recordSize = static_cast<qsizetype>(recordWords) * 4;
    auto opened = request(op, {M(machineNumber)}, {Value::Int, Value::Int});
    if (!opened)
        return false;
    const qint32 snapshot = (*opened)[0].number;
    const qint32 count = (*opened)[1].number;
    if (count < 0)
        return answerDoesNotFit(QStringLiteral("the terminal announced %1 records").arg(count));
    if (count > kMaxRecords)
        return fail(ERR_MEMORY,
                    QStringLiteral("%1 records exceed the limit of %2").arg(count).arg(kMaxRecords));

    if (!fetchChunks(machineNumber, snapshot, count, copy.recordSize, copy.bytes)) {
        copy.bytes.resize(0); // a read that failed part way hands out nothing
        return false;
    }
    // Also with no record delivered: the fetch that finds the end marks 0
    // records, which changes nothing.
    copy.markPending = markAfterFetch;
    copy.snapshot = snapshot;
    copy.machineNumber = machineNumber;
    return done();
}

bool TermCtl::commitReadMark(RecordCopy& copy, qint32 machineNumber)
{
    if (!copy.markPending)
        return true;
    copy.markPending = false;
    const auto taken = static_cast<qint32>(copy.offset / copy.recordSize);
    return simple(Op::CommitReadMark, {M(machineNumber), I(copy.snapshot), I(taken)});
}

bool TermCtl::CommitReadMark(qint32 machineNumber)
{
    if (refusedWhileWaiting())
        return false;
    for (RecordCopy* copy : {&m_generalLog, &m_superLog}) {
        if (copy->markPending)
            return commitReadMark(*copy, machineNumber);
    }
    return done();
}

bool TermCtl::fetchChunks(qint32 machineNumber, qint32 snapshot, qint32 count, qsizetype recordBytes,
                          QByteArray& into)
{
    // The chunks land straight in their place. A few requests are kept under way
    // so that the terminal prepares the next chunk while this side takes one in.
    into.resize(static_cast<qsizetype>(count) * recordBytes);
    TcpLink::BytesSink sink{into.data(), into.size(), 0};
    const qint64 limitMs = m_link->receiveTimeout() + qint64(count) * kReadMicrosPerRecord / 1000;
    m_link->setAnswerLimit(QDeadlineTimer(limitMs));
    const auto unlimited =
        qScopeGuard([this] { m_link->setAnswerLimit(QDeadlineTimer(QDeadlineTimer::Forever)); });
    std::deque<qint32> asked; // records asked for by each request under way, oldest first
    qint32 requested = 0;
    while (sink.received < sink.capacity) {
        while (requested < count && asked.size() < kChunksInFlight) {
            const qint32 n = std::min(kChunkRecords, count - requested);
            if (auto sent = m_link->post(Op::FetchChunk, {M(machineNumber), I(snapshot), I(requested), I(n)});
                !sent)
                return fail(sent.error());
            asked.push_back(n);
            requested += n;
        }
        const qsizetype before = sink.received;
        auto answer = m_link->collect(sink);
        if (!answer)
            return fail(answer.error());
        const qsizetype got = sink.received - before;
        const qsizetype expected = asked.front() * recordBytes;
        asked.pop_front();
        if (!answer->isEmpty() || got == 0 || got % recordBytes != 0 || got > expected)
            return answerDoesNotFit(QStringLiteral("a chunk of %1 bytes does not fit records %2.. of %3")
                                        .arg(got)
                                        .arg(before / recordBytes)
                                        .arg(count));
        if (got < expected) {
            // The terminal sent fewer records than asked: any requests under way
            // start past a gap. Drop their answers and go on from here.
            if (auto settled = m_link->discardOutstanding(); !settled)
                return fail(settled.error());
            asked.clear();
            requested = static_cast<qint32>(sink.received / recordBytes);
        }
    }
    return true;
}

template <typename... Words>
bool TermCtl::nextRecord(RecordCopy& copy, Words&... outputs)
{
    if (refusedWhileWaiting())
        return false;
    const char* p = copy.take(static_cast<qsizetype>(sizeof...(outputs)) * 4);
    if (!p) {
        // Every record was handed over: they all count as read now.
        if (!commitReadMark(copy, copy.machineNumber))
            return false;
        return fail(ERR_LOG_END, QStringLiteral("no further record"));
    }
    ((outputs = static_cast<qint32>(qFromBigEndian<quint32>(p)), p += 4), ...);
    return done();
}

void TermCtl::releaseRecords()
{
    if (refusedWhileWaiting())
        return;
    for (RecordCopy* copy : {&m_generalLog, &m_superLog, &m_userList}) {
        *copy = RecordCopy{};
    }
}

bool TermCtl::ReadGeneralLogData(qint32 machineNumber)
{
    return readRecords(Op::ReadGeneralLogData, machineNumber, kGeneralLogWords, m_readMark != 0,
                       m_generalLog);
}

bool TermCtl::ReadAllGLogData(qint32 machineNumber)
{
    return readRecords(Op::ReadAllGLogData, machineNumber, kGeneralLogWords, false, m_generalLog);
}

bool TermCtl::GetGeneralLogData(qint32, qint32& photoNo, qint32& enrollNo, qint32& eMachineNo,
                                qint32& verifyMode, qint32& year, qint32& month, qint32& day, qint32& hour,
                                qint32& minute, qint32& second)
{
    static_assert(kGeneralLogWords == 10);
    return nextRecord(m_generalLog, photoNo, enrollNo, eMachineNo, verifyMode, year, month, day, hour, minute,
                      second);
}

bool TermCtl::GetAllGLogData(qint32 machineNumber, qint32& photoNo, qint32& enrollNo, qint32& eMachineNo,
                             qint32& verifyMode, qint32& year, qint32& month, qint32& day, qint32& hour,
                             qint32& minute, qint32& second)
{
    return GetGeneralLogData(machineNumber, photoNo, enrollNo, eMachineNo, verifyMode, year, month, day, hour,
                             minute, second);
}

bool TermCtl::EmptyGeneralLogData(qint32 machineNumber)
{
    return simple(Op::EmptyGeneralLogData, {M(machineNumber)});
}

bool TermCtl::ReadSuperLogData(qint32 machineNumber)
{
    return readRecords(Op::ReadSuperLogData, machineNumber, kManagementLogWords, m_readMark != 0, m_superLog);
}

bool TermCtl::ReadAllSLogData(qint32 machineNumber)
{
    return readRecords(Op::ReadAllSLogData, machineNumber, kManagementLogWords, false, m_superLog);
}

bool TermCtl::GetSuperLogData(qint32, qint32& tmNo, qint32& sEnlNo, qint32& sMNo, qint32& gEnlNo,
                              qint32& gMNo, qint32& manipulation, qint32& fpNo, qint32& year, qint32& month,
                              qint32& day, qint32& hour, qint32& minute, qint32& second)
{
    static_assert(kManagementLogWords == 13);
    return nextRecord(m_superLog, tmNo, sEnlNo, sMNo, gEnlNo, gMNo, manipulation, fpNo, year, month, day,
                      hour, minute, second);
}

bool TermCtl::GetAllSLogData(qint32 machineNumber, qint32& tmNo, qint32& sEnlNo, qint32& sMNo, qint32& gEnlNo,
                             qint32& gMNo, qint32& manipulation, qint32& fpNo, qint32& year, qint32& month,
                             qint32& day, qint32& hour, qint32& minute, qint32& second)
{
    return GetSuperLogData(machineNumber, tmNo, sEnlNo, sMNo, gEnlNo, gMNo, manipulation, fpNo, year, month,
                           day, hour, minute, second);
}

bool TermCtl::EmptySuperLogData(qint32 machineNumber)
{
    return simple(Op::EmptySuperLogData, {M(machineNumber)});
}

bool TermCtl::ReadAllUserID(qint32 machineNumber)
{
    return readRecords(Op::ReadAllUserID, machineNumber, kUserListWords, false, m_userList);
}

bool TermCtl::GetAllUserID(qint32, qint32& enrollNo, qint32& eMachineNo, qint32& backupNo, qint32& privilege,
                           qint32& enable)
{
    static_assert(kUserListWords == 5);
    return nextRecord(m_userList, enrollNo, eMachineNo, backupNo, privilege, enable);
}

// --- enrollment ---------------------------------------------------------------

bool TermCtl::GetEnrollData(qint32 machineNumber, qint32 enrollNo, qint32 eMachineNo, qint32 backupNo,
                            qint32& privilege, EnrollData& enrollData, qint32& enrollValue)
{
    auto out = request(Op::GetEnrollData, {M(machineNumber), I(enrollNo), I(eMachineNo), I(backupNo)},
                       {Value::Int, Value::Bytes, Value::Int});
    if (!out)
        return false;
    const QByteArray& data = (*out)[1].bytes;
    if (!data.isEmpty()) {
        std::array<qint32, kEnrollDataWireWords> words{};
        if (!unpackWords(data, words))
            return answerDoesNotFit(QStringLiteral("enrollment data of %1 bytes").arg(data.size()));
        std::copy(words.begin(), words.end(), enrollData.begin());
    }
    privilege = (*out)[0].number;
    enrollValue = (*out)[2].number;
    return true;
}

bool TermCtl::SetEnrollData(qint32 machineNumber, qint32 enrollNo, qint32 eMachineNo, qint32 backupNo,
                            qint32 privilege, const EnrollData& enrollData, qint32 enrollValue)
{
    const QByteArray data = packWords(std::span<const qint32>(enrollData.data(), kEnrollDataWireWords));
    return simple(Op::SetEnrollData, {M(machineNumber), I(enrollNo), I(eMachineNo), I(backupNo), I(privilege),
                                      Value::ofBytes(data), I(enrollValue)});
}

bool TermCtl::DeleteEnrollData(qint32 machineNumber, qint32 enrollNo, qint32 eMachineNo, qint32 backupNo)
{
    return simple(Op::DeleteEnrollData, {M(machineNumber), I(enrollNo), I(eMachineNo), I(backupNo)});
}

bool TermCtl::EmptyEnrollData(qint32 machineNumber)
{
    return simple(Op::EmptyEnrollData, {M(machineNumber)});
}

bool TermCtl::ClearKeeperData(qint32 machineNumber)
{
    return simple(Op::ClearKeeperData, {M(machineNumber)});
}

// --- user attributes ----------------------------------------------------------

bool TermCtl::GetUserName(qint32 machineNumber, qint32 enrollNo, QString& name)
{
    auto out = request(Op::GetUserName, {M(machineNumber), I(enrollNo)}, {Value::Text});
    if (!out)
        return false;
    name = (*out)[0].text;
    return true;
}

bool TermCtl::SetUserName(qint32 machineNumber, qint32 enrollNo, const QString& name)
{
    return simple(Op::SetUserName, {M(machineNumber), I(enrollNo), Value::ofText(name)});
}

bool TermCtl::SetCompany(qint32 machineNumber, qint32 flag, const QString& name)
{
    return simple(Op::SetCompany, {M(machineNumber), I(flag), Value::ofText(name)});
}

bool TermCtl::ModifyPrivilege(qint32 machineNumber, qint32 enrollNo, qint32 eMachineNo, qint32 backupNo,
                              qint32 privilege)
{
    return simple(Op::ModifyPrivilege,
                  {M(machineNumber), I(enrollNo), I(eMachineNo), I(backupNo), I(privilege)});
}

bool TermCtl::EnableUser(qint32 machineNumber, qint32 enrollNo, qint32 eMachineNo, qint32 backupNo,
                         bool enable)
{
    return simple(Op::EnableUser,
                  {M(machineNumber), I(enrollNo), I(eMachineNo), I(backupNo), I(enable ? 1 : 0)});
}

bool TermCtl::ModifyDuressFP(qint32 machineNumber, qint32 enrollNo, qint32 backupNo, qint32 duress)
{
    return simple(Op::ModifyDuressFP, {M(machineNumber), I(enrollNo), I(backupNo), I(duress)});
}

// --- bell, door, tables, departments ---------------------------------------------

bool TermCtl::GetBellTime(qint32 machineNumber, qint32& bellCount, std::span<quint8> block)
{
    if (block.size() < static_cast<std::size_t>(TermProtocol::kBellBlockBytes))
        return fail(ERR_INVALID_PARAM,
                    QStringLiteral("the bell block needs %1 bytes").arg(TermProtocol::kBellBlockBytes));
    auto out = request(Op::GetBellTime, {M(machineNumber)}, {Value::Int, Value::Bytes});
    if (!out)
        return false;
    const QByteArray& bytes = (*out)[1].bytes;
    if (bytes.size() != TermProtocol::kBellBlockBytes)
        return answerDoesNotFit(QStringLiteral("a bell block of %1 bytes").arg(bytes.size()));
    std::memcpy(block.data(), bytes.constData(), TermProtocol::kBellBlockBytes);
    bellCount = (*out)[0].number;
    return true;
}

bool TermCtl::SetBellTime(qint32 machineNumber, qint32 bellCount, std::span<const quint8> block)
{
    if (block.size() < static_cast<std::size_t>(TermProtocol::kBellBlockBytes))
        return fail(ERR_INVALID_PARAM,
                    QStringLiteral("the bell block needs %1 bytes").arg(TermProtocol::kBellBlockBytes));
    const QByteArray bytes(reinterpret_cast<const char*>(block.data()), TermProtocol::kBellBlockBytes);
    return simple(Op::SetBellTime, {M(machineNumber), I(bellCount), Value::ofBytes(bytes)});
}

bool TermCtl::GetDoorStatus(qint32 machineNumber, qint32& state)
{
    auto out = request(Op::GetDoorStatus, {M(machineNumber)}, {Value::Int});
    if (!out)
        return false;
    state = (*out)[0].number;
    return true;
}

bool TermCtl::DoorControl(qint32 machineNumber, qint32 command)
{
    return simple(Op::DoorControl, {M(machineNumber), I(command)});
}

bool TermCtl::ReadDeviceTable(qint32 machineNumber, qint32 kind, std::span<qint32> table)
{
    const int words = deviceTableWords(kind);
    if (words == 0)
        return fail(ERR_INVALID_PARAM, QStringLiteral("unknown table kind %1").arg(kind));
    if (table.size() < static_cast<std::size_t>(words))
        return fail(ERR_INVALID_PARAM, QStringLiteral("table kind %1 needs %2 words").arg(kind).arg(words));
    auto out = request(Op::ReadDeviceTable, {M(machineNumber), I(kind)}, {Value::Bytes});
    if (!out)
        return false;
    if (!unpackWords((*out)[0].bytes, table.first(static_cast<std::size_t>(words))))
        return answerDoesNotFit(
            QStringLiteral("table kind %1 of %2 bytes").arg(kind).arg((*out)[0].bytes.size()));
    return true;
}

bool TermCtl::WriteDeviceTable(qint32 machineNumber, qint32 kind, std::span<const qint32> table)
{
    const int words = deviceTableWords(kind);
    if (words == 0)
        return fail(ERR_INVALID_PARAM, QStringLiteral("unknown table kind %1").arg(kind));
    if (table.size() < static_cast<std::size_t>(words))
        return fail(ERR_INVALID_PARAM, QStringLiteral("table kind %1 needs %2 words").arg(kind).arg(words));
    return simple(
        Op::WriteDeviceTable,
        {M(machineNumber), I(kind), Value::ofBytes(packWords(table.first(static_cast<std::size_t>(words))))});
}

bool TermCtl::GetDepartName(qint32 machineNumber, qint32 number, qint32 kind, QString& name)
{
    auto out = request(Op::GetDepartName, {M(machineNumber), I(number), I(kind)}, {Value::Text});
    if (!out)
        return false;
    name = (*out)[0].text;
    return true;
}

bool TermCtl::SetDepartName(qint32 machineNumber, qint32 number, qint32 kind, const QString& name)
{
    return simple(Op::SetDepartName, {M(machineNumber), I(number), I(kind), Value::ofText(name)});
}

// --- XML ------------------------------------------------------------------------

bool TermCtl::RunXmlRequest(QString& xml)
{
    auto out = request(Op::RunXmlRequest, {Value::ofText(xml)}, {Value::Text});
    if (!out)
        return false;
    xml = (*out)[0].text;
    return true;
}

bool TermCtl::XmlAddText(QString& xml, const QString& tag, const QString& value)
{
    auto added = XmlText::addText(xml, tag, value);
    return added ? done() : fail(added.error());
}

bool TermCtl::XmlAddTextRef(QString& xml, const QString& tag, QString& value)
{
    return XmlAddText(xml, tag, value);
}

bool TermCtl::XmlAddInt(QString& xml, const QString& tag, qint32 value)
{
    auto added = XmlText::addRaw(xml, tag, QString::number(value));
    return added ? done() : fail(added.error());
}

bool TermCtl::XmlAddLong(QString& xml, const QString& tag, qint32 value)
{
    return XmlAddInt(xml, tag, value);
}

bool TermCtl::XmlAddBool(QString& xml, const QString& tag, bool value)
{
    auto added = XmlText::addRaw(xml, tag, value ? QStringLiteral("true") : QStringLiteral("false"));
    return added ? done() : fail(added.error());
}

bool TermCtl::XmlAddBytes(QString& xml, const QString& tag, QByteArrayView buffer, qint32 length)
{
    if (length < 0 || length > buffer.size())
        return fail(ERR_INVALID_PARAM,
                    QStringLiteral("%1 bytes asked from a buffer of %2").arg(length).arg(buffer.size()));
    const QByteArray base64 = buffer.first(length).toByteArray().toBase64();
    auto added = XmlText::addRaw(xml, tag, QString::fromLatin1(base64));
    return added ? done() : fail(added.error());
}

qint32 TermCtl::XmlReadInt(const QString& xml, const QString& tag)
{
    auto n = XmlText::readNumber(xml, tag);
    if (!n) {
        fail(n.error());
        return 0;
    }
    done();
    return n.value();
}

qint32 TermCtl::XmlReadLong(const QString& xml, const QString& tag)
{
    return XmlReadInt(xml, tag);
}

bool TermCtl::XmlReadText(const QString& xml, const QString& tag, QString& value)
{
    auto text = XmlText::readText(xml, tag);
    if (!text)
        return fail(text.error());
    value = text.value();
    return done();
}

bool TermCtl::XmlReadTextMax(const QString& xml, const QString& tag, QString& value, qint32 maxLength)
{
    if (maxLength < 0)
        return fail(ERR_INVALID_PARAM, QStringLiteral("maximum length %1").arg(maxLength));
    auto text = XmlText::readText(xml, tag);
    if (!text)
        return fail(text.error());
    if (text->size() > maxLength)
        return fail(ERR_INVALID_PARAM, QStringLiteral("element \"%1\" holds %2 characters, more than %3")
                                           .arg(tag)
                                           .arg(text->size())
                                           .arg(maxLength));
    value = text.value();
    return done();
}

bool TermCtl::XmlReadBytes(const QString& xml, const QString& tag, std::span<char> buffer, qint32 size)
{
    if (size < 0)
        return fail(ERR_INVALID_PARAM, QStringLiteral("buffer size %1").arg(size));
    const std::size_t capacity = std::min(buffer.size(), static_cast<std::size_t>(size));
    auto bytes = XmlText::readBytes(xml, tag);
    if (!bytes)
        return fail(bytes.error());
    if (static_cast<std::size_t>(bytes->size()) > capacity)
        return fail(ERR_INVALID_PARAM, QStringLiteral("element \"%1\" holds %2 bytes, the buffer %3")
                                           .arg(tag)
                                           .arg(bytes->size())
                                           .arg(capacity));
    if (!bytes->isEmpty())
        std::memcpy(buffer.data(), bytes->constData(), static_cast<std::size_t>(bytes->size()));
    return done();
}

bool TermCtl::XmlAddGlyphText(QString& xml, const QString& text, qint32 glyphWidth, qint32 glyphHeight,
                              const QString& fontXml)
{
    if (!m_glyphRendering)
        return fail(ERR_NON_CARRYOUT,
                    QStringLiteral("rendering text needs the glyph renderer of the windows"));
    const Result<QByteArray> glyphs = m_glyphRendering(text, glyphWidth, glyphHeight, fontXml);
    if (!glyphs)
        return fail(glyphs.error());
    QString added = xml;
    for (auto step :
         {XmlText::addText(added, QStringLiteral("SleepMessage"), text),
          XmlText::addRaw(added, QStringLiteral("GlyphWidth"), QString::number(glyphWidth)),
          XmlText::addRaw(added, QStringLiteral("GlyphHeight"), QString::number(glyphHeight)),
          XmlText::addRaw(added, QStringLiteral("GlyphCount"), QString::number(text.size())),
          XmlText::addRaw(added, QStringLiteral("GlyphData"), QString::fromLatin1(glyphs->toBase64()))}) {
        if (!step)
            return fail(step.error());
    }
    xml = added;
    return done();
}

// --- events -----------------------------------------------------------------------

bool TermCtl::StartEventCapture(qint32 kind, qint32 addressOrPort, qint32 portOrBaudRate)
{
    Result<void> started = Error{ERR_INVALID_PARAM, QStringLiteral("unknown capture kind %1").arg(kind)};
    if (kind == 0)
        started = m_events->startNetwork(addressOrPort, portOrBaudRate);
    else if (kind == 1)
        started = m_events->startSerial(addressOrPort, portOrBaudRate);
    return started ? done() : fail(started.error());
}

void TermCtl::StopEventCapture()
{
    m_events->stop();
}
