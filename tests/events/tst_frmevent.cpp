// The event monitor: the line of every kind of event, the start over the
// network and over a serial port (a pseudo terminal), the refusals, the end,
// the close, and the bounded list; events come from the simulated terminal
// over UDP on loopback and from the ravelin-term tool.
#include "EventCapture.h"
#include "EventLine.h"
#include "EventLineModel.h"
#include "PseudoTerminal.h"
#include "WindowWorld.h"
#include "frmEvent.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <initializer_list>
#include <utility>

namespace {

// The one box text every refused start must give. The tests compare the whole list of boxes with
// it, so a changed wording or a second box for one failure shows up.
const QString kCannotStart = QStringLiteral("Cannot start Event capture!");

using Fields = std::initializer_list<std::pair<const char*, const char*>>;

/// An event text with these elements, in this order, inside one root element.
QString eventXml(Fields fields)
{
    // Values go in as they are, with nothing escaped, so a row that wants "A&B" has to pass
    // "A&amp;B". Both parts go to one arg() call, which leaves a "%1" inside a value alone.
    QString xml = QStringLiteral("<Message>");
    for (const auto& [tag, value] : fields)
        xml += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), QString::fromUtf8(value));
    return xml + QStringLiteral("</Message>");
}

/// An event of `type` from machine 1 of type "T", on 5 March 2024 at 08:07:09,
/// with these further elements.
QString stamped(const char* type, Fields more = {})
{
    // The numbers are given without leading zeros, as the monitor prints them: "3", "5" and "8"
    // come out as "2024-3-5 8:". The row "Alarm On, as in the example" covers zero-padded input.
    QString xml = eventXml({{"EventType", type},
                            {"Year", "2024"},
                            {"Month", "3"},
                            {"Day", "5"},
                            {"Hour", "8"},
                            {"Minute", "7"},
                            {"Second", "9"},
                            {"MachineType", "T"},
                            {"MachineID", "1"}});
    // Takes the closing root tag off again, so that the further elements land inside the root and
    // after the common ones; the return puts it back.
    xml.chop(int(QStringLiteral("</Message>").size()));
    for (const auto& [tag, value] : more)
        xml += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), QString::fromUtf8(value));
    return xml + QStringLiteral("</Message>");
}

/// A port on 127.0.0.1 that nothing listens on just now.
quint16 freeUdpPort()
{
    // Binding to port 0 lets the system choose a free port. The socket closes on return, so
    // nothing holds the number afterwards and the caller should use it at once. If the bind fails
    // the result is 0, which the monitor refuses to start on, so the test stops there.
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return 0;
    return probe.localPort();
}

// The window world with the event monitor in it. Call start() and then openMonitor() before
// anything else here, since the helpers look up the form's widgets by name.
struct World : WindowWorld
{
    /// Opens the monitor and hands it the control's events, as the main
    /// window does.
    frmEvent& openMonitor()
    {
        // The monitor is also the context object of the connection, so the lambda, which holds a
        // reference to it, is not called once the monitor has been destroyed.
        frmEvent& monitor = open<frmEvent>();
        QObject::connect(&control, &TermCtl::OnReceiveEventXML, &monitor,
                         [&monitor](const QString& xml) { monitor.OnEventXML(xml); });
        return monitor;
    }
    frmEvent& monitor() const { return static_cast<frmEvent&>(*window); }
    QListView* list() const { return find<QListView>("lstEvents"); }
    int count() const { return list()->model()->rowCount(); }
    QString line(int row) const { return list()->model()->index(row, 0).data().toString(); }
    QStringList lines() const
    {
        // The whole list from top to bottom, oldest line first, so one comparison checks text,
        // order and number of lines together.
        QStringList all;
        for (int row = 0; row < count(); ++row)
            all << line(row);
        return all;
    }
    bool enabled(const char* name) const { return find<QWidget>(name)->isEnabled(); }
    /// Starts network capture on 127.0.0.1 with this port box text.
    void startNetwork(const QString& port) const
    {
        // Leaves the device option alone and so relies on the network kind still being chosen, as
        // it is at load. After startSerial() the address and port boxes are disabled; a test that
        // needs both kinds does its network starts first.
        type("txtSrcIP", QStringLiteral("127.0.0.1"));
        type("txtPortNo", port);
        click("cmdStart");
    }
    /// Starts serial capture on COM `com` at the baud rate of list position `baud`.
    void startSerial(int com, int baud) const
    {
        // A real click is needed, because only a click switches the boxes over. Both boxes are set
        // by position: COM3 is item 2, and `baud` 1 is 19200 and 4 is 115200, in the order that
        // atLoadAndDeviceKind() pins down.
        click("optSerialDevice");
        find<QComboBox>("cmbComPort")->setCurrentIndex(com - 1);
        find<QComboBox>("cmbBaudrate")->setCurrentIndex(baud);
        click("cmdStart");
    }
    bool capturing() { return control.eventCapture().isRunning(); }
};

