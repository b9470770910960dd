// The enrollment window against the simulated terminal, with its backup store
// in a temporary folder. Controls are found by their object names.
#include "EnrollPacking.h"
#include "EnrollStore.h"
#include "PlainStore.h"
#include "ReadOnlyPaths.h"
#include "StorePassword.h"
#include "TermCtl.h"
#include "TermCtlHelpers.h"
#include "TerminalConversation.h"
#include "TestTerminal.h"
#include "Toggle.h"
#include "UiRecorder.h"
#include "WindowWorld.h"
#include "frmEnroll.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <optional>

using namespace Emulator;
using Answer = UiServices::Answer;

namespace {

// Makes a fingerprint with equal words except the third, which is negated: templateItem(77) lists
// 77, 77, -77, 77 and so on. That one word shows whether the sign and the position survive a trip
// through the window. The seed also keeps fingerprints of different users apart.
EnrollItem templateItem(qint32 seed)
{
    EnrollItem item;
    item.words = QList<qint32>(kTemplateWords, seed);
    item.words[2] = -seed;
    return item;
}

// Makes a store record of e-machine 1 whose unpacked words all equal the seed, so the first line
// of the window's list tells which record is on show. The blob goes through the real packing, as
// the window has to unpack it again.
EnrollRecord storedTemplate(qint32 enrollNo, qint32 finger, qint32 seed)
{
    EnrollData words{};
    words.fill(seed);
    EnrollRecord r;
    r.eMachineNumber = 1;
    r.enrollNumber = enrollNo;
    r.fingerNumber = finger;
    r.fpData = EnrollPacking::packedBytes(EnrollPacking::PackEnrollData(words));
    return r;
}

/// The enrollment window in the window test world, over a store folder of
/// its own.
struct World : WindowWorld
{
    explicit World(const QList<EnrollRecord>& stored = {})
    {
        // ready gathers the success of the whole setup, because a constructor cannot use QVERIFY
        // to stop a test. Tests check it before relying on the world. The short-circuit below also
        // keeps records from being added to a store that failed to open.
        ready = start();
        {
            // The store lives in its own block so it is closed, with its log written into the
            // file, before the window opens the same path.
            EnrollStore store(storePath(), password);
            ready = ready && store.open().ok();
            for (const EnrollRecord& r : stored)
                ready = ready && store.add(r).ok();
        }
        openWindow();
    }

    // The window is held by the base class, whose members are destroyed after this struct's own.
    // Without an explicit reset here, the folder and the values its callbacks read would be gone
    // while the window still lived.
    ~World() override
    {
        // The window closes its store before the folder is made writable and goes.
        window.reset();
    }

    void openWindow()
    {
        // The old window must go first. Assigning straight away would build the new window, and
        // open the store a second time, while the old one still held it.
        window.reset();
        window = std::make_unique<frmEnroll>(frmEnroll::Services{
            .terminal = control,
            .ui = ui,
            .machineNumber = 1,
            .storePath = storePath(),
            .photoPath = dir.filePath(QStringLiteral("photo.jpg")),
            .chooseOpenFile =
                [this](const QString& previous) {
                    // Stands in for the file dialog: it notes the name the window passed as the
                    // previous choice and returns what the test set. An empty chosenFile acts as a
                    // cancelled dialog.
                    chooserGot = previous;
                    return chosenFile;
                },
            .systemLanguage = QLocale::English,
            .storePasswords = {[this]() -> std::optional<StorePassword> {
                                   // Read at each call and not when the window is built, so a test
                                   // can change or clear the installation's password while a
                                   // window is open. Empty becomes nullopt, which makes the window
                                   // ask the operator.
                                   if (installed.isEmpty())
                                       return std::nullopt;
                                   return StorePassword{installed, QStringLiteral("the installation's")};
                               },
                               [this](const QString& typed) -> Result<void> {
                                   // Keeping a typed password makes it the installation's own, so
                                   // a window opened later finds it and has no reason to ask.
                                   installed = typed;
                                   ++kept;
                                   return {};
                               }}});
        window->show();
    }

    // The cast holds because openWindow puts a frmEnroll here. After reset, reopenOnReadOnlyStore
    // returning false, or storedRecords, there is no window and this must not be called.
    frmEnroll& form() const { return static_cast<frmEnroll&>(*window); }

    /// Opens the window again over a store whose folder cannot be written;
    /// false when the folder still takes files.
    bool reopenOnReadOnlyStore()
    {
        // The window closes before the folder is locked, so its store can still write its log into
        // the file and remove it.
        window.reset();
        readOnly.emplace(QList<QString>{QFileInfo(storePath()).absolutePath()});
        if (!readOnly->leak().isEmpty()) {
            qWarning("%s", qPrintable(readOnly->leak()));
            return false;
        }
        openWindow();
        return true;
    }

    /// Every record of the store, read with the window closed and the folder writable.
    QList<EnrollRecord> storedRecords()
    {
        // The window stays closed afterwards, so callers use this as their last step or open a
        // window again before touching a control.
        window.reset();
        readOnly.reset();
        // Uses the password as it now stands, including one typed and kept during the test, and
        // not the one the world was built with.
        GivenStorePassword given(installed, QStringLiteral("the installation's"));
        EnrollStore store(storePath(), given);
        QList<EnrollRecord> records;
        if (!store.open())
            return records;
        const Result<QList<qint64>> ids = store.recordIds();
        // The result of each record is taken without a check, so the records must be readable with
        // the current password.
        for (const qint64 id : ids ? *ids : QList<qint64>())
            records.append(*store.record(id));
        return records;
    }

    // The store has a subfolder of its own, so locking it leaves the rest of the temporary folder,
    // where the photos go, writable.
    QString storePath() const { return dir.filePath(QStringLiteral("store/") + EnrollStore::fileName()); }

    /// A click from the program, which reaches the hidden "Send All" button too.
    void click(const char* name) const { find<QAbstractButton>(name)->click(); }
    // Sets the edit text instead of selecting an entry, so texts outside the list can be tried
    // too, such as "boss".
    void choose(const char* name, const QString& text) const { find<QComboBox>(name)->setEditText(text); }
    QString navigator() const { return find<QLabel>("datEnrollCaption")->text(); }
    QStringList listed() const
    {
        QStringList lines;
        for (int i = 0; i < form().lstEnrollData->count(); ++i)
            lines << form().lstEnrollData->item(i)->text();
        return lines;
    }
    int requestsOf(TermProtocol::Op op) const { return answered(op); }

    QTemporaryDir dir;
    /// The installation's local password; empty: it has none, the window asks.
    QString installed = QStringLiteral("correct horse battery");
    int kept = 0; ///< passwords the window kept
    // Initialised from installed, so it must stay declared after it: members are initialised in
    // order of declaration. It is the password the constructor seals the first records with.
    GivenStorePassword password{installed, QStringLiteral("the installation's")};
    QString chosenFile;
    QString chooserGot;
    std::optional<ReadOnlyPaths> readOnly; // released after the window, before the folder goes
    bool ready = false;
};

} // namespace

