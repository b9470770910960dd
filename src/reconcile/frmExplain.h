#pragma once

#include <QString>
#include <QWidget>

class DayExplanation;
class QLabel;
class QPlainTextEdit;
class QPushButton;

/// "Explanation": why one day row holds what it holds (DayExplanation), as
/// text to read, never to edit; "Copy" puts the whole text on the clipboard
/// for a mail or a payroll ticket. It reads nothing itself: the window that
/// opens it hands it each explanation.
class frmExplain final : public QWidget
{
    Q_OBJECT
public:
    explicit frmExplain(QWidget* parent = nullptr);
    ~frmExplain() override;

    /// Shows `explanation` in place of the one shown before.
    void showExplanation(const DayExplanation& explanation);

private:
    void cmdCopy_Click();

    QLabel* lblExplanation;
    QPlainTextEdit* txtExplanation;
    QPushButton* cmdCopy;
    QPushButton* cmdExit;
    QLabel* lblMessage;
};
