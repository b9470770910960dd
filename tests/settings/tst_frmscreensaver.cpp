// The screen saver window on the simulated terminal: the customer texts, the
// glyph size, the sleep message got and set (two requests, the glyph size
// asked of the terminal each time), the font boxes, the debug image, and
// answers and failures the window must name.
#include "WindowWorld.h"
#include "frmScreenSaver.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Op = TermProtocol::Op;

// Drives the screen saver window against a simulated terminal and compares its boxes and message
// with the terminal's settings and request log. World extends the shared fixture with a scripted
// file chooser: paths queued in chosen are handed out click by click, and offered records what the
// window passed in. Tests usually edit the terminal or set a fault before the click, and clear the
// request log just before it so the counts cover one command. Each test or data row builds its own
// World, so nothing carries over between them.
struct World : WindowWorld
{
    /// The paths "..." hands out, one per click; an empty one is a cancelled box.
    QStringList chosen;
    // One entry is added per click on "...", cancelled ones included, so its length also counts
    // the calls.
    QStringList offered; ///< what the box was opened with

    // The third argument stands in for the file dialog: it logs the path passed in, then takes the
    // next one from chosen. An exhausted list acts like a cancelled box, so a test that queues
    // nothing still works. The lambda holds this, so the World must stay in place as long as the
    // window can call it.
    void openWindow()
    {
        open<frmScreenSaver>(1, nullptr, [this](const QString& previous) {
            offered << previous;
            return chosen.isEmpty() ? QString() : chosen.takeFirst();
        });
    }
    QLineEdit* box(const char* name) const { return find<QLineEdit>(name); }
    QPlainTextEdit* sleepMessage() const { return find<QPlainTextEdit>("txtSleepMsg"); }
    // Returns a copy, so a kept result is a snapshot; call it again after a click to see what
    // changed.
    Emulator::TerminalSettings held() const { return terminal.state().settings; }
};

} // namespace

