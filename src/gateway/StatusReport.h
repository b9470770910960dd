#pragma once

#include "PullStatus.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

/// What `ravelin status` makes of a status file: a verdict with its exit
/// code, and the same facts as text, JSON or metrics in the Prometheus text
/// format.
namespace StatusReport {

/// How the gateway stands, by the last pull and the last completed one.
struct Verdict
{
    /// 0 ok; 1 stale or the database unreachable; 2 records left behind;
    /// 3 a terminal's clock off
    int exitCode = 0;
    /// "ok", "database unreachable", "records left behind", "stale",
    /// "terminal clock off"
    QString state;
};

/// A last pull that could not reach the database comes first, then records
/// left behind (failed or dated after the pull's day), then a last
/// completed pull older than `maxAgeMinutes` (or none), then a terminal's
/// clock further off than the limit.
Verdict judge(const PullStatus& status, const QDateTime& now, qint64 maxAgeMinutes);

/// The lines of `ravelin status`.
QStringList text(const PullStatus& status, const Verdict& verdict, qint64 maxAgeMinutes);

/// The status file's fields with the verdict's "state" and "maxAgeMinutes".
QJsonObject json(const PullStatus& status, const Verdict& verdict, qint64 maxAgeMinutes);

/// The facts monitoring watches, in the text format that Prometheus and the
/// node exporter's textfile collector read: the age of the last completed
/// pull (+Inf when there is none), failures in a row, the last pull's records
/// that failed to merge, were dated after its day or had no single employee,
/// each terminal's clock offset with the limit, and the failed connects in a
/// row of each terminal tried less often. Without a status (none
/// recorded yet, `status` null) only the age, which is then +Inf.
QString prometheus(const PullStatus* status, const QDateTime& now);

} // namespace StatusReport
