#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class TermCtl;

/// How far a terminal's clock is from the PC's. A terminal whose clock is
/// off stamps its punches with the wrong time: late minutes, overtime and
/// even the day are then wrong, so every pull looks at it.
namespace TerminalClock {

/// The difference the gateway tolerates unless the installation sets another.
inline constexpr qint64 kDefaultLimitSeconds = 120;

/// The terminal's clock minus `pcNow`, in seconds; nothing when the terminal
/// did not answer (its last error says why) or named no real time.
std::optional<qint64> drift(TermCtl& terminal, qint32 machineNumber, const QDateTime& pcNow);

/// True when a drift is past the limit (either way).
inline bool isOff(qint64 drift, qint64 limitSeconds)
{
    return drift > limitSeconds || drift < -limitSeconds;
}

/// "5 menit", "1 jam 2 detik", "365 hari": a length of time in the status
/// line's language, without sign.
QString durationText(qint64 seconds);

/// The status line's warning: "Jam mesin NAME lebih cepat 5 menit dari jam
/// komputer (batas 2 menit)"; "lebih lambat" when it runs behind; past a
/// minute rounded to whole minutes. An empty name leaves it out.
QString warningText(const QString& name, qint64 drift, qint64 limitSeconds);

/// "+300 s", "-31536000 s", "0 s": a drift for the command line.
QString signedSeconds(qint64 drift);

} // namespace TerminalClock
