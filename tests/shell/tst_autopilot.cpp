// The script that works the windows on a display nobody can click.
#include "Autopilot.h"

#include <QApplication>
#include <QDateEdit>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

// Checks the script language of the pilot twice: as text turned into steps, and as steps that work
// real widgets. The table-driven test only parses, with -1 standing for a refused script. The
// other test parses one long script, hands the steps to a pilot and waits for its finished signal,
// then reads the effects from the widgets, the modal box and the picture file.
class TestAutopilot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scripts_data();
    void scripts();
    void clicksAnswersAndPictures();
};

void TestAutopilot::scripts_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("steps"); // -1: refused
    QTest::newRow("empty") << QString() << 0;
    // Five pieces between semicolons, of which the two empty ones at the end give no step and the
    // blanks around wait:500 do no harm: 3 steps.
    QTest::newRow("clicks and waits") << "cmdOpen; wait:500 ;Command5;;" << 3;
    QTest::newRow("every kind") << "a;wait:0;shot:/tmp/x.png;accept;close;quit" << 6;
    QTest::newRow("wait too long") << "wait:60001" << -1;
    QTest::newRow("wait not a number") << "wait:soon" << -1;
    QTest::newRow("shot without a file") << "shot:" << -1;
    QTest::newRow("unknown kind") << "press:cmdOpen" << -1;
    // A colon within the text, or nothing after the second colon, is still a step; the row without
    // a second colon is refused.
    QTest::newRow("typing") << "type:txtEnrollNo:101;type:dtpDay:2025-03-05;type:txtNote:a:b;type:txtNote:"
                            << 4;
    QTest::newRow("typing without a box") << "type::101" << -1;
    QTest::newRow("typing without a text") << "type:txtEnrollNo" << -1;
}

void TestAutopilot::scripts()
{
    QFETCH(QString, script);
    QFETCH(int, steps);
    const Result<QList<Autopilot::Step>> parsed = Autopilot::parse(script);
    QCOMPARE(parsed.ok(), steps >= 0);
    if (parsed)
        QCOMPARE(parsed->size(), steps);
    else
        QVERIFY(!parsed.error().message.isEmpty());
}

void TestAutopilot::clicksAnswersAndPictures()
{
    QTemporaryDir dir;
    QWidget window;
    window.setObjectName(QStringLiteral("window"));
    auto* ask = new QPushButton(QStringLiteral("Ask"), &window);
    ask->setObjectName(QStringLiteral("cmdAsk"));
    auto* number = new QLineEdit(&window);
    number->setObjectName(QStringLiteral("txtEnrollNo"));
    auto* day = new QDateEdit(&window);
    day->setObjectName(QStringLiteral("dtpDay"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(ask);
    layout->addWidget(number);
    layout->addWidget(day);
    int answered = -1;
    int clicks = 0;
    // exec() holds this click handler until the box is answered, so the pilot has to reach its
    // accept step while the click is still running.
    QObject::connect(ask, &QPushButton::clicked, &window, [&] {
        ++clicks;
        QMessageBox box(QMessageBox::Question, QStringLiteral("Sure?"), QStringLiteral("Sure?"),
                        QMessageBox::Ok | QMessageBox::Cancel, &window);
        answered = box.exec();
    });
    window.show();

    const QString picture = dir.filePath(QStringLiteral("window.png"));
    const Result<QList<Autopilot::Step>> steps = Autopilot::parse(
        QStringLiteral(
            "cmdAsk;accept;type:txtEnrollNo:101;type:dtpDay:2025-03-05;type:dtpDay:soon;wait:10;shot:") +
        picture + QStringLiteral(";cmdNone"));
    QVERIFY(steps.ok());
    Autopilot pilot(*steps);
    QSignalSpy finished(&pilot, &Autopilot::finished);
    pilot.start();
    QVERIFY(finished.wait(10000));

    QCOMPARE(clicks, 1);
    // Accepting the box as a dialog gives 1; a press of its Ok button would have returned
    // QMessageBox::Ok instead.
    QCOMPARE(answered, int(QDialog::Accepted));
    QCOMPARE(number->text(), QStringLiteral("101"));
    // A text that is no date leaves the date box as it was.
    QCOMPARE(day->date(), QDate(2025, 3, 5));
    QVERIFY(!QImage(picture).isNull());
}

QTEST_MAIN(TestAutopilot)
#include "tst_autopilot.moc"
