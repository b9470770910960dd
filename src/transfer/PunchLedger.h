#pragma once

#include "DayDerivation.h"
#include "PulledPunch.h"
#include "Result.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

class Fungsi;

/// The gateway's own tables in the attendance database, beside the
/// installation's: every punch it took, and what it keeps of the day rows it
/// derives from them.
///
/// - ravelin_punch: each punch once (terminal, enrollment number, time to
///   the second), with its verify mode, the location it is merged with and
///   its state: 'N' to be merged, 'M' merged, 'U' merged while no single
///   active employee held its number, 'F' dated after the day of the pull
///   that took it. Beside it, the day row it went to, what it did there and
///   how a derivation takes it (KeptPunch).
/// - ravelin_day: per day row the gateway wrote, its base, its state after
///   its own day and what the gateway last wrote (RowState).
/// - ravelin_terminal: the terminals by key (serial number), with the name
///   and address they were last pulled under.
///
/// The tables are made when missing, and the punch table of an earlier build
/// gets its new columns; nothing here creates or alters the installation's
/// tables. Statements outside a transaction that the server rolls back on a
/// conflict are run again.
class PunchLedger
{
public:
    explicit PunchLedger(Fungsi& db);

    /// Where a pull's terminal is: the key its punches are kept under, and
    /// the location they are merged with.
    struct Source
    {
        QString terminal;
        QString location;
    };

    Result<void> ensureTables();

    /// The key a terminal's punches are kept under: its serial number. The
    /// first time a serial number is seen, punches an earlier build kept
    /// under the terminal's name (`name`, its address when it has none) are
    /// moved to it. The name is noted for the people who read the keys.
    Result<void> noteTerminal(const QString& serial, const QString& name);
    /// The names of the terminals by key.
    Result<std::map<QString, QString>> terminalNames();

    /// Takes a pull's punches: those dated after `today` are kept at once
    /// ('F'), and one kept so before and of the past now is to be merged
    /// ('N'). Returns the others the gateway does not keep yet, in the pull's
    /// order, each once: they are kept with the rows they change (write()).
    /// Punches whose fields name no real time are left out.
    Result<std::vector<KeptPunch>> store(const std::vector<PulledPunch>& punches,
                                         const std::vector<Source>& sources, const QString& workUnits,
                                         const QDate& today);
    /// How many punches of `terminal` stamped from `from` until `until` the
    /// gateway keeps.
    Result<qint64> countKept(const QString& terminal, const QDateTime& from, const QDateTime& until);

    /// What a pull derives: for each enrollment number, the first day to
    /// derive from. Punches to be merged (and those dated in the future no
    /// longer); punches kept while no single active employee held their
    /// number, now that exactly one does; and the days whose rows are gone
    /// though their punches are kept, from `missingFrom` on (all days when
    /// invalid).
    Result<std::map<QString, QDate>> toDerive(const QString& workUnits, const QDate& today,
                                              const QDate& missingFrom);

    /// The inputs of the derivations of these numbers (each from its day).
    Result<std::vector<DayDerivation::Input>> read(const std::map<QString, QDate>& numbers,
                                                   const QString& workUnits);
    /// Makes the rows; a row the table refuses is reported by its box and
    /// its day noted in `refused`.
    Result<void> make(const std::vector<DayDerivation::RowToMake>& rows,
                      std::set<std::pair<QString, QDate>>& refused);

    /// Writes the derivations' rows, states and punches. Rows that changed
    /// since they were read are not written: their ids are returned (the
    /// batch is to be derived again). A row the table refuses is written
    /// alone, reported by its box and noted in `refusedRows`: nothing of it
    /// is kept, and the punches that went to it stay to be merged.
    Result<std::vector<qint64>> write(const std::vector<const DayDerivation::Output*>& outputs,
                                      const QString& workUnits, std::map<qint64, Error>& refusedRows);

    /// Whether the gateway's tables are there in this build's form, found
    /// without making or changing anything: a reader that must change
    /// nothing asks first, and the reads that follow make nothing either.
    Result<bool> tablesPresent();
    /// The punches of `enrollNo` kept dated after the day of the pull that
    /// took them ('F'), from `from` to `to`, in time order.
    Result<std::vector<KeptPunch>> keptAhead(const QString& enrollNo, const QDate& from, const QDate& to);

    /// A transaction around a batch. Inside it a conflict is returned at once.
    Result<void> begin();
    Result<void> commit();
    void rollback();
    /// How many times a statement was run again, over every pull.
    qint32 retries() const { return m_retries; }

private:
    Result<void> exec(const QString& sql);
    Result<void> addMissingColumns();
    Result<void> writeRows(const std::vector<const DayDerivation::Output*>& outputs,
                           std::map<qint64, Error>& refusedRows);
    Result<std::vector<qint64>> staleRows();
    Result<void> writeStates(const std::vector<const DayDerivation::Output*>& outputs,
                             const std::map<qint64, Error>& refusedRows);
    Result<void> holdInRebasedRows(const std::vector<const DayDerivation::Output*>& outputs,
                                   const std::map<qint64, Error>& refusedRows);
    Result<void> writePunches(const std::vector<const DayDerivation::Output*>& outputs,
                              const QString& workUnits, const std::map<qint64, Error>& refusedRows);
    Result<void> writeRowAlone(const DayDerivation::RowWrite& write, std::map<qint64, Error>& refusedRows);

    Fungsi& m_db;
    bool m_tablesReady = false;
    bool m_inTransaction = false;
    qint32 m_retries = 0;
};