/// The line of a "Time Log" that the simulated terminal sends for a punch
/// with verify mode 66561 (FP, "Go In", in).
QString punchLine(const Emulator::GLogRecord& r, const QString& productCode)
{
    // Built from the record the terminal returned, because the time of the punch is the terminal's
    // own and can't be known beforehand. Numbers have no leading zeros, and a negative photo
    // number reads as "No".
    return QStringLiteral("%1-%2-%3 %4:%5:%6 [%7:%8] Time Log, User ID=%9, AttendanceStatus=Go In, "
                          "VerificationMode=FP, AntipassStatus=In, Photo=")
               .arg(r.year)
               .arg(r.month)
               .arg(r.day)
               .arg(r.hour)
               .arg(r.minute)
               .arg(r.second)
               .arg(productCode)
               .arg(r.eMachineNo)
               .arg(r.enrollNo) +
           (r.photoNo >= 0 ? QStringLiteral("Yes") : QStringLiteral("No"));
}

// Three parts in one number: 1 in the low byte, the method that the "finger" row names "FP", then
// 4 in the second byte and 1 in the third. 1 + 1024 + 65536 = 66561, the mode whose words
// punchLine() spells out.
constexpr qint32 kGoInByFinger = 1 + 4 * 256 + 65536;

} // namespace

// Each test builds its own World and, where it needs the network, asks for its own port, so no
// list, capture or setting carries over from one test to the next. A slot ending in "_data"
// supplies the rows for the test of the same name.
class TestFrmEvent : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void atLoadAndDeviceKind();
    void eventLines_data();
    void eventLines();
    void networkEventsArriveInOrder();
    void punchesNameTheirVerifyMethodAsTheLogDoes_data();
    void punchesNameTheirVerifyMethodAsTheLogDoes();
    void punchFromTheToolReachesTheMonitor();
    void portBox_data();
    void portBox();
    void startFailuresKeepStartEnabled();
    void serialEventsArriveInOrder();
    void endAndClear();
    void closeStopsCaptureAndDropsLaterEvents();
    void listKeepsTheNewestLines();
    void listFollowsTheEndUnlessScrolledBack();
};

void TestFrmEvent::atLoadAndDeviceKind()
{
    // Checks the form before anything has been clicked. Other tests lean on what is found here:
    // network capture as the first choice, and the order of both lists, which startSerial()
    // addresses by position.
    World w;
    QVERIFY(w.start());
    w.openMonitor();
    QCOMPARE(w.window->windowTitle(), QStringLiteral("Event Monitor"));
    QVERIFY(w.find<QRadioButton>("optNetworkDevice")->isChecked());
    QVERIFY(!w.find<QRadioButton>("optSerialDevice")->isChecked());
    auto* ports = w.find<QComboBox>("cmbComPort");
    QCOMPARE(ports->count(), 8);
    QCOMPARE(ports->itemText(0), QStringLiteral("COM1"));
    QCOMPARE(ports->itemText(7), QStringLiteral("COM8"));
    QCOMPARE(ports->currentText(), QStringLiteral("COM1"));
    auto* rates = w.find<QComboBox>("cmbBaudrate");
    QStringList rateItems;
    for (int i = 0; i < rates->count(); ++i)
        rateItems << rates->itemText(i);
    QCOMPARE(rateItems, QStringList({"9600", "19200", "38400", "57600", "115200"}));
    QCOMPARE(rates->currentText(), QStringLiteral("115200"));
    QCOMPARE(w.find<QLineEdit>("txtSrcIP")->text(), QStringLiteral("0.0.0.0"));
    QCOMPARE(w.find<QLineEdit>("txtPortNo")->text(), QStringLiteral("5005"));
    QCOMPARE(w.find<QPushButton>("cmdStart")->text(), QStringLiteral("Start Monitor"));
    QCOMPARE(w.find<QPushButton>("cmdEnd")->text(), QStringLiteral("End Monitor"));
    QCOMPARE(w.find<QPushButton>("cmdClear")->text(), QStringLiteral("Clear"));
    QVERIFY(w.enabled("cmdStart"));
    QVERIFY(!w.enabled("cmdEnd"));
    QVERIFY(w.enabled("cmdClear"));
    QCOMPARE(w.count(), 0);
    QVERIFY(!w.capturing());

    // The device kind changes the boxes only when an option is clicked: at
    // load all four are enabled, and choosing an option in code changes nothing.
    for (const char* box : {"cmbComPort", "cmbBaudrate", "txtSrcIP", "txtPortNo"})
        QVERIFY2(w.enabled(box), box);
    // setChecked() emits toggled() but not clicked(), so a form that listened to toggled() would
    // disable the address and port boxes here and fail the check below.
    w.find<QRadioButton>("optSerialDevice")->setChecked(true);
    for (const char* box : {"cmbComPort", "cmbBaudrate", "txtSrcIP", "txtPortNo"})
        QVERIFY2(w.enabled(box), box);
    w.click("optSerialDevice");
    QVERIFY(w.enabled("cmbComPort") && w.enabled("cmbBaudrate"));
    QVERIFY(!w.enabled("txtSrcIP") && !w.enabled("txtPortNo"));
    w.click("optNetworkDevice");
    QVERIFY(!w.enabled("cmbComPort") && !w.enabled("cmbBaudrate"));
    QVERIFY(w.enabled("txtSrcIP") && w.enabled("txtPortNo"));
}

