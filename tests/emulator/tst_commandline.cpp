// The ravelin-term tool: edits of a state file, their refusal while a terminal
// runs on it, a killed terminal that keeps what it answered, and the JSON
// picture of a state.
#include "CommandLine.h"
#include "StateStore.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestTerminal.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace Emulator;

namespace {

// What one call of the tool left behind. In these tests code 0 is success, 2 is a command line
// that was refused, and 1 is a valid command that could not be carried out.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// Calls the tool inside this process, with both output streams redirected into strings. The tool's
// name goes in front because the argument list has the shape of argv. The call returns when the
// command ends, so a long-running serve needs a QProcess instead.
Run run(const QStringList& arguments)
{
    Run r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.code = runCommandLine(QStringList{QStringLiteral("ravelin-term")} + arguments, out, err);
    return r;
}

// Reads the state file anew, so a test sees what reached the disk. A failed load yields a default
// state and does not stop the test; the comparisons that follow have to notice it.
TerminalState load(const QString& path)
{
    StateStore store(path);
    auto state = store.load();
    return state.ok() ? state.value() : TerminalState{};
}

/// "show --json" of the state file, parsed; a null object when it is no JSON.
QJsonObject showJson(const QString& path, QString* raw = nullptr)
{
    const Run r = run({QStringLiteral("show"), QStringLiteral("--state"), path, QStringLiteral("--json")});
    // Filled even when the command or the parsing fails, so the caller can print the text that was
    // no valid JSON.
    if (raw)
        *raw = r.out;
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    return r.code == 0 && error.error == QJsonParseError::NoError ? json.object() : QJsonObject{};
}

// Walks a dotted path through nested JSON. A step that parses as an integer indexes an array, any
// other step is an object key: "users.0.name" takes key users, element 0, then key name. A wrong
// step gives an undefined value instead of an error, and that differs from every value expected
// below.
QJsonValue at(const QJsonObject& root, const QString& path)
{
    QJsonValue value = root;
    for (const QString& step : path.split(QLatin1Char('.'))) {
        bool index = false;
        const int n = step.toInt(&index);
        value = index ? value.toArray().at(n) : value.toObject().value(step);
    }
    return value;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Builds one state file step by step: seed, add a user, add log records, show. Each step
    // depends on the file left by the one before.
    void edits()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.rvt"));
        const QString state = QStringLiteral("--state");
        // 14 days from Monday 2025-03-03 end on 2025-03-16, so the records added later for
        // 2025-03-20 are newer than the seeded range.
        Run r = run({QStringLiteral("seed"), state, path, QStringLiteral("--users"), QStringLiteral("30"),
                     QStringLiteral("--days"), QStringLiteral("14"), QStringLiteral("--from"),
                     QStringLiteral("2025-03-03")});
        QCOMPARE(r.code, 0);
        TerminalState seeded = load(path);
        QCOMPARE(seeded.users.size(), 30);
        // Two weeks hold ten weekdays, so more than 300 records means more than one per user and
        // weekday on average.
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
        // The verify mode is given as the raw word and must be stored unchanged. The photo number
        // also has to produce a picture, which is checked below.
        r = run({QStringLiteral("add-glog"), state, path, QStringLiteral("--enroll"), QStringLiteral("500"),
                 QStringLiteral("--time"), QStringLiteral("2025-03-20 07:31"),
                 QStringLiteral("--verify-mode"), QStringLiteral("65539"), QStringLiteral("--photo"),
                 QStringLiteral("77")});
        QCOMPARE(r.code, 0);
        const TerminalState edited = load(path);
        QCOMPARE(edited.users[500].name, QStringLiteral("Dewi Lestari"));
        QCOMPARE(edited.users[500].privilege, 1);
        // The record is later than the seeded ones, so it is last whether the log is kept in order
        // of arrival or of time.
        const GLogRecord last = edited.glog.constLast();
        QCOMPARE(last.enrollNo, 500);
        QCOMPARE(last.verifyMode, 65539);
        QCOMPARE(last.photoNo, 77);
        // The command line gave no seconds, and they must be stored as 0.
        QCOMPARE(QTime(last.hour, last.minute, last.second), QTime(7, 31));
        // A JPEG picture that a window can show: a face in the middle.
        const QImage photo = QImage::fromData(edited.glogPhotos.value(77), "JPG");
        QCOMPARE(photo.size(), QSize(96, 128));
        const QColor face = photo.pixelColor(48, 52);
        // JPEG is lossy, so each colour channel may be off by up to 7 from 220, 180, 150.
        QVERIFY2(qAbs(face.red() - 220) < 8 && qAbs(face.green() - 180) < 8 && qAbs(face.blue() - 150) < 8,
                 qPrintable(face.name()));
        // One more record than after seeding: adding the user wrote nothing to the general log.
        QCOMPARE(edited.glog.size(), seeded.glog.size() + 1);

        // Any 32-bit word: a Daigong number that reaches bit 31 makes it negative.
        for (const qint32 word : {-853250, qint32(-2147483647 - 1), 2147483647}) {
            // A negative word such as -853250 follows the option as a separate argument, so the
            // parser must take it as a value and not as another option. The three records share
            // one time, and each must still end up last.
            r = run({QStringLiteral("add-glog"), state, path, QStringLiteral("--enroll"),
                     QStringLiteral("500"), QStringLiteral("--time"), QStringLiteral("2025-03-20 07:32"),
                     QStringLiteral("--verify-mode"), QString::number(word)});
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QCOMPARE(load(path).glog.constLast().verifyMode, word);
        }

        r = run({QStringLiteral("show"), state, path});
        QCOMPARE(r.code, 0);
        // 30 seeded users and the one added; the log records added no further user.
        QVERIFY(r.out.contains(QLatin1String("31 users")));
    }

