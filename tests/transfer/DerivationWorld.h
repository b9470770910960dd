#pragma once

#include "AttendanceTransfer.h"
#include "Clock.h"
#include "Fungsi.h"
#include "TermCtl.h"
#include "TestDatabase.h"
#include "TestTerminal.h"
#include "TransferHostRecorder.h"
#include "UiRecorder.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>

/// The day most cases are about, a Wednesday, and its employee.
inline const QDate kDay(2025, 3, 5);
inline constexpr int kEmployee = 101;

/// "yyyy-MM-dd".
inline QString at(const QDate& day)
{
    return day.toString(Qt::ISODate);
}

/// One database, two simulated terminals and one transfer that pulls both:
/// day rows derived from the kept punches as the pulls derive them.
class DerivationWorld
{
public:
    DerivationWorld();

    /// The employee kEmployee (P-101) in unit 1, with the same schedule every day.
    void employee(const QString& start, const QString& end);

    /// Adds punches "day HH:mm" (day: 0 for kDay, 1 for the day after) of
    /// `enrollNo` to a terminal's log.
    void punch(int terminal, const QStringList& punches, int enrollNo = kEmployee);

    /// Pulls both terminals (their names as given), as a month pull on the
    /// day after kDay's next.
    void pull(const QString& firstName = QStringLiteral("A"),
              const QString& secondName = QStringLiteral("B"));

    /// HR changes kDay's row (or the next day's): "column='value', ...".
    void edit(int day, const QString& sets);

    /// The named columns (blank-separated) of kEmployee's row of kDay plus
    /// `day` days, as "column=value ...".
    QString row(int day, const QString& columns) const;

    /// Every row's compared columns, in employee and day order.
    QStringList snapshot() const;

    TestDatabase db;
    UiRecorder ui;
    Fungsi fungsi{ui};
    std::array<TestTerminal, 2> terminals;
    std::array<TermCtl, 2> controls;
    ManualClock clock{QDateTime(kDay.addDays(2), QTime(9, 0))};
    TransferHostRecorder host;
    AttendanceTransfer transfer{clock, fungsi, controls[0], host};
    bool ready = false;
};

#define REQUIRE_WORLD(w)                                                                                     \
    do {                                                                                                     \
        RAVELIN_REQUIRE_DATABASE((w).db);                                                                    \
        QVERIFY2((w).ready, qPrintable((w).terminals[0].errorString() + (w).terminals[1].errorString()));    \
    } while (false)