void TestFrmEvent::eventLines_data()
{
    // Each row pairs an event text with the one line it must give. The rows cover the wording of
    // each type, then odd or missing fields, the range of the machine number, the length limits,
    // and texts that aren't acceptable XML.
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("line"); ///< empty: the event is dropped

    QTest::newRow("Management Log")
        << stamped("Management Log",
                   {{"ManagerID", "2"}, {"UserID", "15"}, {"Action", "Enroll User"}, {"Result", "0"}})
        << "2024-3-5 8:7:9 [T:1] Management Log, Manager ID=2, User ID=15, Action=Enroll User, Result=0";
    QTest::newRow("Time Log") << stamped("Time Log", {{"UserID", "27"},
                                                      {"AttendanceStatus", "Duty On"},
                                                      {"VerificationMode", "FP"},
                                                      {"AntipassStatus", "None"},
                                                      {"Photo", "No"}})
                              << "2024-3-5 8:7:9 [T:1] Time Log, User ID=27, AttendanceStatus=Duty On, "
                                 "VerificationMode=FP, AntipassStatus=None, Photo=No";
    QTest::newRow("Verification Success")
        << stamped("Verification Success", {{"UserID", "27"}, {"VerificationMode", "Card"}})
        << "2024-3-5 8:7:9 [T:1] Verification Success, User ID=27, VerificationMode=Card";
    QTest::newRow("Verification Failure")
        << stamped("Verification Failure",
                   {{"UserID", "27"}, {"VerificationMode", "FP"}, {"ReasonOfFailure", "Time Zone"}})
        << "2024-3-5 8:7:9 [T:1] Verification Failure, User ID=27, VerificationMode=FP, ReasonOfFailure=Time "
           "Zone";
    QTest::newRow("Alarm On, as in the example")
        << eventXml({{"EventType", "Alarm On"},
                     {"Year", "2024"},
                     {"Month", "03"},
                     {"Day", "05"},
                     {"Hour", "08"},
                     {"Minute", "07"},
                     {"Second", "09"},
                     {"MachineType", "FK625"},
                     {"MachineID", "1"},
                     {"UserID", "1234"},
                     {"AlarmType", "Door Open"}})
        << "2024-3-5 8:7:9 [FK625:1] Alarm On, User ID=1234, AlarmType=Door Open";
    QTest::newRow("Alarm Off")
        << stamped("Alarm Off", {{"UserID", "3"}, {"AlarmType", "Tamper"}, {"AlarmOffMethod", "Manager"}})
        << "2024-3-5 8:7:9 [T:1] Alarm Off, User ID=3, AlarmType=Tamper, AlarmOffMethod=Manager";
    QTest::newRow("DoorBell") << stamped("DoorBell", {{"InputType", "Button"}})
                              << "2024-3-5 8:7:9 [T:1] DoorBell, InputType=Button";
    // A type the monitor has no fields for is still listed, with its name and the separator but
    // without its elements, hence the ", " at the end.
    QTest::newRow("unknown type") << stamped("Door Forced", {{"UserID", "3"}})
                                  << "2024-3-5 8:7:9 [T:1] Door Forced, ";
    QTest::newRow("type compared exactly")
        << stamped("time log", {{"UserID", "3"}}) << "2024-3-5 8:7:9 [T:1] time log, ";
    QTest::newRow("fields of another type are not shown")
        << stamped("DoorBell", {{"UserID", "3"}, {"AlarmType", "Tamper"}, {"InputType", "Button"}})
        << "2024-3-5 8:7:9 [T:1] DoorBell, InputType=Button";
    // An absent element is no reason to drop an event: numbers read as 0 and texts as empty. That
    // holds for MachineID too, whereas a MachineID that is present but not a number drops the
    // event, as a row further down shows.
    QTest::newRow("missing elements") << eventXml({{"EventType", "Time Log"}, {"Month", "12"}})
                                      << "0-12-0 0:0:0 [:0] Time Log, User ID=0, AttendanceStatus=, "
                                         "VerificationMode=, AntipassStatus=, Photo=";
    // A bad UserID gives 0 and the line stays; only a bad MachineID costs the whole event.
    QTest::newRow("numbers that are not numbers read as 0")
        << stamped("Alarm On", {{"UserID", "many"}, {"AlarmType", "x"}})
        << "2024-3-5 8:7:9 [T:1] Alarm On, User ID=0, AlarmType=x";
    QTest::newRow("escaped text") << eventXml({{"EventType", "DoorBell"},
                                               {"MachineType", "A&amp;B &lt;1&gt;"},
                                               {"MachineID", "2"},
                                               {"InputType", "Bell, &quot;front&quot;"}})
                                  << "0-0-0 0:0:0 [A&B <1>:2] DoorBell, InputType=Bell, \"front\"";
    // Several elements side by side without a root would not be a document by the XML rules, yet
    // the monitor takes them. The list tests at the end use the same short form.
    QTest::newRow("XML declaration, no root element")
        << "<?xml version=\"1.0\"?><EventType>DoorBell</EventType><MachineID>4</MachineID>"
        << "0-0-0 0:0:0 [:4] DoorBell, InputType=";
    // This row and the three after it mark the ends of the signed 16-bit range: 32767 and -32768
    // are listed, and one step beyond either of them drops the event instead of wrapping to
    // another machine's number.
    QTest::newRow("MachineID 32767") << eventXml({{"EventType", "X"}, {"MachineID", "32767"}})
                                     << "0-0-0 0:0:0 [:32767] X, ";
    QTest::newRow("MachineID -32768")
        << eventXml({{"EventType", "X"}, {"MachineID", "-32768"}}) << "0-0-0 0:0:0 [:-32768] X, ";
    QTest::newRow("MachineID 32768 dropped")
        << eventXml({{"EventType", "DoorBell"}, {"MachineID", "32768"}, {"InputType", "x"}}) << "";
    QTest::newRow("MachineID -32769 dropped")
        << eventXml({{"EventType", "X"}, {"MachineID", "-32769"}}) << "";
    // Too large even for a 32-bit number, so the conversion itself has to fail cleanly; a cut-off
    // value could fall back into the accepted range.
    QTest::newRow("MachineID beyond 32 bits dropped")
        << eventXml({{"EventType", "X"}, {"MachineID", "99999999999"}}) << "";
    QTest::newRow("MachineID not a number dropped")
        << eventXml({{"EventType", "X"}, {"MachineID", "one"}}) << "";
    // 212 is the length of everything but the filling: 197 characters for the stamped DoorBell
    // event and 15 for "<Photo></Photo>". The text is thus exactly kMaxEventLength long. DoorBell
    // doesn't show Photo, so the line stays short and only the limit on the event text is tested.
    QTest::newRow("longest event text")
        << stamped("DoorBell", {})
               .replace(QStringLiteral("</Message>"), QStringLiteral("<Photo>%1</Photo></Message>"))
               .arg(QString(EventLine::kMaxEventLength - 212, u'p'))
        << "2024-3-5 8:7:9 [T:1] DoorBell, InputType=";
    // One filling character more, 212 + (kMaxEventLength - 211), makes kMaxEventLength + 1, and
    // the event is dropped whole, not cut.
    QTest::newRow("event text one longer dropped")
        << stamped("DoorBell", {})
               .replace(QStringLiteral("</Message>"), QStringLiteral("<Photo>%1</Photo></Message>"))
               .arg(QString(EventLine::kMaxEventLength - 211, u'p'))
        << "";
    // "2024-3-5 8:7:9 [T:1] DoorBell, InputType=" has 41 characters, so with this filling the line
    // is exactly kMaxLineLength long and must come out uncut.
    QTest::newRow("longest line") << stamped("DoorBell", {})
                                         .replace(QStringLiteral("</Message>"),
                                                  QStringLiteral("<InputType>%1</InputType></Message>"))
                                         .arg(QString(EventLine::kMaxLineLength - 41, u'x'))
                                  << QStringLiteral("2024-3-5 8:7:9 [T:1] DoorBell, InputType=") +
                                         QString(EventLine::kMaxLineLength - 41, u'x');
    // Unlike a too long event, a too long line is kept and shortened. The dots count towards the
    // limit: 41 characters of prefix, kMaxLineLength - 44 of filling and 3 dots make
    // kMaxLineLength.
    QTest::newRow("longer line cut") << stamped("DoorBell", {})
                                            .replace(QStringLiteral("</Message>"),
                                                     QStringLiteral("<InputType>%1</InputType></Message>"))
                                            .arg(QString(EventLine::kMaxLineLength, u'x'))
                                     << QStringLiteral("2024-3-5 8:7:9 [T:1] DoorBell, InputType=") +
                                            QString(EventLine::kMaxLineLength - 44, u'x') +
                                            QStringLiteral("...");
    // The EventType is complete and readable, but the root is never closed. The fault comes after
    // the useful part, so the monitor must read to the end before it lists anything.
    QTest::newRow("not well-formed dropped") << "<Message><EventType>DoorBell</EventType>"
                                             << "";
    QTest::newRow("plain text dropped") << "DoorBell"
                                        << "";
    QTest::newRow("empty text dropped") << ""
                                        << "";
    // Well-formed, and with the entity expanded it would read as a DoorBell event. It is dropped
    // because it has a document type at all, so entities declared by a sender are never put to
    // use.
    QTest::newRow("document type dropped")
        << "<!DOCTYPE m [<!ENTITY e \"DoorBell\">]><m><EventType>&e;</EventType></m>"
        << "";
}

