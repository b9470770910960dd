#include "TerminalReader.h"

#include "Clock.h"
#include "PullRules.h"
#include "TermCtl.h"
#include "TerminalClock.h"
#include "TerminalWork.h"
#include "TransferHost.h"

#include <algorithm>

namespace {

// The terminal's status counter holding the number of general log records.
constexpr qint32 kGeneralLogCount = 6;

using Outcome = AttendanceTransfer::Outcome;

// The name of the error the refused read left, for its status text.
void refuse(TermCtl& terminal, TerminalReader::Read& read, ReadProgress& progress)
{
    qint32 code = 0;
    if (!terminal.GetLastError(code)) {
        read.outcome = Outcome::Failed;
        read.failedCode = code;
        read.error = QStringLiteral("GetLastError failed after reading the general log");
        return;
    }
    const QString name = ErrorName(code);
    read.error = name.isEmpty() ? QString::number(code) : name;
    read.outcome = Outcome::ReadRefused;
    progress.refused(read.error);
    progress.busy(false);
}

// A log longer than one pull takes is taken from its end: today's and this
// month's punches are the newest records and must always be reached.
void skipOldRecords(TermCtl& terminal, qint32 machine, qint32 logSize, TerminalReader::Read& read)
{
    const qint32 toSkip = logSize - PullRules::kMaxRecords;
    for (qint32 n = 0; n < toSkip; ++n) {
        qint32 photoNo = 0, enrollNo = 0, eMachineNo = 0, verifyMode = 0, year = 0, month = 0, day = 0,
               hour = 0, minute = 0, second = 0;
        if (!terminal.GetAllGLogData(machine, photoNo, enrollNo, eMachineNo, verifyMode, year, month, day,
                                     hour, minute, second))
            break;
        ++read.skippedOld;
    }
}

QDateTime yesterdayFrom(const TerminalReader::Request& request, const QString& key, const QDateTime& readAt)
{
    const auto known = request.merged.find(key);
    if (known == request.merged.end())
        return {};
    return PullRules::yesterdayFrom(known->second.until, known->second.day, request.today, readAt);
}

} // namespace

void HostProgress::busy(bool busy)
{
    m_host.setBusy(busy);
}

void HostProgress::refused(const QString& text)
{
    m_host.setMessage(text);
}

void HostProgress::getting()
{
    m_host.setMessage(PullRules::kGetting);
    m_host.processEvents();
}

void HostProgress::progress(qint32 counter, qint32 enrollNo)
{
    m_host.setMessage(PullRules::progressText(counter, enrollNo));
    m_host.processEvents();
}

void KeptProgress::busy(bool busy)
{
    m_steps.push_back(Step{busy ? Kind::Busy : Kind::Idle});
}

void KeptProgress::refused(const QString& text)
{
    m_refusal = text;
    m_steps.push_back(Step{Kind::Refused});
}

void KeptProgress::getting()
{
    m_steps.push_back(Step{Kind::Getting});
}

void KeptProgress::progress(qint32 counter, qint32 enrollNo)
{
    m_steps.push_back(Step{Kind::Progress, counter, enrollNo});
}

void KeptProgress::replay(ReadProgress& to)
{
    for (const Step& step : m_steps) {
        switch (step.kind) {
        case Kind::Busy:
        case Kind::Idle:
            to.busy(step.kind == Kind::Busy);
            break;
        case Kind::Refused:
            to.refused(m_refusal);
            break;
        case Kind::Getting:
            to.getting();
            break;
        case Kind::Progress:
            to.progress(step.counter, step.enrollNo);
            break;
        }
    }
    m_steps = {};
    m_refusal.clear();
}

namespace TerminalReader {

Read read(TermCtl& terminal, const Request& request, ReadProgress& progress)
{
    Read read;
    const qint32 machine = request.machine;
    progress.busy(true);
    if (!terminal.EnableDevice(machine, true)) {
        progress.refused(kNoDevice);
        progress.busy(false);
        read.error = kNoDevice;
        read.outcome = Outcome::NoDevice;
        return read;
    }
    // The serial number is asked once per link.
    read.link = terminal.linkGeneration();
    QString serial;
    if (request.knownSerial) {
        serial = *request.knownSerial;
    } else {
        if (!terminal.GetSerialNumber(machine, serial))
            serial.clear();
        serial = serial.trimmed();
        read.serialRead = serial;
    }
    read.withoutSerial = serial.isEmpty();
    read.key = read.withoutSerial ? request.name : serial;
    // Against the PC's own clock, not the day the pull works for.
    const QDateTime pcNow = request.wallNow();
    read.clockDrift = TerminalClock::drift(terminal, machine, pcNow);
    // The terminal's clock now, from the earlier of the PC's clock and the
    // pull's own (one that works for another day): every record stamped
    // before it is in the log read below.
    const QDateTime readAt =
        read.clockDrift ? std::min(pcNow, request.clock->now()).addSecs(*read.clockDrift) : QDateTime();
    if (request.mode == PullMode::Today)
        read.yesterdayFrom = yesterdayFrom(request, read.key, readAt);
    // The count is asked after the log is loaded, so it holds at least the
    // loaded records: the newest loaded record is always reached.
    qint32 logSize = 0;
    if (!terminal.ReadAllGLogData(machine) || !terminal.GetDeviceStatus(machine, kGeneralLogCount, logSize)) {
        refuse(terminal, read, progress);
        terminal.releaseRecords();
        return read;
    }

    progress.getting();
    skipOldRecords(terminal, machine, logSize, read);
    const QDate& today = request.today;
    // Compared by its fields: a date and time per record would cost more
    // than the rest of the walk.
    std::optional<PulledPunch> newest;
    for (qint32 i = 1; i <= PullRules::kMaxRecords; ++i) {
        PulledPunch p;
        qint32 photoNo = 0, eMachineNo = 0;
        if (!terminal.GetAllGLogData(machine, photoNo, p.enrollNo, eMachineNo, p.verifyMode, p.year, p.month,
                                     p.day, p.hour, p.minute, p.second))
            break;
        ++read.fetched;
        const bool realTime =
            QDate::isValid(p.year, p.month, p.day) && QTime::isValid(p.hour, p.minute, p.second);
        if (realTime && (!newest || newest->before(p)))
            newest = p;
        if (i % PullRules::kProgressEvery == 0)
            progress.progress(i, p.enrollNo);
        p.source = request.index;
        if (PullRules::isAfter(today, p.year, p.month, p.day)) {
            ++read.future;
        } else if (!PullRules::passesDateFilter(request.mode, today, p.year, p.month, p.day)) {
            continue; // not this pull's: neither kept nor merged
        } else if (read.yesterdayFrom.isValid() && realTime) {
            const QDateTime time = p.time();
            if (time.date() < today && time < read.yesterdayFrom) {
                read.beforeCut.push_back(p);
                continue;
            }
        }
        read.records.push_back(p);
    }
    // Walked: the copy of the log is not needed any more.
    terminal.releaseRecords();
    if (newest)
        read.readUntil = PullRules::mergedUntil(readAt, newest->time(), today);
    read.outcome = Outcome::Completed;
    return read;
}

} // namespace TerminalReader
