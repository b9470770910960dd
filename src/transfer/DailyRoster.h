#pragma once

#include <QString>

class Clock;
class Fungsi;
class RecordSet;
class TransferHost;
class QVariant;

/// Gives every active employee of the work units an absent row for today,
/// once a day, before any punch of the pull is merged.
class DailyRoster
{
public:
    /// `errorText` is the transfer's gstrErrorText, written on failure.
    DailyRoster(const Clock& clock, Fungsi& db, TransferHost& host, QString& errorText);

    /// Runs the existence check and, when today has no row in the work units
    /// yet, inserts one absent row per active employee, all in one
    /// transaction. Reports its own failures and always returns.
    void PrepareDailyRoster();

    /// The insert text for one employee row of the employee query.
    static QString insertStatement(const QString& today, const QString& location,
                                   const QVariant& idelektronik, const QVariant& shift,
                                   const QVariant& idtbPegawai, const QVariant& skpd, const QVariant& start,
                                   const QVariant& end);

private:
    void insertRoster(const RecordSet& employees, const QString& today, int weekday, const QString& location);

    const Clock& m_clock;
    Fungsi& m_db;
    TransferHost& m_host;
    QString& m_errorText;
};
