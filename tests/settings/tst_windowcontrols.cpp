// Every terminal window, as a screen reader or the operator's automation
// finds its controls: each box, list, grid and button has an accessible name
// (its caption, or the caption of its label), unique within its window; the
// result line is heard as it reads after every command; and a list line
// selected through the accessibility interface loads its entry as a click
// does.
#include "Fungsi.h"
#include "TimeZoneWindow.h"
#include "WindowControls.h"
#include "WindowWorld.h"
#include "frmBellInfo.h"
#include "frmDayLight.h"
#include "frmDepartment.h"
#include "frmEnroll.h"
#include "frmEvent.h"
#include "frmHoliday.h"
#include "frmLockCtl.h"
#include "frmLog.h"
#include "frmReconcile.h"
#include "frmScreenSaver.h"
#include "frmSerialNo.h"
#include "frmSystemInfo.h"
#include "frmUnlockGroup.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

/// The controls an operator reaches: boxes, lists, grids, date and time
/// pickers, buttons.
QList<QWidget*> operableControls(const QWidget& window)
{
    QList<QWidget*> found;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QAbstractItemView*>(w) || qobject_cast<QDateTimeEdit*>(w) ||
            qobject_cast<QPlainTextEdit*>(w)) {
            // The pieces inside a drop-down or a picker are theirs, not the window's.
            if (qobject_cast<QComboBox*>(w->parentWidget()) ||
                qobject_cast<QDateTimeEdit*>(w->parentWidget()) || w->objectName().isEmpty())
                continue;
            found.append(w);
        }
    }
    return found;
}

/// The caption the operator reads for a control: its own text, or its buddy label's.
QString captionOf(const QWidget& window, QWidget* control)
{
    if (auto* button = qobject_cast<QAbstractButton*>(control); button && !button->text().isEmpty())
        return button->text().trimmed();
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->buddy() == control)
            return WindowControls::accessibleNameOf(label->text());
    }
    return {};
}

/// Opens the window of this object name as the main window opens it.
void openWindow(WindowWorld& w, const QString& window, Fungsi& db, const QTemporaryDir& dir)
{
    if (window == QLatin1String("frmLog"))
        w.open<frmLog>();
    else if (window == QLatin1String("frmSystemInfo"))
        w.open<frmSystemInfo>();
    else if (window == QLatin1String("frmSerialNo"))
        w.open<frmSerialNo>();
    else if (window == QLatin1String("frmBellInfo"))
        w.open<frmBellInfo>();
    else if (window == QLatin1String("frmLockCtl"))
        w.open<frmLockCtl>();
    else if (window == QLatin1String("frmUnlockGroup"))
        w.open<frmUnlockGroup>();
    else if (window == QLatin1String("frmDepartment"))
        w.open<frmDepartment>();
    else if (window == QLatin1String("frmDaigong"))
        w.open<frmDaigong>();
    else if (window == QLatin1String("frmTzone"))
        w.open<frmTzone>();
    else if (window == QLatin1String("frmTmode"))
        w.open<frmTmode>();
    else if (window == QLatin1String("frmTzLog"))
        w.open<frmTzLog>();
    else if (window == QLatin1String("frmHoliday"))
        w.open<frmHoliday>();
    else if (window == QLatin1String("frmDayLight"))
        w.open<frmDayLight>();
    else if (window == QLatin1String("frmScreenSaver"))
        w.open<frmScreenSaver>();
    else if (window == QLatin1String("frmEvent"))
        w.open<frmEvent>();
    else if (window == QLatin1String("frmReconcile"))
        w.open<frmReconcile>(1, db, QStringLiteral("1"), QDate(2025, 3, 20));
    else if (window == QLatin1String("frmEnroll"))
        w.window = std::make_unique<frmEnroll>(
            frmEnroll::Services{.terminal = w.control,
                                .ui = w.ui,
                                .machineNumber = 1,
                                .storePath = dir.filePath(QStringLiteral("store.sqlite")),
                                .photoPath = dir.filePath(QStringLiteral("photo.jpg")),
                                .chooseOpenFile = nullptr,
                                .systemLanguage = QLocale::English});
    else
        qFatal("no window %s", qPrintable(window));
}