    // Sets one value of each kind through the control, then compares the JSON dump path by path.
    // Several values are addressed differently when written and when shown, so a change to either
    // numbering breaks the table of expected values.
    void showJsonTellsWhatWasWritten()
    {
        // Written through the control, as a window writes, while the terminal runs.
        TestTerminal terminal;
        QVERIFY(terminal.start());
        TermCtl ctl;
        QVERIFY(openLink(ctl, terminal));
        EnrollData finger{};
        // The pattern makes every word different and the first 173 negative, running from -7000000
        // up to 7338062, so both word order and sign handling affect the hash.
        for (int i = 0; i < kEnrollDataWords; ++i)
            finger[std::size_t(i)] = i * 40503 - 7000000;
        // Backup number 3 carries its data in the block of words; number 11 below carries it in
        // the last argument and leaves the block zero.
        QVERIFY(ctl.SetEnrollData(1, 12, 1, 3, 1, finger, 0));
        QVERIFY(ctl.SetEnrollData(1, 12, 1, 11, 1, EnrollData{}, 0xABCDEF));
        // Duress is set on item 3 and the disabling below on item 11. The expected values check
        // both flags on both items, so a flag that spreads to its neighbour is noticed.
        QVERIFY(ctl.ModifyDuressFP(1, 12, 3, 1));
        QVERIFY(ctl.EnableUser(1, 12, 1, 11, false));
        QVERIFY(ctl.SetUserName(1, 12, QStringLiteral("Siti \"Ami\" Nah")));
        // The block holds three runs of 24 bytes: use flags, hours, minutes. Point 5 therefore
        // sits at bytes 5, 29 and 53 and reads as in use at 7:30.
        std::array<quint8, kBellBlockSize> bell{};
        bell[5] = 1;
        bell[24 + 5] = 7;
        bell[48 + 5] = 30;
        QVERIFY(ctl.SetBellTime(1, 1, bell));
        // Table 1 is the one the dump calls daylightBegin; its four words must come back in this
        // order.
        const std::array<qint32, 4> daylightBegin = {4, 1, 2, 0};
        QVERIFY(ctl.WriteDeviceTable(1, 1, daylightBegin));
        // With kind 0, number 3 shows up at index 3 of the general names. With kind 1 below,
        // numbers start at 1, so 20 shows up at index 19 of the daigong names.
        QVERIFY(ctl.SetDepartName(1, 3, 0, QStringLiteral("Gudang")));
        QVERIFY(ctl.SetDepartName(1, 20, 1, QStringLiteral("Shift B")));
        QVERIFY(ctl.SetCompany(1, 1, QStringLiteral("PT Maju")));
        QVERIFY(ctl.DoorControl(1, 1));
        // Parameter numbers also start at 1: parameter 5 appears as device.parameters.4.
        QVERIFY(ctl.SetDeviceInfo(1, 5, 15));
        // Adds the single general log record that the record count and the read mark below refer
        // to.
        const auto punched = terminal.punch(12);
        QVERIFY(punched.ok());

        QString raw;
        const QJsonObject json = showJson(terminal.statePath(), &raw);
        // showJson() gives an empty object on failure, so this stops here with the raw output
        // instead of failing on every path later.
        QVERIFY2(!json.isEmpty(), qPrintable(raw));

        QByteArray templateBytes; // words 0..353 as they travel, big-endian
        // The last word of the block is not part of the template hash, hence the bound one short
        // of the block size.
        for (int i = 0; i < kEnrollDataWords - 1; ++i) {
            // The unsigned cast keeps the bit pattern of a negative word and makes the shifts
            // plain: -7000000 is 0xFF953040 and travels as FF 95 30 40.
            const quint32 w = quint32(finger[std::size_t(i)]);
            templateBytes.append(char(w >> 24)).append(char(w >> 16)).append(char(w >> 8)).append(char(w));
        }
        const QString templateHash =
            QString::fromLatin1(QCryptographicHash::hash(templateBytes, QCryptographicHash::Sha256).toHex());

        // users.0 is the only user, and its items appear in order of backup number, so items.0 is
        // 3 and items.1 is 11. The management count is taken from the terminal itself, because it
        // depends on which of the calls above leave a record.
        const QList<QPair<QString, QJsonValue>> expected = {
            {QStringLiteral("users.0.enrollNo"), 12},
            {QStringLiteral("users.0.name"), QStringLiteral("Siti \"Ami\" Nah")},
            {QStringLiteral("users.0.privilege"), 1},
            {QStringLiteral("users.0.photoBytes"), 0},
            {QStringLiteral("users.0.items.0.backupNumber"), 3},
            {QStringLiteral("users.0.items.0.privilege"), 1},
            {QStringLiteral("users.0.items.0.duress"), true},
            {QStringLiteral("users.0.items.0.enabled"), true},
            {QStringLiteral("users.0.items.0.templateSha256"), templateHash},
            {QStringLiteral("users.0.items.1.backupNumber"), 11},
            {QStringLiteral("users.0.items.1.value"), 0xABCDEF},
            {QStringLiteral("users.0.items.1.enabled"), false},
            {QStringLiteral("users.0.items.1.duress"), false},
            {QStringLiteral("bells.count"), 1},
            {QStringLiteral("bells.points.5.use"), 1},
            {QStringLiteral("bells.points.5.hour"), 7},
            {QStringLiteral("bells.points.5.minute"), 30},
            {QStringLiteral("bells.points.6.use"), 0},
            {QStringLiteral("tables.daylightBegin"), QJsonArray{4, 1, 2, 0}},
            {QStringLiteral("departments.general.3"), QStringLiteral("Gudang")},
            {QStringLiteral("departments.daigong.19"), QStringLiteral("Shift B")},
            {QStringLiteral("customerTexts.companyName"), QStringLiteral("PT Maju")},
            {QStringLiteral("door.state"), 1},
            {QStringLiteral("device.parameters.4"), 15},
            {QStringLiteral("device.commPasswordSet"), false},
            {QStringLiteral("logs.general.records"), 1},
            {QStringLiteral("logs.general.readMark"), 0},
            {QStringLiteral("logs.management.records"), qint64(terminal.state().slog.size())},
        };
        for (const auto& [path, value] : expected) {
            // QJsonDocument can hold an array or an object but no bare value, so the value is
            // wrapped in an array to print it.
            const QByteArray got = QJsonDocument(QJsonArray{at(json, path)}).toJson(QJsonDocument::Compact);
            QVERIFY2(at(json, path) == value,
                     qPrintable(path + QStringLiteral(" is ") + QString::fromUtf8(got)));
        }
        // An item that holds a plain value must lack the key altogether, not carry an empty hash.
        QVERIFY(!at(json, QStringLiteral("users.0.items.1"))
                     .toObject()
                     .contains(QStringLiteral("templateSha256")));
        // The whole table is dumped, including the words nobody has set.
        QCOMPARE(at(json, QStringLiteral("tables.accessTimeZones")).toArray().size(),
                 TermProtocol::deviceTableWords(3));

        // Reading the log to its end moves its read mark; a second dump of an
        // unchanged state is the same text, clock apart.
        QVERIFY(ctl.ReadGeneralLogData(1));
        qint32 w[10] = {};
        // Fetches records until none is left. With one punch in the log the read mark goes from 0
        // to 1.
        while (ctl.GetGeneralLogData(1, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9]))
            ;
        QString first;
        QString second;
        QCOMPARE(at(showJson(terminal.statePath(), &first), QStringLiteral("logs.general.readMark")), 1);
        showJson(terminal.statePath(), &second);
        // The dump contains the current time, which may differ between the two calls, so that
        // field is blanked in both texts before they are compared.
        const QRegularExpression now(QStringLiteral("\"now\": \"[^\"]*\""));
        QCOMPARE(second.replace(now, QString()), first.replace(now, QString()));

