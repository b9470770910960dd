#pragma once

#include "Result.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <optional>

class TermCtl;

/// The terminal's bell schedule: 24 bell points, each with a use flag and a
/// start time, and the bell count. On the wire it is the 72-byte bell block
/// (24 flags, 24 hours, 24 minutes, one byte each).
struct BellSchedule
{
    static constexpr int kPoints = 24;

    struct Point
    {
        bool used = false;
        quint8 hour = 0;
        quint8 minute = 0;
        bool operator==(const Point&) const = default;
    };

    std::array<Point, kPoints> points{};
    qint32 count = 0;

    bool operator==(const BellSchedule&) const = default;

    /// The texts of the window's boxes, point by point.
    struct Texts
    {
        std::array<bool, kPoints> used{};
        QStringList hours;   ///< kPoints texts
        QStringList minutes; ///< kPoints texts
        QString count;
    };

    /// The schedule from its block: a flag other than 1 reads as not used
    /// (and is written back as 0).
    static BellSchedule fromBlock(const std::array<quint8, 72>& block, qint32 count);
    std::array<quint8, 72> toBlock() const;

    /// The schedule as the boxes hold it: every hour and minute read leniently
    /// and rounded, an empty box as 0. A value that does not fit a byte, or a
    /// count that does not fit a terminal word, is refused with a message that
    /// names its box ("Point 3 hour: Value out of range: 300 (0 to 255)").
    /// Hours above 23 and minutes above 59 are the terminal's to judge.
    static Result<BellSchedule> fromTexts(const Texts& texts);
    Texts toTexts() const;

    static std::optional<BellSchedule> read(TermCtl& terminal, qint32 machineNumber);
    bool write(TermCtl& terminal, qint32 machineNumber) const;
};
