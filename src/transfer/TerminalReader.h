#pragma once

#include "AttendanceTransfer.h"
#include "PullMode.h"
#include "PullStatus.h"
#include "PulledPunch.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class Clock;
class TermCtl;
class TransferHost;

/// Where the read of one terminal reports its progress, in the order of the
/// status texts a pull shows for it.
class ReadProgress
{
public:
    virtual ~ReadProgress() = default;
    virtual void busy(bool busy) = 0;
    /// "No Device" or the name of the error a refused read left.
    virtual void refused(const QString& text) = 0;
    /// The log is loaded; its records are walked next.
    virtual void getting() = 0;
    /// The walk reached record `counter` (every PullRules::kProgressEvery).
    virtual void progress(qint32 counter, qint32 enrollNo) = 0;
};

/// Progress shown by the transfer's host as it comes: "Getting...", the
/// progress texts, and the host's events run after each of those.
class HostProgress final : public ReadProgress
{
public:
    explicit HostProgress(TransferHost& host) : m_host(host) {}
    void busy(bool busy) override;
    void refused(const QString& text) override;
    void getting() override;
    void progress(qint32 counter, qint32 enrollNo) override;

private:
    TransferHost& m_host;
};

/// Progress kept for later, by a read on a lane of its own, and shown once the
/// pull comes to that terminal: a few bytes for each progress text.
class KeptProgress final : public ReadProgress
{
public:
    void busy(bool busy) override;
    void refused(const QString& text) override;
    void getting() override;
    void progress(qint32 counter, qint32 enrollNo) override;
    /// Tells `to` everything kept, in order, and forgets it.
    void replay(ReadProgress& to);

private:
    enum class Kind : quint8
    {
        Busy,
        Idle,
        Refused,
        Getting,
        Progress,
    };
    struct Step
    {
        Kind kind;
        qint32 counter = 0;
        qint32 enrollNo = 0;
    };
    std::vector<Step> m_steps;
    QString m_refusal;
};

/// The read of one terminal's general log for a pull: the terminal enabled,
/// its serial number (once per link), its clock, the log loaded and walked
/// from its newest records up to the pull's limit, each record sorted by the
/// pull's date filter. It talks to the terminal only (no database, no
/// host): a pull reads several terminals side by side (TerminalLanes) and
/// takes what each read gave in the order of its terminals.
namespace TerminalReader {

/// What the pull knows before the read.
struct Request
{
    QString name; ///< the terminal's name; its key when it gives no serial number
    qint32 machine = 1;
    qint32 index = 0; ///< its place among the pull's terminals (PulledPunch::source)
    PullMode mode = PullMode::Today;
    QDate today; ///< the day the pull works for
    /// The serial number already read over the terminal's current link.
    std::optional<QString> knownSerial;
    /// How far earlier pulls merged each terminal's log, by key.
    std::map<QString, PullStatus::Merged> merged;
    /// The pull's clock (the day it works for) and the PC's; both are read
    /// on the thread of the read.
    const Clock* clock = nullptr;
    std::function<QDateTime()> wallNow;
};

/// What the read gave.
struct Read
{
    AttendanceTransfer::Outcome outcome = AttendanceTransfer::Outcome::None;
    QString error;         ///< the status text of a refusal
    qint32 failedCode = 0; ///< Failed: the code GetLastError left
    /// The serial number read over link `link` (trimmed; empty when the
    /// terminal gave none); nothing when knownSerial held it.
    std::optional<QString> serialRead;
    quint64 link = 0;
    bool withoutSerial = false; ///< the terminal gave no serial number
    QString key;                ///< the serial number, or the name
    std::optional<qint64> clockDrift;
    QDateTime readUntil;
    /// Yesterday's records before this time are in `beforeCut`, not in
    /// `records` (a today-pull); invalid: none were set apart.
    QDateTime yesterdayFrom;
    qint32 fetched = 0;
    qint32 skippedOld = 0;
    qint32 future = 0;
    /// The records the pull keeps, in the log's order.
    std::vector<PulledPunch> records;
    /// Yesterday's records before yesterdayFrom, which an earlier pull merged
    /// unless the ledger keeps fewer of them than the log holds.
    std::vector<PulledPunch> beforeCut;
};

/// Reads the terminal as the request says, telling `progress` as it goes.
/// Frees the records the control brought over before it returns.
Read read(TermCtl& terminal, const Request& request, ReadProgress& progress);

} // namespace TerminalReader
