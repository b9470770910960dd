// The ravelin-term tool: edits of a state file, their refusal while a terminal
// runs on it, and a killed terminal that keeps what it answered.
#include "CommandLine.h"
#include "StateStore.h"
#include "TermCtl.h"
#include "TestTerminal.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace Emulator;

namespace {

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Run run(const QStringList& arguments)
{
    Run r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.code = runCommandLine(QStringList{QStringLiteral("ravelin-term")} + arguments, out, err);
    return r;
}

TerminalState load(const QString& path)
{
    StateStore store(path);
    auto state = store.load();
    return state.ok() ? state.value() : TerminalState{};
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void edits()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.rvt"));
        const QString state = QStringLiteral("--state");
        Run r = run({QStringLiteral("seed"), state, path, QStringLiteral("--users"), QStringLiteral("30"),
                     QStringLiteral("--days"), QStringLiteral("14"), QStringLiteral("--from"),
                     QStringLiteral("2025-03-03")});
        QCOMPARE(r.code, 0);
        TerminalState seeded = load(path);
        QCOMPARE(seeded.users.size(), 30);
        QVERIFY(seeded.glog.size() > 30 * 10);
        QVERIFY(!seeded.slog.isEmpty());
        QCOMPARE(seeded.glog.constFirst().year, 2025);
        // Realistic verify modes: fingerprints, and cards and passwords with the in/out flag.
        QSet<qint32> methods;
        for (const GLogRecord& g : seeded.glog)
            methods.insert(g.verifyMode);
        QVERIFY(methods.contains(packVerifyMode(1, 0, 1)));
        QVERIFY(methods.contains(65539));

        r = run({QStringLiteral("add-user"), state, path, QStringLiteral("--enroll"), QStringLiteral("500"),
                 QStringLiteral("--name"), QStringLiteral("Dewi Lestari"), QStringLiteral("--privilege"),
                 QStringLiteral("1")});
        QCOMPARE(r.code, 0);
        r = run({QStringLiteral("add-glog"), state, path, QStringLiteral("--enroll"), QStringLiteral("500"),
                 QStringLiteral("--time"), QStringLiteral("2025-03-20 07:31"),
                 QStringLiteral("--verify-mode"), QStringLiteral("65539"), QStringLiteral("--photo"),
                 QStringLiteral("77")});
        QCOMPARE(r.code, 0);
        const TerminalState edited = load(path);
        QCOMPARE(edited.users[500].name, QStringLiteral("Dewi Lestari"));
        QCOMPARE(edited.users[500].privilege, 1);
        const GLogRecord last = edited.glog.constLast();
        QCOMPARE(last.enrollNo, 500);
        QCOMPARE(last.verifyMode, 65539);
        QCOMPARE(last.photoNo, 77);
        QCOMPARE(QTime(last.hour, last.minute, last.second), QTime(7, 31));
        QVERIFY(edited.glogPhotos.value(77).startsWith("\xFF\xD8")); // a JPEG picture
        QCOMPARE(edited.glog.size(), seeded.glog.size() + 1);

        // Any 32-bit word: a Daigong number that reaches bit 31 makes it negative.
        for (const qint32 word : {-853250, qint32(-2147483647 - 1), 2147483647}) {
            r = run({QStringLiteral("add-glog"), state, path, QStringLiteral("--enroll"),
                     QStringLiteral("500"), QStringLiteral("--time"), QStringLiteral("2025-03-20 07:32"),
                     QStringLiteral("--verify-mode"), QString::number(word)});
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QCOMPARE(load(path).glog.constLast().verifyMode, word);
        }

        r = run({QStringLiteral("show"), state, path});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QLatin1String("31 users")));
    }

    void seedWithEveryItemKind()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.rvt"));
        const Run r = run({QStringLiteral("seed"), QStringLiteral("--state"), path, QStringLiteral("--users"),
                           QStringLiteral("19"), QStringLiteral("--days"), QStringLiteral("0"),
                           QStringLiteral("--items"), QStringLiteral("all")});
        QCOMPARE(r.code, 0);
        const TerminalState seeded = load(path);
        QCOMPARE(seeded.users.size(), 19);
        QSet<qint32> kinds;
        for (const TerminalUser& user : seeded.users) {
            for (const qint32 valueItem : {10, 11, 14, 16})
                QVERIFY(user.items.contains(valueItem));
            for (auto it = user.items.cbegin(); it != user.items.cend(); ++it) {
                kinds.insert(it.key());
                QCOMPARE(it->words.size(), isValueItem(it.key()) ? 0 : kTemplateWords);
            }
            const qint32 zones = user.items[14].value;
            QVERIFY(zones >= 0 && zones < (1 << 30)); // five 6-bit fields
            QVERIFY(user.items[16].value >= 0 && user.items[16].value < kDepartmentNames);
        }
        QVERIFY(kinds.contains(0));
        for (qint32 backup = 10; backup < 50; ++backup) {
            const bool writtenAsFingerprint = backup >= 20 && backup <= 29;
            if (backup != BackupPassword)
                QVERIFY2(kinds.contains(backup) != writtenAsFingerprint, qPrintable(QString::number(backup)));
        }
        QVERIFY(!kinds.contains(BackupPassword)); // kept as the listing numbers it, 10

        // Without --items the seed stays as it was: no time zones, departments or items 12..49.
        QCOMPARE(run({QStringLiteral("seed"), QStringLiteral("--state"), path, QStringLiteral("--users"),
                      QStringLiteral("19"), QStringLiteral("--days"), QStringLiteral("0")})
                     .code,
                 0);
        for (const TerminalUser& user : load(path).users)
            QVERIFY(user.items.lastKey() <= BackupCard);
    }

    void badInput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("no command") << QStringList{} << 2 << "no command";
        QTest::newRow("unknown command") << QStringList{QStringLiteral("start")} << 2 << "unknown command";
        QTest::newRow("no state") << QStringList{QStringLiteral("show")} << 2 << "--state";
        QTest::newRow("no users") << QStringList{QStringLiteral("seed"), QStringLiteral("--days"),
                                                 QStringLiteral("3")}
                                  << 2 << "--users";
        QTest::newRow("unknown item kind")
            << QStringList{QStringLiteral("seed"),   QStringLiteral("--users"), QStringLiteral("3"),
                           QStringLiteral("--days"), QStringLiteral("0"),       QStringLiteral("--items"),
                           QStringLiteral("some")}
            << 2 << "--items";
        QTest::newRow("bad time") << QStringList{QStringLiteral("add-glog"), QStringLiteral("--enroll"),
                                                 QStringLiteral("5"), QStringLiteral("--time"),
                                                 QStringLiteral("2025-02-30 07:00")}
                                  << 2 << "--time";
        QTest::newRow("enroll number 0")
            << QStringList{QStringLiteral("add-user"), QStringLiteral("--enroll"), QStringLiteral("0")} << 2
            << "--enroll";
        QTest::newRow("privilege 5") << QStringList{QStringLiteral("add-user"), QStringLiteral("--enroll"),
                                                    QStringLiteral("5"), QStringLiteral("--privilege"),
                                                    QStringLiteral("5")}
                                     << 2 << "--privilege";
        QTest::newRow("verify mode past 32 bits") << QStringList{QStringLiteral("add-glog"),
                                                                 QStringLiteral("--enroll"),
                                                                 QStringLiteral("1"),
                                                                 QStringLiteral("--time"),
                                                                 QStringLiteral("2025-02-03 07:00"),
                                                                 QStringLiteral("--verify-mode"),
                                                                 QStringLiteral("2147483648")}
                                                  << 2 << "--verify-mode";
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("show"), QStringLiteral("--colour")} << 2 << "colour";
        QTest::newRow("punch without a terminal")
            << QStringList{QStringLiteral("punch"), QStringLiteral("--enroll"), QStringLiteral("5")} << 1
            << "no terminal is running";
        QTest::newRow("user twice") << QStringList{QStringLiteral("add-user"), QStringLiteral("--enroll"),
                                                   QStringLiteral("1")}
                                    << 1 << "already enrolled";
    }

    void badInput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.rvt"));
        QCOMPARE(run({QStringLiteral("add-user"), QStringLiteral("--state"), path, QStringLiteral("--enroll"),
                      QStringLiteral("1")})
                     .code,
                 0);
        const TerminalState before = load(path);
        // Every row with a command but "no state" works on the state file.
        const QLatin1String tag(QTest::currentDataTag());
        if (tag != QLatin1String("no state") && tag != QLatin1String("no command"))
            arguments << QStringLiteral("--state") << path;
        const Run r = run(arguments);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(load(path), before);
    }

    void editsRefusedWhileTheTerminalRuns()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        const TerminalState before = terminal.state();
        const Run r = run({QStringLiteral("add-user"), QStringLiteral("--state"), terminal.statePath(),
                           QStringLiteral("--enroll"), QStringLiteral("8")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QLatin1String("in use by a running terminal")), qPrintable(r.err));
        QCOMPARE(terminal.state(), before);
        terminal.stop();
        QCOMPARE(run({QStringLiteral("add-user"), QStringLiteral("--state"), terminal.statePath(),
                      QStringLiteral("--enroll"), QStringLiteral("8")})
                     .code,
                 0);
    }

    void killedTerminalKeepsWhatItAnswered()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.rvt"));
        QCOMPARE(run({QStringLiteral("seed"), QStringLiteral("--state"), path, QStringLiteral("--users"),
                      QStringLiteral("10"), QStringLiteral("--days"), QStringLiteral("5"),
                      QStringLiteral("--from"), QStringLiteral("2025-03-03")})
                     .code,
                 0);
        QProcess server;
        server.setProgram(QStringLiteral(RAVELIN_TERM_PATH));
        server.setArguments({QStringLiteral("serve"), QStringLiteral("--state"), path,
                             QStringLiteral("--port"), QStringLiteral("0")});
        server.start();
        QVERIFY(server.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 10000);
        const QString banner = QString::fromUtf8(server.readLine());
        const auto match = QRegularExpression(QStringLiteral(":(\\d+) \\(")).match(banner);
        QVERIFY2(match.hasMatch(), qPrintable(banner));
        const quint16 port = quint16(match.captured(1).toUInt());

        TermCtl control;
        qint32 machine = 1;
        QString address = QStringLiteral("127.0.0.1");
        QVERIFY(control.OpenTcpConnection(machine, address, port, 0));
        QVERIFY(control.SetUserName(1, 4, QStringLiteral("Kept")));
        QVERIFY(control.EmptySuperLogData(1));
        const Run punched = run({QStringLiteral("punch"), QStringLiteral("--state"), path,
                                 QStringLiteral("--enroll"), QStringLiteral("4")});
        QCOMPARE(punched.code, 0);
        QVERIFY2(punched.out.contains(QLatin1String("enroll 4")), qPrintable(punched.out));
        const Run negative =
            run({QStringLiteral("punch"), QStringLiteral("--state"), path, QStringLiteral("--enroll"),
                 QStringLiteral("4"), QStringLiteral("--verify-mode"), QStringLiteral("-853250")});
        QVERIFY2(negative.code == 0, qPrintable(negative.err));

        server.kill(); // SIGKILL: no chance to save
        QVERIFY(server.waitForFinished(5000));
        const TerminalState after = load(path);
        QCOMPARE(after.users[4].name, QStringLiteral("Kept"));
        QVERIFY(after.slog.isEmpty());
        QCOMPARE(after.glog.constLast().enrollNo, 4);
        QCOMPARE(after.glog.constLast().verifyMode, -853250);
        // The dead server's lock does not keep edits out.
        QCOMPARE(run({QStringLiteral("add-user"), QStringLiteral("--state"), path, QStringLiteral("--enroll"),
                      QStringLiteral("99")})
                     .code,
                 0);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