// Each test builds its own World, or its own window, and works through the controls. Results are
// checked on several sides: the message and boxes shown, the requests the simulated terminal
// received, the terminal's state, and the records in the store.
class TestFrmEnroll : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void controlsAndDefaults()
    {
        World w;
        QVERIFY(w.ready);
        QCOMPARE(w.form().windowTitle(), QStringLiteral("Manage Enroll Data"));
        QCOMPARE(w.find<QLineEdit>("txtEnrollNumber")->text(), QStringLiteral("1"));
        QCOMPARE(w.find<QLineEdit>("txtCardNumber")->text(), QStringLiteral("0"));
        QCOMPARE(w.find<QComboBox>("cmbBackupNumber")->currentText(), QStringLiteral("0"));
        QCOMPARE(w.find<QComboBox>("cmbBackupNumber")->count(), 10);
        QCOMPARE(w.find<QComboBox>("cmbPrivilege")->currentText(), QStringLiteral("0"));
        QCOMPARE(w.find<QCheckBox>("chkEnable")->text(), QStringLiteral("Disable User"));
        QVERIFY(w.find<QCheckBox>("chkDupCheck")->isChecked());
        QCOMPARE(w.find<QPushButton>("cmdClearData")->text(), QStringLiteral("Clear All Data(E,GL,SL) "));
        QVERIFY(!w.find<QPushButton>("cmdSendAllEnrollData")->isVisible());
        QVERIFY(w.find<QPushButton>("cmdExit")->isDefault());
        QVERIFY(!w.find<QLineEdit>("txtUserPhotoFileSize")->isEnabled());
        // Boxes are reachable by their captions.
        for (const char* name : {"txtEnrollNumber", "cmbBackupNumber", "cmbPrivilege", "txtUserTZ3",
                                 "txtName", "lstEnrollData"}) {
            const QWidget* control = w.find(name);
            bool hasBuddy = false;
            // A label's buddy gives the control its shortcut and ties the caption to it. The loop
            // looks for one label that points at the control, wherever it lies in the window.
            for (const QLabel* label : w.form().findChildren<QLabel*>())
                hasBuddy = hasBuddy || label->buddy() == control;
            QVERIFY2(hasBuddy && !control->accessibleName().isEmpty(), name);
        }
        QCOMPARE(w.navigator(), QStringLiteral("0/0"));

        // A 25-character name can be typed, a 26th is refused; a longer text set by the program stays whole.
        QLineEdit* name = w.find<QLineEdit>("txtName");
        name->setFocus();
        // Types through key events, because the limit applies to typing: of 26 letters the last is
        // refused and 25 remain. The enroll number below keeps the first 8 of 10 digits in the
        // same way.
        QTest::keyClicks(name, QString(26, QLatin1Char('n')));
        QCOMPARE(name->text().size(), 25);
        QLineEdit* enrollNo = w.find<QLineEdit>("txtEnrollNumber");
        enrollNo->clear();
        QTest::keyClicks(enrollNo, QStringLiteral("1234567890"));
        QCOMPARE(enrollNo->text(), QStringLiteral("12345678"));
    }

    void storeIsMadeWhenMissing()
    {
        QTemporaryDir dir;
        // No terminal is connected and World is not used, because World makes the store before its
        // window opens and this test needs it to be missing.
        TermCtl control;
        UiRecorder ui;
        const QString path = dir.filePath(QStringLiteral("data/") + EnrollStore::fileName());
        {
            frmEnroll window({control, ui, 1, path, QString(), {}, QLocale::English});
            QCOMPARE(window.findChild<QLabel*>(QStringLiteral("lblMessage"))->text(),
                     QStringLiteral("New backup store created: ") + path);
        }
        QVERIFY(QFile::exists(path));
        frmEnroll again({control, ui, 1, path, QString(), {}, QLocale::English});
        // The store now exists, so the label keeps its initial text. That sets a newly made store
        // apart from one merely opened.
        QCOMPARE(again.findChild<QLabel*>(QStringLiteral("lblMessage"))->text(), QStringLiteral("Message"));

        QFile junk(dir.filePath(QStringLiteral("junk")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        frmEnroll broken({control, ui, 1, junk.fileName(), QString(), {}, QLocale::English});
        QVERIFY(broken.findChild<QLabel*>(QStringLiteral("lblMessage"))
                    ->text()
                    .contains(QLatin1String("not a backup store")));
        // The command must repeat the store's own problem. The label already held that text, so
        // this shows that the click does not replace it with something less useful.
        broken.findChild<QPushButton*>(QStringLiteral("cmdGetAllEnrollData"))->click();
        QVERIFY(broken.findChild<QLabel*>(QStringLiteral("lblMessage"))
                    ->text()
                    .contains(QLatin1String("not a backup store")));
    }

    void navigator_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shownEnrollNumber");
        QTest::newRow("none") << 0 << "0/0"
                              << "1";
        QTest::newRow("one, and it is shown") << 1 << "1/1"
                                              << "101";
        QTest::newRow("five") << 5 << "1/5"
                              << "101";
    }

    void navigator()
    {
        QFETCH(int, records);
        QFETCH(QString, caption);
        QFETCH(QString, shownEnrollNumber);
        QList<EnrollRecord> stored;
        // Record i gets enroll number 101 + i, backup number i modulo 3 and seed 7 + i. The third
        // one is therefore user 103 with backup number 2 and words of 9, which the steps below
        // look for.
        for (int i = 0; i < records; ++i)
            stored.append(storedTemplate(101 + i, i % 3, 7 + i));
        World w(stored);
        QVERIFY(w.ready);
        QCOMPARE(w.navigator(), caption);
        QCOMPARE(w.find<QLineEdit>("txtEnrollNumber")->text(), shownEnrollNumber);
        // A fingerprint fills 354 rows. An empty store leaves the list empty and the buffer
        // unfilled, so there is nothing a Set could send by mistake.
        QCOMPARE(w.listed().size(), records > 0 ? 354 : 0);
        QCOMPARE(w.form().buffer().templateFilled, records > 0);
        if (records == 5) {
            w.click("datEnrollNext");
            w.click("datEnrollNext");
            QCOMPARE(w.navigator(), QStringLiteral("3/5"));
            QCOMPARE(w.find<QComboBox>("cmbBackupNumber")->currentText(), QStringLiteral("2"));
            QCOMPARE(w.listed().constFirst(), QStringLiteral("9"));
            w.click("datEnrollLast");
            // Next on the last record must stay at 5/5 and neither wrap to the first nor move past
            // the end.
            w.click("datEnrollNext"); // stays on the last
            QCOMPARE(w.navigator(), QStringLiteral("5/5"));
        }
        // The delete empties the store without asking a question and must also work when the store
        // is already empty, as in the first row.
        w.click("cmdDel");
        QCOMPARE(w.navigator(), QStringLiteral("0/0"));
        QVERIFY(w.ui.questions.isEmpty());
    }

    void recordDisplay()
    {
        EnrollRecord password = storedTemplate(5, 10, 0);
        password.fpData.reset();
        // 0x321 is 801 in decimal, and the list shows that raw number for the password record, not
        // its digits.
        password.password = 0x321;
        EnrollRecord card = password;
        card.fingerNumber = 11;
        EnrollRecord shortBlob = storedTemplate(6, 1, 3);
        // Cuts the blob to 1000 bytes, too short for a whole fingerprint, so the record reads from
        // the store but cannot be unpacked.
        shortBlob.fpData = shortBlob.fpData->left(1000);
        World w({storedTemplate(4, 0, 8), password, card, shortBlob});
        QVERIFY(w.ready);
        w.click("datEnrollNext");
        QCOMPARE(w.listed(), QStringList{"801"});
        // Showing a value record leaves the fingerprint words of the first record, seed 8, in the
        // buffer. The card record after it, with the same value of 801, lists nothing.
        QCOMPARE(w.form().buffer().EnrollDataBuffer[0], 8); // left as the first record put it
        w.click("datEnrollNext");
        QVERIFY(w.listed().isEmpty());
        w.click("datEnrollNext");
        QVERIFY2(w.message().contains(QLatin1String("cannot be shown")), qPrintable(w.message()));
        // A blob that cannot be unpacked must mark the buffer as unfilled. Otherwise the next Set
        // would send the first record's fingerprint under this user's number.
        QVERIFY(!w.form().buffer().templateFilled);
        // With nothing whole in the buffer, a Set of that fingerprint sends nothing.
        w.terminal.clearRequests();
        w.click("cmdSetEnrollData");
        QVERIFY(w.message().startsWith(QLatin1String("No enrollment data to send")));
        QCOMPARE(w.requestsOf(TermProtocol::Op::SetEnrollData), 0);
        QVERIFY(w.terminal.deviceEnabled());
    }

    void getAndSetValueItems()
    {
        World w;
        QVERIFY(w.ready);
        w.terminal.edit([](TerminalState& s) {
            s.users[3].privilege = 1;
            EnrollItem password;
            // Each digit is kept plus one in four bits, the first digit lowest: 2, 3, 4 read from
            // the low end give "123".
            password.value = 0x432; // "123"
            s.users[3].items.insert(BackupPasswordListed, password);
            EnrollItem zones;
            // Holds five zones of six bits each, the first lowest: 1 + 2*64 + 3*4096 + 4*262144 +
            // 5*16777216 = 84947073. The time zone boxes must then show 1 to 5. Six bits also
            // explain the limit of 63 for a zone.
            zones.value = 84947073;
            s.users[3].items.insert(BackupUserTimeZones, zones);
            EnrollItem card;
            card.value = 555666;
            s.users[3].items.insert(BackupCard, card);
        });
        w.type("txtEnrollNumber", QStringLiteral("3"));
        // Emptied first, so the "123" found in it later can only have come from the Get.
        w.type("txtCardNumber", QString());
        w.choose("cmbBackupNumber", QStringLiteral("10")); // asked for as 15
        w.click("cmdGetEnrollData");
        QCOMPARE(w.message(), QStringLiteral("GetEnrollData OK"));
        QCOMPARE(w.find<QLineEdit>("txtCardNumber")->text(), QStringLiteral("123"));
        QCOMPARE(w.find<QComboBox>("cmbPrivilege")->currentText(), QStringLiteral("1"));
        QVERIFY(w.listed().isEmpty());

        w.choose("cmbBackupNumber", QStringLiteral("14"));
        w.click("cmdGetEnrollData");
        for (int zone = 1; zone <= 5; ++zone)
            QCOMPARE(w.form().findChild<QLineEdit*>(QStringLiteral("txtUserTZ%1").arg(zone))->text(),
                     QString::number(zone));

        w.choose("cmbBackupNumber", QStringLiteral("11"));
        w.click("cmdGetEnrollData");
        QCOMPARE(w.listed(), QStringList{"555666"});

        // A write the terminal refuses leaves the window's item as it was.
        QVERIFY(w.terminal.failOperation(QStringLiteral("SetEnrollData"), ERR_NON_CARRYOUT));
        w.type("txtCardNumber", QStringLiteral("777"));
        w.click("cmdSetEnrollData");
        QCOMPARE(w.message(), QStringLiteral("ERR_NON_CARRYOUT"));
        // The number 777 was in the box when the terminal refused, yet the buffer keeps 555666.
        // The value is taken over on success alone, and the copy below depends on that.
        QCOMPARE(w.form().buffer().EnrollValue, 555666);
        w.terminal.clearFaults();

        // Copy to user 9: the card with "0" in the box sends the value fetched last.
        w.type("txtEnrollNumber", QStringLiteral("9"));
        w.type("txtCardNumber", QStringLiteral("0"));
        // Takes the card from user 3 first, so the terminal does not hold the same card for two
        // users when user 9 receives it.
        w.terminal.edit([](TerminalState& s) { s.users[3].items.remove(BackupCard); });
        w.click("cmdSetEnrollData");
        QCOMPARE(w.message(), QStringLiteral("SetEnrollData OK"));
        w.type("txtCardNumber", QStringLiteral("907"));
        w.choose("cmbBackupNumber", QStringLiteral("10"));
        w.click("cmdSetEnrollData");
        w.type("txtUserDepart", QStringLiteral("12"));
        w.choose("cmbBackupNumber", QStringLiteral("16"));
        w.click("cmdSetEnrollData");
        const TerminalUser user = w.terminal.state().users[9];
        QCOMPARE(user.items[BackupCard].value, 555666);
        QCOMPARE(user.items[BackupPasswordListed].value, 0x81A); // 9 + 1 lowest, then 0 + 1, 7 + 1
        QCOMPARE(user.items[BackupDepartment].value, 12);
        // The privilege was never typed for user 9: the Get of user 3 put 1 into the box, and the
        // Sets sent it along.
        QCOMPARE(user.privilege, 1);

        // Delete takes 10 as typed; the terminal deletes the password.
        w.choose("cmbBackupNumber", QStringLiteral("10"));
        w.click("cmdDeleteEnrollData");
        QCOMPARE(w.message(), QStringLiteral("DeleteEnrollData OK"));
        QVERIFY(!w.terminal.state().users[9].items.contains(BackupPasswordListed));
    }

    void refusesBadBoxesBeforeSending_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QString>("message");
        // 63 is the highest zone that fits, so 64 is the first value past the end. The next row
        // tries the other end with -1.
        QTest::newRow("time zone 64") << "txtUserTZ2"
                                      << "64"
                                      << "14"
                                      << "UserTZ2: Value out of range: 64 (0 to 63)";
        QTest::newRow("time zone -1") << "txtUserTZ5"
                                      << "-1"
                                      << "14"
                                      << "UserTZ5: Value out of range";
        QTest::newRow("password letter") << "txtCardNumber"
                                         << "12a"
                                         << "15"
                                         << "digits 0 to 9";
        QTest::newRow("privilege 3") << "cmbPrivilege"
                                     << "3"
                                     << "0"
                                     << "Privilege: Value out of range";
        QTest::newRow("privilege text") << "cmbPrivilege"
                                        << "boss"
                                        << "11"
                                        << "Privilege: is not a number";
        // The backup column is empty because this row puts its bad text into the backup box
        // itself. A value there would be set first and then overwritten.
        QTest::newRow("backup text") << "cmbBackupNumber"
                                     << "x"
                                     << ""
                                     << "Backup Number: is not a number";
        // The eight-digit limit holds for typing, while setText puts all eleven digits in. The
        // number is past 2147483647 and must be refused, not wrapped into some other user's
        // number.
        QTest::newRow("enroll number past 32 bits") << "txtEnrollNumber"
                                                    << "99999999999"
                                                    << "11"
                                                    << "Enroll Number: Value out of range";
    }

    void refusesBadBoxesBeforeSending()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(QString, backup);
        QFETCH(QString, message);
        World w;
        QVERIFY(w.ready);
        if (!backup.isEmpty())
            w.choose("cmbBackupNumber", backup);
        QWidget* box = w.find(control.toLatin1().constData());
        if (auto* edit = qobject_cast<QLineEdit*>(box))
            edit->setText(text);
        else
            qobject_cast<QComboBox*>(box)->setEditText(text);
        // Requests sent while the window was set up are dropped here, so the empty list below
        // speaks for this click alone.
        w.terminal.clearRequests();
        w.click("cmdSetEnrollData");
        QVERIFY2(w.message().contains(message), qPrintable(w.message()));
        QVERIFY(w.terminal.requests().isEmpty()); // not even the bracket
        QVERIFY(w.terminal.deviceEnabled());
    }

    void copiesAFingerprintBetweenUsers()
    {
        World w;
        QVERIFY(w.ready);
        const EnrollItem finger = templateItem(77);
        w.terminal.edit([&](TerminalState& s) { s.users[1].items.insert(0, finger); });
        // Before any Get the buffer holds nothing to send.
        w.type("txtEnrollNumber", QStringLiteral("2"));
        w.click("cmdSetEnrollData");
        QVERIFY(w.message().startsWith(QLatin1String("No enrollment data to send")));
        // A failed Get leaves the buffer empty too.
        w.type("txtEnrollNumber", QStringLiteral("50"));
        w.click("cmdGetEnrollData");
        QCOMPARE(w.message(), QStringLiteral("ERR_NON_CARRYOUT"));
        // A failed Get must not leave an older fingerprint marked as usable, or the next Set would
        // send it for the wrong user.
        QVERIFY(!w.form().buffer().templateFilled);

        w.type("txtEnrollNumber", QStringLiteral("1"));
        w.click("cmdGetEnrollData");
        QCOMPARE(w.listed().size(), 354);
        QCOMPARE(w.listed().at(2), QStringLiteral("-77"));
        w.type("txtEnrollNumber", QStringLiteral("2"));
        w.choose("cmbBackupNumber", QStringLiteral("1"));
        w.form().chkDupCheck->setChecked(false); // no effect on a single Set
        w.click("cmdSetEnrollData");
        QCOMPARE(w.message(), QStringLiteral("ERR_NON_CARRYOUT")); // the terminal knows this finger
        // The same words are accepted under backup number 12, although they were refused under 1.
        // The refused Set must have left the buffer filled for this to send anything.
        w.choose("cmbBackupNumber", QStringLiteral("12"));
        w.click("cmdSetEnrollData");
        QCOMPARE(w.message(), QStringLiteral("SetEnrollData OK"));
        QCOMPARE(w.terminal.state().users[2].items[12].words, finger.words);
    }

    void bulkThroughTheWindow()
    {
        World w;
        QVERIFY(w.ready);
        SeedOptions seed;
        seed.users = 6;
        seed.days = 0;
        seed.allItems = true;
        w.terminal.seed(seed);
        // A snapshot taken before the backup. The terminal is emptied later on, so this is what
        // the restore is measured against.
        const TerminalState original = w.terminal.state();
        w.click("cmdGetAllEnrollData");
        QCOMPARE(w.message(), QStringLiteral("GetAllUserID OK"));
        QCOMPARE(w.form().windowTitle(), QStringLiteral("Manage Enroll Data"));
        QVERIFY(!w.form().gGetState);
        // The store keeps one record for each item and not for each user, so the items of the six
        // users are counted to get the navigator's total.
        qsizetype items = 0;
        for (const TerminalUser& u : original.users)
            items += u.items.size();
        QCOMPARE(w.navigator(), QStringLiteral("%1/%1").arg(items));
        // Exactly one change to busy and one back. A missing second entry would mean the window
        // stayed busy after the walk.
        QVERIFY(w.ui.busyChanges == (QList<bool>{true, false}));

        w.click("cmdEmptyEnrollData");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        w.click("cmdSetAllEnrollData");
        QCOMPARE(w.message(), QStringLiteral("SetAllUserData OK"));
        QCOMPARE(w.form().windowTitle(), QStringLiteral("Manage Enroll Data"));
        // Not const, because the non-const operator[] is used below. A user missing after the
        // restore is then inserted empty, and the comparison of items fails for it.
        TerminalState restored = w.terminal.state();
        for (auto it = original.users.cbegin(); it != original.users.cend(); ++it) {
            QCOMPARE(restored.users[it.key()].items, it->items);
            QCOMPARE(restored.users[it.key()].privilege, it->privilege);
        }

        w.click("cmdGetEnrollInfo");
        QCOMPARE(w.message(), QStringLiteral("GetAllUserID OK"));
        QCOMPARE(w.find<QLabel>("lblEnrollData")->text(), QStringLiteral("User IDs"));
        QCOMPARE(w.find<QLabel>("Label2")->text(), QStringLiteral("Total : %1").arg(items));
        QCOMPARE(w.listed().constFirst(), QStringLiteral("No.    EnNo   EMNo   Fp   Priv  Enable Duress"));
        // One row for each item plus the heading line.
        QCOMPARE(w.listed().size(), items + 1);

        w.click("cmdClearData");
        QCOMPARE(w.message(), QStringLiteral("ClearKeeperData OK"));
        QVERIFY(w.terminal.state().users.isEmpty());
    }

    // No installation password: the window asks at the first write, and a
    // password it cannot use writes nothing and sends nothing.
    void askedPasswordMustBeUsable_data()
    {
        QTest::addColumn<QStringList>("typed"); // answers to the prompts; none left: Cancel
        QTest::addColumn<QString>("message");
        QTest::newRow("cancelled") << QStringList{} << "No password was given for the backup store";
        QTest::newRow("empty") << QStringList{""} << "No password was given for the backup store";
        // Seven characters, one short of the minimum of eight. The prompt for a repeat has no
        // answer queued, and the message must be about the length.
        QTest::newRow("too short") << QStringList{"1234567"}
                                   << "The password must have at least 8 characters";
        QTest::newRow("typed twice differently")
            << QStringList{"long enough 1", "long enough 2"} << "The two passwords typed differ";
    }

    void askedPasswordMustBeUsable()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, message);
        World w;
        QVERIFY(w.ready);
        // Cleared after the window has opened: the store is empty and has no seal yet, so the
        // first write is what brings up the prompt.
        w.installed.clear();
        w.terminal.edit([](TerminalState& s) { s.users[3].items.insert(0, templateItem(3)); });
        for (const QString& answer : typed)
            w.ui.setNextPassword(answer);
        w.terminal.clearRequests();
        w.click("cmdGetAllEnrollData");
        QCOMPARE(w.message(), message);
        // The password is settled before the terminal is addressed at all, so a cancelled prompt
        // cannot leave the terminal disabled halfway through a backup.
        QVERIFY(w.terminal.requests().isEmpty());
        QCOMPARE(w.navigator(), QStringLiteral("0/0"));
        // A password that was refused must not be kept, or the next window would take it for the
        // installation's own.
        QCOMPARE(w.kept, 0);
        QVERIFY(w.ui.passwordPrompts.constFirst().startsWith(
            QLatin1String("This installation has no local password")));
    }

    void typedPasswordSealsTheBackupAndIsKept()
    {
        World w;
        QVERIFY(w.ready);
        w.installed.clear();
        SeedOptions seed;
        seed.users = 3;
        seed.days = 0;
        seed.allItems = true;
        w.terminal.seed(seed);
        const TerminalState original = w.terminal.state();
        // Queued twice because a new password is typed and then repeated. With a single answer the
        // second prompt would count as cancelled.
        w.ui.setNextPassword(QStringLiteral("typed at the desk"));
        w.ui.setNextPassword(QStringLiteral("typed at the desk"));
        w.click("cmdGetAllEnrollData");
        QCOMPARE(w.message(), QStringLiteral("GetAllUserID OK"));
        QCOMPARE(w.ui.passwordPrompts.size(), 2);
        QCOMPARE(w.ui.passwordPrompts.at(1), QStringLiteral("Type the same password again:"));
        QCOMPARE(w.kept, 1);
        QCOMPARE(w.installed, QStringLiteral("typed at the desk"));
        QVERIFY(w.ui.boxes.isEmpty()); // nothing was plain before

        // Opened again, the kept password opens the store: nobody is asked.
        w.openWindow();
        w.click("cmdEmptyEnrollData");
        w.click("cmdSetAllEnrollData");
        QCOMPARE(w.message(), QStringLiteral("SetAllUserData OK"));
        // The total stays at the two prompts of the backup: the new window reads the whole store
        // for the restore with the kept password alone.
        QCOMPARE(w.ui.passwordPrompts.size(), 2);
        QCOMPARE(w.terminal.state().users.keys(), original.users.keys());
        for (auto it = original.users.cbegin(); it != original.users.cend(); ++it)
            QCOMPARE(w.terminal.state().users[it.key()].items, it->items);
    }

    void earlierVersionsStoreIsSealedOnce()
    {
        World w;
        QVERIFY(w.ready);
        const QList<EnrollRecord> plain = {storedTemplate(101, 0, 7), storedTemplate(101, 1, 8)};
        w.window.reset();
        // The world's constructor already made a store at this path. Its log and index go with it,
        // since SQLite would try to apply a leftover log to the new file.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(w.storePath() + suffix);
        QVERIFY(writePlainStore(w.storePath(), plain));
        w.openWindow();
        QCOMPARE(w.navigator(), QStringLiteral("1/2"));
        QCOMPARE(w.listed().constFirst(), QStringLiteral("7")); // read as it is
        // The terminal has no users, so nothing is added to the store, yet the command still seals
        // the plain values. The box therefore counts just the two fingerprints that were there
        // before.
        w.click("cmdGetAllEnrollData");
        QCOMPARE(w.message(), QStringLiteral(":SUCCESS")); // a terminal without users
        QCOMPARE(w.ui.boxes,
                 QStringList{QStringLiteral(
                                 "The backup store %1 was sealed: 2 fingerprints, passwords and cards that "
                                 "an earlier version kept readable in it are encrypted now.")
                                 .arg(w.storePath())});
        w.click("cmdGetAllEnrollData");
        // The second run finds nothing plain and shows no further box, so the count stays at 1.
        QCOMPARE(w.ui.boxes.size(), 1);
        QVERIFY(w.storedRecords() == plain);
    }

    // A store sealed with another password: listed, never changed; the
    // restore sends nothing it cannot unseal and counts it.
    void anotherPasswordChangesNothing()
    {
        const QList<EnrollRecord> stored = {storedTemplate(101, 0, 7), storedTemplate(102, 1, 8)};
        World w(stored);
        QVERIFY(w.ready);
        w.window.reset();
        // The records were sealed with the first password when the world was built, so changing
        // the installation's password now makes the store a foreign one for the next window.
        w.installed = QStringLiteral("another installation");
        w.openWindow();
        const QString refusal =
            QStringLiteral("The backup store %1 was sealed with another password than the "
                           "installation's")
                .arg(w.storePath());
        // The count and position need no key, so the navigator works while the message says why
        // the record's value cannot be shown.
        QCOMPARE(w.navigator(), QStringLiteral("1/2"));
        QVERIFY2(w.message().endsWith(refusal), qPrintable(w.message()));

        w.terminal.clearRequests();
        w.click("cmdSetAllEnrollData");
        // The restore goes through both records and sends neither. The message must give the
        // number skipped and the first cause, so a partial restore is not taken for a complete
        // one.
        QCOMPARE(w.requestsOf(TermProtocol::Op::SetEnrollData), 0);
        QVERIFY2(
            w.message().startsWith(QLatin1String("SetAllUserData: 2 of 2 records not done; 2 skipped, not "
                                                 "readable from the store (first: Record ")) &&
                w.message().contains(refusal),
            qPrintable(w.message()));
        w.terminal.clearRequests();
        w.click("cmdGetAllEnrollData");
        // The backup compares equal to the bare refusal, with no record named, because it stops
        // before it touches a record or the terminal.
        QCOMPARE(w.message(), refusal);
        QVERIFY(w.terminal.requests().isEmpty());

        // Without an installation password the operator is asked for the store's.
        w.window.reset();
        w.installed.clear();
        w.ui.setNextPassword(QStringLiteral("correct horse battery"));
        w.openWindow();
        // One prompt is enough here: the existing seal shows whether the password is right, so it
        // need not be typed twice as a new one must. It comes up while the window opens, because
        // the first record is shown at once.
        QCOMPARE(
            w.ui.passwordPrompts,
            QStringList{QStringLiteral("The backup store %1 is sealed. Type the password it was sealed with:")
                            .arg(w.storePath())});
        QCOMPARE(w.listed().constFirst(), QStringLiteral("7"));
        QCOMPARE(w.kept, 1);
        QVERIFY(w.storedRecords() == stored);
    }

    void readOnlyStoreIsShownAndRestored()
    {
        World w;
        QVERIFY(w.ready);
        SeedOptions seed;
        seed.users = 4;
        seed.days = 0;
        seed.allItems = true;
        w.terminal.seed(seed);
        const TerminalState original = w.terminal.state();
        w.click("cmdGetAllEnrollData");
        QCOMPARE(w.message(), QStringLiteral("GetAllUserID OK"));
        // Closes the window as a side effect, so the read-only reopening below starts from a store
        // that is whole in its main file.
        const QList<EnrollRecord> stored = w.storedRecords();
        QVERIFY(stored.size() > 2);

        QVERIFY(w.reopenOnReadOnlyStore());
        const QString readOnly = QStringLiteral("The backup store is read-only: ") + w.storePath();
        QCOMPARE(w.message(), readOnly);
        QCOMPARE(w.navigator(), QStringLiteral("1/%1").arg(stored.size()));
        for (int i : {0, 1}) {
            if (i > 0)
                w.click("datEnrollNext");
            QCOMPARE(w.find<QLineEdit>("txtEnrollNumber")->text(), QString::number(stored[i].enrollNumber));
            QCOMPARE(w.find<QComboBox>("cmbBackupNumber")->currentText(),
                     QString::number(stored[i].fingerNumber));
        }
        // The notice must survive moving between records, since an operator could otherwise forget
        // why a write is refused.
        QCOMPARE(w.message(), readOnly);

        // A replacement terminal, restored from the store that cannot be written.
        w.terminal.edit([](TerminalState& s) { s.users.clear(); });
        w.click("cmdSetAllEnrollData");
        QCOMPARE(w.message(), QStringLiteral("SetAllUserData OK"));
        TerminalState restored = w.terminal.state();
        // The user numbers are compared as a list first, which would show an extra user. The loop
        // after it goes over the original users and would not see one.
        QCOMPARE(restored.users.keys(), original.users.keys());
        for (auto it = original.users.cbegin(); it != original.users.cend(); ++it) {
            QCOMPARE(restored.users[it.key()].items, it->items);
            QCOMPARE(restored.users[it.key()].privilege, it->privilege);
        }
        // The restore leaves the navigator on record 2, where the clicks above had put it,
        // although it has read the whole store.
        QCOMPARE(w.navigator(), QStringLiteral("2/%1").arg(stored.size()));
        QVERIFY(w.storedRecords() == stored);
    }

    void readOnlyStoreRefusesWriters_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("Get All Enroll Data") << "cmdGetAllEnrollData";
        QTest::newRow("Delete DB") << "cmdDel";
    }

    void readOnlyStoreRefusesWriters()
    {
        QFETCH(QString, command);
        const QList<EnrollRecord> stored = {storedTemplate(101, 0, 7), storedTemplate(102, 1, 8)};
        World w(stored);
        QVERIFY(w.ready);
        // The terminal holds an item the store has not: a backup would add it.
        w.terminal.edit([](TerminalState& s) { s.users[5].items.insert(0, templateItem(5)); });
        QVERIFY(w.reopenOnReadOnlyStore());
        // Moves off the first record, so a refused command that reset the position would be seen
        // in the checks of 2/2 and enroll number 102.
        w.click("datEnrollNext");
        w.terminal.clearRequests();
        w.click(command.toLatin1().constData());
        QCOMPARE(w.message(), QStringLiteral("The backup store is read-only: ") + w.storePath());
        // The refusal comes before anything is sent, so the terminal is not disabled for a command
        // that could not finish.
        QVERIFY(w.terminal.requests().isEmpty());
        QVERIFY(w.terminal.deviceEnabled());
        QCOMPARE(w.navigator(), QStringLiteral("2/2"));
        QCOMPARE(w.find<QLineEdit>("txtEnrollNumber")->text(), QStringLiteral("102"));
        QCOMPARE(w.listed().size(), 354);
        QVERIFY(w.ui.questions.isEmpty());
        QVERIFY(w.storedRecords() == stored);
    }

    void walkShutsOtherCommandsOut()
    {
        World w;
        QVERIFY(w.ready);
        w.terminal.edit([](TerminalState& s) {
            for (qint32 n = 1; n <= 3; ++n)
                s.users[n].items.insert(0, templateItem(n));
        });
        int clicksDuringWalk = 0;
        bool closed = true;
        // As the walk shows its first item: other commands and the close box.
        QObject::connect(w.form().findChild<QLineEdit*>(QStringLiteral("txtEnrollNumber")),
                         &QLineEdit::textChanged, w.window.get(), [&] {
                             // Acts once, and during the walk alone. Writing the box also fires
                             // this signal at other times, and a second round would clear the
                             // request log again.
                             if (!w.form().gGetState || clicksDuringWalk > 0)
                                 return;
                             // Counted before the clicks, so a change of the box caused by one of
                             // them returns at the guard and does not recurse.
                             ++clicksDuringWalk;
                             w.terminal.clearRequests();
                             w.form().cmdEmptyEnrollData->click();
                             w.form().cmdDel->click();
                             w.form().cmdGetAllEnrollData->click();
                             // close returns false when the window refuses. The window must not go
                             // while the walk's own code is still running in it.
                             closed = w.form().close();
                         });
        w.click("cmdGetAllEnrollData");
        QCOMPARE(clicksDuringWalk, 1);
        QVERIFY(!closed);
        QCOMPARE(w.requestsOf(TermProtocol::Op::EmptyEnrollData), 0);
        QCOMPARE(w.terminal.state().users.size(), 3);
        QCOMPARE(w.message(), QStringLiteral("GetAllUserID OK"));
        QCOMPARE(w.navigator(), QStringLiteral("3/3"));
        // Once the walk is over the same call succeeds, so the refusal was tied to the walk and
        // did not stick.
        QVERIFY(w.form().close());
    }

    void noDeviceLeavesTheTerminalAlone()
    {
        World w;
        QVERIFY(w.ready);
        w.terminal.refuseEnableDevice();
        // A readable file and its true size, four bytes for "jpeg", are put in place so the photo
        // command passes its own checks and gets as far as the terminal. Without them it would
        // stop early and send no enable.
        w.type("txtUserPhotoFileName", w.dir.filePath(QStringLiteral("picked.jpg")));
        QFile picked(w.find<QLineEdit>("txtUserPhotoFileName")->text());
        QVERIFY(picked.open(QIODevice::WriteOnly));
        picked.write("jpeg");
        picked.close();
        w.type("txtUserPhotoFileSize", QStringLiteral("4"));
        // The photo commands send the enable even after "No Device"; the others send nothing more.
        const QList<std::pair<const char*, int>> commands = {
            {"cmdGetEnrollData", 1},    {"cmdDeleteEnrollData", 1}, {"cmdGetAllEnrollData", 1},
            {"cmdSetAllEnrollData", 1}, {"cmdGetEnrollInfo", 1},    {"cmdGetName", 1},
            {"cmdModifyPrivilege", 1},  {"cmdEnableUser", 1},       {"cmdSetUserPhoto", 2},
            {"cmdGetUserPhoto", 2},     {"cmdDeleteUserPhoto", 2}};
        for (const auto& [command, enables] : commands) {
            // Each command here ends with the same text, so the label is emptied first. Otherwise
            // the message of one command would pass for that of the next.
            w.form().findChild<QLabel*>(QStringLiteral("lblMessage"))->clear();
            w.terminal.clearRequests();
            w.click(command);
            QVERIFY2(w.message() == QStringLiteral("No Device"), command);
            QVERIFY2(w.requestsOf(TermProtocol::Op::EnableDevice) == enables, command);
            // The total equals the number of enables, so no other request was sent once the
            // terminal had refused.
            QCOMPARE(w.terminal.requests().size(), enables);
        }
    }

    // However the box changed, its caption and what "Enable User" sends follow it.
    void enableUserFollowsTheBox_data()
    {
        QTest::addColumn<ToggleWay>("way");
        addToggleWayRows();
    }

    void enableUserFollowsTheBox()
    {
        QFETCH(ToggleWay, way);
        World w;
        QVERIFY(w.ready);
        w.terminal.edit([](TerminalState& s) { s.users[4].items.insert(0, templateItem(4)); });
        w.type("txtEnrollNumber", QStringLiteral("4"));
        QCheckBox* enable = w.find<QCheckBox>("chkEnable");
        // The box starts unticked, so the two rounds go on and off again. The second matters
        // because a handler tied to one direction would leave the old caption standing.
        for (const bool ticked : {true, false}) {
            QVERIFY(toggleBy(enable, way));
            QCOMPARE(enable->isChecked(), ticked);
            const QString caption = ticked ? QStringLiteral("Enable User") : QStringLiteral("Disable User");
            QCOMPARE(enable->text(), caption);
            QCOMPARE(enable->accessibleName(), caption);
            w.click("cmdEnableUser");
            QCOMPARE(w.message(), QStringLiteral("Success!"));
            // Read from the terminal and not from the box, so it shows what was really sent: a
            // ticked box enables the user and an unticked one disables it.
            QCOMPARE(w.terminal.state().users[4].items[0].enabled, ticked);
        }
    }

    // A terminal that refuses the enable closing a command is said to be left
    // disabled, and the next command enables it first.
    void refusedClosingEnableIsSaidAndRepaired()
    {
        World w;
        QVERIFY(w.ready);
        w.terminal.edit([](TerminalState& s) { s.users[4].name = QStringLiteral("Dewi"); });
        w.type("txtEnrollNumber", QStringLiteral("4"));
        Emulator::Faults stuck;
        // Refuses the enable alone. The disable at the start of the command still works, so the
        // command does its task and fails at the closing step.
        stuck.refuseEnabling = true;
        w.terminal.setFaults(stuck);
        w.click("cmdGetName");
        // Both results have to be in the message: the name was read, and the terminal can no
        // longer be used at the door until it is enabled.
        QCOMPARE(w.message(), QStringLiteral("GetUserName OK; Terminal left disabled: ERR_NON_CARRYOUT"));
        QVERIFY(!w.terminal.deviceEnabled());

        w.terminal.clearFaults();
        w.terminal.clearRequests();
        w.click("cmdGetName");
        QCOMPARE(w.message(), QStringLiteral("GetUserName OK"));
        QVERIFY(w.terminal.deviceEnabled());
        const auto requests = w.terminal.requests();
        QVERIFY(!requests.isEmpty());
        // The first request of the next command is the enable, and not the disable or the name, so
        // the earlier state is repaired before anything else is tried.
        QCOMPARE(requests.first().first, quint16(TermProtocol::Op::EnableDevice));
    }

    void userAttributes()
    {
        World w;
        QVERIFY(w.ready);
        w.terminal.edit([](TerminalState& s) {
            s.users[4].name = QStringLiteral("Dewi Lestari");
            s.users[4].items.insert(0, templateItem(4));
        });
        w.type("txtEnrollNumber", QStringLiteral("4"));
        w.click("cmdGetName");
        QCOMPARE(w.message(), QStringLiteral("GetUserName OK"));
        QCOMPARE(w.find<QLineEdit>("txtName")->text(), QStringLiteral("Dewi Lestari"));
        w.type("txtName", QStringLiteral("Dewi L."));
        w.click("cmdSetName");
        QCOMPARE(w.message(), QStringLiteral("SetUserName OK"));
        QCOMPARE(w.terminal.state().users[4].name, QStringLiteral("Dewi L."));
        // The company commands take their text from the same box as the user's name, so the name
        // just set for the user is now stored as the company's.
        w.click("cmdSetCompany");
        QCOMPARE(w.message(), QStringLiteral("Set Company Name OK"));
        QCOMPARE(w.terminal.state().settings.companyName, QStringLiteral("Dewi L."));
        w.click("cmdDeleteCompany");
        QCOMPARE(w.message(), QStringLiteral("Delete Company Name OK"));
        QVERIFY(w.terminal.state().settings.companyName.isEmpty());

        QCheckBox* enable = w.find<QCheckBox>("chkEnable");
        w.click("cmdEnableUser"); // unticked: disable
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        QVERIFY(!w.terminal.state().users[4].items[0].enabled);
        enable->click();
        QCOMPARE(enable->text(), QStringLiteral("Enable User"));
        w.click("cmdEnableUser");
        QVERIFY(w.terminal.state().users[4].items[0].enabled);
        enable->click();
        QCOMPARE(enable->text(), QStringLiteral("Disable User"));

        w.choose("cmbPrivilege", QStringLiteral("2"));
        w.click("cmdModifyPrivilege");
        QCOMPARE(w.terminal.state().users[4].privilege, 2);
        w.choose("cmbDuress", QStringLiteral("1"));
        w.click("cmdDuress");
        QCOMPARE(w.message(), QStringLiteral("Success!"));
        QVERIFY(w.terminal.state().users[4].items[0].duress);
        // Duress takes 0 or 1, so 2 is the first value past the range and must be refused without
        // a request.
        w.choose("cmbDuress", QStringLiteral("2"));
        w.terminal.clearRequests();
        w.click("cmdDuress");
        QVERIFY(w.message().startsWith(QLatin1String("Duress: Value out of range")));
        QVERIFY(w.terminal.requests().isEmpty());
        w.type("txtEnrollNumber", QStringLiteral("5"));
        w.click("cmdGetName");
        QCOMPARE(w.message(), QStringLiteral("ERR_NON_CARRYOUT"));
        // User 5 does not exist. The failed Get leaves the name typed before in the box, unlike a
        // failed photo Get, which clears what it showed.
        QCOMPARE(w.find<QLineEdit>("txtName")->text(), QStringLiteral("Dewi L."));
    }

    void photos()
    {
        World w;
        QVERIFY(w.ready);
        const QByteArray face = makePhoto(3);
        w.terminal.edit([&](TerminalState& s) {
            s.users[6].items.insert(0, templateItem(6));
            s.users[6].photo = face;
            s.users[7].items.insert(0, templateItem(7));
        });
        // The same path the world gave the window as its photo file, so this is where the fetched
        // photo must appear.
        const QString photoFile = w.dir.filePath(QStringLiteral("photo.jpg"));
        w.type("txtEnrollNumber", QStringLiteral("6"));
        w.click("cmdGetUserPhoto");
        QCOMPARE(w.message(), QStringLiteral("GetUserPhotoData OK"));
        QFile written(photoFile);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        // The file has the full 8192 bytes although the photo may be shorter, so the test checks
        // that it starts with the photo and not that it equals it.
        QCOMPARE(bytes.size(), 8192);
        QVERIFY(bytes.startsWith(face));
        QCOMPARE(w.find<QLineEdit>("txtUserPhotoFileName")->text(), photoFile);
        QVERIFY(!w.form().imgUserPhoto->pixmap().isNull());

        // User 7 has no photo: nothing of user 6's stays on show.
        w.type("txtEnrollNumber", QStringLiteral("7"));
        w.click("cmdGetUserPhoto");
        QCOMPARE(w.message(), QStringLiteral("ERR_NON_CARRYOUT"));
        // A failed Get must clear the picture and the file name together, or user 6's face would
        // stand beside user 7's number.
        QVERIFY(w.form().imgUserPhoto->pixmap().isNull());
        QVERIFY(w.find<QLineEdit>("txtUserPhotoFileName")->text().isEmpty());
        // The same user had a photo a moment ago, but now the terminal refuses the enable.
        // Whatever the reason for the failure, no picture may be shown.
        w.terminal.refuseEnableDevice();
        w.type("txtEnrollNumber", QStringLiteral("6"));
        w.click("cmdGetUserPhoto");
        QCOMPARE(w.message(), QStringLiteral("No Device"));
        QVERIFY(w.form().imgUserPhoto->pixmap().isNull());
        w.terminal.refuseEnableDevice(false);

        w.click("cmdDeleteUserPhoto");
        QCOMPARE(w.message(), QStringLiteral("DeleteUserPhotoData OK"));
        QVERIFY(w.terminal.state().users[6].photo.isEmpty());
    }

    void photoSizes_data()
    {
        QTest::addColumn<int>("browsedSize");
        QTest::addColumn<int>("sentSize"); // the file as it is at Set time; -1: gone
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("stored");
        QTest::newRow("8192 bytes are sent")
            << 8192 << 8192 << "SetUserPhotoData OK" << QStringList{} << true;
        // 8192 bytes is the largest photo accepted, as the row before shows, so 8193 is the first
        // size refused. It brings up a box and leaves the message label alone.
        QTest::newRow("8193 bytes are refused")
            << 8193 << 8193 << "Message" << QStringList{"Image file is too big!"} << false;
        QTest::newRow("size 0 does nothing") << 0 << 0 << "Message" << QStringList{} << false;
        // The size box still says 100 when the file has grown to 9000. The limit has to be checked
        // against the file as it is when sent, not against the number noted while browsing.
        QTest::newRow("grown since browsing")
            << 100 << 9000 << "Message" << QStringList{"Image file is too big!"} << false;
        // 50 bytes are expected at the terminal, not 8000: sending the noted size would add bytes
        // that are not in the file.
        QTest::newRow("shrunk since browsing: its own bytes")
            << 8000 << 50 << "SetUserPhotoData OK" << QStringList{} << true;
        QTest::newRow("gone since browsing")
            << 100 << -1 << "Cannot read the photo file" << QStringList{} << false;
    }

    void photoSizes()
    {
        QFETCH(int, browsedSize);
        QFETCH(int, sentSize);
        QFETCH(QString, message);
        QFETCH(QStringList, boxes);
        QFETCH(bool, stored);
        World w;
        QVERIFY(w.ready);
        w.terminal.edit([](TerminalState& s) { s.users[1].items.insert(0, templateItem(1)); });
        const QString path = w.dir.filePath(QStringLiteral("picked.jpg"));
        // Used before browsing and again before sending. Truncate matters the second time: without
        // it a shrunk file could keep the tail of the longer one.
        const auto writeFile = [&](int size) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(size, 'p'));
        };
        writeFile(browsedSize);
        w.chosenFile = path;
        w.click("cmdUserPhotoBrowse");
        QCOMPARE(w.find<QLineEdit>("txtUserPhotoFileName")->text(), path);
        QCOMPARE(w.find<QLineEdit>("txtUserPhotoFileSize")->text(), QString::number(browsedSize));
        if (sentSize < 0)
            QFile::remove(path);
        else
            writeFile(sentSize);
        // Puts a known text into the label, because some rows expect no new message at all. They
        // can then check that this text is still there.
        w.form().findChild<QLabel*>(QStringLiteral("lblMessage"))->setText(QStringLiteral("Message"));
        w.click("cmdSetUserPhoto");
        QVERIFY2(w.message().startsWith(message), qPrintable(w.message()));
        QCOMPARE(w.ui.boxes, boxes);
        // The repeated byte has the length sent, so this comparison checks the exact size as well
        // as the content. Rows with nothing stored expect no photo.
        QCOMPARE(w.terminal.state().users[1].photo, stored ? QByteArray(sentSize, 'p') : QByteArray());
        QVERIFY(w.terminal.deviceEnabled());

        // Browse cancelled: the previous name comes back.
        w.chosenFile.clear();
        w.click("cmdUserPhotoBrowse");
        // The chooser was given the name already in the box, so a real dialog can start from it.
        // The cancelled choice then leaves that name in place.
        QCOMPARE(w.chooserGot, path);
        QCOMPARE(w.find<QLineEdit>("txtUserPhotoFileName")->text(), path);
    }
};

// Real widgets are shown, focused and typed into, so a full application object is needed. The moc
// output below belongs to the test class declared in this source file.
QTEST_MAIN(TestFrmEnroll)
#include "tst_frmenroll.moc"
