#pragma once

#include <QLatin1String>

/// The step markers of the attendance merge: the text its failure path
/// reports for the step in progress.
namespace MergeStep {

// Finding or making the day row.
inline constexpr QLatin1String kFindDayRow{"Cari existing data Kehadiran"};
inline constexpr QLatin1String kNoDayRow{"Exisiting dtKehadiran tdk ada"};
inline constexpr QLatin1String kDayRowFound{"Exisiting dtKehadiran ditemukan"};
inline constexpr QLatin1String kFindNewRowId{"Mencari ID kehadiran"};
inline constexpr QLatin1String kScheduleHours{"6"};
inline constexpr QLatin1String kPresence{"Hitung data presensi"};

// A row without check-in.
inline constexpr QLatin1String kNoCheckIn{"Field masuk kosong"};
inline constexpr QLatin1String kCheckInNoSchedule{"8"};
inline constexpr QLatin1String kCheckInExempt{"Status Exempt"};
inline constexpr QLatin1String kCheckIn{"9"};
inline constexpr QLatin1String kCheckInFrom9{"absen diatas jam 9"};
inline constexpr QLatin1String kCheckInFrom12{"Absen diatas jam 12"};
inline constexpr QLatin1String kCheckInFrom15{"Absen diatas jam 15"};

// A row with a check-in.
inline constexpr QLatin1String kHasCheckIn{"field masuk ada data"};
inline constexpr QLatin1String kCheckOutNoSchedule{"10"};
inline constexpr QLatin1String kCheckOut{"Jadwal Pulang ditemukan"};
inline constexpr QLatin1String kCheckOutFrom9{"absen diatas jam 9"};
inline constexpr QLatin1String kCheckOutFrom13{"absen diatas jam 13"};
inline constexpr QLatin1String kCheckOutFrom15{"absen diatas jam 15"};

} // namespace MergeStep
