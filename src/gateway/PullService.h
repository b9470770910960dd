#pragma once

#include "AttendanceTransfer.h"
#include "Fungsi.h"
#include "GatewaySettings.h"
#include "PullScheduler.h"
#include "TransferHost.h"

#include <cstddef>
#include <functional>
#include <vector>

class TermCtl;
class TransferParts;

/// The status lines of a run without a window that tell of a failure: a link
/// or database that failed or was lost, a pull that ended on its failure
/// path or failed records, a terminal refusing. Fixed texts, known here.
namespace ServiceLines {
bool isFailure(const QString& text);
}

/// Where the status lines of a run without a window go, one text per call.
using LineSink = std::function<void(const QString&)>;

/// Stands where the main window stands for the transfer and the scheduler:
/// holds the operator's values and prints every status text as a line.
class LineHost final : public TransferHost, public PullSchedulerHost
{
public:
    LineHost(GatewayValues values, Fungsi& db, LineSink out);

    const GatewayValues& values() const { return m_values; }
    /// Why the last ConnectDatabase() could not open the database; empty
    /// when it did.
    const QString& databaseFailure() const { return m_databaseFailure; }
    void writeLine(const QString& text) const { m_out(text); }
    bool timerEnabled() const { return m_timerEnabled; }
    void setConnected(bool connected) { m_connected = connected; }

    // TransferHost
    QString workUnits() const override { return m_values.workUnits; }
    QString location() const override { return m_values.location; }
    bool connected() const override { return m_connected; }
    qint32 machineNumber() const override { return m_values.machine; }
    QString terminalName() const override
    {
        return m_values.terminalName.isEmpty()
                   ? m_values.terminalHost + QLatin1Char(':') + QString::number(m_values.terminalPort)
                   : m_values.terminalName;
    }
    void setMessage(const QString& text) override;
    void setBusy(bool) override {}
    void setTimerEnabled(bool enabled) override { m_timerEnabled = enabled; }
    void processEvents() override;

    // PullSchedulerHost
    QString scheduleTime1() const override { return m_values.scheduleTime1; }
    QString scheduleTime2() const override { return m_values.scheduleTime2; }
    void ConnectDatabase() override;

private:
    GatewayValues m_values;
    Fungsi& m_db;
    LineSink m_out;
    bool m_connected = false;
    bool m_timerEnabled = true;
    QString m_databaseFailure;
};

/// The terminal side of a run without a window: connects as "Konek ke Device"
/// does (without saving settings) and runs the ticks of the one-minute timer,
/// keeping the terminal links up between them.
///
/// With several terminals (GatewayValues::terminals) each has its own link,
/// its own terminal control of `parts` (which must have one per terminal) and
/// its own status lines, which name it ("Koneksi FingerPrint NAME : Sukses");
/// every pull reads the terminals whose links are up, GatewayValues::
/// parallelReads at a time. One terminal keeps the lines of the window
/// ("Koneksi FingerPrint : Sukses").
///
/// The links are opened side by side (TerminalLanes), each terminal's line
/// printed in the terminals' order: a terminal that does not answer costs
/// one connect timeout, not one for each. A link holds no records, so up to
/// kMostLinksAtOnce are opened at once, except that parallelReads 1 does
/// everything one terminal after the other.
class PullService
{
public:
    PullService(LineHost& host, TransferParts& parts);

    /// True when the gateway has several terminals.
    bool several() const { return m_several; }

    /// The most links opened at once.
    static constexpr int kMostLinksAtOnce = 64;

    /// Opens every terminal link and prints "Koneksi FingerPrint : Sukses" or
    /// "... : Gagal" for each; true when all of them are open. With several
    /// terminals opened side by side, `readAhead` (AttendanceTransfer::
    /// readAhead()) reads each terminal as soon as its link is up, on the
    /// thread that opened it, so that a pull that follows gets the records of
    /// those that answer while silent ones still wait for their time limit.
    bool connectTerminal(const AttendanceTransfer::ReadAhead& readAhead = {});
    /// Closes the open terminal links.
    void closeTerminal();

    /// One tick: does nothing while the timer is off or a pull, another tick
    /// or another terminal conversation runs; otherwise first makes sure each
    /// terminal link is up (a link the terminal closed is reported and opened
    /// again), then lets the scheduler decide whether to pull. With several
    /// terminals, a pull is followed by terminalLines().
    ///
    /// A terminal whose link could not be opened is tried again at the next
    /// tick; one that keeps failing is tried less often, after
    /// retryWaitMinutes() of its failures in a row, which is said once
    /// ("Terminal NAME tidak tersambung: ...") and kept in the status file
    /// (PullStatus::retrying) until it answers again.
    void tick();

    /// The minutes a terminal waits for its next try after `failures`
    /// failed connects in a row: 1 (the next tick), 2, 4, 8, then the pull
    /// period, 15.
    static qint64 retryWaitMinutes(qint32 failures);

    /// After a pull of several terminals, one line per terminal with how its
    /// part of the pull ended: "Terminal NAME: 12 data ditarik", "Terminal
    /// NAME: tidak terhubung", "Terminal NAME: No Device", "Terminal NAME:
    /// ERR_READ_FAIL" (the terminal's error name), "Terminal NAME: gagal
    /// (why)", or "Terminal NAME: tidak ditarik" when the pull ended before it.
    QStringList terminalLines() const;
    /// Each terminal as a pull reads it: its name, control, machine number,
    /// location, and whether its link is up.
    std::vector<AttendanceTransfer::Source> terminals() const;

private:
    struct Link
    {
        TerminalValues values;
        TermCtl* control = nullptr;
        bool connected = false;
        qint32 failures = 0; ///< connects failed in a row
        QDateTime lastTry;   ///< when the last of them failed
    };
    /// How opening a link went: opened, failed, or not tried because another
    /// conversation held the terminal.
    enum class Opened
    {
        Yes,
        No,
        Busy,
    };

    static bool openLink(const Link& link);
    /// Opens the links of `which` side by side; `opened` is told of each, in
    /// the order of the links. `inConversation`: each inside a terminal
    /// conversation, which opens again first a link that was open before.
    /// `readAhead`: called on each link's lane once it opened.
    void openLinks(const std::vector<std::size_t>& which, bool inConversation,
                   const AttendanceTransfer::ReadAhead& readAhead,
                   const std::function<void(Link&, Opened)>& opened);
    static AttendanceTransfer::Source sourceOf(const Link& link);
    void keepTerminalLinks();
    /// A failed connect counted; said once when the terminal starts to be
    /// tried less often. True when the status file's word changes.
    bool noteFailure(Link& link, const QDateTime& now);
    bool retryDue(const Link& link, const QDateTime& now) const;
    /// Writes the terminals being tried less often to the status file.
    void recordRetrying() const;
    void setConnected(Link& link, bool connected);
    QString linkLine(const Link& link, const QString& state) const;
    int linkLanes() const;

    LineHost& m_host;
    TransferParts& m_parts;
    std::vector<Link> m_links;
    bool m_several = false;
    bool m_ticking = false;
};
