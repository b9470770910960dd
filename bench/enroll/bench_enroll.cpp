// Times the bulk backup of 3 000 users with two fingerprints each from the
// simulated terminal into a backup store on disk, then the restore of that
// store into the emptied terminal, and reports the store's size.
//
//     build/release/bench/enroll/bench_enroll [users] [folder]
//
// The store goes into a temporary folder under `folder` (default: the
// current folder, so that it lies on the disk rather than in memory).

#include "BulkEnroll.h"
#include "EnrollStore.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestTerminal.h"
#include "UiRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr double kTargetSeconds = 10.0;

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
    EnrollStore store(dir.filePath(EnrollStore::fileName()));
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
    const qsizetype restored = terminal.state().users.size();

    std::printf("users %d, items %lld\n", users, static_cast<long long>(records));
    std::printf("Get All Enroll Data: %.2f s (%s)\n", getSeconds, qPrintable(got));
    std::printf("Set All Enroll Data: %.2f s (%s), %lld users back\n", setSeconds, qPrintable(set),
                static_cast<long long>(restored));
    std::printf("store: %.1f MB on disk (%s)\n", storeBytes(store.path()) / 1e6, qPrintable(dir.path()));
    const bool ok = got == QLatin1String("GetAllUserID OK") && set == QLatin1String("SetAllUserData OK") &&
                    records == 2 * users && restored == users;
    const bool fast = getSeconds < kTargetSeconds && setSeconds < kTargetSeconds;
    std::printf("target under %.0f s each: %s\n", kTargetSeconds, fast ? "met" : "missed");
    return ok ? 0 : 1;
}
