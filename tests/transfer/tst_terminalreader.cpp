// Terminals read side by side: one slow, one that drops the link in the
// middle of its log, one that falls silent, one refusing to be enabled, one
// not connected. The pull shows and merges exactly what reading them one
// after another shows and merges, and what the reachable ones hold is
// merged whatever the others do.

#include "AttendanceTransfer.h"
#include "Clock.h"
#include "Fungsi.h"
#include "GeneratedLog.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestDatabase.h"
#include "TestTerminal.h"
#include "TransferHostRecorder.h"
#include "UiRecorder.h"

#include <QTest>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace GeneratedLog;

namespace {

constexpr int kEmployees = 40;
constexpr int kDays = 3;
/// The silent terminal's control gives up after this; the terminal answers
/// ten times later.
constexpr int kSilentTimeoutMs = 300;

enum Terminal
{
    Plain,
    Slow,
    Drops,
    Silent,
    Refusing,
    Absent, ///< not connected when the pull starts
    Other,
    kTerminals
};

const std::array<const char*, kTerminals> kNames{"plain",    "slow",   "drops", "silent",
                                                 "refusing", "absent", "other"};

/// What one pull showed and left.
struct Pulled
{
    QStringList messages;
    QList<bool> busy;
    int yields = 0;
    AttendanceTransfer::Outcome outcome = AttendanceTransfer::Outcome::None;
    PullRules::PullTally tally;
    QStringList sources; ///< each terminal's outcome, as text
    QStringList rows;
    int kept = 0; ///< punches the ledger keeps
};

// Its clock is left out: read in whole seconds, it may come out a second
// off from one read to the next.
QString describe(const AttendanceTransfer::SourceOutcome& s)
{
    return QStringLiteral("%1 outcome %2 fetched %3 error '%4' key %5 clock %6 until %7")
        .arg(s.name)
        .arg(int(s.outcome))
        .arg(s.fetched)
        .arg(s.error, s.key,
             s.clockDrift ? (std::abs(*s.clockDrift) <= 1 ? QStringLiteral("on time") : QStringLiteral("off"))
                          : QStringLiteral("unread"),
             s.readUntil.toString(Qt::ISODate));
}

class World
{
public:
    bool start()
    {
        if (!db.isReady())
            return false;
        const QList<Punch> log = generate(kEmployees, kDays, 20250302);
        // Dealt round the terminals that hold punches; the one that drops its
        // link has more than it sends before it does.
        for (qsizetype i = 0; i < log.size(); ++i) {
            const int t = std::array{Plain, Slow, Drops, Other}[std::size_t(i % 4)];
            logs[t].append(record(log[i]));
        }
        for (int t = 0; t < kTerminals; ++t) {
            if (!terminals[t].start())
                return false;
            terminals[t].edit([this, t](Emulator::TerminalState& s) { s.glog = logs[t]; });
        }
        reachable = logs[Plain].size() + logs[Slow].size() + logs[Other].size();
        return true;
    }

    /// What happens between connecting and the pull: reads made ahead.
    using BeforePull =
        std::function<void(AttendanceTransfer&, const std::vector<AttendanceTransfer::Source>&)>;

