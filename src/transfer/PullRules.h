#pragma once

#include "Result.h"

#include <QDate>
#include <QString>

enum class PullMode : qint16;

/// The fixed texts and rules of a pull that need neither a terminal nor a
/// database: the date filter, the progress text and the failure messages.
namespace PullRules {

/// Most records one pull fetches; the records behind them are never reached.
inline constexpr qint32 kMaxRecords = 150000;
/// The status line and the event loop are served every this many records.
inline constexpr qint32 kProgressEvery = 25;

inline const QString kGetting = QStringLiteral("Getting...");
inline const QString kConnectionLost =
    QStringLiteral("Koneksi MySQL Terputus. Menunggu interval berikutnya untuk mencoba lagi.");

/// True when a record dated year/month/day belongs to the pull of `mode` run
/// on `today`: mode 1 always; mode 2 this month, plus days 25 and later of the
/// previous month (also across the turn of the year) during days 1 to 5;
/// mode 3 today only.
bool passesDateFilter(PullMode mode, const QDate& today, qint32 year, qint32 month, qint32 day);

/// The progress text written at every 25th record: the record counter, the
/// enrollment number and a 20-cell bar of the share of the 150 000 limit.
QString progressText(qint32 counter, qint32 enrollNo);

/// "Proses Transfer SELESAI (n data ditarik)".
QString summaryText(qint32 fetched);

/// True when a failure means the database connection is gone: its description
/// holds "gone away" or "lost connection" in any letter case, or its number is
/// -2147467259.
bool isConnectionLoss(const Error& error);

/// The status text telling the operator that the work-unit list is refused.
QString invalidWorkUnitsText(const QString& workUnits);

} // namespace PullRules
