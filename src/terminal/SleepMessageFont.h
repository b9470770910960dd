#pragma once

#include "Result.h"

#include <QString>
#include <QtGlobal>

class TermCtl;

/// The font a sleep message is rendered in, as the font description XML that
/// goes with the message gives it: always Arial, a height, width and weight,
/// italic, underline and strike-out, and optionally a file for a debug image
/// of the rendered glyphs.
struct SleepMessageFont
{
    qint32 height = 20;
    qint32 width = 11;
    qint32 weight = 700;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QString debugOut; ///< empty: no debug image

    bool operator==(const SleepMessageFont&) const = default;

    /// What the window's font boxes and check boxes hold.
    struct Texts
    {
        QString height;
        QString width;
        QString weight;
        bool italic = false;
        bool underline = false;
        bool strikeOut = false;
        bool debugOut = false;
        QString debugOutputFile;
    };

    /// The font from the boxes: each number read leniently and rounded (a
    /// box without a number gives 0); a number that does not fit a 32-bit
    /// word is refused with a message that names its box ("Font Height:
    /// Value out of range: ..."). The debug image is asked for only when its
    /// box is checked and a path is given.
    static Result<SleepMessageFont> fromTexts(const Texts& texts);

    /// The font description: "FaceName", "Height", "Width", "Weight",
    /// "Italic", "Underline", "StrikeOut", then "DebugOut" when a debug image
    /// is asked for.
    QString toXml(TermCtl& terminal) const;
};
