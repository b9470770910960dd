/*
 * Empties a terminal's log, but only after showing that its punches are held in the database. The
 * run goes through gates in a fixed order: pull and merge everything, read the log again, look up
 * each punch in the gateway's ledger, compare the days with the attendance table, then count once
 * more and erase. The count taken at the second read ties the steps together, since the erase goes
 * ahead only if the terminal still reports it. A gate that fails ends the run with its outcome and
 * a reason, leaving the log as it was.
 */
#include "LogPurge.h"

#include "AttendanceTransfer.h"
#include "FieldText.h"
#include "Fungsi.h"
#include "PullRules.h"
#include "Reconciliation.h"
#include "SqlText.h"
#include "TermCtl.h"
#include "TerminalWork.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace {

// The terminal's status counter holding the number of general log records.
constexpr qint32 kGeneralLogCount = 6;

// Must give the same text as the date_format pattern in the ledger query, because punches are
// matched to ledger rows by this string.
const QString kStamp = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString quoted(const QString& value)
{
    return QLatin1Char('\'') + SqlText::escape(value) + QLatin1Char('\'');
}

} // namespace

LogPurge::LogPurge(AttendanceTransfer& transfer, Fungsi& db, QString workUnits)
    : m_transfer(transfer), m_db(db), m_workUnits(std::move(workUnits))
{}

