#include "AttendanceMerge.h"

#include "DayDeriver.h"
#include "MergeCall.h"
#include "MergeRules.h"
#include "PullRules.h"
#include "PunchLedger.h"
#include "SqlText.h"
#include "TransferHost.h"

#include <QTime>

namespace {

/// No rows at all: the rules then only check the punch's own fields.
class NoRows : public EmployeeRows
{
public:
    DayRow* find(const QDate&) override { return nullptr; }
    DayRow* make(const DayRow&, const QVariant&) override { return nullptr; }
};

} // namespace

AttendanceMerge::AttendanceMerge(Fungsi& db, TransferHost& host)
    : m_db(db), m_host(host), m_ledger(std::make_unique<PunchLedger>(db))
{}

AttendanceMerge::~AttendanceMerge() = default;

Result<void> AttendanceMerge::MergeAttendanceRecord(const MergeCall& call)
{
    m_lastStep.clear();
    // The work-unit list is spliced into statements as it stands: nothing
    // is sent unless it has one of the forms that cannot change one.
    if (!SqlText::isValidWorkUnitList(call.workUnits))
        return fail(Error{MergeRules::kInvalidArgument,
                          QStringLiteral("Invalid work-unit list \"%1\"").arg(call.workUnits)},
                    QString(), QString());
    const RulePunch punch{call.enrollNo, call.verifyMode, call.year,   call.month,
                          call.day,      call.hour,       call.minute, call.location};
    {
        // A punch whose own fields do not hold (a number that is none, a date
        // or time that does not exist) fails before anything is kept.
        NoRows none;
        const MergeRules::Applied checked = MergeRules::apply(punch, nullptr, none, {});
        if (checked.failure)
            return fail(*checked.failure, checked.step, checked.rowId);
    }

    PulledPunch pulled;
    pulled.enrollNo = call.enrollNo.toInt();
    pulled.verifyMode = call.verifyMode.toInt();
    pulled.year = call.year;
    pulled.month = call.month;
    pulled.day = call.day;
    pulled.hour = call.hour;
    pulled.minute = call.minute;
    const QDate day(call.year, call.month, call.day);
    const Result<std::vector<KeptPunch>> stored =
        m_ledger->store({pulled}, {PunchLedger::Source{m_terminal, call.location}}, call.workUnits, day);
    if (!stored)
        return fail(stored.error(), QString(), QString());
    DayDeriver::Fresh fresh;
    for (const KeptPunch& p : *stored)
        fresh[p.enrollNo].push_back(p);

    std::optional<MergeRules::Applied> own;
    DayDeriver::Hooks hooks;
    hooks.derived = [&](const DayDerivation::Input&, const DayDerivation::Output& out) {
        for (const DayDerivation::PunchResult& r : out.results) {
            if (r.punch && r.punch->terminal == m_terminal && r.punch->time == pulled.time())
                own = r.applied;
        }
    };
    DayDeriver deriver(m_db, *m_ledger);
    const DayDeriver::Outcome outcome = deriver.run({{call.enrollNo, day}}, call.workUnits, hooks, fresh);
    if (own)
        m_lastStep = own->step;
    if (outcome.end == DayDeriver::Outcome::End::Lost) {
        m_host.setTimerEnabled(true);
        m_host.setMessage(PullRules::connectionLostInMergeText(outcome.lostAt));
        return Error{outcome.lost.code, outcome.lost.message + QStringLiteral("insert to database error")};
    }
    if (own && own->failure)
        return fail(*own->failure, own->step, own->rowId);
    if (!own && outcome.lastError)
        return fail(*outcome.lastError, QString(), QString());
    // A row the table refused has shown its box.
    if (outcome.failed > 0 && outcome.lastError)
        return *outcome.lastError;
    return {};
}

Error AttendanceMerge::fail(const Error& error, const QString& step, const QString& rowId)
{
    m_lastStep = step;
    m_host.setTimerEnabled(true);
    m_host.setMessage(
        PullRules::mergeFailureText(error, step + QStringLiteral("(id:") + rowId + QLatin1Char(')')));
    return Error{error.code, error.message + QStringLiteral("insert to database error")};
}
