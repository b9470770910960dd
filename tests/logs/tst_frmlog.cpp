// The log window on the simulated terminal: load, the general and management
// log reads with their grid segments, "and Delete ", Set Range, the photo
// view, emptying, and the one-conversation rule against a scheduled pull.

#include "AttendanceTransfer.h"
#include "Clock.h"
#include "FrmLog2.h"
#include "Fungsi.h"
#include "LogGridModel.h"
#include "LogWindowWorld.h"
#include "PhotoFile.h"
#include "Protocol.h"
#include "PullScheduler.h"
#include "TerminalConversation.h"
#include "TickWatch.h"
#include "Toggle.h"
#include "TransferHostRecorder.h"
#include "frmLog.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

using Op = TermProtocol::Op;

namespace {

// Gives the operation code as the plain number that LogWindowWorld::answered() takes and the
// terminal's request list holds.
constexpr quint16 op(Op o)
{
    return quint16(o);
}

// Encodes a 24 x 32 picture of one colour in memory. The same colour gives the same bytes on every
// call, so tests encode it again to recognise a photo in the written file.
QByteArray jpegPhoto(Qt::GlobalColor colour)
{
    QImage image(24, 32, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row. Each test builds its own
// LogWindowWorld, so terminal state, read marks and faults do not pass from one test to the next.
class TestFrmLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void loadSendsReadMarkAndSetsDefaults();
    void readMarkFollowsTheBox_data();
    void readMarkFollowsTheBox();
    void readMarkBoxWaitsForARunningConversation();
    void generalLogSegments_data();
    void generalLogSegments();
    void generalLogRowTexts();
    void andDeleteEmptiesOnlyWhatWasListed_data();
    void andDeleteEmptiesOnlyWhatWasListed();
    void laterReadsListWhatWasLeftOut_data();
    void laterReadsListWhatWasLeftOut();
    void noDeviceAndFailingRead_data();
    void noDeviceAndFailingRead();
    void managementLog();
    void managementCounterPast32767();
    void setRange_data();
    void setRange();
    void photoView();
    void photoFollowsTheLineSelectedWithoutTheMouse();
    void photoFailuresClearThePicture_data();
    void photoFailuresClearThePicture();
    void emptyingLeavesTheGrids();
    void scheduledPullWaitsForALongRead();
    void slowTerminalLeavesTheWindowAlive();
};

void TestFrmLog::initTestCase()
{
    // Sends the standard writable locations to test folders, apart from the user's own files. It
    // has to happen before any window opens, and initTestCase() runs ahead of all the tests.
    QStandardPaths::setTestModeEnabled(true);
}

void TestFrmLog::loadSendsReadMarkAndSetsDefaults()
{
    LogWindowWorld w;
    QVERIFY(w.start());
    // Starts from the opposite value, so that the 1 found below can only come from opening the
    // window.
    w.control.setReadMark(0);
    frmLog& window = w.open(4);

    QCOMPARE(w.control.ReadMark(), 1);
    QCOMPARE(window.windowTitle(), QStringLiteral("Manage Log Data"));
    QCOMPARE(window.machineNumber(), 4);
    QCOMPARE(w.message(), QStringLiteral("Message"));
    QCOMPARE(w.total(), QStringLiteral("Total :"));

    // Pairs each button's object name with its caption, including the blank at the end of "and
    // Delete ". A failing lookup reports the object name.
    const QList<std::pair<const char*, QString>> captions = {
        {"chkReadMark", QStringLiteral("ReadMark")},
        {"chkAndDelete", QStringLiteral("and Delete ")},
        {"chkShowGLogPhoto", QStringLiteral("Show Glog Photo")},
        {"chkUseSearchRange", QStringLiteral("Use Search Range")},
        {"cmdGLogSearchRange", QStringLiteral("Set Range")},
        {"cmdSLogData", QStringLiteral("Read SLogData")},
        {"cmdAllSLogData", QStringLiteral("Read All SLogData")},
        {"cmdEmptySLog", QStringLiteral("Empty SLogData")},
        {"cmdGlogData", QStringLiteral("Read GLogData")},
        {"cmdAllGLogData", QStringLiteral("Read All GLogData")},
        {"cmdEmptyGLog", QStringLiteral("Empty GLogData")},
        {"cmdExit", QStringLiteral("Exit")},
    };
    for (const auto& [name, caption] : captions) {
        auto* control = w.find<QAbstractButton>(name);
        QVERIFY2(control != nullptr, name);
        QCOMPARE(control->text(), caption);
        // A screen reader gets the caption without outer blanks: "and Delete " is announced as
        // "and Delete", while the visible text keeps its blank.
        QCOMPARE(control->accessibleName(), caption.trimmed());
    }
    QVERIFY(w.find<QCheckBox>("chkReadMark")->isChecked());
    QVERIFY(!w.find<QCheckBox>("chkAndDelete")->isChecked());
    QVERIFY(!w.find<QCheckBox>("chkShowGLogPhoto")->isChecked());
    QVERIFY(!w.find<QCheckBox>("chkUseSearchRange")->isChecked());
    QCOMPARE(w.find<QGroupBox>("Frame1")->title(), QStringLiteral("Glog Search Range"));
    // Both pickers start on the same day, 30 July 2011. The "range 2011" row of
    // andDeleteEmptiesOnlyWhatWasListed() uses this date, so a change of the default has to be
    // made there too.
    for (const char* picker : {"dtGLogSearchStartTime", "dtGLogSearchEndTime"})
        QCOMPARE(w.find<QDateEdit>(picker)->date(), QDate(2011, 7, 30));
    // The buddy ties each label to its control, which lets keyboard users and screen readers get
    // from the caption to the field or grid it describes.
    QCOMPARE(w.find<QLabel>("lblStartTime")->buddy(), w.find<QWidget>("dtGLogSearchStartTime"));
    QCOMPARE(w.find<QLabel>("lblEndTime")->buddy(), w.find<QWidget>("dtGLogSearchEndTime"));
    QCOMPARE(w.find<QLabel>("lblEnrollData")->buddy(), w.grid(0));
    // Before any read the first grid takes the whole area of 4800 twips and the two lower ones are
    // folded to height 0.
    QCOMPARE(w.heights(), (QList<int>{w.pixelsY(4800), 0, 0}));

    // Unticking sends 0; no terminal work is needed for it.
    w.find<QCheckBox>("chkReadMark")->click();
    QCOMPARE(w.control.ReadMark(), 0);
}

void TestFrmLog::readMarkFollowsTheBox_data()
{
    QTest::addColumn<ToggleWay>("way");
    addToggleWayRows();
}

// Toggles the box twice in the same way, off and on again, and reads after each step. The box has
// to reach the control by whichever way it was changed, and the read has to act on the value sent.
void TestFrmLog::readMarkFollowsTheBox()
{
    QFETCH(ToggleWay, way);
    LogWindowWorld w;
    QVERIFY(w.start());
    w.seedGeneral(3);
    w.open();
    auto* box = w.find<QCheckBox>("chkReadMark");

    QVERIFY(toggleBy(box, way));
    QVERIFY(!box->isChecked());
    QCOMPARE(w.control.ReadMark(), 0);
    // Unticked, however it happened: a read leaves the records new.
    w.click("cmdGlogData");
    QCOMPARE(w.terminal.state().settings.glogReadMark, 0);

    // The first read left the mark at 0, so all three seeded records are still new. With the box
    // ticked again, the second read moves the mark past them, to 3.
    QVERIFY(toggleBy(box, way));
    QVERIFY(box->isChecked());
    QCOMPARE(w.control.ReadMark(), 1);
    w.click("cmdGlogData");
    QCOMPARE(w.terminal.state().settings.glogReadMark, 3);
}

void TestFrmLog::readMarkBoxWaitsForARunningConversation()
{
    LogWindowWorld w;
    QVERIFY(w.start());
    w.open();
    auto* box = w.find<QCheckBox>("chkReadMark");
    {
        // Holds the control's conversation for the length of this block, as a running read would.
        // The box changes at once, but its value reaches the control only when the object is
        // destroyed at the closing brace, so a read in progress keeps the mark setting it began
        // with.
        const TerminalConversation running(w.control.conversation());
        box->setChecked(false);
        QCOMPARE(w.control.ReadMark(), 1); // not under the running read
    }
    QCOMPARE(w.control.ReadMark(), 0); // once it has ended
}

void TestFrmLog::generalLogSegments_data()
{
    QTest::addColumn<bool>("all");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("listed");
    QTest::addColumn<QList<int>>("heights"); ///< twips
    QTest::addColumn<QList<int>>("gridRows");

    // The grids share 4800 twips: one grid takes it all, two take 2400 each, three take 1600 each.
    // A grid's row count is its records plus the heading line, with a minimum of 2, so an empty
    // grid and a grid with one record both report 2.
    const QList<int> one = {4800, 0, 0};
    const QList<int> two = {2400, 2400, 0};
    const QList<int> three = {1600, 1600, 1600};
    QTest::newRow("empty log") << false << 0 << 0 << one << QList<int>{2, 2, 2};
    QTest::newRow("one record") << true << 1 << 1 << one << QList<int>{2, 2, 2};
    // The split comes before the fetch that ends the log.
    QTest::newRow("30000: split, second grid empty")
        << false << 30000 << 30000 << two << QList<int>{30001, 2, 2};
    // Record 30001 is the first in the second grid. That grid then has a heading line and one
    // record, so its count of 2 is the same as when it was empty; the texts checked in the test
    // tell the two cases apart.
    QTest::newRow("30001") << false << 30001 << 30001 << two << QList<int>{30001, 2, 2};
    // Read GLogData fills two grids of 30000, so 60001 seeded records give 60000 listed ones and
    // the third grid stays folded.
    QTest::newRow("Read GLogData stops at 60000")
        << false << 60001 << 60000 << two << QList<int>{30001, 30001, 2};
    // Read All GLogData goes on into a third grid. With exactly 60000 records the area is already
    // split in three although the third grid gets no record, just as the second split shows at
    // 30000.
    QTest::newRow("Read All, 60000") << true << 60000 << 60000 << three << QList<int>{30001, 30001, 2};
    QTest::newRow("Read All, 60001") << true << 60001 << 60001 << three << QList<int>{30001, 30001, 2};
}

void TestFrmLog::generalLogSegments()
{
    QFETCH(bool, all);
    QFETCH(int, records);
    QFETCH(int, listed);
    QFETCH(QList<int>, heights);
    QFETCH(QList<int>, gridRows);

    LogWindowWorld w;
    QVERIFY(w.start());
    w.seedGeneral(records);
    frmLog& window = w.open();
    // Watches the first grid's model during the read and fails the test when its signals and row
    // counts disagree. It has to exist before the click to see the rows arrive.
    QAbstractItemModelTester tester(&w.model(0), QAbstractItemModelTester::FailureReportingMode::QtTest);

    w.click(all ? "cmdAllGLogData" : "cmdGlogData");

    QCOMPARE(w.message(),
             all ? QStringLiteral("ReadAllGLogData OK") : QStringLiteral("ReadGeneralLogData OK"));
    // An empty read leaves "Total : " with a blank at the end, unlike the "Total :" of a window
    // that has just been opened.
    QCOMPARE(w.total(), listed == 0 ? QStringLiteral("Total : ") : QStringLiteral("Total : %1").arg(listed));
    QCOMPARE(w.heights(), (QList<int>{w.pixelsY(heights[0]), w.pixelsY(heights[1]), w.pixelsY(heights[2])}));
    QCOMPARE(w.model(0).gridRows(), gridRows[0]);
    QCOMPARE(w.model(1).gridRows(), gridRows[1]);
    QCOMPARE(w.model(2).gridRows(), gridRows[2]);
    // The two reads spell this heading differently, "Daigong" for Read All and "DaiGong" for Read
    // GLogData, and the test holds each to its own spelling.
    QCOMPARE(window.gstrLogItem().value(6), all ? QStringLiteral("Daigong") : QStringLiteral("DaiGong"));
    QVERIFY(w.terminal.deviceEnabled());
    QVERIFY(!w.ui.busy);

    // Each record sits in row i - offset of its segment's grid; row 0 of the
    // lower grids stays empty.
    if (listed >= 1)
        QCOMPARE(w.model(0).text(1, 0), QStringLiteral("1"));
    // seedGeneral() gives record n the enrollment number n, so column 2 tells which record landed
    // in a row. Column 0 holds the running number, which goes on across the grids: row 1 of the
    // second grid shows 30001.
    if (listed >= 30000)
        QCOMPARE(w.model(0).text(30000, 2), QStringLiteral("30000"));
    if (listed >= 30001) {
        QCOMPARE(w.model(1).text(0, 0), QString());
        QCOMPARE(w.model(1).text(1, 0), QStringLiteral("30001"));
    }
    if (listed >= 60001)
        QCOMPARE(w.model(2).text(1, 0), QStringLiteral("60001"));
    if (listed == 0)
        QCOMPARE(w.model(0).text(1, 0), QString());
}

void TestFrmLog::generalLogRowTexts()
{
    LogWindowWorld w;
    QVERIFY(w.start());
    // Three records cover the text rules. The first has photo number -1 and odd seconds, the
    // second has photo number 0, and the third carries a raw verify mode that was not built by
    // packVerifyMode().
    w.terminal.edit([](Emulator::TerminalState& s) {
        s.glog.append(
            Emulator::GLogRecord{-1, 101, 3, Emulator::packVerifyMode(3, 1, 1), 2023, 4, 7, 8, 5, 59});
        s.glog.append(
            Emulator::GLogRecord{0, 102, 1, Emulator::packVerifyMode(1, 0, 0, 5), 2023, 12, 1, 7, 30, 0});
        s.glog.append(Emulator::GLogRecord{7, 103, 1, -853250, 2024, 10, 31, 23, 59, 0});
    });
    frmLog& window = w.open();
    w.click("cmdAllGLogData");

    QCOMPARE(window.gstrLogItem(),
             (QStringList{QString(), QStringLiteral("PhotoNo"), QStringLiteral("EnrollNo"),
                          QStringLiteral("EMachineNo"), QStringLiteral("VeriMode"),
                          QStringLiteral("DateTime"), QStringLiteral("Daigong")}));
    const LogGridModel& grid = w.model(0);
    QCOMPARE(grid.text(0, 1), QStringLiteral("PhotoNo"));
    // Photo number -1 is shown as "No Photo", and the time 08:05:59 is cut to 08:05, not rounded
    // up.
    const QStringList first = {QStringLiteral("1"),
                               QStringLiteral("No Photo"),
                               QStringLiteral("101"),
                               QStringLiteral("3"),
                               QStringLiteral("Card_DutyOff(AP_In)"),
                               QStringLiteral("2023/04/07 08:05"),
                               QString(),
                               QString(),
                               QString()};
    // The general log fills columns 0 to 6 of a grid that has nine, so columns 7 and 8 have to be
    // blank as well. Column 6 is blank here because this record was packed without a fourth value.
    for (int c = 0; c < 9; ++c)
        QCOMPARE(grid.text(1, c), first[c]);
    // Photo number 0 counts as a number, not as a missing photo. The verify mode of the same
    // record was packed with 5 as its fourth value, which comes back in column 6.
    QCOMPARE(grid.text(2, 1), QStringLiteral("0"));
    QCOMPARE(grid.text(2, 4), QStringLiteral("FP_DutyOn"));
    QCOMPARE(grid.text(2, 5), QStringLiteral("2023/12/01 07:30"));
    QCOMPARE(grid.text(2, 6), QStringLiteral("5"));
    // A verify mode without a known text is shown as "--" and does not stop the row from being
    // listed. Its column 6 can be negative, here -3.
    QCOMPARE(grid.text(3, 4), QStringLiteral("--"));
    QCOMPARE(grid.text(3, 6), QStringLiteral("-3"));
    QCOMPARE(w.grid(0)->model()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Daigong"));
    // The view's model has no heading line among its rows, so index row 0 is the record that
    // text() finds in row 1. The mask below drops the vertical flags and compares the horizontal
    // alignment alone.
    const QModelIndex veriMode = w.grid(0)->model()->index(0, 4);
    QCOMPARE(Qt::Alignment(veriMode.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);
    // Column widths are given in twips too, here 2000: at 96 DPI that is 133.33, rounded to 133
    // pixels.
    QCOMPARE(w.grid(0)->columnWidth(4), qRound(2000 * window.logicalDpiX() / 1440.0));
}

void TestFrmLog::andDeleteEmptiesOnlyWhatWasListed_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("records");
    /// "range": two more records on 6 March and a range of 5 March only;
    /// "range 2011": the pickers' default dates; "mark N": N records read
    /// before; "fail OP": the operation refused; "drop": link cut mid-read.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("left");

    // Builds the status text of a read that worked but left the log in place. For example,
    // "ReadGeneralLogData" with "2 records" gives "ReadGeneralLogData OK; Log not emptied: 2
    // records not listed".
    const auto notListed = [](const char* read, const char* count) -> QString {
        return QLatin1String(read) + QStringLiteral(" OK; Log not emptied: ") + QLatin1String(count) +
               QStringLiteral(" not listed");
    };
    // Read All lists the 5 records the terminal holds, nothing is left out, and the log is emptied
    // down to 0. The rows after it each break one condition and expect the full log to stay,
    // except where the whole log was listed again.
    QTest::newRow("whole log listed") << "cmdAllGLogData" << 5 << ""
                                      << "ReadAllGLogData OK" << 0;
    QTest::newRow("Read GLogData, whole log listed") << "cmdGlogData" << 5 << ""
                                                     << "ReadGeneralLogData OK" << 0;
    // One record more than two grids hold. Emptying now would lose record 60001 unseen, so all
    // 60001 stay; the test also expects the read mark to stop at 60000, which keeps the last
    // record new for the next read.
    QTest::newRow("Read GLogData past the 60000 cap")
        << "cmdGlogData" << 60001 << "" << notListed("ReadGeneralLogData", "1 record") << 60001;
    // Read All ends after three grids of 30000, so one record of 90001 is not listed. This read
    // leaves the read mark at 0.
    QTest::newRow("Read All GLogData past the 90000 cap")
        << "cmdAllGLogData" << 90001 << "" << notListed("ReadAllGLogData", "1 record") << 90001;
    // Five seeded records on 5 March are listed and the two added on 6 March are not, so all 7
    // stay on the terminal.
    QTest::newRow("a search range leaves records out")
        << "cmdGlogData" << 5 << "range" << notListed("ReadGeneralLogData", "2 records") << 7;
    QTest::newRow("the default range dates leave out all")
        << "cmdGlogData" << 5 << "range 2011" << notListed("ReadGeneralLogData", "5 records") << 5;
    // With the mark at 3, Read GLogData lists records 4 and 5. The 3 older ones are still in the
    // log but not in the grid, and that is enough to keep the log.
    QTest::newRow("records read before are not listed now")
        << "cmdGlogData" << 5 << "mark 3" << notListed("ReadGeneralLogData", "3 records") << 5;
    // A failed read shows its error alone. Emptying is not tried, so the message has no "Log not
    // emptied" part.
    QTest::newRow("failing read") << "cmdAllGLogData" << 5 << "fail ReadAllGLogData"
                                  << "ERR_NON_CARRYOUT" << 5;
    // The read itself worked, so its OK stays in front and the reason for the failed emptying
    // follows it.
    QTest::newRow("emptying refused") << "cmdAllGLogData" << 5 << "fail EmptyGeneralLogData"
                                      << "ReadAllGLogData OK; Log not emptied: ERR_NON_CARRYOUT" << 5;
    // The number of records on the terminal is asked for with GetDeviceStatus. When that count
    // fails, the window can't tell whether all records were listed, and it leaves the log alone.
    QTest::newRow("count refused") << "cmdAllGLogData" << 5 << "fail GetDeviceStatus"
                                   << "ReadAllGLogData OK; Log not emptied: ERR_NON_CARRYOUT" << 5;
    // The link goes after 1000 of the 2000 records. A read that ends halfway is an error, not a
    // short log, and nothing is deleted.
    QTest::newRow("link lost in the read") << "cmdAllGLogData" << 2000 << "drop"
                                           << "ERR_READ_FAIL" << 2000;
    QTest::newRow("management log listed") << "cmdAllSLogData" << 5 << ""
                                           << "ReadAllSLogData OK" << 0;
    // The management log has a read mark of its own and follows the same rule: 3 of 5 records are
    // listed, 2 are not, and 5 stay.
    QTest::newRow("management log, records read before")
        << "cmdSLogData" << 5 << "mark 2" << notListed("ReadSuperLogData", "2 records") << 5;
    QTest::newRow("management log, failing read") << "cmdSLogData" << 5 << "fail ReadSuperLogData"
                                                  << "ERR_NON_CARRYOUT" << 5;
}

void TestFrmLog::andDeleteEmptiesOnlyWhatWasListed()
{
    QFETCH(QString, button);
    QFETCH(int, records);
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(int, left);

    LogWindowWorld w;
    QVERIFY(w.start());
    // The button name decides which log is filled, marked and counted. Default records will do for
    // the management log, since the test compares their number and not their texts.
    const bool management = button.contains(QLatin1String("SLog"));
    if (management) {
        w.terminal.edit([&](Emulator::TerminalState& s) {
            for (int n = 0; n < records; ++n)
                s.slog.append(Emulator::SLogRecord{});
        });
    } else {
        w.seedGeneral(records);
    }
    // Splits the setup into a kind and an argument, such as "mark" and "3". Text without a blank
    // comes back as one element, so words[0] exists for every row, while words[1] may be read only
    // for the kinds that have an argument.
    const QStringList words = setup.split(QLatin1Char(' '));
    if (words[0] == QLatin1String("range")) {
        // The range is written straight into the terminal, not through the window's box and
        // pickers: a range already active there has to hold back the emptying too.
        w.terminal.edit([&](Emulator::TerminalState& s) {
            if (words.size() > 1) {
                s.settings.searchRange = Emulator::GLogSearchRange{true, 2011, 7, 30, 2011, 7, 30};
                return;
            }
            for (int n = 0; n < 2; ++n) {
                // Copies a seeded record and moves it to 6 March, which the one-day range set
                // below leaves out. The originals all fall on 5 March.
                Emulator::GLogRecord r = s.glog.first();
                r.day = 6;
                s.glog.append(r);
            }
            s.settings.searchRange = Emulator::GLogSearchRange{true, 2024, 3, 5, 2024, 3, 5};
        });
    } else if (words[0] == QLatin1String("mark")) {
        w.terminal.edit([&](Emulator::TerminalState& s) {
            (management ? s.settings.slogReadMark : s.settings.glogReadMark) = words[1].toInt();
        });
    } else if (words[0] == QLatin1String("drop")) {
        w.terminal.dropAfterLogRecords(records / 2);
    } else if (words[0] == QLatin1String("fail")) {
        QVERIFY(w.terminal.failOperation(words[1], ERR_NON_CARRYOUT));
    }
    // The window opens after the records, marks and faults are in place. The box is ticked
    // explicitly, since it starts unticked.
    w.open();
    w.find<QCheckBox>("chkAndDelete")->setChecked(true);
    w.click(button.toLatin1().constData());

    QCOMPARE(w.message(), message);
    w.terminal.clearFaults();
    const Emulator::TerminalState after = w.terminal.state();
    QCOMPARE(management ? after.slog.size() : after.glog.size(), qsizetype(left));
    // The read mark never passes a record that was not listed.
    if (!management && setup.isEmpty() && records > 5)
        QCOMPARE(after.settings.glogReadMark, qsizetype(button == QLatin1String("cmdGlogData") ? 60000 : 0));
}

void TestFrmLog::laterReadsListWhatWasLeftOut_data()
{
    QTest::addColumn<bool>("range"); ///< false: past the cap of Read GLogData
    QTest::newRow("past the cap") << false;
    QTest::newRow("outside the search range") << true;
}

// Reads twice with "and Delete " ticked. The first read leaves records out and so must not empty
// the log; the second has to find just those records, which shows that the read mark did not run
// past them.
void TestFrmLog::laterReadsListWhatWasLeftOut()
{
    QFETCH(bool, range);
    LogWindowWorld w;
    QVERIFY(w.start());
    // With segments of 30000 this seeds 60001 records, one more than Read GLogData lists. The
    // range case needs four: two inside the range and two outside.
    const int records = range ? 4 : frmLog::GridSegmentSize * 2 + 1;
    w.seedGeneral(records);
    if (range) {
        // Records 3 and 4 fall on 6 March, which the range leaves out.
        w.terminal.edit([](Emulator::TerminalState& s) {
            // Index 2 is record 3, because seedGeneral() numbers its records from 1.
            s.glog[2].day = 6;
            s.glog[3].day = 6;
        });
    }
    w.open();
    w.find<QCheckBox>("chkAndDelete")->setChecked(true);
    if (range) {
        w.find<QCheckBox>("chkUseSearchRange")->setChecked(true);
        w.find<QDateEdit>("dtGLogSearchStartTime")->setDate(QDate(2024, 3, 5));
        w.find<QDateEdit>("dtGLogSearchEndTime")->setDate(QDate(2024, 3, 5));
        w.click("cmdGLogSearchRange");
        QCOMPARE(w.message(), QStringLiteral("SetGLogSearchRange OK"));
    }

    w.click("cmdGlogData");
    // The number the first read lists: records 1 and 2 in the range case, 60000 past the cap.
    const int first = range ? 2 : frmLog::GridSegmentSize * 2;
    QCOMPARE(w.total(), QStringLiteral("Total : %1").arg(first));
    QCOMPARE(w.terminal.state().glog.size(), records);

    // A second read (without the range) lists exactly what the first one left out.
    if (range) {
        // The range is kept on the terminal, so unticking the box is not enough: Set Range has to
        // be clicked again to switch it off there.
        w.find<QCheckBox>("chkUseSearchRange")->setChecked(false);
        w.click("cmdGLogSearchRange");
    }
    w.click("cmdGlogData");
    QCOMPARE(w.total(), QStringLiteral("Total : %1").arg(records - first));
    // The first row is the record right after the last one listed before, and the last row is the
    // end of the log. That is 3 and 4 in the range case; past the cap both are record 60001.
    QCOMPARE(w.model(0).text(1, 2), QString::number(first + 1));
    QCOMPARE(w.model(0).text(records - first, 2), QString::number(records));
    // It listed every new record, but not those the first read listed.
    QCOMPARE(w.message(), QStringLiteral("ReadGeneralLogData OK; Log not emptied: %1 record%2 not listed")
                              .arg(first)
                              .arg(first == 1 ? "" : "s"));
    // The log stays whole although the two reads together have shown every record. Each read is
    // judged by what it listed itself, since the grid no longer holds the rows of the one before.
    QCOMPARE(w.terminal.state().glog.size(), records);
}

void TestFrmLog::noDeviceAndFailingRead_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("message");
    QTest::newRow("general, No Device") << "cmdAllGLogData" << true << "No Device";
    QTest::newRow("general, read refused") << "cmdGlogData" << false << "ERR_NON_CARRYOUT";
    QTest::newRow("management, No Device") << "cmdSLogData" << true << "No Device";
    QTest::newRow("management, read refused") << "cmdAllSLogData" << false << "ERR_NON_CARRYOUT";
}

// Makes a read fail in one of two places: when the terminal refuses to be taken out of use ("No
// Device"), or at the read command itself. Both have to end with blank grids, a window that is not
// busy and an enabled terminal.
void TestFrmLog::noDeviceAndFailingRead()
{
    QFETCH(QString, button);
    QFETCH(bool, refuse);
    QFETCH(QString, message);

    LogWindowWorld w;
    QVERIFY(w.start());
    w.seedGeneral(3);
    w.open();
    // All four read commands are made to fail, so the same setup serves whichever button the row
    // names.
    if (refuse)
        w.terminal.refuseEnableDevice();
    else
        for (const char* read :
             {"ReadGeneralLogData", "ReadAllGLogData", "ReadSuperLogData", "ReadAllSLogData"})
            QVERIFY(w.terminal.failOperation(QLatin1String(read), ERR_NON_CARRYOUT));
    // Drops the requests sent while the window opened, so that the count below belongs to the
    // click.
    w.terminal.clearRequests();

    w.click(button.toLatin1().constData());

    QCOMPARE(w.message(), message);
    QCOMPARE(w.total(), QStringLiteral("Total : "));
    QCOMPARE(w.model(0).gridRows(), 2);
    QCOMPARE(w.model(0).text(1, 0), QString());
    QVERIFY(!w.ui.busy);
    // The failure comes before any record is asked for, so no chunk may be fetched.
    QCOMPARE(w.answered(op(Op::FetchChunk)), 0);
    w.terminal.clearFaults();
    // A read disables the terminal while it runs. One left disabled after a failure could not be
    // used by people at the door, so the failing paths have to enable it again too.
    QVERIFY(w.terminal.deviceEnabled());
    QCOMPARE(w.terminal.state().glog.size(), 3);
}

void TestFrmLog::managementLog()
{
    LogWindowWorld w;
    QVERIFY(w.start());
    // Enough general records to split the grid area, so that the management read has something to
    // undo.
    w.seedGeneral(30000);
    w.terminal.edit([](Emulator::TerminalState& s) {
        // The first seven values are those of columns 1 to 7, in that order, followed by date and
        // time. The other records vary the last two of the seven, the operation and the finger
        // number, whose texts are looked up.
        s.slog.append(Emulator::SLogRecord{1, 2, 3, 4, 5, 3, 9, 2023, 12, 1, 7, 30, 15});
        s.slog.append(Emulator::SLogRecord{1, 2, 1, 6, 1, 2, 10, 2024, 1, 2, 13, 5, 0});
        s.slog.append(Emulator::SLogRecord{1, 2, 1, 6, 1, 13, 11, 2024, 1, 2, 13, 6, 0});
        s.slog.append(Emulator::SLogRecord{1, 2, 1, 6, 1, 14, 15, 2024, 1, 2, 13, 7, 0});
    });
    frmLog& window = w.open();
    w.click("cmdGlogData"); // splits the grid area
    QCOMPARE(w.heights()[1], w.pixelsY(2400));

    w.click("cmdSLogData");

    QCOMPARE(w.message(), QStringLiteral("ReadSuperLogData OK"));
    QCOMPARE(w.total(), QStringLiteral("Total : 4"));
    // The management log uses the first grid alone, so the split is taken back and the general
    // records leave the second grid, which returns to its empty count of 2.
    QCOMPARE(w.heights(), (QList<int>{w.pixelsY(4800), 0, 0}));
    QCOMPARE(w.model(1).gridRows(), 2);
    QCOMPARE(window.gstrLogItem(),
             (QStringList{QString(), QStringLiteral("TMNo"), QStringLiteral("SEnlNo"), QStringLiteral("SMNo"),
                          QStringLiteral("GEnlNo"), QStringLiteral("GMNo"), QStringLiteral("Manipulation"),
                          QStringLiteral("FpNo"), QStringLiteral("DateTime")}));
    const LogGridModel& grid = w.model(0);
    const QStringList first = {QStringLiteral("1"),
                               QStringLiteral("1"),
                               QStringLiteral("2"),
                               QStringLiteral("3"),
                               QStringLiteral("4"),
                               QStringLiteral("5"),
                               QStringLiteral("3--Enroll User"),
                               QStringLiteral("9"),
                               QStringLiteral("2023/12/01 07:30")};
    for (int c = 0; c < 9; ++c)
        QCOMPARE(grid.text(1, c), first[c]);
    // An operation number without a text, here 2, is shown as "--Unknown--" without the number;
    // known ones show both, as in "13--Modify Timezone Setting".
    QCOMPARE(grid.text(2, 6), QStringLiteral("--Unknown--"));
    // The finger column also tells of other means: 10 is shown as "Password", 11 and 15 as "Card",
    // and 9 stays a number.
    QCOMPARE(grid.text(2, 7), QStringLiteral("Password"));
    QCOMPARE(grid.text(3, 6), QStringLiteral("13--Modify Timezone Setting"));
    QCOMPARE(grid.text(3, 7), QStringLiteral("Card"));
    QCOMPARE(grid.text(4, 7), QStringLiteral("Card"));
    const QModelIndex manipulation = w.grid(0)->model()->index(0, 6);
    QCOMPARE(Qt::Alignment(manipulation.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask,
             Qt::AlignLeft);

    // An empty management log: no data row, "Total : " stays, the success text.
    w.click("cmdEmptySLog");
    w.click("cmdAllSLogData");
    QCOMPARE(w.message(), QStringLiteral("ReadAllSLogData OK"));
    QCOMPARE(w.total(), QStringLiteral("Total : "));
    QCOMPARE(w.model(0).gridRows(), 2);
}

void TestFrmLog::managementCounterPast32767()
{
    LogWindowWorld w;
    QVERIFY(w.start());
    // More records than a signed 16-bit counter can count (32767) and more than one segment of
    // 30000. The management log does not split, so the first grid has to take them all.
    constexpr int kRecords = 40000;
    w.terminal.edit([](Emulator::TerminalState& s) {
        for (int n = 0; n < kRecords; ++n)
            s.slog.append(Emulator::SLogRecord{1, n, 1, n, 1, 3, 0, 2024, 1, 1, 0, 0, 0});
    });
    w.open();
    w.click("cmdAllSLogData");
    QCOMPARE(w.total(), QStringLiteral("Total : %1").arg(kRecords));
    QCOMPARE(w.model(0).gridRows(), kRecords + 1);
    QCOMPARE(w.model(0).text(32768, 0), QStringLiteral("32768"));
    // The loop counts from 0, so the last of the 40000 records has 39999 in column 2 while its
    // running number is 40000.
    QCOMPARE(w.model(0).text(kRecords, 2), QString::number(kRecords - 1));
}

void TestFrmLog::setRange_data()
{
    QTest::addColumn<bool>("use");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::newRow("ticked") << true << QDate(2024, 3, 5) << QDate(2024, 12, 31);
    QTest::newRow("unticked sends the flag alone") << false << QDate(2024, 3, 5) << QDate(2024, 12, 31);
}

void TestFrmLog::setRange()
{
    QFETCH(bool, use);
    QFETCH(QDate, start);
    QFETCH(QDate, end);

    LogWindowWorld w;
    QVERIFY(w.start());
    w.terminal.edit([](Emulator::TerminalState& s) {
        // Starts from a range that differs from both expected results, so a click that sends
        // nothing can't pass.
        s.settings.searchRange = Emulator::GLogSearchRange{true, 2000, 1, 1, 2000, 1, 2};
    });
    w.open();
    w.find<QCheckBox>("chkUseSearchRange")->setChecked(use);
    w.find<QDateEdit>("dtGLogSearchStartTime")->setDate(start);
    w.find<QDateEdit>("dtGLogSearchEndTime")->setDate(end);

    w.click("cmdGLogSearchRange");

    QCOMPARE(w.message(), QStringLiteral("SetGLogSearchRange OK"));
    // Ticked, the range has to carry both picked dates. Unticked, it has to equal a default range
    // even though the pickers still hold dates, so those dates must not be sent.
    const Emulator::GLogSearchRange expected =
        use ? Emulator::GLogSearchRange{true,       start.year(), start.month(), start.day(),
                                        end.year(), end.month(),  end.day()}
            : Emulator::GLogSearchRange{};
    QCOMPARE(w.terminal.state().settings.searchRange, expected);
    QVERIFY(w.terminal.deviceEnabled());

    // "No Device": the enable half is sent all the same.
    w.terminal.refuseEnableDevice();
    w.terminal.clearRequests();
    w.click("cmdGLogSearchRange");
    QCOMPARE(w.message(), QStringLiteral("No Device"));
    // The two requests are the one that disables the terminal, which is refused, and the one that
    // enables it again. The range itself, which travels as an XML request, is not sent.
    QCOMPARE(w.answered(op(Op::EnableDevice)), 2);
    QCOMPARE(w.answered(op(Op::RunXmlRequest)), 0);
}

namespace {

// Gives seedGeneral() a photo number for record n. Records count from 1, so entry 0 of the table
// is only a filler, and numbers past the table get -1.
qint32 photoRows(int n)
{
    // Row 1 and 3 have stored photos, row 2 none, row 4 a photo the terminal lacks.
    static const qint32 photos[] = {0, 11, -1, 12, 99};
    return n < 5 ? photos[n] : -1;
}

/// The window with the four records of photoRows() listed ("Read All
/// GLogData") and "Show Glog Photo" ticked; row 1's photo is red, row 3's blue.
void listPhotoRows(LogWindowWorld& w)
{
    w.seedGeneral(4, photoRows);
    w.terminal.edit([](Emulator::TerminalState& s) {
        // The keys match the numbers photoRows() gives to rows 1 and 3. Nothing is stored under
        // 99, which makes row 4 the failing one.
        s.glogPhotos[11] = jpegPhoto(Qt::red);
        s.glogPhotos[12] = jpegPhoto(Qt::blue);
    });
    w.open();
    w.find<QCheckBox>("chkShowGLogPhoto")->setChecked(true);
    w.click("cmdAllGLogData");
}

} // namespace

// Follows one window through a chain of clicks and counts the photo requests. The counts build on
// each other (1, 1, 1, 2, 3 until the requests are cleared), so a step added in between shifts the
// ones after it. The setup is written out here, not taken from listPhotoRows(), because the blank
// grid has to be clicked before anything is listed.
void TestFrmLog::photoView()
{
    LogWindowWorld w;
    QVERIFY(w.start());
    w.seedGeneral(4, photoRows);
    const QByteArray red = jpegPhoto(Qt::red);
    // The written file has 8192 bytes, so the padding check below makes sense only when the
    // picture is smaller than that.
    QVERIFY(red.size() < 8192);
    w.terminal.edit([&](Emulator::TerminalState& s) {
        s.glogPhotos[11] = red;
        s.glogPhotos[12] = jpegPhoto(Qt::blue);
    });
    w.open();
    auto* picture = w.find<QLabel>("imgGlogPhoto");

    // A blank first row (an empty read) fetches nothing, as "No Photo" does.
    w.find<QCheckBox>("chkShowGLogPhoto")->setChecked(true);
    // Moves the mark to the end of the log, so that Read GLogData finds no new record although
    // four are stored.
    w.terminal.edit([](Emulator::TerminalState& s) { s.settings.glogReadMark = s.glog.size(); });
    w.click("cmdGlogData"); // nothing new: the grid stays blank
    w.terminal.clearRequests();
    w.clickCell(1);
    QCOMPARE(w.answered(op(Op::RunXmlRequest)), 0);

    w.click("cmdAllGLogData");
    w.terminal.clearRequests();
    // Row 3 has photo 12, the blue one. The request count starts again from 0 just before this
    // click.
    w.clickCell(3);
    QCOMPARE(w.message(), QStringLiteral("GetGLogPhotoData OK"));
    QCOMPARE(w.answered(op(Op::RunXmlRequest)), 1);
    QVERIFY(!picture->pixmap().isNull());
    QFile file(PhotoFile::path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // The file has a fixed length: the JPEG comes first and zero bytes fill the rest. The three
    // checks together allow nothing else between the picture and the padding.
    QCOMPARE(written.size(), 8192);
    QVERIFY(written.startsWith(jpegPhoto(Qt::blue)));
    QVERIFY(written.endsWith(QByteArray(8192 - jpegPhoto(Qt::blue).size(), '\0')));
    // The photo shows a person, so other accounts on the computer must not be able to read the
    // file. The comparison asks for neither the group nor the others bit.
    QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QVERIFY(w.terminal.deviceEnabled());

    // The same row twice asks once.
    w.clickCell(3);
    QCOMPARE(w.answered(op(Op::RunXmlRequest)), 1);

    // "No Photo" clears the picture without contacting the terminal.
    w.clickCell(2);
    QCOMPARE(w.answered(op(Op::RunXmlRequest)), 1);
    QVERIFY(picture->pixmap().isNull());

    // The click on row 2 in between took over as the row shown, so row 1 needs a request of its
    // own.
    w.clickCell(1);
    QCOMPARE(w.answered(op(Op::RunXmlRequest)), 2);
    QVERIFY(!picture->pixmap().isNull());

    // A new read forgets the row shown and its picture: the same row number
    // now holds another record, whose photo is fetched.
    w.click("cmdAllGLogData");
    QVERIFY(picture->pixmap().isNull());
    w.clickCell(1);
    QCOMPARE(w.answered(op(Op::RunXmlRequest)), 3);
    QVERIFY(!picture->pixmap().isNull());

    // Unticked, or after a management read: nothing at all.
    w.find<QCheckBox>("chkShowGLogPhoto")->setChecked(false);
    // From here the total number of requests counts, not just the photo requests: the click must
    // not even disable and enable the terminal.
    w.terminal.clearRequests();
    w.clickCell(3);
    QCOMPARE(w.terminal.requests().size(), 0);
    w.find<QCheckBox>("chkShowGLogPhoto")->setChecked(true);
    // After this read column 1 holds TMNo and no photo number, so a click has nothing to fetch
    // although the box is ticked.
    w.click("cmdSLogData");
    w.terminal.clearRequests();
    const QString before = w.message();
    w.clickCell(1);
    QCOMPARE(w.terminal.requests().size(), 0);
    QCOMPARE(w.message(), before);
}

// Selects rows through the accessibility interface, where no mouse click reaches the grid. The
// rows here count from 0 without the heading line, so row 2 is the line that clickCell() calls 3.
void TestFrmLog::photoFollowsTheLineSelectedWithoutTheMouse()
{
    LogWindowWorld w;
    QVERIFY(w.start());
    listPhotoRows(w);
    auto* picture = w.find<QLabel>("imgGlogPhoto");
    QTableView* grid = w.grid(0);
    w.terminal.clearRequests();

    // A line selected as a screen reader does shows its photo.
    w.selectByAccessibility(grid, 2, 1);
    QCOMPARE(w.message(), QStringLiteral("GetGLogPhotoData OK"));
    QCOMPARE(w.answered(op(Op::RunXmlRequest)), 1);
    QVERIFY(!picture->pixmap().isNull());
    QCOMPARE(grid->currentIndex().row(), 2);

    // A line selected while a photo is fetched is shown once that fetch
    // ended: the picture is the selected line's.
    bool selectedMeanwhile = false;
    // The hook runs while the fetch lets events through. The flag makes it select once only;
    // without it each further pass, including those of the second fetch, would select again.
    w.ui.onProcessEvents = [&] {
        if (selectedMeanwhile)
            return;
        selectedMeanwhile = true;
        w.selectByAccessibility(grid, 0, 2);
    };
    w.selectByAccessibility(grid, 3, 1); // row 4: a photo the terminal lacks
    w.ui.onProcessEvents = nullptr;
    QVERIFY(selectedMeanwhile);
    // One request for row 3, one for row 4, which the terminal can't answer, and one for row 1,
    // selected meanwhile. The second selection is put off until the first fetch ends, not dropped
    // and not run inside it.
    QCOMPARE(w.answered(op(Op::RunXmlRequest)), 3);
    QCOMPARE(w.message(), QStringLiteral("GetGLogPhotoData OK"));
    QFile file(PhotoFile::path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The red photo belongs to row 1, so file, picture and message all come from the line selected
    // last and not from the failed fetch.
    QVERIFY(file.readAll().startsWith(jpegPhoto(Qt::red)));
    QVERIFY(!picture->pixmap().isNull());

    // "No Photo" clears the picture without asking the terminal.
    w.selectByAccessibility(grid, 1, 1);
    QCOMPARE(w.answered(op(Op::RunXmlRequest)), 3);
    QVERIFY(picture->pixmap().isNull());
    QVERIFY(w.terminal.deviceEnabled());
}

void TestFrmLog::photoFailuresClearThePicture_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("message");
    // Row 3 has a stored photo, so the refused terminal is the only reason left for this fetch to
    // fail. Row 4 fails with a terminal that works.
    QTest::newRow("No Device") << 3 << true << "No Device";
    QTest::newRow("photo the terminal lacks") << 4 << false << "ERR_NON_CARRYOUT";
}

void TestFrmLog::photoFailuresClearThePicture()
{
    QFETCH(int, row);
    QFETCH(bool, refuse);
    QFETCH(QString, message);

    LogWindowWorld w;
    QVERIFY(w.start());
    listPhotoRows(w);
    w.clickCell(1); // someone's photo is now in the file and on show
    auto* picture = w.find<QLabel>("imgGlogPhoto");
    QVERIFY(!picture->pixmap().isNull());

    // The fault is set only after the first photo was fetched, since that fetch needs a terminal
    // that answers.
    if (refuse)
        w.terminal.refuseEnableDevice();
    w.clickCell(row);

    QCOMPARE(w.message(), message);
    // A picture left standing would show one person's face next to another person's record.
    QVERIFY(picture->pixmap().isNull());
    w.terminal.clearFaults();
    QVERIFY(w.terminal.deviceEnabled());
}

void TestFrmLog::emptyingLeavesTheGrids()
{
    LogWindowWorld w;
    QVERIFY(w.start());
    w.seedGeneral(3);
    w.terminal.edit([](Emulator::TerminalState& s) { s.slog.append(Emulator::SLogRecord{}); });
    w.open();
    w.click("cmdAllGLogData");

    w.click("cmdEmptyGLog");
    QCOMPARE(w.message(), QStringLiteral("EmptyGeneralLogData OK"));
    QCOMPARE(w.terminal.state().glog.size(), 0);
    // Emptying works on the terminal alone. The three records listed before stay readable in the
    // grid: a heading line and three rows make 4.
    QCOMPARE(w.model(0).gridRows(), 4);
    QCOMPARE(w.model(0).text(3, 2), QStringLiteral("3"));

    w.click("cmdEmptySLog");
    QCOMPARE(w.message(), QStringLiteral("EmptySuperLogData OK"));
    QCOMPARE(w.terminal.state().slog.size(), 0);

    // The same button now meets a failing command, and below the other one a refused terminal. The
    // first shows the error's name, the second "No Device".
    QVERIFY(w.terminal.failOperation(QStringLiteral("EmptySuperLogData"), ERR_INVALID_PARAM));
    w.click("cmdEmptySLog");
    QCOMPARE(w.message(), QStringLiteral("ERR_INVALID_PARAM"));
    w.terminal.refuseEnableDevice();
    w.click("cmdEmptyGLog");
    QCOMPARE(w.message(), QStringLiteral("No Device"));
}

namespace {

/// What the pull scheduler needs from the main window.
class SchedulerHost final : public PullSchedulerHost
{
public:
    QString scheduleTime1() const override { return QStringLiteral("07:30"); }
    QString scheduleTime2() const override { return {}; }
    bool connected() const override { return false; }
    void setTimerEnabled(bool) override {}
    // Counts the pulls instead of opening a database, so the test can tell whether and when one
    // started.
    void ConnectDatabase() override { ++pulls; }
    int pulls = 0;
};

} // namespace

void TestFrmLog::scheduledPullWaitsForALongRead()
{
    LogWindowWorld w;
    QVERIFY(w.start());
    constexpr int kRecords = 400;
    w.seedGeneral(kRecords);
    // Ten seconds before the scheduled 07:30. The clock moves only when the test sets it, so the
    // real time has no influence.
    ManualClock clock(QDateTime(QDate(2025, 1, 6), QTime(7, 29, 50)));
    UiRecorder pullUi;
    Fungsi db(pullUi);
    TransferHostRecorder transferHost;
    AttendanceTransfer transfer(clock, db, w.control, transferHost);
    SchedulerHost host;
    PullScheduler scheduler(clock, transfer, host, w.control.conversation());
    // The viewer and the scheduler work on the same control and conversation as the log window,
    // which is what makes them compete. The viewer reports to a recorder of its own, so a message
    // box from it would be noticed.
    FrmLog2 viewer(w.control, pullUi, [] { return 1; });
    frmLog& window = w.open();

    bool disabledThroughout = true;
    int yields = 0;
    w.ui.onProcessEvents = [&] {
        // Acts once, at the 200th pass, when the read of 400 records is well under way. The check
        // after the read that there were more than 200 passes proves that this point was reached
        // before the end.
        if (++yields != 200)
            return;
        // The scheduled minute comes and goes in the middle of the read, and
        // other commands are tried meanwhile.
        clock.set(QDateTime(QDate(2025, 1, 6), QTime(7, 30, 0)));
        scheduler.onTimerTick();
        QTest::mouseClick(viewer.findChild<QPushButton*>(QStringLiteral("Command2")), Qt::LeftButton);
        window.close();
        // By this second tick the scheduled minute is over and the read still runs. The pull has
        // to stay noted as waiting, neither started nor forgotten.
        clock.set(QDateTime(QDate(2025, 1, 6), QTime(7, 31, 0)));
        scheduler.onTimerTick();
        // Looks at the terminal after all the attempts: had one of them run, it would have enabled
        // the terminal again in the middle of the read.
        disabledThroughout = !w.terminal.deviceEnabled();
    };
    // Keeps the read itself from emptying the log, so the record count at the end speaks for the
    // viewer's command alone.
    w.find<QCheckBox>("chkAndDelete")->setChecked(false);
    w.click("cmdAllGLogData");
    w.ui.onProcessEvents = nullptr;

    QVERIFY(yields > 200);
    QVERIFY(disabledThroughout);
    QCOMPARE(host.pulls, 0);
    QVERIFY(scheduler.pullWaiting());
    QCOMPARE(w.total(), QStringLiteral("Total : %1").arg(kRecords));
    QCOMPARE(w.message(), QStringLiteral("ReadAllGLogData OK"));
    QCOMPARE(w.terminal.state().glog.size(), kRecords); // "Hapus Log" did nothing
    QVERIFY(pullUi.boxes.isEmpty());
    QVERIFY(window.isVisible()); // the close was refused

    // The first tick after the read runs the pull.
    clock.set(QDateTime(QDate(2025, 1, 6), QTime(7, 32, 0)));
    // It is 07:32 and the schedule no longer matches, so this pull can only come from the one kept
    // waiting.
    scheduler.onTimerTick();
    QCOMPARE(host.pulls, 1);
    QVERIFY(!scheduler.pullWaiting());
}

void TestFrmLog::slowTerminalLeavesTheWindowAlive()
{
    // Every answer of a read comes late. The window's events run meanwhile
    // (a timer ticks), and the commands tried while the control waits (the
    // window's own buttons, its Exit and close box, the quick viewer's
    // commands) do nothing and send nothing; the read ends as usual.
    LogWindowWorld w;
    QVERIFY(w.start());
    constexpr int kRecords = 50;
    w.seedGeneral(kRecords);
    UiRecorder viewerUi;
    FrmLog2 viewer(w.control, viewerUi, [] { return 1; });
    viewer.show();
    frmLog& window = w.open();
    w.find<QCheckBox>("chkAndDelete")->setChecked(false);
    // Leaves out what opening the window sent, so that the list compared at the end begins with
    // the read.
    w.terminal.clearRequests();
    w.terminal.setAnswerDelay(1000);

    int ticksWhileWaiting = 0;
    bool tried = false;
    QStringList enabledMeanwhile;
    TickWatch watch;
    watch.onTick = [&] {
        // Ticks outside a wait say nothing about a late answer, so they are not counted.
        if (!w.control.waiting())
            return;
        ++ticksWhileWaiting;
        if (tried)
            return;
        // The commands are tried in one tick only, while later ticks are still counted. The flag
        // is set before the clicks, in case a click lets another tick in.
        tried = true;
        for (const char* name : {"cmdGLogSearchRange", "cmdSLogData", "cmdAllSLogData", "cmdEmptySLog",
                                 "cmdGlogData", "cmdAllGLogData", "cmdEmptyGLog", "cmdExit"}) {
            auto* button = w.find<QPushButton>(name);
            // The window's buttons have to be disabled during the wait. They are clicked all the
            // same, to show that nothing is sent either way.
            if (button->isEnabled())
                enabledMeanwhile << QString::fromLatin1(name);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        window.close();
        for (const char* name : {"Command1", "Command2"})
            QTest::mouseClick(viewer.findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
    };
    watch.during([&] { w.click("cmdAllGLogData"); });

    // Puts the measured times into the failure text, since a limit missed on a slow computer is
    // hard to judge without them.
    const QString seen = QStringLiteral("%1 ticks while waiting, %2 in %3 ms, longest gap %4 ms")
                             .arg(ticksWhileWaiting)
                             .arg(watch.ticks())
                             .arg(watch.elapsedMs())
                             .arg(watch.longestGapMs());
    QVERIFY(tried);
    QVERIFY2(ticksWhileWaiting >= 10, qPrintable(seen));
    // Ten ticks alone could come in bursts between the answers. The limit on the longest gap shows
    // that the window keeps running during each wait.
    QVERIFY2(watch.longestGapMs() < 500, qPrintable(seen));
    QVERIFY(enabledMeanwhile.isEmpty());
    QCOMPARE(w.message(), QStringLiteral("ReadAllGLogData OK"));
    QCOMPARE(w.total(), QStringLiteral("Total : %1").arg(kRecords));
    QVERIFY(window.isVisible()); // the close was refused
    QVERIFY(viewer.findChild<QListWidget*>(QStringLiteral("List1"))->count() == 0);
    QVERIFY(viewerUi.boxes.isEmpty());
    QCOMPARE(w.terminal.state().glog.size(), kRecords); // "Hapus Log" did nothing
    // The whole traffic of the read: disable, read command, one chunk, which is enough for 50
    // records, and enable. One extra entry would mean that a command tried during the wait got
    // through.
    QList<quint16> answered;
    for (const auto& [answeredOp, status] : w.terminal.requests())
        answered << answeredOp;
    QCOMPARE(answered, (QList<quint16>{op(Op::EnableDevice), op(Op::ReadAllGLogData), op(Op::FetchChunk),
                                       op(Op::EnableDevice)}));
    QVERIFY(w.terminal.deviceEnabled());
}

// Creates the application object the widgets need and runs the slots. The generated file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestFrmLog)
#include "tst_frmlog.moc"