/// What the window's editors show: each box, picker, drop-down and check
/// box with its value, by object name.
QStringList editors(const QWidget& window)
{
    QStringList shown;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QDateTimeEdit*>(w->parentWidget()))
            continue;
        QString value;
        if (auto* box = qobject_cast<QLineEdit*>(w))
            value = box->text();
        else if (auto* picker = qobject_cast<QDateTimeEdit*>(w))
            value = picker->dateTime().toString(Qt::ISODate);
        else if (auto* list = qobject_cast<QComboBox*>(w))
            value = QString::number(list->currentIndex());
        else if (auto* check = qobject_cast<QCheckBox*>(w))
            value = check->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
        else
            continue;
        shown << w->objectName() + QLatin1Char('=') + value;
    }
    return shown;
}

/// Puts an entry unlike the window's defaults into its editors.
using EditEntry = void (*)(const WindowWorld& w);

void editHoliday(const WindowWorld& w)
{
    w.find<QDateTimeEdit>("dtpHoliday")->setDate(QDate(2000, 12, 25));
    w.type("txtDays", QStringLiteral("3"));
}

void editTimeZone(const WindowWorld& w)
{
    w.find<QDateTimeEdit>("dtpStart")->setTime(QTime(8, 30));
    w.find<QDateTimeEdit>("dtpEnd")->setTime(QTime(17, 15));
    // The mode list is the one drop-down of the window.
    w.window->findChild<QComboBox*>()->setCurrentIndex(1);
}

void editDepartment(const WindowWorld& w)
{
    w.type("txtDepart", QStringLiteral("Finance"));
}

void editUnlockGroup(const WindowWorld& w)
{
    for (const char* name : {"chkUse_1", "chkUse_3"})
        w.find<QCheckBox>(name)->setChecked(true);
}

} // namespace

Q_DECLARE_METATYPE(EditEntry)

namespace {} // namespace

