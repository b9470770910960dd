/*
 * Turns one recorded pull status into the answers of a status query. judge() reduces the status to
 * a verdict, and text() and json() then present that verdict beside the status fields, so the
 * verdict has to be made first. prometheus() takes no verdict: it writes the raw numbers and
 * leaves the limits to whoever reads them. The caller passes in the present time, so nothing here
 * reads a clock, and no state is kept between calls.
 */
#include "StatusReport.h"

#include "TerminalClock.h"

#include <algorithm>

namespace StatusReport {

namespace {

// An unset or unparsable time is an invalid QDateTime, whose toString() would be empty; "never"
// keeps the sentence around it readable.
QString timeText(const QDateTime& t)
{
    return t.isValid() ? t.toString(Qt::ISODate) : QStringLiteral("never");
}

/// A label value as the text format writes it: backslash, double quote and
/// line feed escaped.
QString labelValue(const QString& text)
{
    // Building a second string in one pass keeps the backslashes added here from being escaped
    // again. For example, a"b becomes a\"b, with one backslash.
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\')
            escaped += QLatin1String("\\\\");
        else if (c == u'"')
            escaped += QLatin1String("\\\"");
        else if (c == u'\n')
            escaped += QLatin1String("\\n");
        else
            escaped += c;
    }
    return escaped;
}

/// One metric: its help, its type (always a gauge: each is a value of now,
/// not a count since the gateway started) and its samples.
class Metrics
{
public:
    // Starts a metric and remembers its name for the samples that follow, so it must be called
    // before sample(). The place %1 occurs twice and one argument fills both: name x with help y
    // gives "# HELP x y", then "# TYPE x gauge".
    void gauge(const char* name, const char* help)
    {
        m_text +=
            QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n").arg(QLatin1String(name), QLatin1String(help));
        m_name = QLatin1String(name);
    }
    // `labels` comes ready with its braces and escaped values, or empty. Name x, labels
    // {terminal="A"} and value 5 give the line x{terminal="A"} 5. Each line, the last one too,
    // ends in a line feed, as the text format requires.
    void sample(const QString& value, const QString& labels = {})
    {
        m_text += m_name + labels + QLatin1Char(' ') + value + QLatin1Char('\n');
    }
    void sample(qint64 value, const QString& labels = {}) { sample(QString::number(value), labels); }
    QString text() const { return m_text; }

private:
    QString m_text;
    QString m_name;
};

} // namespace

Verdict judge(const PullStatus& s, const QDateTime& now, qint64 maxAgeMinutes)
{
    // The limit itself is already too old: with 60 minutes, an age of 3599 seconds is fresh and
    // 3600 is not. An invalid time, meaning no completed pull, is never fresh.
    const bool fresh = s.lastSuccess.isValid() && s.lastSuccess.secsTo(now) < maxAgeMinutes * 60;
    // However recent the last completed pull, a gateway that cannot reach
    // its database does not do its work.
    if (s.outcome == PullStatus::databaseUnreachable())
        return {1, QStringLiteral("database unreachable")};
    // Tested before the age, so a status that is both stale and has failed records gives exit code
    // 2, not 1. Changing the order of these tests changes the exit codes that callers see.
    if (s.failed > 0 || s.future > 0)
        return {2, QStringLiteral("records left behind")};
    if (!fresh)
        return {1, QStringLiteral("stale")};
    // Reached only with a reachable database, no records left behind and a fresh pull, so code 3
    // means that the clock is the sole complaint.
    if (s.clockOff())
        return {3, QStringLiteral("terminal clock off")};
    return {0, QStringLiteral("ok")};
}

