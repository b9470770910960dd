// The bulk backup of a terminal into the local store and its restore, against
// the simulated terminal over loopback and a store in a temporary folder.
#include "BulkEnroll.h"
#include "EnrollPacking.h"
#include "EnrollStore.h"
#include "StorePassword.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TestTerminal.h"
#include "UiRecorder.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Emulator;
using Answer = UiServices::Answer;

namespace {

// Keeps what a walk sends to its view, in call order within each list, so that a test can compare
// whole lists or just the latest entry. The order between a message, a caption and an item is not
// kept.
class ViewRecorder final : public EnrollWalkView
{
public:
    void setMessage(const QString& text) override { messages.append(text); }
    void setCaption(const QString& caption) override { captions.append(caption); }
    void showItem(qint32 enrollNumber, qint32 backupNumber, qint32 privilege) override
    {
        items.append({enrollNumber, backupNumber, privilege});
    }

    QStringList messages;
    QStringList captions;
    QList<std::array<qint32, 3>> items;
};

/// A terminal, a control linked to it, an empty store and the walks over them.
struct World
{
    // A QVERIFY here would leave only the constructor and not the test, so the outcome goes into
    // started, which a test checks before anything else. The chain stops at the first step that
    // fails: no link is tried to a terminal that did not start.
    World() { started = terminal.start() && openLink(control, terminal) && store.open().ok(); }

    // Gives the records in the order of recordIds(). It needs an open store whose rows can all be
    // read, since neither result is checked before use; the test that adds unreadable rows looks
    // at the terminal instead.
    QList<EnrollRecord> records() const
    {
        QList<EnrollRecord> all;
        const QList<qint64> ids = *store.recordIds();
        for (const qint64 id : ids)
            all.append(*store.record(id));
        return all;
    }

    // The order of these members matters, because they are built from top to bottom: the store
    // needs dir and password, and walks needs the control, the store, the view and ui. They are
    // destroyed in reverse, so the store goes before its folder does.
    TestTerminal terminal;
    TermCtl control;
    QTemporaryDir dir;
    GivenStorePassword password{QStringLiteral("correct horse battery"),
                                QStringLiteral("the test's password")};
    EnrollStore store{dir.filePath(EnrollStore::fileName()), password};
    UiRecorder ui;
    ViewRecorder view;
    EnrollBuffer buffer;
    BulkEnroll walks{control, 1, store, view, ui};
    bool started = false;
};

// Fills every word with the seed except word 1, which gets seed * 7 + 1. Seed 9 gives 64 there, so
// one look at word 1 tells whose template a buffer holds.
EnrollItem templateItem(qint32 seed)
{
    EnrollItem item;
    item.words = QList<qint32>(kTemplateWords, seed);
    item.words[1] = seed * 7 + 1;
    return item;
}

// An item that carries just a number, as a password or time zones do; its words stay as EnrollItem
// makes them.
EnrollItem valueItem(qint32 value)
{
    EnrollItem item;
    item.value = value;
    return item;
}

/// Users 1..count with one fingerprint each.
void fingerprintUsers(TestTerminal& terminal, int count)
{
    // users[n] creates a user that is not there yet. The user's number is also the seed, so no two
    // users share a finger.
    terminal.edit([count](TerminalState& s) {
        for (qint32 n = 1; n <= count; ++n)
            s.users[n].items.insert(0, templateItem(n));
    });
}

// Pass std::nullopt for a record that keeps its number in password and has no blob. The privilege
// stays at its default, so a test that compares whole records has to set it.
EnrollRecord record(qint32 enrollNo, qint32 finger, qint32 password, std::optional<QByteArray> fpData)
{
    EnrollRecord r;
    r.eMachineNumber = 1;
    r.enrollNumber = enrollNo;
    r.fingerNumber = finger;
    r.password = password;
    r.fpData = std::move(fpData);
    return r;
}

// Gives the blob a backup would store for these words. The buffer starts at zero, so words the
// item does not fill are packed as 0; the item must not hold more words than EnrollData, as the
// copy does not check.
QByteArray packed(const EnrollItem& item)
{
    EnrollData words{};
    std::copy(item.words.cbegin(), item.words.cend(), words.begin());
    return EnrollPacking::packedBytes(EnrollPacking::PackEnrollData(words));
}

/// Users with only their items below 50, as a restore gives them back.
QMap<qint32, TerminalUser> restorable(const QMap<qint32, TerminalUser>& users)
{
    // Each user is built anew with only the privilege and the items copied, so any other field is
    // expected at its default after a restore. A user with no item below 50 stays in the map
    // without items.
    QMap<qint32, TerminalUser> kept;
    for (auto it = users.cbegin(); it != users.cend(); ++it) {
        TerminalUser user;
        user.privilege = it->privilege;
        for (auto item = it->items.cbegin(); item != it->items.cend(); ++item) {
            if (item.key() < 50)
                user.items.insert(item.key(), *item);
        }
        kept.insert(it.key(), user);
    }
    return kept;
}

} // namespace

