// The terminal's state file: snapshot, journal, lock, damage.
#include "StateEdits.h"
#include "StateStore.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <limits>
#include <sys/resource.h>

using namespace Emulator;

namespace {

// Starts from the seeded terminal and then sets settings of several kinds: text, a table cell, an
// entry of the bell block, a date range and a read mark. The tests compare whole states, so each
// of these has to survive the way to disk and back.
TerminalState seeded()
{
    TerminalState state;
    // A helper that returns a value cannot use QVERIFY, which leaves the function with a bare
    // return, so a failed seed aborts the whole run through qFatal.
    if (const Result<void> done = seedTerminal(state, {8, 10, QDate(2025, 2, 3), true, 5}); !done)
        qFatal("cannot seed the terminal: %s", qPrintable(done.error().message));
    state.settings.companyName = QStringLiteral("PT Maju <Jaya> & \"Co\"");
    state.settings.departments[3] = QStringLiteral("Keuangan");
    state.settings.tables[3][7] = 99;
    state.settings.bell.block[30] = 7;
    state.settings.searchRange = GLogSearchRange{true, 2025, 1, 1, 2025, 12, 31};
    state.settings.glogReadMark = 4;
    return state;
}

// Punches share the hour from 07:00 on 14 February 2025; enrollment number and minute tell them
// apart, so a lost or doubled punch shows in a comparison.
GLogRecord punchAt(qint32 enrollNo, int minute)
{
    GLogRecord r;
    r.enrollNo = enrollNo;
    r.year = 2025;
    r.month = 2;
    r.day = 14;
    r.hour = 7;
    r.minute = minute;
    return r;
}

/// Makes a few changes, each recorded in the journal as the server does.
void journalChanges(StateStore& store, TerminalState& state)
{
    // The order throughout is to edit the state first and then hand record() both the edited state
    // and the set of what changed. A failed QVERIFY ends only this helper, so the caller carries
    // on although the test is marked as failed.
    StateChanges c;
    state.users[3].name = QStringLiteral("Wahyu");
    state.users.remove(4);
    // The set holds enrollment numbers, not values: user 3 is to be written as it now stands,
    // while 4 no longer exists in the state, so its entry has to replay as a removal.
    c.users = {3, 4};
    QVERIFY(store.record(state, c).ok());

    QVERIFY(store.record(state, *addGLog(state, punchAt(3, 1))).ok());
    GLogRecord withPhoto = punchAt(3, 2);
    // A photo number on the punch makes addGLog() store a photo under 9000;
    // journalReplaysEveryChange looks it up after loading.
    withPhoto.photoNo = 9000;
    QVERIFY(store.record(state, *addGLog(state, withPhoto)).ok());

    // The mark counts into the log, so it goes back to 0 together with the clearing. Both changes
    // travel in one set, and c is emptied first so that users 3 and 4 are not recorded again.
    state.slog.clear();
    state.settings.slogReadMark = 0;
    c = {};
    c.clearSLog();
    c.settings = true;
    QVERIFY(store.record(state, c).ok());
}

/// Caps the size of every file this process writes while it lives (a full
/// disk, as far as the writer can tell): a write past the cap fails part way.
class FileSizeCap
{
public:
    // Lowers only the soft limit; the hard limit stays as it was, which is what lets the
    // destructor raise the soft one again without special rights.
    explicit FileSizeCap(rlim_t bytes)
    {
        m_ok = getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error the store can report.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = m_saved;
        capped.rlim_cur = bytes;
        m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &capped) == 0;
    }
    // The limit goes back first, while the signal is still ignored, so no write can meet the cap
    // with the old handler in place.
    ~FileSizeCap()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

} // namespace

class TestStateStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newTerminalWhenThereIsNoFile()
    {
        QTemporaryDir dir;
        StateStore store(dir.filePath(QStringLiteral("t.rvt")));
        const auto state = store.load();
        QVERIFY(state.ok());
        // A new terminal, with a serial number of its own.
        TerminalState fresh;
        // The serial number is made up anew for each new terminal, so it is copied over before the
        // comparison; everything else must equal a default state.
        fresh.settings.serialNumber = state->settings.serialNumber;
        QCOMPARE(*state, fresh);
        QVERIFY2(QRegularExpression(QStringLiteral("^RVT2960-\\d{4}-\\d{4}$"))
                     .match(state->settings.serialNumber)
                     .hasMatch(),
                 qPrintable(state->settings.serialNumber));
        QTemporaryDir other;
        const auto second = StateStore(other.filePath(QStringLiteral("t.rvt"))).load();
        QVERIFY(second.ok());
        QVERIFY(second->settings.serialNumber != state->settings.serialNumber);
        QCOMPARE(state->machineNumber(), 1);
        QVERIFY(!store.compact(*state).ok()); // not without the lock
    }

    void snapshotRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.rvt"));
        const TerminalState state = seeded();
        // Without photos in the seed the round trip would pass without ever covering them.
        QVERIFY(!state.glogPhotos.isEmpty());
        {
            // The block ends the first store and with it the lock, so the second store has nothing
            // but the file to go by.
            StateStore store(path);
            QVERIFY(store.lock().ok());
            QVERIFY(store.compact(state).ok());
        }
        StateStore again(path);
        const auto loaded = again.load();
        QVERIFY2(loaded.ok(), qPrintable(loaded.error().message));
        QCOMPARE(*loaded, state);
    }

    void journalReplaysEveryChange()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.rvt"));
        TerminalState state = seeded();
        {
            StateStore store(path);
            QVERIFY(store.lock().ok());
            QVERIFY(store.compact(state).ok());
            journalChanges(store, state);
            // No snapshot was written since: what follows comes from the journal.
        }
        StateStore again(path);
        const auto loaded = again.load();
        QVERIFY2(loaded.ok(), qPrintable(loaded.error().message));
        QCOMPARE(*loaded, state);
        QCOMPARE(loaded->users[3].name, QStringLiteral("Wahyu"));
        QVERIFY(loaded->glogPhotos.contains(9000));
    }

    void tornLastEntryIsDropped_data()
    {
        QTest::addColumn<int>("cut");
        QTest::newRow("last byte") << 1;
        QTest::newRow("half the entry") << 20;
        QTest::newRow("inside the entry header") << 5000;
    }

    void tornLastEntryIsDropped()
    {
        QFETCH(int, cut);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.rvt"));
        TerminalState state = seeded();
        TerminalState beforeLast;
        qint64 sizeBeforeLast = 0;
        {
            StateStore store(path);
            QVERIFY(store.lock().ok());
            QVERIFY(store.compact(state).ok());
            QVERIFY(store.record(state, *addGLog(state, punchAt(1, 5))).ok());
            beforeLast = state;
            // The last entry starts at this offset. The size is read from disk through a new
            // QFileInfo, which counts on record() having handed its bytes to the file before it
            // returns.
            sizeBeforeLast = QFileInfo(StateStore::journalPath(path)).size();
            state.users[1].name = QStringLiteral("cut off");
            StateChanges c;
            c.users = {1};
            QVERIFY(store.record(state, c).ok());
        }
        // A kill in the middle of the last write: part of that entry is missing.
        QFile journal(StateStore::journalPath(path));
        const qint64 full = journal.size();
        // The lower bound keeps the entry before it whole. With the last entry from 1000 to 1300,
        // a cut of 20 leaves 1280 and a cut of 5000 leaves 1000, that is, no trace of the entry.
        QVERIFY(journal.resize(std::max(sizeBeforeLast, full - cut)));
        {
            StateStore store(path);
            QVERIFY(store.lock().ok());
            // The torn entry counts as never written, not as damage: load() succeeds and gives the
            // state before it, without the name "cut off".
            auto loaded = store.load();
            QVERIFY2(loaded.ok(), qPrintable(loaded.error().message));
            QCOMPARE(*loaded, beforeLast);
            // Writing goes on cleanly after the torn entry.
            TerminalState& current = loaded.value();
            QVERIFY(store.record(current, *addGLog(current, punchAt(2, 6))).ok());
            QVERIFY(store.record(current, *addGLog(current, punchAt(2, 7))).ok());
            beforeLast = current;
        }
        StateStore again(path);
        const auto loaded = again.load();
        QVERIFY2(loaded.ok(), qPrintable(loaded.error().message));
        QCOMPARE(*loaded, beforeLast);
    }

    void writingGoesOnAfterAFailedJournalWrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.rvt"));
        TerminalState state = seeded();
        StateStore store(path);
        QVERIFY(store.lock().ok());
        QVERIFY(store.compact(state).ok());
        QVERIFY(store.record(state, *addGLog(state, punchAt(1, 5))).ok());
        {
            // Every user at once: an entry far larger than the room left.
            const qint64 size = QFileInfo(StateStore::journalPath(path)).size();
            // At most 100 bytes of the entry fit before the write fails, so a started entry is
            // left in the journal. The cap ends with the block, before the next record().
            FileSizeCap cap(rlim_t(size + 100));
            QVERIFY(cap.ok());
            StateChanges c;
            for (auto it = state.users.begin(); it != state.users.end(); ++it) {
                it->name = QStringLiteral("renamed");
                c.users.insert(it.key());
            }
            QVERIFY(!store.record(state, c).ok());
        }
        // The part written of the failed entry stays in the journal; the
        // changes after it are answered, so they must load.
        const auto next = store.record(state, *addGLog(state, punchAt(2, 6)));
        QVERIFY2(next.ok(), qPrintable(next.error().message));
        QVERIFY(store.record(state, *addGLog(state, punchAt(2, 7))).ok());
        StateStore again(path);
        const auto loaded = again.load();
        QVERIFY2(loaded.ok(), qPrintable(loaded.error().message));
        // The renames stay in the state although their record() failed. Equality therefore asks
        // for more than the two later punches: the store has to bring the renames to disk with a
        // later record as well.
        QCOMPARE(*loaded, state);
    }

    void journalOlderThanSnapshotIsIgnored()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.rvt"));
        TerminalState state = seeded();
        QByteArray oldJournal;
        {
            StateStore store(path);
            QVERIFY(store.lock().ok());
            QVERIFY(store.compact(state).ok());
            journalChanges(store, state);
            QFile journal(StateStore::journalPath(path));
            QVERIFY(journal.open(QIODevice::ReadOnly));
            // Taken before the second compact(), these entries belong to the first snapshot, while
            // the second already contains their changes.
            oldJournal = journal.readAll();
            QVERIFY(store.compact(state).ok());
        }
        // A kill after the new snapshot but before the journal was emptied:
        // replaying the old journal again would append its punches twice.
        QFile journal(StateStore::journalPath(path));
        QVERIFY(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
        journal.write(oldJournal);
        journal.close();
        StateStore again(path);
        const auto loaded = again.load();
        QVERIFY2(loaded.ok(), qPrintable(loaded.error().message));
        QCOMPARE(*loaded, state);
    }

    void damagedFilesAreRefused_data()
    {
        // From 0 up an offset counts from the start of the file, below 0 from its end; -1 stands
        // for cutting off the last three bytes instead.
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("message");
        QTest::newRow("magic") << qint64(0) << "not a terminal state file";
        QTest::newRow("a record byte") << qint64(-400) << "checksum";
        QTest::newRow("truncated") << qint64(-1) << "checksum";
    }

    void damagedFilesAreRefused()
    {
        QFETCH(qint64, offset);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.rvt"));
        {
            StateStore store(path);
            QVERIFY(store.lock().ok());
            QVERIFY(store.compact(seeded()).ok());
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        if (offset == -1) {
            bytes.chop(3);
        } else {
            const qint64 at = offset >= 0 ? offset : bytes.size() + offset;
            // Flipping one bit always changes the byte, whatever it held. In a file of 10000 bytes
            // the offset -400 hits byte 9600.
            bytes[at] = char(bytes[at] ^ 0x10);
        }
        file.resize(0);
        file.write(bytes);
        file.close();
        StateStore again(path);
        const auto loaded = again.load();
        // A file that exists but is damaged must give an error; taking it for a missing one would
        // start a new terminal in its place.
        QVERIFY(!loaded.ok());
        QVERIFY2(loaded.error().message.contains(message), qPrintable(loaded.error().message));
    }

    // A state file whose values the terminal computes with lie outside what
    // that arithmetic takes (a file written by hand, another build, a
    // damaged disk) is refused on loading, instead of overflowing later.
    void valuesOutOfRangeAreRefused_data()
    {
        // Each row holds a function that puts one setting out of range. The lambdas are wrapped in
        // std::function by hand because the row must be given exactly the type of the column.
        QTest::addColumn<std::function<void(TerminalSettings&)>>("damage");
        QTest::addColumn<QString>("message");
        QTest::newRow("door opened at the earliest time")
            << std::function<void(TerminalSettings&)>(
                   [](TerminalSettings& s) { s.doorOpenedAtSecs = std::numeric_limits<qint64>::min(); })
            << "door opened";
        QTest::newRow("door opened past the year 9999")
            << std::function<void(TerminalSettings&)>(
                   [](TerminalSettings& s) { s.doorOpenedAtSecs = kLatestSecs + 1; })
            << "door opened";
        QTest::newRow("door state") << std::function<void(TerminalSettings&)>([](TerminalSettings& s) {
            s.doorState = 8;
        }) << "door state";
        QTest::newRow("clock offset") << std::function<void(TerminalSettings&)>([](TerminalSettings& s) {
            s.clockOffsetSecs = std::numeric_limits<qint64>::max();
        }) << "clock offset";
        QTest::newRow("glyph width") << std::function<void(TerminalSettings&)>([](TerminalSettings& s) {
            s.glyphWidth = std::numeric_limits<qint32>::max();
        }) << "glyph cell";
        QTest::newRow("glyph height 0")
            << std::function<void(TerminalSettings&)>([](TerminalSettings& s) { s.glyphHeight = 0; })
            << "glyph cell";
        QTest::newRow("machine number") << std::function<void(TerminalSettings&)>([](TerminalSettings& s) {
            s.info[InfoDeviceId - 1] = 256;
        }) << "machine number";
    }

    void valuesOutOfRangeAreRefused()
    {
        QFETCH(std::function<void(TerminalSettings&)>, damage);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.rvt"));
        TerminalState state = seeded();
        damage(state.settings);
        {
            StateStore store(path);
            QVERIFY(store.lock().ok());
            // compact() writes the bad value without complaint and with a right checksum, so the
            // refusal comes from the range check in loading and not from damage.
            QVERIFY(store.compact(state).ok());
        }
        StateStore again(path);
        const auto loaded = again.load();
        QVERIFY(!loaded.ok());
        QVERIFY2(loaded.error().message.contains(message), qPrintable(loaded.error().message));
    }

    void oneHolderAtATime()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.rvt"));
        // Held by pointer so that the test can end the holder, and with it the lock, at a chosen
        // moment.
        auto first = std::make_unique<StateStore>(path);
        QVERIFY(first->lock().ok());
        StateStore second(path);
        const auto refused = second.lock();
        QVERIFY(!refused.ok());
        QVERIFY2(refused.error().message.contains(QLatin1String("in use by a running terminal")),
                 qPrintable(refused.error().message));
        // The holder is this same process, so the lock works between two stores of one process
        // too, and its message names our process id.
        QVERIFY(refused.error().message.contains(QString::number(QCoreApplication::applicationPid())));
        first.reset();
        QVERIFY(second.lock().ok());
    }

    void largeLogLoadsWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.rvt"));
        TerminalState state;
        // Enrollment numbers run from 1 to 300 and minutes from 0 to 59: record 299 is user 300 at
        // 07:59, record 300 is user 1 at 07:00.
        for (int i = 0; i < 150000; ++i)
            state.glog.append(punchAt(1 + i % 300, i % 60));
        {
            StateStore store(path);
            QVERIFY(store.lock().ok());
            QVERIFY(store.compact(state).ok());
        }
        StateStore again(path);
        const auto loaded = again.load();
        QVERIFY(loaded.ok());
        QCOMPARE(loaded->glog.size(), 150000);
        QCOMPARE(loaded->glog, state.glog);
    }
};

QTEST_GUILESS_MAIN(TestStateStore)
#include "tst_statestore.moc"
