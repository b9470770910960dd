#pragma once

#include <QDate>
#include <QString>

#include <array>
#include <optional>
#include <vector>

/// The columns of a day row (tbRwKehadiran) that the merge writes, in one
/// fixed order.
enum class DayColumn
{
    Status,
    Hadir,
    Masuk,
    Keluar,
    Terlambat,
    PulangAwal,
    Lembur,
    Ceklog2,
    Ceklog3,
    Lokasi,
    LokasiKeluar,
    Verifikasi,
    JadwalMasuk,
    JadwalKeluar,
    IdtbPegawai,
};
inline constexpr int kDayColumns = 15;

/// A column's value as text, as the table gives it back cast to text;
/// std::nullopt is NULL.
using ColumnValue = std::optional<QString>;

/// The merge's columns of one day row.
class DayValues
{
public:
    const ColumnValue& operator[](DayColumn column) const { return m_values[std::size_t(column)]; }
    ColumnValue& operator[](DayColumn column) { return m_values[std::size_t(column)]; }
    /// The value, NULL as the empty text.
    QString text(DayColumn column) const { return (*this)[column].value_or(QString()); }

    /// The columns whose values differ from `other`'s (sameValue()).
    std::vector<DayColumn> differences(const DayValues& other) const;
    bool sameAs(const DayValues& other) const { return differences(other).empty(); }
    /// Exactly the same texts (the form the table gave, or the form written).
    bool operator==(const DayValues&) const = default;

    /// The column's name in the table.
    static const char* name(DayColumn column);
    static const std::array<DayColumn, kDayColumns>& all();
    /// Columns the table keeps as numbers: "495" and "495.00" are one value.
    static bool isNumber(DayColumn column);
    /// The same value in the table: both NULL, the same text, or (a number
    /// column) texts that read as the same decimal number.
    static bool sameValue(DayColumn column, const ColumnValue& a, const ColumnValue& b);

private:
    std::array<ColumnValue, kDayColumns> m_values;
};

/// One row of tbRwKehadiran as the merge sees it.
struct DayRow
{
    qint64 id = 0;   ///< 0 for a row the table does not hold yet
    QString contact; ///< id_contact
    QDate day;       ///< tgl
    QString skpd;
    DayValues values;
};