QStringList text(const PullStatus& s, const Verdict& verdict, qint64 maxAgeMinutes)
{
    QStringList lines{
        QStringLiteral("state: %1 (last completed pull %2, limit %3 minutes)")
            .arg(verdict.state, timeText(s.lastSuccess))
            .arg(maxAgeMinutes),
        QStringLiteral("last pull: %1 to %2, mode %3, %4")
            .arg(timeText(s.started), timeText(s.ended), s.mode, s.outcome),
        QStringLiteral("records pulled: %1").arg(s.pulled),
        QStringLiteral("old records skipped: %1").arg(s.skippedOld),
        QStringLiteral("future-dated records skipped: %1").arg(s.future),
        QStringLiteral("records failed to merge: %1").arg(s.failed),
        QStringLiteral("records without a single employee: %1").arg(s.unplaced),
    };
    // The mark ", off" is decided for each clock against the one limit of the status, so a single
    // bad terminal can be told from the others. Without clocks no line is added.
    for (const PullStatus::Clock& c : s.clocks) {
        lines << QStringLiteral("terminal clock %1: %2 (limit %3 s)%4")
                     .arg(c.terminal, TerminalClock::signedSeconds(c.driftSeconds))
                     .arg(s.clockLimitSeconds)
                     .arg(TerminalClock::isOff(c.driftSeconds, s.clockLimitSeconds) ? QStringLiteral(", off")
                                                                                    : QString());
    }
    // Only terminals in the retry list get a line here.
    for (const PullStatus::Retry& r : s.retrying) {
        lines << QStringLiteral(
                     "terminal %1: not connected, %2 tries failed in a row, tried every %3 minutes, "
                     "next %4")
                     .arg(r.terminal)
                     .arg(r.failures)
                     .arg(r.waitMinutes)
                     .arg(timeText(r.nextTry));
    }
    lines << QStringLiteral("consecutive failures: %1").arg(s.consecutiveFailures);
    if (!s.error.isEmpty())
        lines << QStringLiteral("error: ") + s.error;
    return lines;
}

QJsonObject json(const PullStatus& s, const Verdict& verdict, qint64 maxAgeMinutes)
{
    // The status fields go in first because insert() replaces a value under the same key: the
    // verdict's "state" and the limit win over fields of those names. The exit code is not added.
    QJsonObject object = s.toJson();
    object.insert(QStringLiteral("state"), verdict.state);
    object.insert(QStringLiteral("maxAgeMinutes"), maxAgeMinutes);
    return object;
}

QString prometheus(const PullStatus* s, const QDateTime& now)
{
    Metrics m;
    m.gauge("ravelin_last_completed_pull_age_seconds",
            "Seconds since the last pull that completed ended; +Inf when none has.");
    // The age is held at 0 when the last success lies after `now`, for instance after the system
    // clock was set back. The +Inf of the other branch exceeds every finite threshold, so an alert
    // on the age also fires when no pull ever completed.
    if (s && s->lastSuccess.isValid())
        m.sample(std::max<qint64>(0, s->lastSuccess.secsTo(now)));
    else
        m.sample(QStringLiteral("+Inf"));
    // Everything below reads through `s`, so this return has to stay ahead of it.
    if (!s)
        return m.text();

    m.gauge("ravelin_consecutive_failed_pulls", "Pulls in a row that did not complete, up to the last one.");
    m.sample(s->consecutiveFailures);
    m.gauge("ravelin_last_pull_unmerged_records",
            "Records of the last pull whose merge failed after its retries; the next pull merges them.");
    m.sample(s->failed);
    m.gauge("ravelin_last_pull_future_dated_records",
            "Records of the last pull dated after its day (a terminal clock running ahead), not merged.");
    m.sample(s->future);
    m.gauge("ravelin_last_pull_unplaced_records",
            "Records of the last pull whose number no single active employee holds, kept unmerged.");
    m.sample(s->unplaced);
    // The heading is written only when at least one sample follows. All samples of a metric stay
    // together under one heading, told apart by the terminal label.
    if (!s->retrying.empty()) {
        m.gauge("ravelin_terminal_failed_connects",
                "Connects to a terminal of ravelin serve that failed in a row; it is tried less often.");
        for (const PullStatus::Retry& r : s->retrying)
            m.sample(r.failures, QStringLiteral("{terminal=\"%1\"}").arg(labelValue(r.terminal)));
    }
    // Without clocks the limit is left out as well as the offsets. A metric added below this
    // return would vanish for a status without clock readings; one that does not depend on clocks
    // belongs above it.
    if (s->clocks.empty())
        return m.text();
    m.gauge("ravelin_terminal_clock_offset_seconds",
            "A terminal's clock minus the gateway's, as the last pull read it.");
    for (const PullStatus::Clock& c : s->clocks)
        m.sample(c.driftSeconds, QStringLiteral("{terminal=\"%1\"}").arg(labelValue(c.terminal)));
    m.gauge("ravelin_terminal_clock_offset_limit_seconds",
            "How far a terminal's clock may be off before a pull warns.");
    m.sample(s->clockLimitSeconds);
    return m.text();
}

} // namespace StatusReport
