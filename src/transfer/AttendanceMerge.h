#pragma once

#include <QString>

class Fungsi;
class TransferHost;

/// Folds one terminal punch into the employee's attendance row of the punch's
/// day.
class AttendanceMerge
{
public:
    AttendanceMerge(Fungsi& db, TransferHost& host, QString& errorText);

    void MergeAttendanceRecord(const QString& enrollNo, const QString& verifyMode, qint32 year, qint32 month,
                               qint32 day, qint32 hour, qint32 minute, const QString& workUnits,
                               const QString& location);

private:
    Fungsi& m_db;
    TransferHost& m_host;
    QString& m_errorText;
};