void TestFrmEvent::eventLines()
{
    QFETCH(QString, xml);
    QFETCH(QString, line);
    World w;
    QVERIFY(w.start());
    // The event is handed over directly with no capture running, so the line is there as soon as
    // the call returns and no waiting is needed.
    w.openMonitor().OnEventXML(xml);
    // A dropped event must leave no row at all; an empty line in the list would fail here, because
    // the expected list has no entries.
    QCOMPARE(w.lines(), line.isEmpty() ? QStringList() : QStringList{line});
}

void TestFrmEvent::networkEventsArriveInOrder()
{
    World w;
    QVERIFY(w.start());
    w.openMonitor();
    const quint16 port = freeUdpPort();
    w.startNetwork(QString::number(port));
    QVERIFY(w.ui.boxes.isEmpty());
    QVERIFY(!w.enabled("cmdStart"));
    QVERIFY(w.enabled("cmdEnd"));
    w.terminal.setEventTarget(port);
    w.terminal.edit([](Emulator::TerminalState& s) {
        for (const qint32 enrollNo : {5, 6, 7})
            s.users[enrollNo].name = QStringLiteral("User %1").arg(enrollNo);
    });
    const QString product = w.terminal.state().settings.productCode;

    // Punches and the terminal's other events, with datagrams that are no
    // event (cut short, not text, the largest UDP carries) in between: those
    // are dropped and the events after them shown.
    QStringList expected;
    // QVERIFY returns from this lambda only, not from the test. A refused punch is still recorded
    // as a failure, and `record` isn't read after it.
    const auto punch = [&](qint32 enrollNo) {
        const auto record = w.terminal.punch(enrollNo, kGoInByFinger);
        QVERIFY(record.ok());
        expected << punchLine(*record, product);
    };
    QUdpSocket stray;
    // Comparing the size sent makes sure the datagram really left. One that was never sent would
    // look just like one the monitor had dropped.
    const auto sendRaw = [&](const QByteArray& datagram) {
        QCOMPARE(stray.writeDatagram(datagram, QHostAddress::LocalHost, port), qint64(datagram.size()));
    };
    punch(5);
    w.terminal.sendEvent(stamped("Alarm On", {{"UserID", "5"}, {"AlarmType", "Duress"}}));
    expected << QStringLiteral("2024-3-5 8:7:9 [T:1] Alarm On, User ID=5, AlarmType=Duress");
    sendRaw(QByteArray("<Message><EventType>DoorBell"));
    // In shape this is a whole event that would list as "0-0-0 0:0:0 [:0] DoorBell, InputType=",
    // as the row "missing elements" shows; only its length is against it.
    sendRaw("<Message><EventType>DoorBell</EventType><Photo>" + QByteArray(65507 - 66, 'p') +
            "</Photo></Message>");
    punch(6);
    w.terminal.sendEvent(stamped("DoorBell", {{"InputType", "Button"}}));
    expected << QStringLiteral("2024-3-5 8:7:9 [T:1] DoorBell, InputType=Button");
    sendRaw(QByteArray("\xff\xfe not text"));
    punch(7);

    // Three punches and two other events make five lines out of eight datagrams. The count is
    // awaited first, then the texts are compared, so a failure shows which line differs.
    QTRY_COMPARE_WITH_TIMEOUT(w.count(), expected.size(), 5000);
    QCOMPARE(w.lines(), expected);
    // Gives a line that should not exist a little more time to turn up; the wait above ends as
    // soon as the count is right.
    QTest::qWait(50);
    QCOMPARE(w.count(), expected.size());
}

