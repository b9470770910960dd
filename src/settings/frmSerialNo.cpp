/*
 * Shows the terminal's serial number and product code, each fetched by its own button. Both
 * buttons go through readInto, which is given the box to fill and the TermCtl member function to
 * call, so the two reads differ only in those arguments. Nothing is written to the terminal from
 * here.
 */
#include "frmSerialNo.h"

#include "TermCtl.h"
#include "WindowControls.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace WindowControls;

frmSerialNo::frmSerialNo(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent)
    : TerminalWindow(terminal, ui, machineNumber, "frmSerialNo", QStringLiteral("Serial Number"), parent)
{
    // The boxes show what the terminal returns, however long it is.
    txtSerialNo = textBox(this, "txtSerialNo");
    lblSerialNo = caption(this, "lblSerialNo", QStringLiteral("Serial Number :"), txtSerialNo);
    txtProductCode = textBox(this, "txtProductCode");
    Label1 = caption(this, "Label1", QStringLiteral("Product Code :"), txtProductCode);
    for (QLabel* l : {lblSerialNo, Label1}) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The label's font is copied, changed and set again, because font() gives no way to alter
        // it in place.
        QFont bold = l->font();
        bold.setBold(true);
        l->setFont(bold);
    }
    cmdGetSerialNumber = button(this, "cmdGetSerialNumber", QStringLiteral("Get SerialNumber"));
    cmdGetProductCode = button(this, "cmdGetProductCode", QStringLiteral("Get ProductCode"));
    makeExitButton();

    auto* grid = new QGridLayout(this);
    grid->addWidget(lblMessage, 0, 0, 1, 3);
    grid->addWidget(lblSerialNo, 1, 0);
    grid->addWidget(txtSerialNo, 1, 1);
    grid->addWidget(cmdGetSerialNumber, 1, 2);
    grid->addWidget(Label1, 2, 0);
    grid->addWidget(txtProductCode, 2, 1);
    grid->addWidget(cmdGetProductCode, 2, 2);
    grid->addWidget(cmdExit, 3, 2);
    // Extra width goes to the text boxes, leaving captions and buttons at their own size.
    grid->setColumnStretch(1, 1);

    connect(cmdGetSerialNumber, &QPushButton::clicked, this,
            [this] { readInto(txtSerialNo, &TermCtl::GetSerialNumber); });
    connect(cmdGetProductCode, &QPushButton::clicked, this,
            [this] { readInto(txtProductCode, &TermCtl::GetProductCode); });
    // The width is fixed at 520 to give the boxes room, while the height follows the finished
    // layout.
    resize(520, sizeHint().height());
    centreOnScreen();
}

// `operation` can be any TermCtl member that takes the machine number, fills a QString and returns
// whether it succeeded; another value of that shape needs only a box and a button.
void frmSerialNo::readInto(QLineEdit* box, bool (TermCtl::*operation)(qint32, QString&))
{
    run(
        [&]() -> std::optional<QString> {
            QString text;
            // The text goes into a local variable, so whatever a failed call leaves in it never
            // reaches the box.
            if (!(terminal().*operation)(machineNumber(), text))
                return std::nullopt;
            box->setText(text);
            return QStringLiteral("Success");
        },
        kWaiting, [box] { box->clear(); });
}
