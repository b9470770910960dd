/*
 * Gives the columns of a day row their table names, their fixed order and a notion of equality
 * that matches the table's rather than the text's. A comparison of two rows walks the columns in
 * that order and asks of each pair whether the values are the same. Number columns with different
 * texts are first brought to one canonical decimal form, so a value just computed and one read
 * back from the table don't count as a change.
 */
#include "DayRow.h"

namespace {

// A decimal text in one form: no sign for zero, no leading zeros, no
// trailing zeros after the point. Empty when the text is no plain decimal.
QString canonicalNumber(const QString& text)
{
    // Works on the text alone, so no floating point rounding can make two different decimals
    // equal. "+007.50" loses its sign, its leading zeros and its last zero and becomes "7.5"; ".5"
    // becomes "0.5".
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.front() == QLatin1Char('-');
        t.remove(0, 1);
    }
    const qsizetype point = t.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? t : t.left(point);
    QString fraction = point < 0 ? QString() : t.mid(point + 1);
    // A lone sign or point has no digit on either side. A second point, an exponent or a thousands
    // comma is refused by the digit check below.
    if (whole.isEmpty() && fraction.isEmpty())
        return {};
    for (const QString* part : {&whole, &fraction}) {
        for (const QChar c : *part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return {};
        }
    }
    while (whole.size() > 1 && whole.front() == QLatin1Char('0'))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (!fraction.isEmpty() && fraction.back() == QLatin1Char('0'))
        fraction.chop(1);
    QString number = fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction;
    // "-0.00" has shrunk to "0" by now and stays unsigned, so it equals "0".
    if (negative && number != QLatin1String("0"))
        number.prepend(QLatin1Char('-'));
    return number;
}

} // namespace

const char* DayValues::name(DayColumn column)
{
    switch (column) {
    case DayColumn::Status:
        return "status";
    case DayColumn::Hadir:
        return "hadir";
    case DayColumn::Masuk:
        return "masuk";
    case DayColumn::Keluar:
        return "keluar";
    case DayColumn::Terlambat:
        return "terlambat";
    case DayColumn::PulangAwal:
        return "pulang_awal";
    case DayColumn::Lembur:
        return "lembur";
    case DayColumn::Ceklog2:
        return "ceklog2";
    case DayColumn::Ceklog3:
        return "ceklog3";
    case DayColumn::Lokasi:
        return "lokasi";
    case DayColumn::LokasiKeluar:
        return "lokasi_keluar";
    case DayColumn::Verifikasi:
        return "verifikasi";
    case DayColumn::JadwalMasuk:
        return "jadwal_masuk";
    case DayColumn::JadwalKeluar:
        return "jadwal_keluar";
    case DayColumn::IdtbPegawai:
        return "idtbPegawai";
    }
    return "";
}

const std::array<DayColumn, kDayColumns>& DayValues::all()
{
    // Same order as the enum. A list shorter than kDayColumns would still compile, its spare slots
    // turning into Status, so a new column must be added here too.
    static const std::array<DayColumn, kDayColumns> columns{
        DayColumn::Status,      DayColumn::Hadir,        DayColumn::Masuk,        DayColumn::Keluar,
        DayColumn::Terlambat,   DayColumn::PulangAwal,   DayColumn::Lembur,       DayColumn::Ceklog2,
        DayColumn::Ceklog3,     DayColumn::Lokasi,       DayColumn::LokasiKeluar, DayColumn::Verifikasi,
        DayColumn::JadwalMasuk, DayColumn::JadwalKeluar, DayColumn::IdtbPegawai};
    return columns;
}

bool DayValues::isNumber(DayColumn column)
{
    return column == DayColumn::Hadir || column == DayColumn::Terlambat || column == DayColumn::PulangAwal ||
           column == DayColumn::Lembur;
}

bool DayValues::sameValue(DayColumn column, const ColumnValue& a, const ColumnValue& b)
{
    // NULL and the empty text are different values here, although text() shows both as empty.
    if (a.has_value() != b.has_value())
        return false;
    if (!a || *a == *b)
        return true;
    if (!isNumber(column))
        return false;
    const QString x = canonicalNumber(*a);
    // Two unreadable texts both give an empty form; without the check for empty they would pass as
    // equal.
    return !x.isEmpty() && x == canonicalNumber(*b);
}

std::vector<DayColumn> DayValues::differences(const DayValues& other) const
{
    std::vector<DayColumn> differing;
    for (const DayColumn column : all()) {
        if (!sameValue(column, (*this)[column], other[column]))
            differing.push_back(column);
    }
    return differing;
}
