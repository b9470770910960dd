/*
 * Builds the explanation window once and refills it whenever showExplanation is called: caption,
 * text and verdict line all come from the one DayExplanation passed in, which is not kept
 * afterwards. Copy therefore takes its text from the box, so the clipboard gets what was shown
 * last.
 */
#include "frmExplain.h"

#include "DayExplanation.h"
#include "WindowControls.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

frmExplain::frmExplain(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmExplain"));
    setWindowTitle(QStringLiteral("Explanation"));
    auto* column = new QVBoxLayout(this);

    txtExplanation = WindowControls::named(new QPlainTextEdit(this), "txtExplanation");
    txtExplanation->setReadOnly(true);
    // Fixed pitch, so text lined up with spaces stays lined up.
    txtExplanation->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    lblExplanation =
        WindowControls::caption(this, "lblExplanation", QStringLiteral("Explanation:"), txtExplanation);
    cmdCopy = WindowControls::button(this, "cmdCopy", QStringLiteral("Copy"));
    cmdExit = WindowControls::button(this, "cmdExit", QStringLiteral("Exit"));
    cmdExit->setDefault(true);
    lblMessage = WindowControls::messageLine(this);

    column->addWidget(lblExplanation);
    column->addWidget(txtExplanation, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdCopy);
    buttons->addWidget(cmdExit);
    column->addLayout(buttons);
    column->addWidget(lblMessage);
    resize(1000, 600);

    connect(cmdCopy, &QPushButton::clicked, this, [this] { cmdCopy_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { close(); });
}

frmExplain::~frmExplain() = default;

void frmExplain::showExplanation(const DayExplanation& explanation)
{
    // Both values go into one arg() call, so a percent sign in the enrollment number is not taken
    // for a placeholder.
    const QString caption =
        QStringLiteral("Explanation of %1 on %2:")
            .arg(explanation.enrollNo, explanation.day.toString(QStringLiteral("yyyy-MM-dd")));
    lblExplanation->setText(caption);
    // The caption changes with each explanation, so the box's accessible name has to be set again
    // to match it.
    txtExplanation->setAccessibleName(WindowControls::accessibleNameOf(caption));
    txtExplanation->setPlainText(explanation.text());
    // The verdict, where a screen reader hears it at once.
    lblMessage->setText(explanation.verdictLine());
}

void frmExplain::cmdCopy_Click()
{
    // Takes the whole text whatever part is selected; the notice then replaces the verdict in the
    // message line.
    QGuiApplication::clipboard()->setText(txtExplanation->toPlainText());
    lblMessage->setText(QStringLiteral("Copied to the clipboard"));
}
