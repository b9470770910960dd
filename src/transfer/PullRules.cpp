/*
 * Holds the decisions of a pull that depend on their arguments alone: which record dates belong to
 * it, how far a log counts as merged, what a failure means and what the operator reads. The
 * current day and the terminal's clock are passed in, so the date rules give the same answer for
 * the same input. mergedUntil() makes the boundary that yesterdayFrom() later accepts or refuses,
 * and an invalid time stands for "unknown" in both. pauseBeforeRetry() is the exception, as it
 * draws a random number and blocks the calling thread.
 */
#include "PullRules.h"

#include "Fungsi.h"

#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <thread>

namespace PullRules {

bool passesDateFilter(PullMode mode, const QDate& today, qint32 year, qint32 month, qint32 day)
{
    const int y = today.year();
    const int m = today.month();
    const int d = today.day();
    switch (mode) {
    case PullMode::All:
        return true;
    case PullMode::ThisMonth:
        // On 3 May, 27 April passes and 24 April does not. In January m - 1 is 0 and matches no
        // month, so December of the year before needs the third condition.
        return (year == y && month == m) || (year == y && month == m - 1 && d <= 5 && day >= 25) ||
               (year == y - 1 && m == 1 && month == 12 && d <= 5 && day >= 25);
    case PullMode::Today: {
        // addDays carries over the ends of months and years, so on 1 January yesterday's year and
        // month differ from today's.
        const QDate yesterday = today.addDays(-1);
        return (year == y && month == m && day == d) ||
               (year == yesterday.year() && month == yesterday.month() && day == yesterday.day());
    }
    }
    // Reached only when mode holds a value outside the enumeration; such a pull takes nothing.
    return false;
}

bool isAfter(const QDate& today, qint32 year, qint32 month, qint32 day)
{
    if (year != today.year())
        return year > today.year();
    if (month != today.month())
        return month > today.month();
    return day > today.day();
}

QDateTime mergedUntil(const QDateTime& readAt, const QDateTime& newest, const QDate& today)
{
    if (!readAt.isValid() || !newest.isValid() || !today.isValid())
        return {};
    // With a read at 17:00 and a newest record at 16:50, the result is 16:00, the read less the
    // hour's margin. If the newest record is from 14:00, the result is 14:00.
    return std::min(
        {readAt.addSecs(-kRemergeMarginSeconds), newest, QDateTime(today.addDays(1), QTime(0, 0))});
}

QDateTime yesterdayFrom(const QDateTime& until, const QDate& day, const QDate& today, const QDateTime& readAt)
{
    if (!until.isValid() || !day.isValid() || !readAt.isValid() || day > today || readAt < until)
        return {};
    return until;
}

QString progressText(qint32 counter, qint32 enrollNo)
{
    // 64-bit so that a counter far beyond the limit cannot overflow the product.
    const qint64 percent = static_cast<qint64>(counter) * 100 / kMaxRecords;
    // A counter of 75000 gives 50 percent and 10 cells. The clamp keeps both cell counts from
    // going negative when the counter lies outside the limit; the printed percentage is not
    // clamped.
    const qint64 filled = std::clamp<qint64>(percent * 20 / 100, 0, 20);
    const QString bar = QString(filled, QChar(0x00B2)) + QString(20 - filled, QChar(0x00B0));
    return QStringLiteral("Memproses Data Absen (") + QString::number(counter) + QStringLiteral(")\r\n") +
           QStringLiteral("ID Pegawai : ") + QString::number(enrollNo) + QStringLiteral("\r\n") +
           QStringLiteral("Progress   : [") + bar + QStringLiteral("] ") + QString::number(percent) +
           QLatin1Char('%');
}

QString summaryText(const PullTally& tally)
{
    QString text = QStringLiteral("Proses Transfer SELESAI (") + QString::number(tally.fetched) +
                   QStringLiteral(" data ditarik");
    if (tally.failed > 0)
        text += QStringLiteral(", ") + QString::number(tally.failed) + QStringLiteral(" gagal");
    if (tally.unplaced > 0)
        text +=
            QStringLiteral(", ") + QString::number(tally.unplaced) + QStringLiteral(" data tanpa pegawai");
    text += QLatin1Char(')');
    if (tally.skippedOld > 0) {
        text += QStringLiteral("\r\n") + QString::number(tally.skippedOld) +
                QStringLiteral(" data lama dilewati (batas ") + QString::number(kMaxRecords) +
                QStringLiteral(" data)");
    }
    if (tally.future > 0) {
        text += QStringLiteral("\r\n") + QString::number(tally.future) +
                QStringLiteral(" data bertanggal masa depan dilewati (periksa jam mesin)");
    }
    return text;
}

bool isConnectionLoss(const Error& error)
{
    const QString description = error.message.toLower();
    return description.contains(QLatin1String("gone away")) ||
           description.contains(QLatin1String("lost connection")) || error.code == kConnectionLostError;
}

bool isConflict(const Error& error)
{
    // With InnoDB's default settings a lock wait timeout undoes only the statement, while a
    // deadlock undoes the whole transaction, so the two leave an open transaction in different
    // states.
    constexpr qint64 kLockWaitTimeout = 1205;
    constexpr qint64 kDeadlock = 1213;
    return error.code == kDeadlock || error.code == kLockWaitTimeout;
}

void pauseBeforeRetry(qint32 retry)
{
    // The base is 50 ms for retry 1 and 200 ms for retry 3. The clamp limits the shift to 10, or
    // 51200 ms, and treats a retry below 1 as the first.
    const qint64 base = qint64(50) << std::clamp(retry - 1, 0, 10);
    // bounded() excludes its upper limit, hence the + 1: the first retry waits 50 to 100 ms in
    // total.
    const qint64 jitter = QRandomGenerator::global()->bounded(base + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(base + jitter));
}

QString invalidWorkUnitsText(const QString& workUnits)
{
    return QStringLiteral("Daftar SKPD tidak valid: \"") + workUnits +
           QStringLiteral(
               "\". Isi dengan angka atau teks berkutip tunggal, dipisah koma. Data tidak ditarik.");
}

} // namespace PullRules

QString PullRules::connectionLostInMergeText(const QString& where)
{
    return QStringLiteral(
               "Koneksi DB Terputus saat insert (Akan dicoba lagi pada siklus berikutnya). Posisi : ") +
           where;
}

// The loss of the connection is tested first, so it wins even when the message also speaks of a
// duplicate. The text added for the duplicate test is not shown to the operator.
QString PullRules::mergeFailureText(const Error& failure, const QString& where)
{
    if (isConnectionLoss(failure))
        return connectionLostInMergeText(where);
    const QString errorText = failure.message + QStringLiteral("insert to database error");
    if (errorText.toLower().contains(QLatin1String("duplicate")))
        return QStringLiteral("Mengabaikan Entri Duplikat. Posisi : ") + where;
    return QStringLiteral("Proses Transfer :") + failure.message + QLatin1Char(' ') +
           QString::number(failure.code) + QStringLiteral(" posisi :") + where;
}