void TestFrmEvent::punchesNameTheirVerifyMethodAsTheLogDoes_data()
{
    // The names the log grid's VeriMode column gives (tst_logtext), the
    // door's own records included.
    QTest::addColumn<qint32>("method");
    QTest::addColumn<QString>("name");
    QTest::newRow("finger") << 1 << "FP";
    QTest::newRow("password 153") << 153 << "Password";
    QTest::newRow("hand lock") << 10 << "Hand Lock";
    QTest::newRow("auto recover") << 14 << "Auto Recover";
    QTest::newRow("tamper detect") << 23 << "Tamper detect";
    QTest::newRow("no name") << 99 << "--";
}

void TestFrmEvent::punchesNameTheirVerifyMethodAsTheLogDoes()
{
    QFETCH(qint32, method);
    QFETCH(QString, name);
    World w;
    QVERIFY(w.start());
    w.openMonitor();
    const quint16 port = freeUdpPort();
    w.startNetwork(QString::number(port));
    w.terminal.setEventTarget(port);
    w.terminal.edit([](Emulator::TerminalState& s) { s.users[5].name = QStringLiteral("User 5"); });

    QVERIFY(w.terminal.punch(5, method).ok());

    QTRY_COMPARE_WITH_TIMEOUT(w.count(), 1, 5000);
    // The separators on both sides make the whole field match: "FP" can't pass as the start or the
    // end of a longer name.
    const QString shown = QStringLiteral(", VerificationMode=") + name + QStringLiteral(", ");
    QVERIFY2(w.line(0).contains(shown), qPrintable(w.line(0)));
}

