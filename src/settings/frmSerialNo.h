#pragma once

#include "TerminalWindow.h"

class QLineEdit;

/// "Serial Number": the terminal's serial number and product code.
class frmSerialNo final : public TerminalWindow
{
    Q_OBJECT
public:
    frmSerialNo(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent = nullptr);

private:
    /// Empties `box`, reads the text with `operation` into it: "Success", or
    /// the error's name with the box left empty.
    void readInto(QLineEdit* box, bool (TermCtl::*operation)(qint32, QString&));

    QLabel* lblSerialNo;
    QLineEdit* txtSerialNo;
    QLabel* Label1;
    QLineEdit* txtProductCode;
    QPushButton* cmdGetSerialNumber;
    QPushButton* cmdGetProductCode;
};