class TestWindowControls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void everyControlIsNamedForWhatTheOperatorReads_data()
    {
        QTest::addColumn<QString>("window");
        for (const char* name :
             {"frmLog", "frmEnroll", "frmSystemInfo", "frmSerialNo", "frmBellInfo", "frmLockCtl", "frmTzone",
              "frmTmode", "frmTzLog", "frmHoliday", "frmDayLight", "frmUnlockGroup", "frmDepartment",
              "frmDaigong", "frmScreenSaver", "frmEvent", "frmReconcile"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void everyControlIsNamedForWhatTheOperatorReads()
    {
        QFETCH(QString, window);
        WindowWorld w;
        QVERIFY(w.start());
        QTemporaryDir dir;
        Fungsi db(w.ui); // never opened: naming the controls reads nothing
        openWindow(w, window, db, dir);

        QHash<QString, QString> seen; // accessible name -> object name
        const QList<QWidget*> controls = operableControls(*w.window);
        QVERIFY(controls.size() > 3);
        for (QWidget* control : controls) {
            const QString name = control->accessibleName();
            const QByteArray what = control->objectName().toLatin1();
            QVERIFY2(!name.isEmpty(), what.constData());
            // A caption of signs alone ("...") reads as nothing: a word stands for it.
            const QString caption = captionOf(*w.window, control);
            if (caption.contains(QRegularExpression(QStringLiteral("\\w"))))
                QVERIFY2(name.startsWith(caption), qPrintable(control->objectName() + QStringLiteral(": ") +
                                                              name + QStringLiteral(" / ") + caption));
            QVERIFY2(!seen.contains(name),
                     qPrintable(name + QStringLiteral(" names both ") + seen.value(name) +
                                QStringLiteral(" and ") + control->objectName()));
            seen.insert(name, control->objectName());
        }
    }

    void resultLineIsHeard_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("noDevice");
        const QList<std::pair<const char*, const char*>> commands = {
            {"frmLog", "cmdGlogData"},
            {"frmEnroll", "cmdGetName"},
            {"frmSystemInfo", "cmdGetDeviceTime"},
            {"frmSerialNo", "cmdGetSerialNumber"},
            {"frmBellInfo", "cmdRead"},
            {"frmLockCtl", "cmdGetDoorStatus"},
            {"frmTzone", "cmdRead"},
            {"frmTmode", "cmdRead"},
            {"frmTzLog", "cmdRead"},
            {"frmHoliday", "cmdRead"},
            {"frmDayLight", "cmdRead"},
            {"frmUnlockGroup", "cmdRead"},
            {"frmDepartment", "cmdRead"},
            {"frmDaigong", "cmdWrite"},
            {"frmScreenSaver", "cmdGetCustomerInfo"},
        };
        for (const auto& [window, command] : commands) {
            QTest::addRow("%s %s", window, command) << QString::fromLatin1(window) << command << false;
            QTest::addRow("%s No Device", window) << QString::fromLatin1(window) << command << true;
        }
        // Refused before the terminal is asked: the database is not connected.
        QTest::newRow("frmReconcile refused") << "frmReconcile"
                                              << "cmdRun" << false;
    }

    void resultLineIsHeard()
    {
        QFETCH(QString, window);
        QFETCH(QString, command);
        QFETCH(bool, noDevice);
        WindowWorld w;
        QVERIFY(w.start());
        QTemporaryDir dir;
        Fungsi db(w.ui);
        openWindow(w, window, db, dir);
        const QString before = w.message();
        QCOMPARE(w.heardMessage(), before);

        if (noDevice)
            w.refuse({});
        w.click(command.toLatin1().constData());

        QVERIFY2(w.message() != before, qPrintable(w.message()));
        if (noDevice)
            QCOMPARE(w.message(), QStringLiteral("No Device"));
        QCOMPARE(w.heardMessage(), w.message());
        // Qt announces a label's new text (QAccessible::NameChanged) only
        // while the label has no name of its own.
        QVERIFY(w.find<QLabel>("lblMessage")->accessibleName().isEmpty());
    }

    void listLineSelectedWithoutTheMouseLoadsItsEntry_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("list");
        QTest::addColumn<EditEntry>("edit");
        QTest::newRow("frmHoliday") << "frmHoliday"
                                    << "lstHoliday" << &editHoliday;
        QTest::newRow("frmTzone") << "frmTzone"
                                  << "lstTzone" << &editTimeZone;
        QTest::newRow("frmTmode") << "frmTmode"
                                  << "lstTmode" << &editTimeZone;
        QTest::newRow("frmTzLog") << "frmTzLog"
                                  << "lstTzLog" << &editTimeZone;
        QTest::newRow("frmDepartment") << "frmDepartment"
                                       << "lstDepart" << &editDepartment;
        QTest::newRow("frmDaigong") << "frmDaigong"
                                    << "lstDepart" << &editDepartment;
        QTest::newRow("frmUnlockGroup") << "frmUnlockGroup"
                                        << "lstUnlockGroup" << &editUnlockGroup;
    }

    void listLineSelectedWithoutTheMouseLoadsItsEntry()
    {
        QFETCH(QString, window);
        QFETCH(QString, list);
        QFETCH(EditEntry, edit);
        WindowWorld w;
        QVERIFY(w.start());
        QTemporaryDir dir;
        Fungsi db(w.ui);
        openWindow(w, window, db, dir);
        auto* lines = w.find<QListWidget>(list.toLatin1().constData());

        // Line 2 gets an entry of its own, through the editors and "Update".
        lines->setCurrentRow(2);
        edit(w);
        w.click("cmdUpdate");
        const QStringList entry = editors(*w.window);
        lines->setCurrentRow(0);
        const QStringList first = editors(*w.window);
        QVERIFY(first != entry);
        const QStringList before = {lines->item(0)->text(), lines->item(4)->text()};

        // Selected as a screen reader does: the editors show its entry, and
        // the keyboard goes on from it.
        w.selectByAccessibility(lines, 2);
        QVERIFY(lines->item(2)->isSelected());
        QCOMPARE(editors(*w.window), entry);
        QCOMPARE(lines->currentRow(), 2);

        // "Update" acts on the line so selected, and on no other.
        w.selectByAccessibility(lines, 4);
        QCOMPARE(editors(*w.window), first);
        edit(w);
        w.click("cmdUpdate");
        QCOMPARE(lines->item(0)->text(), before.at(0));
        QVERIFY2(lines->item(4)->text() != before.at(1), qPrintable(lines->item(4)->text()));
    }
};

QTEST_MAIN(TestWindowControls)
#include "tst_windowcontrols.moc"