void TestFrmEvent::punchFromTheToolReachesTheMonitor()
{
    World w;
    QVERIFY(w.start());
    w.openMonitor();
    const quint16 port = freeUdpPort();
    w.startNetwork(QString::number(port));
    QVERIFY(w.capturing());

    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("terminal.rvt"));
    // Runs the tool once to its end on the shared state file and is true only for a normal exit
    // with code 0 within ten seconds. `arguments` is taken by value, so adding "--state" doesn't
    // touch the caller's list.
    const auto tool = [&state](QStringList arguments) {
        QProcess process;
        process.start(QStringLiteral(RAVELIN_TERM_PATH), arguments << QStringLiteral("--state") << state);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    for (const char* enrollNo : {"41", "42"})
        QVERIFY(tool({QStringLiteral("add-user"), QStringLiteral("--enroll"), QLatin1String(enrollNo)}));
    // Machine 3 is set here so that the line can be told by its ":3]". This process alone is told
    // where to send events; the punches below name just the state file, so what the monitor lists
    // has come through that file and this server.
    QProcess server;
    server.setProgram(QStringLiteral(RAVELIN_TERM_PATH));
    server.setArguments({QStringLiteral("serve"), QStringLiteral("--state"), state, QStringLiteral("--port"),
                         QStringLiteral("0"), QStringLiteral("--machine"), QStringLiteral("3"),
                         QStringLiteral("--events-to"), QStringLiteral("127.0.0.1:%1").arg(port)});
    server.start();
    QVERIFY(server.waitForStarted(5000));
    // The first line of output is the sign that the server is up. A punch made before that might
    // not be sent on as an event.
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 10000);

    // Each run has ended before the next begins, so the two events have a fixed order: user 41,
    // then 42.
    for (const char* enrollNo : {"41", "42"})
        QVERIFY(tool({QStringLiteral("punch"), QStringLiteral("--enroll"), QLatin1String(enrollNo)}));
    QTRY_COMPARE_WITH_TIMEOUT(w.count(), 2, 5000);
    // The process has to be over before `server` goes out of scope, since a QProcess destroyed
    // while running kills its program.
    server.terminate();
    QVERIFY(server.waitForFinished(10000));

    // Time, product code and status come from the tool and aren't known here, so the shape of the
    // line is checked, and only the machine number and the user, the first capture, are compared
    // by value. The product code may be empty.
    const QRegularExpression shape(QStringLiteral(
        "^\\d{4}-\\d{1,2}-\\d{1,2} \\d{1,2}:\\d{1,2}:\\d{1,2} \\[[^:\\]]*:3\\] Time Log, User ID=(\\d+), "
        "AttendanceStatus=[^,]+, VerificationMode=[^,]+, AntipassStatus=(In|Out|None), "
        "Photo=(Yes|No)$"));
    for (int row = 0; row < 2; ++row) {
        const auto match = shape.match(w.line(row));
        QVERIFY2(match.hasMatch(), qPrintable(w.line(row)));
        QCOMPARE(match.captured(1), QString::number(41 + row));
    }
}

void TestFrmEvent::portBox_data()
{
    // The port is known only when the test runs, so the rows hold placeholders that portBox()
    // fills in. With port 5005, "&H{h}" becomes "&H138d".
    QTest::addColumn<QString>("text"); ///< "{p}": the port; "{h}": the port in hexadecimal
    QTest::addColumn<bool>("starts");
    QTest::newRow("the port") << "{p}" << true;
    QTest::newRow("blanks inside") << " {p} " << true;
    QTest::newRow("hexadecimal") << "&H{h}" << true;
    QTest::newRow("whole with a point") << "{p}.0" << true;
    // The number at the start counts and the rest is ignored: "5005x" is 5005. With no number at
    // the start, as in "abc", there is no port.
    QTest::newRow("trailing text") << "{p}x" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("no number") << "abc" << false;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("reads as 0") << "&Hzz" << false;
    QTest::newRow("below a half") << "0.4" << false;
    // Whole numbers only: "5005.0" starts and "5005.5" is refused, neither rounded nor cut to
    // 5005.
    QTest::newRow("a fraction") << "{p}.5" << false;
    // The range must be checked before the number is narrowed: in 16 bits -5005 would become
    // 60531, a valid port, and 65536 would become 0.
    QTest::newRow("negative") << "-5005" << false;
    QTest::newRow("65536") << "65536" << false;
    // A valid number that no integer type can hold, so it has to be refused while it is still a
    // floating-point value.
    QTest::newRow("huge") << "1e300" << false;
}