        // The plain summary stays as it was.
        const Run plain = run({QStringLiteral("show"), QStringLiteral("--state"), terminal.statePath()});
        // The wording is fixed and does not adapt to the count, so a single record still reads
        // "records".
        QVERIFY2(plain.out.contains(QLatin1String("machine 1, 1 users, 1 general log records")),
                 qPrintable(plain.out));
    }

    // A file that is no state must give exit code 1 with the reason on the error stream. Standard
    // output stays empty, so a program reading the JSON never gets a partial document.
    void showJsonOfABrokenState()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.rvt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a terminal state");
        // Closing flushes the text to disk before the tool opens the same path.
        file.close();
        const Run r =
            run({QStringLiteral("show"), QStringLiteral("--state"), path, QStringLiteral("--json")});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY(!r.err.isEmpty());
    }

    // Seeds once with --items all and once without, on the same path. Zero days keeps the log out
    // of the picture, so the checks concern the enrolled items.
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
        // Collects the backup numbers over all users, because a user need not hold every kind.
        QSet<qint32> kinds;
        for (const TerminalUser& user : seeded.users) {
            for (const qint32 valueItem : {10, 11, 14, 16})
                QVERIFY(user.items.contains(valueItem));
            for (auto it = user.items.cbegin(); it != user.items.cend(); ++it) {
                kinds.insert(it.key());
                // An item is either a plain value without words or a template with the full number
                // of words, never a mixture.
                QCOMPARE(it->words.size(), isValueItem(it.key()) ? 0 : kTemplateWords);
            }
            const qint32 zones = user.items[14].value;
            // Five fields of 6 bits fill 30 bits, so the largest possible word is 2^30 - 1 and the
            // sign bit is never touched.
            QVERIFY(zones >= 0 && zones < (1 << 30)); // five 6-bit fields
            // Item 16 is used as an index into the department names, so it has to stay below their
            // number.
            QVERIFY(user.items[16].value >= 0 && user.items[16].value < kDepartmentNames);
        }
        QVERIFY(kinds.contains(0));
        for (qint32 backup = 10; backup < 50; ++backup) {
            const bool writtenAsFingerprint = backup >= 20 && backup <= 29;
            // The inequality states both cases at once: numbers 20 to 29 must be absent, and the
            // others from 10 to 49 present. The password number is left out here because it has
            // its own check below.
            if (backup != BackupPassword)
                QVERIFY2(kinds.contains(backup) != writtenAsFingerprint, qPrintable(QString::number(backup)));
        }
        QVERIFY(!kinds.contains(BackupPassword)); // kept as the listing numbers it, 10

        // Without --items the seed stays as it was: no time zones, departments or items 12..49.
        QCOMPARE(run({QStringLiteral("seed"), QStringLiteral("--state"), path, QStringLiteral("--users"),
                      QStringLiteral("19"), QStringLiteral("--days"), QStringLiteral("0")})
                     .code,
                 0);
        // Also shows that a second seed replaces the old users, since items left from the first
        // would have higher numbers. lastKey() needs a non-empty map, so each user must hold at
        // least one item.
        for (const TerminalUser& user : load(path).users)
            QVERIFY(user.items.lastKey() <= BackupCard);
    }

    // Each row gives the arguments, the exit code and a piece of the error text. badInput()
    // appends --state by row name, so renaming "no state" or "no command" changes what those rows
    // test.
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
        // Well formed, but February has no 30th day, so checking the pattern alone would not
        // refuse it.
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
        // One more than the largest signed 32-bit value, 2147483647, which edits() shows to be
        // accepted.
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
        // The arguments are in order, but a punch goes to a running terminal and none is serving
        // this state, hence 1 and not 2.
        QTest::newRow("punch without a terminal")
            << QStringList{QStringLiteral("punch"), QStringLiteral("--enroll"), QStringLiteral("5")} << 1
            << "no terminal is running";
        // One second short of the 3600 allowed at least. The refusal must come before serving
        // begins, because run() waits for the command to return.
        QTest::newRow("idle limit under an hour")
            << QStringList{QStringLiteral("serve"), QStringLiteral("--idle-limit"), QStringLiteral("3599")}
            << 2 << "--idle-limit";
        // Collides with user 1, whom badInput() enrolls before it runs the row.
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
        // Creates the state file with one user, so a refused command has something it could
        // damage.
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
        // Whatever the reason for the refusal, the file must hold the same state as before.
        QCOMPARE(load(path), before);
    }

    void passwordFromTheEnvironment_data()
    {
        // The options column is appended to the serve command. Each row names one password that
        // must open the link and one that must not.
        QTest::addColumn<QString>("environment"); ///< RAVELIN_TERMINAL_PASSWORD; empty: unset
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<qint32>("accepted");
        QTest::addColumn<qint32>("refused");
        QTest::newRow("variable") << QStringLiteral("4321") << QStringList{} << 4321 << 0;
        // The option replaces the variable instead of adding a second password, so 4321 has to be
        // refused here.
        QTest::newRow("option over the variable")
            << QStringLiteral("4321") << QStringList{QStringLiteral("--password"), QStringLiteral("99")} << 99
            << 4321;
        QTest::newRow("option alone")
            << QString() << QStringList{QStringLiteral("--password"), QStringLiteral("7")} << 7 << 0;
    }

    // Runs the real program as a child process, since the environment belongs to a process and the
    // server has to keep running while the control in this process connects to it.
    void passwordFromTheEnvironment()
    {
        QFETCH(QString, environment);
        QFETCH(QStringList, options);
        QFETCH(qint32, accepted);
        QFETCH(qint32, refused);
        QTemporaryDir dir;
        QProcess server;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A variable inherited from the shell running the tests would otherwise reach the "option
        // alone" row.
        env.remove(QStringLiteral("RAVELIN_TERMINAL_PASSWORD"));
        if (!environment.isEmpty())
            env.insert(QStringLiteral("RAVELIN_TERMINAL_PASSWORD"), environment);
        server.setProcessEnvironment(env);
        server.setProgram(QStringLiteral(RAVELIN_TERM_PATH));
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The port
        // actually used is read from the banner.
        server.setArguments(QStringList{QStringLiteral("serve"), QStringLiteral("--state"),
                                        dir.filePath(QStringLiteral("t.rvt")), QStringLiteral("--port"),
                                        QStringLiteral("0")} +
                            options);
        server.start();
        QVERIFY(server.waitForStarted(5000));
        // Waits for a complete line, because part of the banner might lack the port number.
        QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 10000);
        const QString banner = QString::fromUtf8(server.readLine());
        // Takes the digits between a colon and " (": a banner containing ":5005 (" gives 5005.
        const auto match = QRegularExpression(QStringLiteral(":(\\d+) \\(")).match(banner);
        QVERIFY2(match.hasMatch(), qPrintable(banner));
        const quint16 port = quint16(match.captured(1).toUInt());
        QString address = QStringLiteral("127.0.0.1");
        qint32 machine = 1;
        // The wrong password is tried first and on a separate control, so the server must also
        // still accept a correct connection after a refused one.
        TermCtl refusedControl;
        QVERIFY(!refusedControl.OpenTcpConnection(machine, address, port, refused));
        TermCtl control;
        QVERIFY2(control.OpenTcpConnection(machine, address, port, accepted),
                 qPrintable(control.lastErrorDetail()));
        control.CloseConnection();
        server.terminate();
        QVERIFY(server.waitForFinished(10000));
        // Exit code 0 shows that the server ended in an orderly way on the terminate request,
        // unlike the kill() used further down.
        QCOMPARE(server.exitCode(), 0);
    }

    // The tool must not write a state file that a terminal is using. The same add-user command is
    // run twice: refused while the terminal is up, accepted after it stops.
    void editsRefusedWhileTheTerminalRuns()
    {
        TestTerminal terminal;
        QVERIFY(terminal.start());
        const TerminalState before = terminal.state();
        const Run r = run({QStringLiteral("add-user"), QStringLiteral("--state"), terminal.statePath(),
                           QStringLiteral("--enroll"), QStringLiteral("8")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QLatin1String("in use by a running terminal")), qPrintable(r.err));
        // The refusal left the running terminal's own state untouched too.
        QCOMPARE(terminal.state(), before);
        // Stopping gives up the hold on the file while the file itself stays, so the path can be
        // used again.
        terminal.stop();
        QCOMPARE(run({QStringLiteral("add-user"), QStringLiteral("--state"), terminal.statePath(),
                      QStringLiteral("--enroll"), QStringLiteral("8")})
                     .code,
                 0);
    }

    // A change that the terminal has confirmed must already be on disk. The test makes changes
    // over the link and through the punch command, kills the server without warning, and looks for
    // them in the file.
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
        // Serves the file seeded just above, so user 4 already exists when it is renamed and
        // punches.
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
        // Done after the rename, so a management record the rename may have left is cleared as
        // well.
        QVERIFY(control.EmptySuperLogData(1));
        // Unlike add-user, punch works while the terminal runs: it passes the request to the
        // server instead of editing the file.
        const Run punched = run({QStringLiteral("punch"), QStringLiteral("--state"), path,
                                 QStringLiteral("--enroll"), QStringLiteral("4")});
        QCOMPARE(punched.code, 0);
        QVERIFY2(punched.out.contains(QLatin1String("enroll 4")), qPrintable(punched.out));
        const Run negative =
            run({QStringLiteral("punch"), QStringLiteral("--state"), path, QStringLiteral("--enroll"),
                 QStringLiteral("4"), QStringLiteral("--verify-mode"), QStringLiteral("-853250")});
        // Once this command returns with 0 the record counts as confirmed, so it has to survive
        // the kill that follows.
        QVERIFY2(negative.code == 0, qPrintable(negative.err));

        server.kill(); // SIGKILL: no chance to save
        // The process must be gone before the file is read and edited, or it would still count as
        // in use.
        QVERIFY(server.waitForFinished(5000));
        const TerminalState after = load(path);
        QCOMPARE(after.users[4].name, QStringLiteral("Kept"));
        QVERIFY(after.slog.isEmpty());
        QCOMPARE(after.glog.constLast().enrollNo, 4);
        // The negative word identifies the second punch, so the very last confirmed change
        // survived, not just the earlier ones.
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