// Apart from the line format test, each test builds its own World, prepares the terminal or the
// store, runs a walk and compares the result text with what the store, the terminal, ui and the
// view then hold. A backup goes from terminal to store, a restore from store to terminal, and a
// listing only fills lines. Answers and faults have to be set before the walk starts, because it
// asks its questions while it runs.
class TestBulkEnroll : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backupAndRestoreGiveBackEveryItem()
    {
        World w;
        QVERIFY(w.started);
        SeedOptions seed;
        seed.users = 19;
        seed.days = 0;
        seed.allItems = true;
        w.terminal.seed(seed);
        w.terminal.edit([](TerminalState& s) {
            s.users[2].privilege = 2;
            // Both ends of the 32-bit range must survive packing. The lowest is written as a
            // subtraction because 2147483648 alone does not fit an int.
            s.users[3].items[0].words[5] = -2147483647 - 1;
            s.users[3].items[0].words[6] = 2147483647;
            s.users[4].items.insert(60, templateItem(60)); // neither read nor stored
            // Time zones 1 to 5 in six bits each, the first lowest: 1 + 2 * 64 + 3 * 4096 + 4 *
            // 262144 + 5 * 16777216.
            s.users[5].items[BackupUserTimeZones].value = 84947073;
        });
        // Taken after the edits, since both the backup and the restore are measured against it.
        const TerminalState original = w.terminal.state();
        qsizetype itemsBelow50 = 0;
        for (const TerminalUser& user : original.users)
            itemsBelow50 +=
                std::count_if(user.items.keyBegin(), user.items.keyEnd(), [](qint32 b) { return b < 50; });

        QCOMPARE(w.walks.getAll(w.buffer), QStringLiteral("GetAllUserID OK"));
        const QList<EnrollRecord> backup = w.records();
        QCOMPARE(backup.size(), itemsBelow50);
        for (const EnrollRecord& r : backup) {
            QVERIFY(r.fingerNumber != 10 && r.fingerNumber < 50); // the password is kept as 15
            // These four kinds keep a number in password and have no blob; the others have a blob
            // of 354 * 5 + 1 = 1771 bytes. The terminal holds the password as item 10, so a record
            // numbered 15 is compared with that item.
            const bool value =
                r.fingerNumber == 11 || r.fingerNumber == 14 || r.fingerNumber == 15 || r.fingerNumber == 16;
            QCOMPARE(r.fpData.has_value(), !value);
            if (value)
                QCOMPARE(
                    r.password,
                    original.users[r.enrollNumber].items[r.fingerNumber == 15 ? 10 : r.fingerNumber].value);
            else
                QCOMPARE(r.fpData->size(), 1771);
            QCOMPARE(r.privilege, original.users[r.enrollNumber].privilege);
        }
        QVERIFY(w.buffer.templateFilled);
        QVERIFY(w.ui.questions.isEmpty());
        // Busy is set once and released once for the whole walk, not per user or item.
        QCOMPARE(w.ui.busyChanges, (QList<bool>{true, false}));

        // A second backup finds every item stored already.
        w.view.messages.clear();
        QCOMPARE(w.walks.getAll(w.buffer), QStringLiteral("GetAllUserID OK"));
        QCOMPARE(w.records(), backup);
        // An item already stored is reported and not added again, so there is one such message per
        // item while the records stay equal.
        QCOMPARE(w.view.messages.count(QStringLiteral("Double ID")), itemsBelow50);

        // A replacement terminal: emptied, then restored from the store.
        QVERIFY(w.control.EmptyEnrollData(1));
        QVERIFY(w.terminal.state().users.isEmpty());
        QCOMPARE(w.walks.setAll(w.buffer, RestoreMode::DuplicationCheck),
                 QStringLiteral("SetAllUserData OK"));
        // The password stored as 15 has to come back as item 10, where the original has it.
        QCOMPARE(w.terminal.state().users, restorable(original.users));
        QVERIFY(w.terminal.deviceEnabled());
    }

    void backupProgress()
    {
        World w;
        QVERIFY(w.started);
        w.terminal.edit([](TerminalState& s) {
            s.users[42].privilege = 1;
            // The terminal keeps the password under 10, as the listing test shows, while the view
            // and the store get it as 15.
            s.users[42].items.insert(BackupPasswordListed, valueItem(0x321));
        });
        QCOMPARE(w.walks.getAll(w.buffer), QStringLiteral("GetAllUserID OK"));
        QCOMPARE(w.view.messages, (QStringList{"ReadAllUserID OK", "001-00042-15"}));
        QCOMPARE(w.view.captions, QStringList{"00042"});
        QCOMPARE(w.view.items, (QList<std::array<qint32, 3>>{{42, 15, 1}}));
        // Whole records are compared, so the lambda sets the privilege that record() leaves at its
        // default.
        QCOMPARE(w.records(), QList<EnrollRecord>{[] {
                     EnrollRecord r = record(42, 15, 0x321, std::nullopt);
                     r.privilege = 1;
                     return r;
                 }()});
        QCOMPARE(w.buffer.EnrollValue, 0x321);
        QVERIFY(!w.buffer.templateFilled); // a value item leaves the template alone
    }

    // The answers are used in the order given. No gives up the item and goes on, Yes tries the
    // same item again, and Cancel ends the walk and counts the items not reached as not done:
    // after one No and a Cancel, that is 3 of 3.
    void backupQuestions_data()
    {
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<int>("healAtQuestion"); // the fault goes away at this question (0: never)
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("stored");
        QTest::newRow("No to each") << QList<Answer>{Answer::No, Answer::No, Answer::No} << 0
                                    << "GetAllUserID: 3 of 3 items not done (last error "
                                       "GetEnrollData:ERR_NON_CARRYOUT)"
                                    << 0;
        QTest::newRow("Cancel at the second")
            << QList<Answer>{Answer::No, Answer::Cancel} << 0
            << "GetAllUserID cancelled: 3 of 3 items not done (last error GetEnrollData:ERR_NON_CARRYOUT)"
            << 0;
        QTest::newRow("Yes after a passing fault")
            << QList<Answer>{Answer::Yes} << 1 << "GetAllUserID OK" << 3;
        // All three questions are about the first item: two retries fail, and the fault goes away
        // during the third question, but No gives the item up all the same. The other two are then
        // read, so 1 is not done and 2 are stored.
        QTest::newRow("Yes, Yes, then No; the rest read")
            << QList<Answer>{Answer::Yes, Answer::Yes, Answer::No} << 3
            << "GetAllUserID: 1 of 3 items not done (last error GetEnrollData:ERR_NON_CARRYOUT)" << 2;
    }

    void backupQuestions()
    {
        QFETCH(QList<Answer>, answers);
        QFETCH(int, healAtQuestion);
        QFETCH(QString, result);
        QFETCH(int, stored);
        World w;
        QVERIFY(w.started);
        fingerprintUsers(w.terminal, 3);
        // The fault stays until clearFaults(), so a retry fails as well unless a question has
        // cleared it.
        QVERIFY(w.terminal.failOperation(QStringLiteral("GetEnrollData"), ERR_NON_CARRYOUT));
        for (const Answer a : answers)
            w.ui.setNextAnswer(a);
        // The question is already in the list when this runs, so the size is its number counted
        // from 1, and 0 never matches. The walk acts on the answer afterwards, so a Yes given at
        // that question retries without the fault.
        w.ui.onQuestion = [&](const QString&) {
            if (w.ui.questions.size() == healAtQuestion)
                w.terminal.clearFaults();
        };
        QCOMPARE(w.walks.getAll(w.buffer), result);
        QCOMPARE(w.records().size(), stored);
        QCOMPARE(w.ui.questions.constFirst(), QStringLiteral("ERR_NON_CARRYOUT: Continue ?"));
        QCOMPARE(w.ui.questionTitles.constFirst(), QStringLiteral("GetEnrollData"));
        // Holds for each way the walk ends, Cancel included: the terminal is enabled again and ui
        // is no longer busy.
        QVERIFY(w.terminal.deviceEnabled());
        QVERIFY(!w.ui.busy);
    }

    void restoreChecksAndSkips()
    {
        World w;
        QVERIFY(w.started);
        const EnrollItem finger = templateItem(9);
        w.terminal.edit([&](TerminalState& s) { s.users[1].items.insert(0, finger); });
        // The positions count: the result names the third row, the last message gives Count = 6,
        // and rows[0] and rows[5] are used again further down.
        QList<EnrollRecord> rows = {
            record(2, 3, 0, packed(finger)),        // the same finger as user 1's
            record(3, 14, 84947073, std::nullopt),  // time zones
            record(3, 16, 0, packed(EnrollItem{})), // an old department row: a blob and no value
            record(4, 12, 0, packed(finger).left(1769)),
            record(4, 13, 0, std::nullopt),
            record(5, 15, 0x4321, std::nullopt), // a password
        };
        for (const EnrollRecord& r : rows)
            QVERIFY(w.store.add(r));

        // One answer is enough, because only the first row is refused by the terminal. The three
        // unreadable rows are skipped without a question, yet they count as not done: 1 + 3 = 4 of
        // 6.
        w.ui.setNextAnswer(Answer::No);
        QCOMPARE(
            w.walks.setAll(w.buffer, RestoreMode::DuplicationCheck),
            QStringLiteral("SetAllUserData: 4 of 6 records not done (last error ERR_NON_CARRYOUT); "
                           "3 skipped, not readable from the store (first: Record 3 of tblEnroll (enroll "
                           "number 3, backup number 16): an old row that holds no value)"));
        QCOMPARE(w.ui.questions, QStringList{"ERR_NON_CARRYOUT: Continue ?"});
        QCOMPARE(w.ui.questionTitles, QStringList{"SetEnrollData"});
        TerminalState s = w.terminal.state();
        QVERIFY(!s.users.contains(2));
        // The department row was skipped, so the time zones are the user's only item.
        QCOMPARE(s.users[3].items.keys(), QList<qint32>{BackupUserTimeZones});
        QCOMPARE(s.users[3].items[BackupUserTimeZones].value, 84947073);
        QVERIFY(!s.users.contains(4));
        QCOMPARE(s.users[5].items[BackupPasswordListed].value, 0x4321);
        // Count includes refused and skipped records: this is the sixth record but only the second
        // one the terminal took.
        QCOMPARE(w.view.messages.constLast(),
                 QStringLiteral("EMachine = 001, ID = 0005, FpNo = 15, Count = 6"));
        QCOMPARE(w.view.captions.constLast(), QStringLiteral("6"));

        // Without the duplication check the finger goes as 23 and is taken; 15 stays 15.
        w.ui.questions.clear();
        QVERIFY(w.control.EmptyEnrollData(1));
        // Emptying the terminal removed user 1's finger too. It has to be back, or the restore
        // would meet no duplicate and the mode would prove nothing.
        w.terminal.edit([&](TerminalState& st) { st.users[1].items.insert(0, finger); });
        QVERIFY(w.store.clear());
        QVERIFY(w.store.add(rows[0]));
        QVERIFY(w.store.add(rows[5]));
        QCOMPARE(w.walks.setAll(w.buffer, RestoreMode::NoDuplicationCheck),
                 QStringLiteral("SetAllUserData OK"));
        QVERIFY(w.ui.questions.isEmpty());
        s = w.terminal.state();
        // The terminal files the finger sent as 23 under 3, so the added 20 does not stay in the
        // number.
        QCOMPARE(s.users[2].items[3], finger);
        QCOMPARE(s.users[5].items[BackupPasswordListed].value, 0x4321);
        // The finger's message is the last but one, as the password follows it. It shows the
        // record's own number, 3, and not the 23 that was sent.
        QCOMPARE(w.view.messages.at(w.view.messages.size() - 2),
                 QStringLiteral("EMachine = 001, ID = 0002, FpNo = 3, Count = 1"));
        // The password was sent last, but a value item does not touch the template, so the
        // finger's word 1 (64) is still there.
        QCOMPARE(w.buffer.EnrollDataBuffer[1], finger.words[1]);
        QVERIFY(w.buffer.templateFilled);

        // The hidden send adds 20 to every backup number: the password goes as 35.
        QVERIFY(w.control.EmptyEnrollData(1));
        QCOMPARE(w.walks.setAll(w.buffer, RestoreMode::AlwaysPlus20), QStringLiteral("SetAllUserData OK"));
        s = w.terminal.state();
        QCOMPARE(s.users[2].items.keys(), QList<qint32>{3});
        // Unlike 23, the number 35 is kept as sent, so the password is no longer found under 10.
        QCOMPARE(s.users[5].items.keys(), QList<qint32>{35});
    }

    void restoreCancelAndEmptyStore()
    {
        World w;
        QVERIFY(w.started);
        // An empty store is no error. The count of questions at the end of the test also shows
        // that nothing was asked here.
        QCOMPARE(w.walks.setAll(w.buffer, RestoreMode::DuplicationCheck),
                 QStringLiteral("SetAllUserData OK"));
        for (qint32 n = 1; n <= 3; ++n)
            QVERIFY(w.store.add(record(n, 11, 1000 + n, std::nullopt)));
        QVERIFY(w.terminal.failOperation(QStringLiteral("SetEnrollData"), ERR_WRITE_FAIL));
        w.ui.setNextAnswer(Answer::Cancel);
        // Cancel comes at the first record, and the two that were never sent count as not done as
        // well.
        QCOMPARE(
            w.walks.setAll(w.buffer, RestoreMode::DuplicationCheck),
            QStringLiteral("SetAllUserData cancelled: 3 of 3 records not done (last error ERR_WRITE_FAIL)"));
        QCOMPARE(w.ui.questions.size(), 1);
        QVERIFY(w.terminal.deviceEnabled());
        QVERIFY(!w.ui.busy);
    }

    void emptyTerminalAndNoDevice()
    {
        World w;
        QVERIFY(w.started);
        // With no users the walks end in a SUCCESS text instead of their usual OK, and the listing
        // still writes its heading.
        QCOMPARE(w.walks.getAll(w.buffer), QStringLiteral(":SUCCESS"));
        QStringList lines;
        QList<int> counts;
        QCOMPARE(w.walks.listAll(lines, [&](int n) { counts.append(n); }), QStringLiteral("SUCCESS"));
        QCOMPARE(lines, QStringList{"No.    EnNo   EMNo   Fp   Priv  Enable Duress"});

        // Gives the backup something to read, so that the empty store below shows that it stopped
        // before storing anything.
        fingerprintUsers(w.terminal, 2);
        w.terminal.refuseEnableDevice();
        // Cleared so that the last check can show that a refused listing does not even write the
        // heading.
        lines.clear();
        QCOMPARE(w.walks.getAll(w.buffer), QStringLiteral("No Device"));
        QCOMPARE(w.walks.setAll(w.buffer, RestoreMode::DuplicationCheck), QStringLiteral("No Device"));
        QCOMPARE(w.walks.listAll(lines, [](int) {}), QStringLiteral("No Device"));
        QVERIFY(w.records().isEmpty());
        QVERIFY(lines.isEmpty());
    }

    void listing()
    {
        World w;
        QVERIFY(w.started);
        w.terminal.edit([](TerminalState& s) {
            s.users[7].privilege = 2;
            EnrollItem duress = templateItem(1);
            duress.duress = true; // enable word 257
            s.users[7].items.insert(0, duress);
            s.users[7].items.insert(BackupPasswordListed, valueItem(0x21));
            EnrollItem disabled = templateItem(2);
            disabled.enabled = false;
            disabled.eMachineNo = 12;
            // A listing shows item 60, which a backup leaves out, and the EMNo column takes the
            // item's own 12 rather than the 1 of the linked terminal's other items.
            s.users[12345].items.insert(60, disabled);
        });
        QStringList lines;
        QList<int> counts;
        QCOMPARE(w.walks.listAll(lines, [&](int n) { counts.append(n); }), QStringLiteral("GetAllUserID OK"));
        QCOMPARE(lines, (QStringList{"No.    EnNo   EMNo   Fp   Priv  Enable Duress",
                                     "000   00007    001      00    2        1        1",
                                     "001   00007    001      10    2        1        0",
                                     "002   12345    012      60    0        0        0"}));
        // The callback gets the number of items listed so far; the heading is not counted.
        QCOMPARE(counts, (QList<int>{1, 2, 3}));
        QCOMPARE(w.view.messages, QStringList{"ReadAllUserID OK"});
    }

    // The fields follow the arguments of enrollInfoLine: line number, enroll number, EMNo, Fp,
    // privilege and enable word. Numbers are padded with zeros to a minimum width and never cut.
    // In the enable word 1 sets Enable and 256 sets Duress, so 257 sets both.
    void listingLineFormats_data()
    {
        QTest::addColumn<QList<qint32>>("fields");
        QTest::addColumn<QString>("line");
        QTest::newRow("wide numbers keep every digit")
            << QList<qint32>{1234, 99999999, 255, 49, 1, 1}
            << "1234   99999999    255      49    1        1        0";
        QTest::newRow("zeros") << QList<qint32>{0, 0, 0, 0, 0, 0}
                               << "000   00000    000      00    0        0        0";
        QTest::newRow("enable word 256: duress only")
            << QList<qint32>{5, 3, 1, 2, 0, 256} << "005   00003    001      02    0        0        1";
    }

    void listingLineFormats()
    {
        QFETCH(QList<qint32>, fields);
        QFETCH(QString, line);
        QCOMPARE(enrollInfoLine(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]), line);
    }
};

QTEST_GUILESS_MAIN(TestBulkEnroll)
#include "tst_bulkenroll.moc"