void TestFrmEvent::portBox()
{
    QFETCH(QString, text);
    QFETCH(bool, starts);
    World w;
    QVERIFY(w.start());
    w.openMonitor();
    const quint16 port = freeUdpPort();
    w.startNetwork(QString(text)
                       .replace(QStringLiteral("{p}"), QString::number(port))
                       .replace(QStringLiteral("{h}"), QString::number(port, 16)));
    QCOMPARE(w.capturing(), starts);
    QCOMPARE(w.ui.boxes, starts ? QStringList() : QStringList{kCannotStart});
    QCOMPARE(w.enabled("cmdStart"), !starts);
    QCOMPARE(w.enabled("cmdEnd"), starts);
    // A start alone doesn't show that the text was read correctly; the capture must be listening
    // on the very port that was meant.
    if (starts)
        QCOMPARE(w.control.eventCapture().localPort(), port);
}

void TestFrmEvent::startFailuresKeepStartEnabled()
{
    World w;
    QVERIFY(w.start());
    w.openMonitor();

    // A port another capture listens on.
    TermCtl other;
    QVERIFY(other.StartEventCapture(0, 0x7f000001, 0));
    w.startNetwork(QString::number(other.eventCapture().localPort()));
    // An address that is not this machine's.
    w.type("txtSrcIP", QStringLiteral("192.0.2.1"));
    w.type("txtPortNo", QString::number(freeUdpPort()));
    w.click("cmdStart");
    // A COM port whose device is not there.
    w.control.eventCapture().setSerialDevices({QStringLiteral("/dev/ravelin-no-such-port")});
    // One device is set up, so COM1 has a path but nothing behind it, while COM2 in the last case
    // has no path at all. The serial cases come last because choosing serial disables the address
    // and port boxes.
    w.startSerial(1, 4);
    // A COM port beyond those set up.
    w.startSerial(2, 4);

    // Four attempts, one box each: a failure must neither pass silently nor be reported twice.
    QCOMPARE(w.ui.boxes, QStringList(4, kCannotStart));
    QVERIFY(w.enabled("cmdStart"));
    QVERIFY(!w.enabled("cmdEnd"));
    QVERIFY(!w.capturing());
}

void TestFrmEvent::serialEventsArriveInOrder()
{
    PseudoTerminal pty;
    QVERIFY2(!pty.slave().isEmpty(), "no pseudo terminal could be made");
    World w;
    QVERIFY(w.start());
    // The terminal is third in the list and the first two names lead elsewhere, so the start works
    // only if COM3 is taken as the third entry.
    w.control.eventCapture().setSerialDevices(
        {QStringLiteral("/dev/ravelin-com1"), QStringLiteral("/dev/ravelin-com2"), pty.slave()});
    w.openMonitor();
    w.startSerial(3, 1); // COM3 at 19200
    QVERIFY2(w.ui.boxes.isEmpty(), qPrintable(w.ui.boxes.join(u'|')));
    QVERIFY(w.capturing());
    // 19200 is not the rate chosen at load, so this proves that the box was read and the rate set
    // on the device.
    QCOMPARE(pty.baudRate(), 19200);

    // Events each ended by a NUL; one split over two writes, one broken.
    const QByteArray first = stamped("Alarm On", {{"UserID", "1"}, {"AlarmType", "A"}}).toUtf8();
    // The first 20 bytes are exactly "<Message><EventType>", so the break falls just before "Alarm
    // On". The short wait makes it likely that the reader gets this piece alone and has to keep it
    // until the rest arrives.
    QVERIFY(pty.write(first.left(20)));
    QTest::qWait(20);
    QVERIFY(pty.write(first.mid(20) + '\0'));
    QVERIFY(pty.write(QByteArray("<Message><EventType>") + '\0'));
    // Two events in one write: the reader must split at each NUL and not take one read for one
    // event. The `'\0'` is a char on purpose, as adding the string "\0" would add nothing.
    QVERIFY(pty.write(
        stamped("DoorBell", {{"InputType", "B"}}).toUtf8() + '\0' +
        stamped("Alarm Off", {{"UserID", "2"}, {"AlarmType", "A"}, {"AlarmOffMethod", "M"}}).toUtf8() +
        '\0'));
    const QStringList expected = {
        QStringLiteral("2024-3-5 8:7:9 [T:1] Alarm On, User ID=1, AlarmType=A"),
        QStringLiteral("2024-3-5 8:7:9 [T:1] DoorBell, InputType=B"),
        QStringLiteral("2024-3-5 8:7:9 [T:1] Alarm Off, User ID=2, AlarmType=A, AlarmOffMethod=M"),
    };
    QTRY_COMPARE_WITH_TIMEOUT(w.count(), expected.size(), 5000);
    QCOMPARE(w.lines(), expected);
}

