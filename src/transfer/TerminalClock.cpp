/*
 * Compares a terminal's clock with the PC's and words the difference. A drift is signed seconds,
 * positive when the terminal runs ahead; the wording functions take the direction from that sign
 * and the length from the absolute value.
 */
#include "TerminalClock.h"

#include "DeviceClock.h"

#include <QStringList>
#include <QTimeZone>

#include <cstdlib>

namespace TerminalClock {

std::optional<qint64> drift(TermCtl& terminal, qint32 machineNumber, const QDateTime& pcNow)
{
    const std::optional<DeviceClock> clock = DeviceClock::read(terminal, machineNumber);
    if (!clock)
        return std::nullopt;
    // The terminal's fields carry no zone, so they are read in pcNow's; another zone would show up
    // as drift.
    const QDateTime time(QDate(clock->year, clock->month, clock->day),
                         QTime(clock->hour, clock->minute, clock->second), pcNow.timeZone());
    if (!time.isValid())
        return std::nullopt;
    // The terminal gives whole seconds: rounded, a clock on time reads 0.
    return qRound64(double(pcNow.msecsTo(time)) / 1000.0);
}

QString durationText(qint64 seconds)
{
    const qint64 s = std::llabs(seconds);
    const struct
    {
        qint64 length;
        const char* name;
    } units[] = {{86400, "hari"}, {3600, "jam"}, {60, "menit"}, {1, "detik"}};
    QStringList parts;
    qint64 left = s;
    // Largest unit first, each taking its share of the remainder; zero counts are left out. 3725
    // gives "1 jam 2 menit 5 detik".
    for (const auto& unit : units) {
        const qint64 count = left / unit.length;
        left %= unit.length;
        if (count > 0)
            parts.append(QString::number(count) + QLatin1Char(' ') + QLatin1String(unit.name));
    }
    return parts.isEmpty() ? QStringLiteral("0 detik") : parts.join(QLatin1Char(' '));
}

// The half minute is added away from zero because the division truncates towards it: 100 becomes
// 130 / 60 * 60 = 120, and -100 becomes -120.
QString warningText(const QString& name, qint64 drift, qint64 limitSeconds)
{
    // Past a minute the seconds are noise: the warning rounds to minutes.
    const qint64 shown = std::llabs(drift) < 60 ? drift : (drift + (drift > 0 ? 30 : -30)) / 60 * 60;
    return QStringLiteral("Jam mesin ") + (name.isEmpty() ? QString() : name + QLatin1Char(' ')) +
           (drift > 0 ? QStringLiteral("lebih cepat ") : QStringLiteral("lebih lambat ")) +
           durationText(shown) + QStringLiteral(" dari jam komputer (batas ") + durationText(limitSeconds) +
           QLatin1Char(')');
}

QString signedSeconds(qint64 drift)
{
    return (drift > 0 ? QStringLiteral("+") : QString()) + QString::number(drift) + QStringLiteral(" s");
}

} // namespace TerminalClock