class TestFrmScreenSaver : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void atLoad()
    {
        World w;
        QVERIFY(w.start());
        w.openWindow();
        QCOMPARE(w.window->windowTitle(), QStringLiteral("Screen Saver Settings"));
        QCOMPARE(w.box("txtFontHeight")->text(), QStringLiteral("20"));
        QCOMPARE(w.box("txtFontWidth")->text(), QStringLiteral("11"));
        QCOMPARE(w.box("txtFontWeight")->text(), QStringLiteral("700"));
        for (const char* name : {"chkItalic", "chkUnderline", "chkStrikeOut", "chkDebugOut"})
            QVERIFY2(!w.find<QCheckBox>(name)->isChecked(), name);
        QCOMPARE(w.box("txtDebugOutputFile")->text(), QString());
        // The glyph size is not for typing: these boxes are filled from the terminal by
        // cmdGetGlyphSize.
        QVERIFY(!w.box("txtGlyphWidth")->isEnabled());
        QVERIFY(!w.box("txtGlyphHeight")->isEnabled());
        QCOMPARE(w.box("txtCompanyName")->maxLength(), 64);
        QCOMPARE(w.box("txtCustomerName")->maxLength(), 64);
        QCOMPARE(w.box("txtDebugOutputFile")->maxLength(), 256);
    }

    void customerTextsGotAndSet()
    {
        World w;
        QVERIFY(w.start());
        w.terminal.edit([](Emulator::TerminalState& s) {
            // The ampersand and angle brackets are XML markup characters, so the name comes
            // through intact only if it is escaped and unescaped correctly on the way.
            s.settings.companyName = QStringLiteral("PT Ravelin & <Sons>");
            s.settings.customerName = QStringLiteral("Dinas Kota");
        });
        w.openWindow();
        w.click("cmdGetCustomerInfo");
        QCOMPARE(w.message(), QStringLiteral("GetCustomerInfo OK"));
        QCOMPARE(w.box("txtCompanyName")->text(), QStringLiteral("PT Ravelin & <Sons>"));
        QCOMPARE(w.box("txtCustomerName")->text(), QStringLiteral("Dinas Kota"));

        w.box("txtCustomerName")->setText(QStringLiteral("Dinas Provinsi"));
        w.click("cmdSetCustomerInfo");
        QCOMPARE(w.message(), QStringLiteral("SetCustomerInfo OK"));
        QCOMPARE(w.held().customerName, QStringLiteral("Dinas Provinsi"));
        // Only the customer box was edited; the company name must come out of the set unchanged,
        // markup characters included.
        QCOMPARE(w.held().companyName, QStringLiteral("PT Ravelin & <Sons>"));
        QVERIFY(w.terminal.deviceEnabled());
    }

    // Answers that cannot be read are named and leave the boxes as they were.
    void unreadableAnswers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("sleep");
        QTest::addColumn<QString>("message");
        // 300 characters exceed both box limits checked in this class: 64 for the two names and
        // 256 for the sleep message.
        const QString tooLong(300, QLatin1Char('x'));
        QTest::newRow("company name") << "cmdGetCustomerInfo" << tooLong << "C"
                                      << ""
                                      << "GetCustomerInfo(Company Name) - XML Parse Error!";
        // The company name "A" is readable here, yet unreadableAnswers expects its box to keep
        // "mine". So neither box may be filled until both names have been read.
        QTest::newRow("customer name") << "cmdGetCustomerInfo"
                                       << "A" << tooLong << ""
                                       << "GetCustomerInfo(Customer Name) - XML Parse Error!";
        QTest::newRow("sleep message") << "cmdGetSleepMsg"
                                       << ""
                                       << "" << tooLong << "GetSleepMessage - XML Parse Error!";
    }

    void unreadableAnswers()
    {
        QFETCH(QString, button);
        QFETCH(QString, company);
        QFETCH(QString, customer);
        QFETCH(QString, sleep);
        QFETCH(QString, message);
        World w;
        QVERIFY(w.start());
        w.terminal.edit([&](Emulator::TerminalState& s) {
            s.settings.companyName = company;
            s.settings.customerName = customer;
            s.settings.sleepMessage = sleep;
        });
        w.openWindow();
        // Known text in all three boxes shows whether a failed read touched any of them, not just
        // the one it was reading.
        w.box("txtCompanyName")->setText(QStringLiteral("mine"));
        w.box("txtCustomerName")->setText(QStringLiteral("ours"));
        w.sleepMessage()->setPlainText(QStringLiteral("hello"));
        // The temporary byte array lives until the end of the full statement, so the pointer stays
        // valid throughout the click.
        w.click(button.toLatin1().constData());
        QCOMPARE(w.message(), message);
        QCOMPARE(w.box("txtCompanyName")->text(), QStringLiteral("mine"));
        QCOMPARE(w.box("txtCustomerName")->text(), QStringLiteral("ours"));
        QCOMPARE(w.sleepMessage()->toPlainText(), QStringLiteral("hello"));
        QVERIFY(w.terminal.deviceEnabled());
    }

    void glyphSizeAndSleepMessage()
    {
        World w;
        QVERIFY(w.start());
        w.terminal.edit(
            [](Emulator::TerminalState& s) { s.settings.sleepMessage = QStringLiteral("Selamat"); });
        w.openWindow();
        w.click("cmdGetGlyphSize");
        QCOMPARE(w.message(), QStringLiteral("GetSleepMsgGlyphSize OK"));
        QCOMPARE(w.box("txtGlyphWidth")->text(), QStringLiteral("16"));
        QCOMPARE(w.box("txtGlyphHeight")->text(), QStringLiteral("24"));
        w.click("cmdGetSleepMsg");
        QCOMPARE(w.message(), QStringLiteral("GetSleepMessage OK"));
        QCOMPARE(w.sleepMessage()->toPlainText(), QStringLiteral("Selamat"));
    }

    // Two requests, and the glyph size comes from the terminal every time:
    // the terminal refuses glyphs of any other size, and the glyph boxes
    // keep what they showed.
    void setSleepMessageAsksTheGlyphSize()
    {
        World w;
        QVERIFY(w.start());
        w.openWindow();
        w.click("cmdGetGlyphSize");
        // Changed after the window has shown 16 by 24, so the boxes are now out of date and a set
        // that relied on them would use the wrong size.
        w.terminal.edit([](Emulator::TerminalState& s) {
            s.settings.glyphWidth = 12;
            s.settings.glyphHeight = 20;
        });
        w.sleepMessage()->setPlainText(QStringLiteral("Tutup\nClosed"));
        w.terminal.clearRequests();
        w.click("cmdSetSleepMsg");
        QCOMPARE(w.message(), QStringLiteral("SetSleepMessage OK"));
        // The order matters: disable, ask for the glyph size, send the message, enable. Both
        // EnableDevice requests carry the same code, so the list shows their position but not
        // their direction.
        QCOMPARE(w.requestOps(), (QList<quint16>{quint16(Op::EnableDevice), quint16(Op::RunXmlRequest),
                                                 quint16(Op::RunXmlRequest), quint16(Op::EnableDevice)}));
        const Emulator::TerminalSettings held = w.held();
        QCOMPARE(held.sleepMessage, QStringLiteral("Tutup\nClosed"));
        // "Tutup", the line break and "Closed" make 5 + 1 + 6 = 12 characters, and a row 12 wide
        // needs 2 bytes, giving 480 bytes. The outdated 16 by 24 would also need 2 bytes a row but
        // give 12 * 2 * 24 = 576, so it is the row count that exposes a wrong size.
        QCOMPARE(held.sleepMessageGlyphs.size(), 12 * 2 * 20); // 12 glyphs of 2 bytes by 20 rows
        QCOMPARE(w.box("txtGlyphWidth")->text(), QStringLiteral("16"));
        QCOMPARE(w.box("txtGlyphHeight")->text(), QStringLiteral("24"));
    }

    // Font boxes are read leniently; a number beyond 32 bits is refused
    // before the terminal is asked anything.
    void fontBoxes_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // Text that is no number does not stop the command; the row checks only that the message
        // is still sent.
        QTest::newRow("height, not a number") << "txtFontHeight"
                                              << "tall"
                                              << "SetSleepMessage OK";
        QTest::newRow("weight, not a number") << "txtFontWeight"
                                              << ""
                                              << "SetSleepMessage OK";
        QTest::newRow("height beyond 32 bits")
            << "txtFontHeight"
            << "99999999999"
            << "Font Height: Value out of range: 99999999999 (-2147483648 to 2147483647)";
        // One below the smallest 32-bit value, so this tests the exact lower edge of the range.
        QTest::newRow("width beyond 32 bits")
            << "txtFontWidth"
            << "-2147483649"
            << "Font Width: Value out of range: -2147483649 (-2147483648 to "
               "2147483647)";
        // Exponent notation is read as a number, and the message shows it written out in full:
        // 5e12 becomes 5000000000000.
        QTest::newRow("weight beyond 32 bits")
            << "txtFontWeight"
            << "5e12"
            << "Font Weight: Value out of range: 5000000000000 (-2147483648 to "
               "2147483647)";
    }

    void fontBoxes()
    {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        World w;
        QVERIFY(w.start());
        w.openWindow();
        w.sleepMessage()->setPlainText(QStringLiteral("Hi"));
        w.box(box.toLatin1().constData())->setText(typed);
        w.terminal.clearRequests();
        w.click("cmdSetSleepMsg");
        QCOMPARE(w.message(), message);
        // The expected message decides the rest: success means two XML requests and "Hi" stored,
        // while a range error means no XML request and a sleep message that is still empty.
        const bool sent = message == QLatin1String("SetSleepMessage OK");
        QCOMPARE(w.answered(Op::RunXmlRequest), sent ? 2 : 0);
        QCOMPARE(w.held().sleepMessage, sent ? QStringLiteral("Hi") : QString());
    }

    // The debug image is written only where a path is given; "..." fills the
    // path, and a cancelled box keeps it.
    void debugImage()
    {
        // Declared before the World, so it is destroyed after it, and the folder exists for as
        // long as the window does.
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first.bmp"));
        World w;
        QVERIFY(w.start());
        w.openWindow();
        w.sleepMessage()->setPlainText(QStringLiteral("Hi"));
        w.find<QCheckBox>("chkDebugOut")->setChecked(true);
        w.click("cmdSetSleepMsg");
        QCOMPARE(w.message(), QStringLiteral("SetSleepMessage OK")); // checked without a path: no image

        // The first click takes the path and the second takes the empty string, which counts as
        // cancelled.
        w.chosen = {first, QString()};
        w.click("cmdDebugOutFileBrowse");
        QCOMPARE(w.box("txtDebugOutputFile")->text(), first);
        w.click("cmdDebugOutFileBrowse");
        // The first call is given an empty path and the second the path just chosen, so the window
        // passes on the current content of its box.
        QCOMPARE(w.offered, (QStringList{QString(), first}));
        QCOMPARE(w.box("txtDebugOutputFile")->text(), first);
        w.click("cmdSetSleepMsg");
        QCOMPARE(w.message(), QStringLiteral("SetSleepMessage OK"));
        // QFileInfo reports size 0 for a file that does not exist, so this one check covers both
        // that the image was created and that it has content.
        QVERIFY(QFileInfo(first).size() > 0);

        // A path that cannot be written is named, and nothing is sent.
        w.box("txtDebugOutputFile")->setText(dir.filePath(QStringLiteral("no/such/folder/x.bmp")));
        w.terminal.clearRequests();
        w.click("cmdSetSleepMsg");
        QCOMPARE(w.message(), QStringLiteral("ERR_INVALID_PARAM"));
        // The one request is the glyph size query, which is needed before the image can be drawn.
        // The failed write then stops the command before the message itself is sent.
        QCOMPARE(w.answered(Op::RunXmlRequest), 1);
        QVERIFY(w.terminal.deviceEnabled());
    }

    // The sleep message box takes at most 256 characters, however they come.
    void sleepMessageLength()
    {
        World w;
        QVERIFY(w.start());
        w.openWindow();
        QPlainTextEdit* box = w.sleepMessage();
        box->setPlainText(QString(250, QLatin1Char('a')));
        // setPlainText leaves the cursor at the start, so without this move the typed letters
        // would land in front of the existing text.
        box->moveCursor(QTextCursor::End);
        box->setFocus();
        QTest::keyClicks(box, QStringLiteral("bcdefghij"));
        // 250 characters leave room for 6 more: "bcdefg" fits, and "hij" is dropped.
        QCOMPARE(box->toPlainText(), QString(250, QLatin1Char('a')) + QStringLiteral("bcdefg"));
        // Inserting by code does not go through key presses, so this checks that the limit also
        // holds for text arriving that way. The box is already full, so nothing may be added.
        box->insertPlainText(QStringLiteral("xyz"));
        QCOMPARE(box->toPlainText().size(), 256);
        // Replacing the whole text is cut as well: of 300 characters the first 256 remain.
        box->setPlainText(QString(300, QLatin1Char('z')));
        QCOMPARE(box->toPlainText(), QString(256, QLatin1Char('z')));
    }

    // Every command names a failed request, "Get Customer Info" included,
    // and leaves the terminal enabled; "Set Sleep Message" stops after the
    // glyph size request that failed.
    void noDeviceAndFailures_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("operation"); ///< empty: the terminal refuses to be disabled
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("requests");
        // Each button gives two rows. When the terminal refuses to be disabled, no XML request is
        // answered; when the XML request itself is refused, exactly one is. For cmdSetSleepMsg
        // that 1 shows that the second request was never sent.
        for (const char* button : {"cmdGetCustomerInfo", "cmdSetCustomerInfo", "cmdGetGlyphSize",
                                   "cmdGetSleepMsg", "cmdSetSleepMsg"}) {
            QTest::newRow(qPrintable(QLatin1String(button) + QLatin1String(", No Device")))
                << button << ""
                << "No Device" << 0;
            QTest::newRow(qPrintable(QLatin1String(button) + QLatin1String(", refused")))
                << button << "RunXmlRequest"
                << "ERR_NON_CARRYOUT" << 1;
        }
    }

    void noDeviceAndFailures()
    {
        QFETCH(QString, button);
        QFETCH(QString, operation);
        QFETCH(QString, message);
        QFETCH(int, requests);
        World w;
        QVERIFY(w.start());
        w.terminal.edit(
            [](Emulator::TerminalState& s) { s.settings.companyName = QStringLiteral("Theirs"); });
        w.openWindow();
        // The box and the terminal hold different names on purpose. A failed get must leave "Mine"
        // in the box, and a failed set must leave "Theirs" on the terminal, so the same two checks
        // serve both directions.
        w.box("txtCompanyName")->setText(QStringLiteral("Mine"));
        QVERIFY(w.refuse(operation));
        w.terminal.clearRequests();
        w.click(button.toLatin1().constData());
        QCOMPARE(w.message(), message);
        QCOMPARE(w.answered(Op::RunXmlRequest), requests);
        QCOMPARE(w.box("txtCompanyName")->text(), QStringLiteral("Mine"));
        // No glyph size has been read in this World, so the box starts empty and must stay so
        // after a failed query.
        QCOMPARE(w.box("txtGlyphWidth")->text(), QString());
        w.terminal.clearFaults();
        QCOMPARE(w.held().companyName, QStringLiteral("Theirs"));
        QVERIFY(w.terminal.deviceEnabled());
    }
};

QTEST_MAIN(TestFrmScreenSaver)
#include "tst_frmscreensaver.moc"
