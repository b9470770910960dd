#pragma once

#include "TestTerminal.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class TestDatabase;

/// A generated attendance log: employees of ten kinds of weekly schedule
/// (office hours with a half Saturday, a Sunday shift before a free Monday,
/// nights, late shifts, no schedule at all) and their punches as people make
/// them, from a seed.
namespace GeneratedLog {

struct Shift
{
    int start = -1; ///< minutes since midnight; -1 for a day without schedule
    int end = -1;
    bool scheduled() const { return start >= 0; }
    bool overnight() const { return scheduled() && end < start; }
};

constexpr int hm(int hour, int minute)
{
    return hour * 60 + minute;
}

/// The first day of every generated log, a Sunday.
inline const QDate kFirstDay(2025, 3, 2);

struct Punch
{
    int enrollNo;
    QDate day;
    int minute;
    QString verifyMode;
};

/// The simulated terminal's record of a punch at `minute` since midnight of
/// `day`, 7 seconds into the minute.
inline Emulator::GLogRecord record(int enrollNo, QDate day, int minute, qint32 verifyMode = 1)
{
    return glogRecord(enrollNo, day, minute, verifyMode, 7);
}
/// The simulated terminal's record of a generated punch, `second` seconds
/// into its minute.
inline Emulator::GLogRecord record(const Punch& p, int second = 7)
{
    return glogRecord(p.enrollNo, p.day, p.minute, p.verifyMode.toInt(), second);
}

int enrollNoOf(int employee);
Shift shiftOn(int employee, QDate day);
/// "HH:mm" of minutes since midnight.
QString clock(int minute);

/// The log of employees 0..employees-1 over days from kFirstDay, in time order.
QList<Punch> generate(int employees, int days, quint32 seed);

/// Every column a pull may write.
const QStringList& comparedColumns();

/// Adds employees 0..employees-1, active in unit 1, with their week's
/// schedule; fails the running test when the database refuses.
void seedEmployees(const TestDatabase& db, int employees);
/// The roster rows of one day: every thirteenth employee has none (the
/// merge makes it), a few are on leave ("CUTI").
void seedRoster(const TestDatabase& db, int employees, QDate day);

/// The first rows (up to ten) in which two sorted snapshots differ, each with
/// the log's punches of that employee on that day and the day after.
QStringList differences(const QList<Punch>& log, const QStringList& expected, const QStringList& actual);

} // namespace GeneratedLog
