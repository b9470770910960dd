#pragma once

#include "Fungsi.h"
#include "PullScheduler.h"
#include "TransferHost.h"

#include <functional>

class TransferParts;

/// The operator's values as the window would hold them, after the command
/// line's overrides.
struct GatewayValues
{
    QString terminalHost;
    qint32 terminalPort = 0;
    /// The name the terminal's punches are kept under; empty: host:port.
    QString terminalName;
    qint32 terminalPassword = 0;
    qint32 machine = 1;
    QString workUnits;
    QString location;
    QString scheduleTime1;
    QString scheduleTime2;
    DbSettings db;
};

/// Where the status lines of a run without a window go, one text per call.
using LineSink = std::function<void(const QString&)>;

/// Stands where the main window stands for the transfer and the scheduler:
/// holds the operator's values and prints every status text as a line.
class LineHost final : public TransferHost, public PullSchedulerHost
{
public:
    LineHost(GatewayValues values, Fungsi& db, LineSink out);

    const GatewayValues& values() const { return m_values; }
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
};

/// The terminal side of a run without a window: connects as "Konek ke Device"
/// does (without saving settings) and runs the ticks of the one-minute timer,
/// keeping the terminal link up between them.
class PullService
{
public:
    PullService(LineHost& host, TransferParts& parts);

    /// Opens the terminal link and prints "Koneksi FingerPrint : Sukses" or
    /// "... : Gagal".
    bool connectTerminal();
    /// Closes an open terminal link.
    void closeTerminal();

    /// One tick: does nothing while the timer is off or a pull runs;
    /// otherwise first makes sure the terminal link is up (a link the
    /// terminal closed is reported and opened again), then lets the
    /// scheduler decide whether to pull.
    void tick();

private:
    bool openLink();
    void keepTerminalLink();

    LineHost& m_host;
    TransferParts& m_parts;
};
