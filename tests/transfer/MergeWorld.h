#pragma once

#include "AttendanceMerge.h"
#include "Fungsi.h"
#include "MergeCall.h"
#include "TestDatabase.h"
#include "TransferHostRecorder.h"
#include "UiRecorder.h"

#include <QDate>
#include <QStringList>
#include <QVariantMap>

/// A merge working on a test database of its own, with helpers that seed
/// employees and day rows and read rows back as text.
class MergeWorld
{
public:
    /// A world on the server of the RAVELIN_TEST_DB_* variables.
    MergeWorld();
    /// A world on the given server.
    explicit MergeWorld(const TestServerAddress& server);

    /// (Re)opens the merge's connection and empties the tables.
    bool reset();

    /// An active employee of unit 1 with the same schedule every day ("" for
    /// none, written as NULL). The seeding helpers fail the running test at
    /// once when the database refuses what they write.
    void employee(int enrollNo, const QString& start, const QString& end);
    /// Inserts a day row for an employee of unit 1; fields are written as
    /// text (a null QVariant as NULL). Returns its id.
    qint64 seedRow(int enrollNo, QDate day, const QVariantMap& fields);
    /// Inserts the row the daily roster makes: absent, with the schedule.
    qint64 rosterRow(int enrollNo, QDate day, const QString& start, const QString& end);

    /// Merges one punch of the given day, "HH:mm".
    void punch(int enrollNo, QDate day, const QString& time, const QString& verifyMode = QStringLiteral("1"));

    /// The named columns of the employee's row of the day as
    /// "col=value col=value" (NULL for NULL), or "<none>".
    QString row(int enrollNo, QDate day, const QStringList& columns) const;
    /// Every row of tbRwKehadiran in id order, for whole-table comparisons.
    QStringList table(const QStringList& columns) const;
    /// The id of the employee's row of the day; 0 when there is none.
    qint64 rowId(int enrollNo, QDate day) const;

    TestDatabase db;
    UiRecorder ui;
    Fungsi fungsi{ui};
    TransferHostRecorder host;
    /// The error of the last merge by punch(); empty when it succeeded.
    QString errorText;
    AttendanceMerge merge{fungsi, host};
};
