#pragma once

#include "AttendanceMerge.h"
#include "Fungsi.h"
#include "TestDatabase.h"
#include "TransferHost.h"
#include "UiServices.h"

#include <QDate>
#include <QStringList>
#include <QVariantMap>

#include <functional>

/// TransferHost for tests: fixed inputs, records what the merge reports.
class RecordingHost final : public TransferHost
{
public:
    QString workUnits() const override { return units; }
    QString location() const override { return place; }
    bool connected() const override { return true; }
    qint32 machineNumber() const override { return 1; }
    void setMessage(const QString& text) override { messages.append(text); }
    void setBusy(bool) override {}
    void setTimerEnabled(bool enabled) override { timerCalls.append(enabled); }
    void processEvents() override {}

    QString units = QStringLiteral("1");
    QString place = QStringLiteral("Gerbang");
    QStringList messages;
    QList<bool> timerCalls;
};

/// UiServices for tests that records report boxes and can act when one is
/// shown (for example end the connection in the middle of a merge).
class HookedUi final : public UiServices
{
public:
    void messageBox(const QString& text, const QString&) override
    {
        boxes.append(text);
        if (onBox)
            onBox(text);
    }
    Answer askYesNoCancel(const QString&, const QString&) override { return Answer::Cancel; }
    void setBusy(bool) override {}
    void processEvents() override {}

    QStringList boxes;
    std::function<void(const QString&)> onBox;
};

/// A merge working on a test database of its own, with helpers that seed
/// employees and day rows and read rows back as text.
class MergeWorld
{
public:
    MergeWorld();

    /// (Re)opens the merge's connection and empties the tables.
    bool reset();

    /// An active employee of unit 1 with the same schedule every day ("" for
    /// none, written as NULL).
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
    HookedUi ui;
    Fungsi fungsi{ui};
    RecordingHost host;
    QString errorText;
    AttendanceMerge merge{fungsi, host, errorText};
};
