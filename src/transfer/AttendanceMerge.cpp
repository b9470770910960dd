#include "AttendanceMerge.h"

AttendanceMerge::AttendanceMerge(Fungsi& db, TransferHost& host, QString& errorText)
    : m_db(db), m_host(host), m_errorText(errorText)
{
}

void AttendanceMerge::MergeAttendanceRecord(const QString&, const QString&, qint32, qint32, qint32, qint32,
                                            qint32, const QString&, const QString&)
{
}
