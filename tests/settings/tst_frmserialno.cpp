// The serial number window on the simulated terminal.
#include "WindowWorld.h"
#include "frmSerialNo.h"

#include <QLineEdit>
#include <QTest>

// Takes each read button of the serial number window through three steps: a good read, a refused
// operation and a terminal that refuses to be disabled. A data row names the button, the box it
// fills and the operation behind it. The steps share one window and their order matters, because
// the refused read has to empty a box that the good read filled.
class TestFrmSerialNo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reads_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("operation");
        QTest::newRow("serial number") << "cmdGetSerialNumber"
                                       << "txtSerialNo"
                                       << "GetSerialNumber";
        QTest::newRow("product code") << "cmdGetProductCode"
                                      << "txtProductCode"
                                      << "GetProductCode";
    }

    void reads()
    {
        QFETCH(QString, button);
        QFETCH(QString, box);
        QFETCH(QString, operation);
        WindowWorld w;
        QVERIFY(w.start());
        // Longer than the box's 32 characters: shown whole.
        const QString serial = QStringLiteral("SN-0123456789-ABCDEFGHIJ-0123456789-XYZ");
        // The "-P" ending keeps the two values apart, so a button that reads the wrong one is
        // caught.
        w.terminal.edit([&](Emulator::TerminalState& s) {
            s.settings.serialNumber = serial;
            s.settings.productCode = serial + QStringLiteral("-P");
        });
        w.open<frmSerialNo>(1);
        QCOMPARE(w.window->windowTitle(), QStringLiteral("Serial Number"));
        // Kept in a variable because its pointer is used in several later statements, which a
        // temporary would not outlive.
        const QByteArray name = box.toLatin1();
        w.click(button.toLatin1().constData());
        QCOMPARE(w.message(), QStringLiteral("Success"));
        QCOMPARE(w.find<QLineEdit>(name.constData())->text(),
                 box == QLatin1String("txtSerialNo") ? serial : serial + QStringLiteral("-P"));

        // A failed read empties the box, though it held a value before.
        QVERIFY(w.terminal.failOperation(operation, ERR_NON_CARRYOUT));
        w.click(button.toLatin1().constData());
        QCOMPARE(w.message(), QStringLiteral("ERR_NON_CARRYOUT"));
        QVERIFY(w.find<QLineEdit>(name.constData())->text().isEmpty());
        QVERIFY(w.terminal.deviceEnabled());

        // The operation fault is replaced by the other one, so the last click tests the refusal to
        // be disabled on its own.
        w.terminal.clearFaults();
        w.terminal.refuseEnableDevice();
        w.click(button.toLatin1().constData());
        QCOMPARE(w.message(), QStringLiteral("No Device"));
    }
};

QTEST_MAIN(TestFrmSerialNo)
#include "tst_frmserialno.moc"
