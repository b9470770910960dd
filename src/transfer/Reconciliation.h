#pragma once

#include "Result.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>

#include <vector>

class Fungsi;
class TermCtl;

/// Does the attendance table hold every punch the gateway kept, and does the
/// gateway keep every punch the terminal took? Compares the kept punches of a
/// range of days (the punch ledger, so a month whose log was emptied still
/// reconciles) with the work units' active employees and day rows, and the
/// terminal's general log with the kept punches, in a few set-based queries,
/// and lists what a person has to look at. Reads only: nothing is merged and
/// no read mark moves.
class Reconciliation
{
public:
    /// One punch of the terminal's log.
    struct Punch
    {
        qint32 enrollNo = 0;
        QDateTime time;
        QString terminal; ///< the key the gateway keeps its punches under (its serial number)
    };

    /// The kinds of findings, in the order they are listed.
    enum class Kind
    {
        Unknown,   ///< punches of a number no active employee of the units holds
        Shared,    ///< a number held by more than one active employee of the units
        Unmerged,  ///< a day with punches but no check-in in the table
        Unmatched, ///< a present row whose check-in and check-out are none of the day's punches
        NotKept,   ///< punches on the terminal the gateway never kept
        Review,    ///< a row closed by the next morning's punch (a check-out without its location
                   ///< that is a punch of the next day, not of its own), but a night shift closed
                   ///< at or before its scheduled end
        Edited,    ///< a row edited by hand, then given new punches
    };
    static constexpr int kKinds = 7;
    /// Every kind, in the order the lists are shown.
    static const std::array<Kind, kKinds>& kinds();
    /// True for the lists that only ask for a look (Review, Edited): they
    /// leave a range clean.
    static bool toReview(Kind kind);

    /// One line of a list; the fields its kind does not use stay empty.
    struct Finding
    {
        Kind kind = Kind::Unknown;
        QString enrollNo; ///< the number as the log or the row holds it
        QString employee; ///< name (id); for Shared every holder, "; " between them
        QDate day;
        qint32 punches = 0;
        QTime first;
        QTime last;
        QString status;
        QString checkIn;
        QString checkOut;
    };

    struct Report
    {
        QDate from;
        QDate to;
        qint32 punches = 0; ///< the log's punches within the range
        std::vector<Finding> findings;

        /// True when none of the lists holds anything but the two to
        /// review.
        bool clean() const;
        std::vector<Finding> of(Kind kind) const;
    };

    /// The most days one comparison covers, its first and last day counted.
    static constexpr qint64 kMaxDays = 366;
    /// Refuses a range that ends before it starts or covers more than
    /// kMaxDays days, with a line that says which.
    static Result<void> checkRange(const QDate& from, const QDate& to);

    /// The list's key ("unknown", "shared", ...), title and columns.
    static QString key(Kind kind);
    static QString title(Kind kind);
    static QStringList columns(Kind kind);
    /// A finding's cells under columns(kind).
    static QStringList cells(const Finding& finding);

    /// Reads the terminal's whole general log (the loaded copy; no read mark
    /// moves) and keeps the punches dated from `from` to the day after `to`
    /// (a night's check-out), each under the terminal's serial number (or
    /// `name` when it gives none). False when an operation failed: the
    /// control's last error names it. Runs inside the caller's bracket.
    static bool readLog(TermCtl& terminal, qint32 machineNumber, const QDate& from, const QDate& to,
                        std::vector<Punch>& punches, const QString& name = QString());

    /// Compares the kept punches with the units' employees and the day rows
    /// from the day before `from` to `to`, and the terminal's `punches` with
    /// the kept ones. The list must have been checked
    /// (SqlText::isValidWorkUnitList).
    static Result<Report> compare(Fungsi& db, const QString& workUnits, const QDate& from, const QDate& to,
                                  const std::vector<Punch>& punches);

    /// The closing line: "N punches from A to B: every punch is in the
    /// table", or "... K findings" (the review list not counted).
    static QString summary(const Report& report);
    /// Plain aligned text: one section per list, then the closing line.
    static QString text(const Report& report);
    /// One row per finding under a single header, for a spreadsheet.
    static QString csv(const Report& report);
    static QJsonObject json(const Report& report);
};
