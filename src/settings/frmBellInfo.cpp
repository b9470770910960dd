/*
 * Lays out one row of boxes for each bell point and carries values between them and a
 * BellSchedule. Read fetches a schedule from the terminal and spreads its texts over the boxes;
 * Write gathers the boxes, has BellSchedule turn them into a schedule or a refusal, and sends only
 * an accepted one. No schedule is kept between commands, so the boxes themselves are the data, and
 * what they show at the click of Write is what goes out. One index ties together a point's check
 * box, hour, minute and texts.
 */
#include "frmBellInfo.h"

#include "WindowControls.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace WindowControls;

namespace {

// The window has two halves with headings, so this leaves room for 24 points; the row of buttons
// is placed from it too.
constexpr int kRowsPerColumn = 12;

} // namespace

frmBellInfo::frmBellInfo(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent)
    : TerminalWindow(terminal, ui, machineNumber, "frmBellInfo", QStringLiteral("Setting Bell Time"), parent)
{
    QFont font(QStringLiteral("Times New Roman"), 12);
    font.setBold(true);
    setFont(font);

    auto* grid = new QGridLayout(this);
    for (int column = 0; column < 2; ++column) {
        // Each half takes five grid columns: point, flag, hour, colon and minute. The second
        // therefore starts at column 5, and the "Start Time" heading spans the last three.
        const int left = column * 5;
        grid->addWidget(
            label(this, column == 0 ? "lblBellPoint" : "lblBellPoint2", QStringLiteral("Bell Point")), 0,
            left);
        grid->addWidget(label(this, column == 0 ? "lblUseFlag" : "lblUseFlag2", QStringLiteral("UseFlag")), 0,
                        left + 1);
        grid->addWidget(
            label(this, column == 0 ? "lblStartTime" : "lblStartTime2", QStringLiteral("Start Time")), 0,
            left + 2, 1, 3);
    }
    for (int i = 0; i < BellSchedule::kPoints; ++i) {
        const QString point = QStringLiteral("Point %1").arg(i + 1);
        // Object names count from 0 and visible texts from 1: chkValid_0 is announced as "Point 1
        // UseFlag".
        chkValid[size_t(i)] =
            checkBox(this, elementName("chkValid", i), QString(), point + QStringLiteral(" UseFlag"));
        txtHour[size_t(i)] = textBox(this, elementName("txtHour", i));
        txtHour[size_t(i)]->setAccessibleName(point + QStringLiteral(" hour"));
        txtMinute[size_t(i)] = textBox(this, elementName("txtMinute", i));
        txtMinute[size_t(i)]->setAccessibleName(point + QStringLiteral(" minute"));
        QLabel* pointLabel = label(this, elementName("lblPoint", i), point + QLatin1Char(':'));
        // The buddy is set here rather than through caption(), which would replace the check box's
        // accessible name with a bare "Point 1".
        pointLabel->setBuddy(chkValid[size_t(i)]);
        // Row 0 holds the headings. Index 13 gives row 1 + 1 = 2 and left column 5, so "Point 14"
        // is the second line of the right half.
        const int row = 1 + i % kRowsPerColumn;
        const int left = (i / kRowsPerColumn) * 5;
        grid->addWidget(pointLabel, row, left);
        grid->addWidget(chkValid[size_t(i)], row, left + 1);
        grid->addWidget(txtHour[size_t(i)], row, left + 2);
        grid->addWidget(new QLabel(QStringLiteral(":"), this), row, left + 3);
        grid->addWidget(txtMinute[size_t(i)], row, left + 4);
    }
    txtBellCount = textBox(this, "txtBellCount");
    lblBellCount = caption(this, "lblBellCount", QStringLiteral("Bell Count :"), txtBellCount);
    // Must run before the grid takes cmdRead and cmdWrite, which are null until then.
    makeReadWriteButtons([this] { cmdRead_Click(); }, [this] { cmdWrite_Click(); });
    const int bottom = kRowsPerColumn + 1;
    grid->addWidget(lblBellCount, bottom, 0, 1, 2);
    grid->addWidget(txtBellCount, bottom, 2);
    grid->addWidget(cmdRead, bottom, 5, 1, 2);
    grid->addWidget(cmdWrite, bottom, 7);
    grid->addWidget(cmdExit, bottom, 8, 1, 2);
    grid->addWidget(lblMessage, bottom + 1, 0, 1, 10);

    adjustSize();
    centreOnScreen();
}

// The bell count comes from the schedule's own text; it is not worked out from the ticked boxes.
void frmBellInfo::FillBellControls(const BellSchedule& schedule)
{
    const BellSchedule::Texts texts = schedule.toTexts();
    for (int i = 0; i < BellSchedule::kPoints; ++i) {
        chkValid[size_t(i)]->setChecked(texts.used[size_t(i)]);
        txtHour[size_t(i)]->setText(texts.hours[i]);
        txtMinute[size_t(i)]->setText(texts.minutes[i]);
    }
    txtBellCount->setText(texts.count);
}

// Hours and minutes are appended in point order, so their position in the lists is the point's
// index. The texts are passed on as typed, and fromTexts() alone decides whether they are
// accepted.
Result<BellSchedule> frmBellInfo::ReadBellControls() const
{
    BellSchedule::Texts texts;
    for (int i = 0; i < BellSchedule::kPoints; ++i) {
        texts.used[size_t(i)] = chkValid[size_t(i)]->isChecked();
        texts.hours << txtHour[size_t(i)]->text();
        texts.minutes << txtMinute[size_t(i)]->text();
    }
    texts.count = txtBellCount->text();
    return BellSchedule::fromTexts(texts);
}

void frmBellInfo::cmdRead_Click()
{
    run(
        [&]() -> std::optional<QString> {
            const std::optional<BellSchedule> schedule = BellSchedule::read(terminal(), machineNumber());
            if (!schedule)
                return std::nullopt;
            // Reached only after a successful read, so a failed one leaves the operator's entries
            // in the boxes.
            FillBellControls(*schedule);
            return QStringLiteral("Success!");
        },
        kWaiting);
}

// The Result is a temporary that lives until writeTable() returns. That matters because the check
// made from it holds only a pointer to its error.
void frmBellInfo::cmdWrite_Click()
{
    // Every box is checked before the terminal is disabled: a value that does
    // not fit a byte is refused here, not half-way through the write.
    writeTable(ReadBellControls());
}