void TestFrmEvent::endAndClear()
{
    World w;
    QVERIFY(w.start());
    w.openMonitor();
    const quint16 port = freeUdpPort();
    w.terminal.setEventTarget(port);
    w.startNetwork(QString::number(port));
    w.terminal.sendEvent(stamped("DoorBell", {{"InputType", "1"}}));
    QTRY_COMPARE_WITH_TIMEOUT(w.count(), 1, 5000);

    // "End Monitor": Start comes back, nothing more is listed.
    w.click("cmdEnd");
    QVERIFY(w.enabled("cmdStart"));
    QVERIFY(!w.enabled("cmdEnd"));
    QVERIFY(!w.capturing());
    w.terminal.sendEvent(stamped("DoorBell", {{"InputType", "2"}}));
    // That nothing arrives can't be awaited as a condition, so a fixed time has to pass before the
    // count is checked.
    QTest::qWait(100);
    QCOMPARE(w.count(), 1);

    // "Clear" empties the list; a new start lists again after it.
    w.click("cmdClear");
    QCOMPARE(w.count(), 0);
    // Clicked directly, because the address and port boxes still hold what startNetwork() typed.
    w.click("cmdStart");
    QVERIFY(w.capturing());
    w.terminal.sendEvent(stamped("DoorBell", {{"InputType", "3"}}));
    QTRY_COMPARE_WITH_TIMEOUT(w.count(), 1, 5000);
    // The line must be that of event 3. An event 2 kept back while the capture was stopped would
    // show up here.
    QCOMPARE(w.line(0), QStringLiteral("2024-3-5 8:7:9 [T:1] DoorBell, InputType=3"));
    QVERIFY(w.ui.boxes.isEmpty());
}

void TestFrmEvent::closeStopsCaptureAndDropsLaterEvents()
{
    World w;
    QVERIFY(w.start());
    frmEvent& monitor = w.openMonitor();
    const quint16 port = freeUdpPort();
    w.startNetwork(QString::number(port));
    monitor.OnEventXML(stamped("DoorBell", {{"InputType", "1"}}));

    QVERIFY(monitor.close());
    QVERIFY(!monitor.isVisible());
    QVERIFY(!w.capturing());
    // The capture has stopped and brings nothing more, so the event is handed to the form
    // directly, as one already on its way would be. The form itself must ignore it.
    monitor.OnEventXML(stamped("DoorBell", {{"InputType", "2"}}));
    // The list is read after the close, so the form has to outlive close(): it is hidden, not
    // deleted.
    QCOMPARE(w.lines(), QStringList{QStringLiteral("2024-3-5 8:7:9 [T:1] DoorBell, InputType=1")});
}

void TestFrmEvent::listKeepsTheNewestLines()
{
    World w;
    QVERIFY(w.start());
    frmEvent& monitor = w.openMonitor();
    constexpr int kBeyond = 3;
    const int events = EventLineModel::kMaxLines + kBeyond;
    for (int i = 1; i <= events; ++i)
        monitor.OnEventXML(QStringLiteral("<EventType>DoorBell</EventType><InputType>%1</InputType>").arg(i));
    QCOMPARE(w.count(), EventLineModel::kMaxLines);
    QCOMPARE(w.line(0), QStringLiteral("0-0-0 0:0:0 [:0] DoorBell, InputType=%1").arg(kBeyond + 1));
    QCOMPARE(w.line(EventLineModel::kMaxLines - 1),
             QStringLiteral("0-0-0 0:0:0 [:0] DoorBell, InputType=%1").arg(events));
    w.click("cmdClear");
    QCOMPARE(w.count(), 0);
}

void TestFrmEvent::listFollowsTheEndUnlessScrolledBack()
{
    World w;
    QVERIFY(w.start());
    frmEvent& monitor = w.openMonitor();
    const auto add = [&](int from, int to) {
        for (int i = from; i <= to; ++i)
            monitor.OnEventXML(
                QStringLiteral("<EventType>DoorBell</EventType><InputType>%1</InputType>").arg(i));
        // Lets the event loop run, so that the view can lay out the new rows and scroll before its
        // position is checked.
        QTest::qWait(20);
    };
    const auto lastRowShown = [&] {
        const QModelIndex last = w.list()->model()->index(w.count() - 1, 0);
        // The last row counts as shown if even a part of it lies within the visible area.
        return w.list()->viewport()->rect().intersects(w.list()->visualRect(last));
    };
    add(1, 300);
    QVERIFY(lastRowShown());
    add(301, 400);
    QVERIFY(lastRowShown());

    // Stands for a user reading back. New lines must then leave the view where it is: the scroll
    // bar stays at 0 and the last row stays out of sight.
    w.list()->scrollToTop();
    add(401, 500);
    QCOMPARE(w.list()->verticalScrollBar()->value(), 0);
    QVERIFY(!lastRowShown());
}

// Makes a full QApplication, which the form and its widgets need; a test without a window gets by
// with the guiless form.
QTEST_MAIN(TestFrmEvent)
#include "tst_frmevent.moc"
