// Times the bulk backup of 3 000 users with two fingerprints each from the
// simulated terminal into a backup store on disk (every value sealed, the
// key derived at the first), then the restore of that store into the emptied
// terminal, opening the store again as the window does (its key derived once,
// its first record unsealed), and sealing a store of the same users that an
// earlier version wrote in the clear; reports the store's size.
//
//     build/release/bench/enroll/bench_enroll [users] [folder]
//
// The store goes into a temporary folder under `folder` (default: the
// current folder, so that it lies on the disk rather than in memory).

#include "BulkEnroll.h"
#include "EnrollPacking.h"
#include "EnrollStore.h"
#include "StorePassword.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestTerminal.h"
#include "UiRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Half as long again as the walks took with a store in the clear (1.2 s and
// 2.2 s); the window's store opens within a second.
constexpr double kGetTarget = 1.8;
constexpr double kSetTarget = 3.3;
constexpr double kOpenTarget = 1.0;

class QuietView final : public EnrollWalkView
{
public:
    void setMessage(const QString& text) override { last = text; }
    void setCaption(const QString&) override {}
    void showItem(qint32, qint32, qint32) override {}
    QString last;
};

qint64 storeBytes(const QString& path)
{
    qint64 bytes = 0;
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        bytes += QFileInfo(path + suffix).size();
    return bytes;
}

/// A store as an earlier version wrote it: the same table, every value in
/// the clear. False when it cannot be written.
bool writePlainStore(const QString& path, const Emulator::TerminalState& state)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        ok = ok &&
             q.exec(QStringLiteral("CREATE TABLE tblEnroll (EMachineNumber INTEGER, EnrollNumber INTEGER, "
                                   "FingerNumber INTEGER, Privilige INTEGER, Password INTEGER DEFAULT 0, "
                                   "FPdata BLOB)")) &&
             db.transaction() && q.prepare(QStringLiteral("INSERT INTO tblEnroll VALUES (1, ?, ?, 0, 0, ?)"));
        for (auto user = state.users.cbegin(); ok && user != state.users.cend(); ++user) {
            for (auto item = user->items.cbegin(); ok && item != user->items.cend(); ++item) {
                EnrollData words{};
                std::copy(item->words.cbegin(), item->words.cend(), words.begin());
                q.bindValue(0, user.key());
                q.bindValue(1, item.key());
                q.bindValue(2, EnrollPacking::packedBytes(EnrollPacking::PackEnrollData(words)));
                ok = q.exec();
            }
        }
        ok = ok && db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plain"));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int users = args.size() > 1 ? args[1].toInt() : 3000;
    const QString folder = args.size() > 2 ? args[2] : QDir::currentPath();
    if (users <= 0) {
        std::fprintf(stderr, "usage: bench_enroll [users] [folder]\n");
        return 2;
    }

    TestTerminal terminal;
    if (!terminal.start()) {
        std::fprintf(stderr, "terminal: %s\n", qPrintable(terminal.errorString()));
        return 1;
    }
    terminal.edit([users](Emulator::TerminalState& s) {
        QRandomGenerator random(7);
        for (qint32 n = 1; n <= users; ++n) {
            for (qint32 finger = 0; finger < 2; ++finger) {
                Emulator::EnrollItem item;
                item.words = Emulator::makeTemplate(random);
                s.users[n].items.insert(finger, item);
            }
        }
    });
    TermCtl control;
    if (!openLink(control, terminal)) {
        std::fprintf(stderr, "cannot connect to the simulated terminal\n");
        return 1;
    }

    QTemporaryDir dir(QDir(folder).filePath(QStringLiteral("bench_enroll-XXXXXX")));
    // A password of this run only: nothing the bench seals outlives it.
    GivenStorePassword password(QString::number(QRandomGenerator::system()->generate64(), 36),
                                QStringLiteral("the bench's password"));
    EnrollStore store(dir.filePath(EnrollStore::fileName()), password);
    if (auto opened = store.open(); !opened) {
        std::fprintf(stderr, "store: %s\n", qPrintable(opened.error().message));
        return 1;
    }
    UiRecorder ui;
    QuietView view;
    EnrollBuffer buffer;
    BulkEnroll walks(control, 1, store, view, ui);

    QElapsedTimer clock;
    clock.start();
    const QString got = walks.getAll(buffer);
    const double getSeconds = clock.nsecsElapsed() / 1e9;
    const qsizetype records = store.recordIds()->size();

    if (!control.EmptyEnrollData(1)) {
        std::fprintf(stderr, "cannot empty the terminal\n");
        return 1;
    }
    clock.restart();
    const QString set = walks.setAll(buffer, RestoreMode::DuplicationCheck);
    const double setSeconds = clock.nsecsElapsed() / 1e9;
    const Emulator::TerminalState restoredState = terminal.state();
    const qsizetype restored = restoredState.users.size();

    clock.restart();
    EnrollStore reopened(store.path(), password);
    const bool reopenedOk = reopened.open().ok() && reopened.recordIds().ok() &&
                            reopened.record(reopened.recordIds()->constFirst()).ok();
    const double openSeconds = clock.nsecsElapsed() / 1e9;

    const QString plainPath = dir.filePath(QStringLiteral("plain-") + EnrollStore::fileName());
    const bool plainWritten = writePlainStore(plainPath, restoredState);
    EnrollStore plain(plainPath, password);
    clock.restart();
    const Result<qint64> sealed =
        plainWritten && plain.open() ? plain.sealPlainValues() : Result<qint64>(Error{});
    const double sealSeconds = clock.nsecsElapsed() / 1e9;

    std::printf("users %d, items %lld\n", users, static_cast<long long>(records));
    std::printf("Get All Enroll Data: %.2f s (%s)\n", getSeconds, qPrintable(got));
    std::printf("Set All Enroll Data: %.2f s (%s), %lld users back\n", setSeconds, qPrintable(set),
                static_cast<long long>(restored));
    std::printf("open the store, list it, show its first record: %.3f s (%s)\n", openSeconds,
                reopenedOk ? "ok" : "failed");
    std::printf("seal a store an earlier version wrote in the clear: %.2f s (%lld values)\n", sealSeconds,
                sealed ? static_cast<long long>(*sealed) : -1LL);
    std::printf("store: %.1f MB on disk (%s)\n", storeBytes(store.path()) / 1e6, qPrintable(dir.path()));
    const bool ok = got == QLatin1String("GetAllUserID OK") && set == QLatin1String("SetAllUserData OK") &&
                    records == 2 * users && restored == users && reopenedOk && sealed && *sealed == records;
    const bool fast = getSeconds < kGetTarget && setSeconds < kSetTarget && openSeconds < kOpenTarget;
    std::printf("targets (Get All under %.1f s, Set All under %.1f s, open under %.1f s): %s\n", kGetTarget,
                kSetTarget, kOpenTarget, fast ? "met" : "missed");
    return ok ? 0 : 1;
}
