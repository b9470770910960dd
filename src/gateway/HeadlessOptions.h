#pragma once

#include "HeadlessCommand.h"
#include "PullMode.h"
#include "PullService.h"
#include "TerminalClock.h"

#include <QDate>

/// A parsed command line: which command, and the values it runs with.
struct HeadlessCommand::Options
{
    enum class Command
    {
        Pull,
        Serve,
        Reconcile,
        Purge,
        SetClock,
        Explain,
    };
    enum class Format
    {
        Text,
        Csv,
        Json,
    };

    Command command = Command::Pull;
    PullMode mode = PullMode::Today;
    QDate day;  ///< the day a pull repairs (invalid for today), or the day explained
    QDate from; ///< reconcile: the first day
    QDate to;   ///< reconcile: the last day
    Format format = Format::Text;
    QString enrollNo;           ///< explain: the employee's enrollment number
    bool acceptUnknown = false; ///< purge: punches without a single employee do not refuse it
    qint64 clockLimit = TerminalClock::kDefaultLimitSeconds;
    GatewayValues values;
};
