// Every terminal window, as a screen reader or the operator's automation
// finds its controls: each box, list, grid and button has an accessible name
// (its caption, or the caption of its label), unique within its window.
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
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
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

} // namespace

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
        else
            w.window = std::make_unique<frmEnroll>(
                frmEnroll::Services{.terminal = w.control,
                                    .ui = w.ui,
                                    .machineNumber = 1,
                                    .storePath = dir.filePath(QStringLiteral("store.sqlite")),
                                    .photoPath = dir.filePath(QStringLiteral("photo.jpg")),
                                    .chooseOpenFile = nullptr,
                                    .systemLanguage = QLocale::English});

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
};

QTEST_MAIN(TestWindowControls)
#include "tst_windowcontrols.moc"
