#pragma once

// Stores as another program, or the version before sealing, writes them.
#include "EnrollStore.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

/// Runs statements on the store file through a connection of its own, as
/// another program (or an older version of this one) would.
inline bool runOn(const QString& path, const QStringList& statements)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outside"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString& statement : statements)
            ok = ok && q.exec(statement);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("outside"));
    return ok;
}

/// A new store as the version before sealing wrote it: its table and index,
/// its log mode, every value in the clear.
inline bool writePlainStore(const QString& path, const QList<EnrollRecord>& records)
{
    QStringList statements = {
        QStringLiteral("PRAGMA journal_mode=WAL"),
        QStringLiteral("CREATE TABLE tblEnroll (EMachineNumber INTEGER, EnrollNumber INTEGER, FingerNumber "
                       "INTEGER, Privilige INTEGER, Password INTEGER DEFAULT 0, FPdata BLOB)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS tblEnrollItem ON tblEnroll (EnrollNumber, EMachineNumber, "
                       "FingerNumber)")};
    for (const EnrollRecord& r : records)
        statements << QStringLiteral("INSERT INTO tblEnroll VALUES (%1, %2, %3, %4, %5, %6)")
                          .arg(r.eMachineNumber)
                          .arg(r.enrollNumber)
                          .arg(r.fingerNumber)
                          .arg(r.privilege)
                          .arg(r.password)
                          .arg(r.fpData ? QStringLiteral("X'%1'").arg(QString::fromLatin1(r.fpData->toHex()))
                                        : QStringLiteral("NULL"));
    return runOn(path, statements);
}