    /// A pull of every terminal, with `parallelReads`, into a database as
    /// it was before the first pull.
    Pulled pull(int parallelReads, const BeforePull& before = {})
    {
        Pulled p;
        for (const char* table : {"tbRwKehadiran", "tbPegawai", "errLog"}) {
            if (!db.exec(QStringLiteral("delete from ") + QLatin1String(table)))
                return p;
        }
        if (!db.emptyGatewayTables() || !fungsi.DbOpen(db.connectionString()))
            return p;
        seedEmployees(db, kEmployees);
        if (!connect())
            return p;

        TransferHostRecorder host;
        AttendanceTransfer transfer(clock, fungsi, *controls[0], host);
        std::vector<AttendanceTransfer::Source> sources;
        for (int t = 0; t < kTerminals; ++t)
            sources.push_back(AttendanceTransfer::Source{QLatin1String(kNames[t]), controls[t].get(), 1,
                                                         QStringLiteral("Gerbang"), t != Absent});
        transfer.setSources(sources);
        transfer.setParallelReads(parallelReads);
        if (before)
            before(transfer, sources);
        transfer.PullAttendanceLog(PullMode::All);

        p.messages = host.messages;
        p.busy = host.busyChanges;
        p.yields = host.yields;
        p.outcome = transfer.lastOutcome();
        p.tally = transfer.lastTally();
        for (const AttendanceTransfer::SourceOutcome& s : transfer.lastSourceOutcomes())
            p.sources << describe(s);
        p.rows = snapshot();
        p.kept = db.scalar(QStringLiteral("select count(*) from ravelin_punch")).toInt();
        return p;
    }

    QStringList snapshot() const
    {
        QStringList parts;
        for (const QString& c : comparedColumns())
            parts.append(QStringLiteral("IFNULL(CAST(%1 AS CHAR), 'NULL')").arg(c));
        const Result<RecordSet> rows =
            db.select(QStringLiteral("select concat_ws(' ', ") + parts.join(QLatin1Char(',')) +
                      QStringLiteral(") as r from tbRwKehadiran order by id_contact, tgl"));
        QStringList out;
        if (!rows)
            return {rows.error().message};
        for (int i = 0; i < rows->RecordCount(); ++i)
            out.append(rows->value(i, QStringLiteral("r")).toString());
        return out;
    }

    TestDatabase db;
    UiRecorder ui;
    Fungsi fungsi{ui};
    ManualClock clock{QDateTime(kFirstDay.addDays(kDays), QTime(9, 0))};
    std::array<TestTerminal, kTerminals> terminals;
    std::array<QList<Emulator::GLogRecord>, kTerminals> logs;
    std::array<std::unique_ptr<TermCtl>, kTerminals> controls;
    qsizetype reachable = 0;

private:
    /// Fresh controls, each connected; then the faults.
    bool connect()
    {
        for (int t = 0; t < kTerminals; ++t) {
            terminals[t].clearFaults();
            terminals[t].edit([this, t](Emulator::TerminalState& s) { s.glog = logs[t]; });
            controls[t] = std::make_unique<TermCtl>();
            if (t == Absent)
                continue;
            if (!openLink(*controls[t], terminals[t]))
                return false;
        }
        terminals[Slow].setAnswerDelay(40);
        terminals[Drops].dropAfterLogRecords(10);
        terminals[Silent].setAnswerDelay(10 * kSilentTimeoutMs);
        controls[Silent]->setReceiveTimeout(kSilentTimeoutMs);
        terminals[Refusing].refuseEnableDevice();
        return true;
    }
};

} // namespace

class TestTerminalReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sideBySideAsOneAfterAnother();
    void readAheadTakenForItsLinkAndPullOnly();
};