LogPurge::Report LogPurge::run(const Terminal& terminal, bool acceptUnknown)
{
    Report report;
    // Every early exit goes through here, so lines gathered before the stop stay in the report and
    // the reason comes last.
    const auto stop = [&report](Outcome outcome, const QString& why) {
        report.outcome = outcome;
        report.lines.append(QStringLiteral("not emptied: ") + why);
        return report;
    };
    if (!terminal.control)
        return stop(Outcome::TerminalFailed, QStringLiteral("no terminal"));

    // 1. The whole log pulled and merged.
    m_transfer.PullAttendanceLog(PullMode::All);
    // Belongs to the pull just made, so it has to be taken after PullAttendanceLog.
    const PullRules::PullTally& tally = m_transfer.lastTally();
    // A pull that ended as Failed is reported as PullFailed; any other unfinished end counts as
    // the terminal's failure.
    if (m_transfer.lastOutcome() != AttendanceTransfer::Outcome::Completed) {
        const QString why = m_transfer.gstrErrorText().isEmpty() ? QStringLiteral("the pull did not complete")
                                                                 : m_transfer.gstrErrorText();
        return stop(m_transfer.lastOutcome() == AttendanceTransfer::Outcome::Failed ? Outcome::PullFailed
                                                                                    : Outcome::TerminalFailed,
                    why);
    }
    // A completed pull can still have single records that failed to merge, so completion alone is
    // not enough to go on.
    if (tally.failed > 0)
        return stop(Outcome::PullFailed, QString::number(tally.failed) +
                                             QStringLiteral(" records failed to merge: ") +
                                             m_transfer.gstrErrorText());
    // Records over the pull's limit were skipped, and erasing the log would lose them.
    if (tally.skippedOld > 0)
        return stop(Outcome::Refused, QString::number(tally.skippedOld) +
                                          QStringLiteral(" older records lie beyond one pull's limit of ") +
                                          QString::number(PullRules::kMaxRecords));
    if (tally.future > 0)
        return stop(Outcome::Refused,
                    QString::number(tally.future) +
                        QStringLiteral(" records are dated after today (check the terminal's "
                                       "clock); they are not merged"));
    report.lines.append(QStringLiteral("pulled: %1 records, merged with no failure").arg(tally.fetched));

    // 2. The log read again, with how many records it holds.
    std::vector<Reconciliation::Punch> punches;
    qint32 count = 0;
    // A range this wide keeps the date filter from dropping records with odd dates, which would
    // make the count below disagree.
    const QDate first(1900, 1, 1);
    const QDate last(9999, 12, 30);
    bool read = false;
    const QString readText =
        runCommand(*terminal.control, terminal.machine, Bracket::Around, [&]() -> std::optional<QString> {
            if (!Reconciliation::readLog(*terminal.control, terminal.machine, first, last, punches) ||
                !terminal.control->GetDeviceStatus(terminal.machine, kGeneralLogCount, count))
                return std::nullopt;
            // Set only once both the log and its count were obtained; success is judged by this
            // flag, and the returned text serves only as the reason.
            read = true;
            return QString();
        });
    if (!read)
        return stop(Outcome::TerminalFailed, QStringLiteral("reading the log again: ") + readText);
    // With 500 records counted and 498 read as punches, two would be erased without having been
    // checked, so the run stops.
    if (count != qint32(punches.size()))
        return stop(Outcome::Refused,
                    QStringLiteral("the terminal counts %1 records, %2 were read as punches")
                        .arg(count)
                        .arg(punches.size()));

    // 3. Each punch kept by the gateway, and in which state: the punches of
    // this terminal are kept under the key the pull read it by.
    QString key = terminal.name;
    for (const AttendanceTransfer::SourceOutcome& pulled : m_transfer.lastSourceOutcomes()) {
        if (pulled.name == terminal.name)
            key = pulled.key;
    }
    const Result<RecordSet> kept = m_db.query(
        QStringLiteral("select enroll_no, date_format(punched_at, '%Y-%m-%d %H:%i:%s') as t, state "
                       "from ravelin_punch where terminal = ") +
        quoted(key));
    if (!kept)
        return stop(Outcome::DatabaseFailed, QStringLiteral("the kept punches: ") + kept.error().message);
    std::map<std::pair<QString, QString>, QString> states;
    // Keyed by number and time as text. The lookup below writes the number in plain decimal, so a
    // ledger number with leading zeros would not be found.
    for (int i = 0; i < kept->RecordCount(); ++i)
        states[{textOf(kept->value(i, QStringLiteral("enroll_no"))),
                textOf(kept->value(i, QStringLiteral("t")))}] =
            textOf(kept->value(i, QStringLiteral("state")));
    qint32 merged = 0;
    qint32 unplaced = 0;
    QStringList missing;
    // M counts as merged and U as having no single employee. Any other state, or no ledger row,
    // makes the punch missing; only the first ten are kept for the message.
    for (const Reconciliation::Punch& p : punches) {
        const auto found = states.find({QString::number(p.enrollNo), p.time.toString(kStamp)});
        const QString state = found == states.end() ? QString() : found->second;
        if (state == QLatin1String("M")) {
            ++merged;
        } else if (state == QLatin1String("U")) {
            ++unplaced;
        } else if (missing.size() < 10) {
            missing.append(QString::number(p.enrollNo) + QLatin1Char(' ') + p.time.toString(kStamp));
        }
    }
    // Taken by subtraction, so it is the full number even when the list of examples stopped at
    // ten: 200 punches with 180 merged and 5 unplaced leave 15.
    const qint32 notKept = qint32(punches.size()) - merged - unplaced;
    if (notKept > 0) {
        return stop(Outcome::Refused, QString::number(notKept) +
                                          QStringLiteral(" punches are not kept as merged (first: ") +
                                          missing.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }

    // 4. The attendance table over the log's days.
    if (!punches.empty()) {
        const auto [earliest, latest] = std::minmax_element(
            punches.begin(), punches.end(),
            [](const Reconciliation::Punch& a, const Reconciliation::Punch& b) { return a.time < b.time; });
        const Result<Reconciliation::Report> compared =
            Reconciliation::compare(m_db, m_workUnits, earliest->time.date(), latest->time.date(), punches);
        if (!compared)
            return stop(Outcome::DatabaseFailed,
                        QStringLiteral("the attendance table: ") + compared.error().message);
        // A second proof besides the ledger: a punch can be marked merged while its day shows no
        // check-in in the table.
        const std::vector<Reconciliation::Finding> unmerged = compared->of(Reconciliation::Kind::Unmerged);
        if (!unmerged.empty()) {
            const Reconciliation::Finding& f = unmerged.front();
            return stop(
                Outcome::Refused,
                QString::number(unmerged.size()) +
                    QStringLiteral(" days with punches have no check-in in the table (first: %1 on %2)")
                        .arg(f.enrollNo, f.day.toString(QStringLiteral("yyyy-MM-dd"))));
        }
        std::vector<Reconciliation::Finding> unknown = compared->of(Reconciliation::Kind::Unknown);
        // A number shared by several employees matters here only if it has punches in this log;
        // those findings are listed together with the unknown numbers.
        for (const Reconciliation::Finding& f : compared->of(Reconciliation::Kind::Shared)) {
            if (f.punches > 0)
                unknown.push_back(f);
        }
        for (const Reconciliation::Finding& f : unknown) {
            report.lines.append(
                QStringLiteral("without a single employee: enroll %1, %2 punches%3")
                    .arg(f.enrollNo)
                    .arg(f.punches)
                    .arg(f.day.isValid()
                             ? QString(QStringLiteral(" on ") + f.day.toString(QStringLiteral("yyyy-MM-dd")))
                             : QString(QStringLiteral(" (held by ") + f.employee + QLatin1Char(')'))));
        }
        // Decided by the ledger's count, not by the findings listed above, which only inform.
        // acceptUnknown lifts this one refusal and no other.
        if (unplaced > 0 && !acceptUnknown)
            return stop(Outcome::Refused,
                        QString::number(unplaced) +
                            QStringLiteral(" punches have no single employee (add the employees, or "
                                           "accept them with --accept-unknown)"));
    }
    report.lines.append(
        QStringLiteral("kept: %1 punches merged%2; every day with punches has its check-in")
            .arg(merged)
            .arg(unplaced > 0 ? QStringLiteral(", %1 without a single employee (accepted)").arg(unplaced)
                              : QString()));

    // 5. Emptied only if nothing arrived since the read; a disabled terminal
    // takes no punch between the count and the empty.
    if (m_beforeFinalCount)
        m_beforeFinalCount();
    // Refused with an empty reason stands for "the command never got to decide". If the lambda
    // doesn't run, that pair is left unchanged and is reported below as a terminal failure.
    Outcome outcome = Outcome::Refused;
    QString why;
    const QString emptied =
        runCommand(*terminal.control, terminal.machine, Bracket::Around, [&]() -> std::optional<QString> {
            qint32 now = 0;
            if (!terminal.control->GetDeviceStatus(terminal.machine, kGeneralLogCount, now)) {
                outcome = Outcome::TerminalFailed;
                return std::nullopt;
            }
            // The count and the erase share one bracket. If 500 records were checked and 502 are
            // there now, the two new ones have passed none of the gates, so nothing is erased and
            // a new run has to start from the pull.
            if (now != count) {
                why = QStringLiteral("the terminal took %1 records since it was read; run it again")
                          .arg(now - count);
                return QString();
            }
            if (!terminal.control->EmptyGeneralLogData(terminal.machine)) {
                outcome = Outcome::TerminalFailed;
                return std::nullopt;
            }
            outcome = Outcome::Emptied;
            return QString();
        });
    if (outcome == Outcome::Emptied) {
        report.outcome = Outcome::Emptied;
        report.lines.append(QStringLiteral("emptied: %1 records, unchanged since the read").arg(count));
        return report;
    }
    // Only a changed count fills in the reason, so an empty one means the terminal failed and the
    // command's own text explains it.
    if (outcome == Outcome::TerminalFailed || why.isEmpty())
        return stop(Outcome::TerminalFailed, emptied);
    return stop(Outcome::Refused, why);
}