void TestTerminalReader::sideBySideAsOneAfterAnother()
{
    World w;
    RAVELIN_REQUIRE_DATABASE(w.db);
    QVERIFY(w.start());

    const Pulled oneByOne = w.pull(1);
    const Pulled together = w.pull(4);
    // Every terminal that is up read ahead of the pull, here one after
    // another, as each link opened.
    const Pulled ahead = w.pull(4, [](AttendanceTransfer& transfer, const auto& sources) {
        const AttendanceTransfer::ReadAhead read = transfer.readAhead(PullMode::All);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (sources[i].connected)
                read(i, sources[i]);
        }
    });

    // Each terminal's part as it is.
    const auto outcome = [&together](Terminal t) {
        return together.sources.value(t);
    };
    QCOMPARE(together.sources.size(), int(kTerminals));
    QVERIFY2(outcome(Plain).contains(QStringLiteral("outcome 1 fetched %1 ").arg(w.logs[Plain].size())),
             qPrintable(outcome(Plain)));
    QVERIFY2(outcome(Slow).contains(QStringLiteral("outcome 1 fetched %1 ").arg(w.logs[Slow].size())),
             qPrintable(outcome(Slow)));
    QVERIFY2(outcome(Drops).contains(QLatin1String("outcome 5 fetched 0 error 'ERR_READ_FAIL'")),
             qPrintable(outcome(Drops)));
    QVERIFY2(outcome(Silent).contains(QLatin1String("outcome 4 fetched 0 error 'No Device'")),
             qPrintable(outcome(Silent)));
    QVERIFY2(outcome(Refusing).contains(QLatin1String("outcome 4 fetched 0 error 'No Device'")),
             qPrintable(outcome(Refusing)));
    QVERIFY2(outcome(Absent).contains(QLatin1String("outcome 3 fetched 0")), qPrintable(outcome(Absent)));
    // The pull merged what the reachable terminals hold, and says what the
    // worst of the others met.
    QCOMPARE(together.kept, int(w.reachable));
    QCOMPARE(together.tally.fetched, int(w.reachable));
    QCOMPARE(together.outcome, AttendanceTransfer::Outcome::Completed);
    QVERIFY(!together.rows.isEmpty());
    QCOMPARE(w.ui.boxes, QStringList());

    // Read one after another, the pull showed, counted and merged the same,
    // whether it read side by side or took the reads made ahead of it.
    for (const Pulled* p : {&together, &ahead}) {
        qInfo("%s", p == &ahead ? "the reads made ahead" : "side by side");
        QCOMPARE(p->sources, oneByOne.sources);
        QCOMPARE(p->messages, oneByOne.messages);
        QCOMPARE(p->busy, oneByOne.busy);
        QCOMPARE(p->yields, oneByOne.yields);
        QCOMPARE(p->outcome, oneByOne.outcome);
        QCOMPARE(p->tally.fetched, oneByOne.tally.fetched);
        QCOMPARE(p->tally.derivedEmployees, oneByOne.tally.derivedEmployees);
        QCOMPARE(p->tally.writtenRows, oneByOne.tally.writtenRows);
        QCOMPARE(p->kept, oneByOne.kept);
        QCOMPARE(p->rows, oneByOne.rows);
    }
}

void TestTerminalReader::readAheadTakenForItsLinkAndPullOnly()
{
    // The plain terminal is read ahead, then takes one more punch before the
    // pull. A pull that takes the read made ahead keeps what the terminal
    // held then; one that must not take it reads the terminal again and
    // keeps the new punch as well.
    World w;
    RAVELIN_REQUIRE_DATABASE(w.db);
    QVERIFY(w.start());
    const auto late = [&w] {
        Punch p{enrollNoOf(0), kFirstDay.addDays(kDays), 8 * 60 + 59, QStringLiteral("1")};
        w.terminals[Plain].edit([&p](Emulator::TerminalState& s) { s.glog.append(record(p)); });
    };

    struct Case
    {
        const char* name;
        PullMode readFor;
        bool linkOpenedAgain;
        bool taken;
    };
    for (const Case& c : {Case{"the same link and pull", PullMode::All, false, true},
                          Case{"the link was opened again since", PullMode::All, true, false},
                          Case{"read for another mode of pull", PullMode::Today, false, false}}) {
        const Pulled p = w.pull(4, [&](AttendanceTransfer& transfer, const auto& sources) {
            transfer.readAhead(c.readFor)(Plain, sources[Plain]);
            late();
            if (c.linkOpenedAgain) {
                TermCtl& control = *w.controls[Plain];
                control.CloseConnection();
                QVERIFY(openLink(control, w.terminals[Plain]));
            }
        });
        QVERIFY2(p.kept == int(w.reachable) + (c.taken ? 0 : 1), c.name);
        QCOMPARE(p.outcome, AttendanceTransfer::Outcome::Completed);
    }
}

QTEST_GUILESS_MAIN(TestTerminalReader)
#include "tst_terminalreader.moc"
