/*
 * Exchanges the company and customer names and the sleep message with the terminal through XML
 * requests. Each handler builds a request text, runs it and reads the answer from the same string,
 * then returns the line to show, or no text when a terminal call failed. Setting the sleep message
 * takes more steps: the font boxes are checked, the glyph size is asked of the terminal, and the
 * text is added to the request as glyphs of that size. The message box has no length limit of its
 * own, so a change handler trims it.
 */
#include "frmScreenSaver.h"

#include "SleepMessageFont.h"
#include "TermCtl.h"
#include "TermError.h"
#include "WindowControls.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>

#include <algorithm>

using namespace WindowControls;

namespace {

// The most characters that can be typed for either name.
constexpr int kMaxCustomerText = 64;
/// The longest name read from the terminal's answer.
constexpr int kMaxCustomerAnswer = 128;
// Limits both the message read from the terminal and the text in the box, counted in QString's
// UTF-16 units.
constexpr int kMaxSleepMessage = 256;
constexpr int kMaxPath = 256;

// Shared by the Get Glyph Size button, as its final result, and by Set Sleep Message, as a
// progress line.
const QString kGlyphSizeOk = QStringLiteral("GetSleepMsgGlyphSize OK");

} // namespace

frmScreenSaver::frmScreenSaver(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent,
                               ChooseSaveFile chooseSaveFile)
    : TerminalWindow(terminal, ui, machineNumber, "frmScreenSaver", QStringLiteral("Screen Saver Settings"),
                     parent),
      m_chooseSaveFile(std::move(chooseSaveFile))
{
    // `row` is the next free grid row; the last widget placed in each row advances it, so a new
    // row can be inserted without renumbering the others.
    auto* grid = new QGridLayout(this);
    int row = 0;
    grid->addWidget(lblMessage, row++, 0, 1, 4);
    // Makes one captioned box, stores it in the member passed by reference and moves on to the
    // next row. The caption takes column 0 and the box columns 1 to 3; `value` is the box's
    // starting text.
    const auto boxRow = [&](QLineEdit*& box, const char* name, const char* labelName, const QString& text,
                            const QString& value = {}) {
        box = textBox(this, name, value);
        grid->addWidget(caption(this, labelName, text, box), row, 0);
        grid->addWidget(box, row++, 1, 1, 3);
    };

    boxRow(txtCompanyName, "txtCompanyName", "lblCompanyName", QStringLiteral("Company Name:"));
    txtCompanyName->setMaxLength(kMaxCustomerText);
    boxRow(txtCustomerName, "txtCustomerName", "lblCustomerName", QStringLiteral("Customer Name:"));
    txtCustomerName->setMaxLength(kMaxCustomerText);
    cmdGetCustomerInfo = button(this, "cmdGetCustomerInfo", QStringLiteral("Get Customer Info"));
    cmdSetCustomerInfo = button(this, "cmdSetCustomerInfo", QStringLiteral("Set Customer Info"));
    grid->addWidget(cmdGetCustomerInfo, row, 1);
    grid->addWidget(cmdSetCustomerInfo, row++, 2);

    txtSleepMsg = named(new QPlainTextEdit(this), "txtSleepMsg");
    // Tab moves to the next control instead of being typed into the message.
    txtSleepMsg->setTabChangesFocus(true);
    grid->addWidget(caption(this, "lblSleepMsg", QStringLiteral("Sleep Message:"), txtSleepMsg), row, 0,
                    Qt::AlignTop);
    grid->addWidget(txtSleepMsg, row++, 1, 1, 3);

    boxRow(txtGlyphWidth, "txtGlyphWidth", "lblGlyphWidth", QStringLiteral("Glyph Width:"));
    boxRow(txtGlyphHeight, "txtGlyphHeight", "lblGlyphHeight", QStringLiteral("Glyph Height:"));
    // These two boxes only display what Get Glyph Size returned; nothing is read back from them
    // when a message is sent.
    txtGlyphWidth->setEnabled(false);
    txtGlyphHeight->setEnabled(false);
    cmdGetGlyphSize = button(this, "cmdGetGlyphSize", QStringLiteral("Get Glyph Size"));
    grid->addWidget(cmdGetGlyphSize, row++, 1);

    // The starting height, width and weight are plain text like anything typed here, and pass the
    // same check in fontFromBoxes.
    boxRow(txtFontHeight, "txtFontHeight", "lblFontHeight", QStringLiteral("Font Height:"),
           QStringLiteral("20"));
    boxRow(txtFontWidth, "txtFontWidth", "lblFontWidth", QStringLiteral("Font Width:"), QStringLiteral("11"));
    boxRow(txtFontWeight, "txtFontWeight", "lblFontWeight", QStringLiteral("Font Weight:"),
           QStringLiteral("700"));
    chkItalic = checkBox(this, "chkItalic", QStringLiteral("Italic"));
    chkUnderline = checkBox(this, "chkUnderline", QStringLiteral("Underline"));
    chkStrikeOut = checkBox(this, "chkStrikeOut", QStringLiteral("StrikeOut"));
    grid->addWidget(chkItalic, row, 1);
    grid->addWidget(chkUnderline, row, 2);
    grid->addWidget(chkStrikeOut, row++, 3);

    // No fixed default path: a debug image is written only where the
    // operator asks for one.
    chkDebugOut = checkBox(this, "chkDebugOut", QStringLiteral("DebugOut"));
    txtDebugOutputFile = textBox(this, "txtDebugOutputFile");
    txtDebugOutputFile->setMaxLength(kMaxPath);
    txtDebugOutputFile->setAccessibleName(QStringLiteral("DebugOut file"));
    cmdDebugOutFileBrowse = button(this, "cmdDebugOutFileBrowse", QStringLiteral("..."));
    cmdDebugOutFileBrowse->setAccessibleName(QStringLiteral("Browse for the DebugOut file"));
    grid->addWidget(chkDebugOut, row, 0);
    grid->addWidget(txtDebugOutputFile, row, 1, 1, 2);
    grid->addWidget(cmdDebugOutFileBrowse, row++, 3);

    cmdGetSleepMsg = button(this, "cmdGetSleepMsg", QStringLiteral("Get Sleep Message"));
    cmdSetSleepMsg = button(this, "cmdSetSleepMsg", QStringLiteral("Set Sleep Message"));
    // cmdExit has to be made before the grid takes it below.
    makeExitButton();
    grid->addWidget(cmdGetSleepMsg, row, 1);
    grid->addWidget(cmdSetSleepMsg, row, 2);
    grid->addWidget(cmdExit, row, 3);

    connect(cmdGetCustomerInfo, &QPushButton::clicked, this, [this] { cmdGetCustomerInfo_Click(); });
    connect(cmdSetCustomerInfo, &QPushButton::clicked, this, [this] { cmdSetCustomerInfo_Click(); });
    connect(cmdGetGlyphSize, &QPushButton::clicked, this, [this] { cmdGetGlyphSize_Click(); });
    connect(cmdGetSleepMsg, &QPushButton::clicked, this, [this] { cmdGetSleepMsg_Click(); });
    connect(cmdSetSleepMsg, &QPushButton::clicked, this, [this] { cmdSetSleepMsg_Click(); });
    connect(cmdDebugOutFileBrowse, &QPushButton::clicked, this, [this] { cmdDebugOutFileBrowse_Click(); });
    // QPlainTextEdit has no maximum length property, so the limit is enforced after each change.
    connect(txtSleepMsg, &QPlainTextEdit::textChanged, this, [this] { txtSleepMsg_Change(); });
    adjustSize();
    centreOnScreen();
}

// Runs the glyph size request and reports through the return value which stage was reached.
// `width` and `height` are meaningful only with GlyphAnswer::Read: after Unreadable, the width may
// have been set and the height not.
frmScreenSaver::GlyphAnswer frmScreenSaver::askGlyphSize(qint32& width, qint32& height)
{
    QString xml = xmlRequestText(terminal(), QStringLiteral("GetSleepMsgGlyphSize"), machineNumber());
    if (!terminal().RunXmlRequest(xml))
        return GlyphAnswer::Failed;
    // A number that cannot be read comes back as 0 with a last error.
    width = terminal().XmlReadInt(xml, QStringLiteral("Width"));
    // The returned number alone cannot tell a failed read from a real 0. The last error is checked
    // after each number, before the next read can replace it.
    if (!lastErrorIs(terminal(), SUCCESS))
        return GlyphAnswer::Unreadable;
    height = terminal().XmlReadInt(xml, QStringLiteral("Height"));
    if (!lastErrorIs(terminal(), SUCCESS))
        return GlyphAnswer::Unreadable;
    return GlyphAnswer::Read;
}

Result<SleepMessageFont> frmScreenSaver::fontFromBoxes() const
{
    // The values are matched by position: height, width, weight, the three style flags, the debug
    // flag and its path. Swapping two of the same type would still compile and would give a wrong
    // font.
    return SleepMessageFont::fromTexts({txtFontHeight->text(), txtFontWidth->text(), txtFontWeight->text(),
                                        chkItalic->isChecked(), chkUnderline->isChecked(),
                                        chkStrikeOut->isChecked(), chkDebugOut->isChecked(),
                                        txtDebugOutputFile->text()});
}

void frmScreenSaver::cmdGetCustomerInfo_Click()
{
    run([&]() -> std::optional<QString> {
        QString xml = xmlRequestText(terminal(), QStringLiteral("GetCustomerInfo"), machineNumber());
        // A failed request names its error rather than leaving "Working...".
        if (!terminal().RunXmlRequest(xml))
            return std::nullopt;
        // Both names are read into local variables first, so an answer with an unreadable second
        // name leaves both boxes as they were.
        QString company;
        if (!terminal().XmlReadTextMax(xml, QStringLiteral("CompanyName"), company, kMaxCustomerAnswer))
            return QStringLiteral("GetCustomerInfo(Company Name) - XML Parse Error!");
        QString customer;
        if (!terminal().XmlReadTextMax(xml, QStringLiteral("CustomerName"), customer, kMaxCustomerAnswer))
            return QStringLiteral("GetCustomerInfo(Customer Name) - XML Parse Error!");
        txtCompanyName->setText(company);
        txtCustomerName->setText(customer);
        return QStringLiteral("GetCustomerInfo OK");
    });
}

void frmScreenSaver::cmdSetCustomerInfo_Click()
{
    run([&]() -> std::optional<QString> {
        QString company = txtCompanyName->text();
        QString customer = txtCustomerName->text();
        QString xml = xmlRequestText(terminal(), QStringLiteral("SetCustomerInfo"), machineNumber());
        // The names must be in the request text before RunXmlRequest sends it.
        terminal().XmlAddTextRef(xml, QStringLiteral("CompanyName"), company);
        terminal().XmlAddTextRef(xml, QStringLiteral("CustomerName"), customer);
        if (!terminal().RunXmlRequest(xml))
            return std::nullopt;
        return QStringLiteral("SetCustomerInfo OK");
    });
}

void frmScreenSaver::cmdGetGlyphSize_Click()
{
    run([&]() -> std::optional<QString> {
        qint32 width = 0;
        qint32 height = 0;
        // The boxes are filled only after a full answer; in the other two cases they keep the size
        // shown before.
        switch (askGlyphSize(width, height)) {
        case GlyphAnswer::Failed:
            return std::nullopt;
        case GlyphAnswer::Unreadable:
            return QStringLiteral("GetSleepMsgGlyphSize - XML Parse Error!");
        case GlyphAnswer::Read:
            break;
        }
        txtGlyphWidth->setText(QString::number(width));
        txtGlyphHeight->setText(QString::number(height));
        return kGlyphSizeOk;
    });
}

void frmScreenSaver::cmdGetSleepMsg_Click()
{
    run([&]() -> std::optional<QString> {
        QString xml = xmlRequestText(terminal(), QStringLiteral("GetSleepMessage"), machineNumber());
        if (!terminal().RunXmlRequest(xml))
            return std::nullopt;
        QString message;
        if (!terminal().XmlReadTextMax(xml, QStringLiteral("SleepMessage"), message, kMaxSleepMessage))
            return QStringLiteral("GetSleepMessage - XML Parse Error!");
        // The box is replaced only once the message has been read, so a failure keeps what the
        // user typed.
        txtSleepMsg->setPlainText(message);
        return QStringLiteral("GetSleepMessage OK");
    });
}

void frmScreenSaver::cmdSetSleepMsg_Click()
{
    // The font boxes are checked before the terminal is asked anything.
    const Result<SleepMessageFont> font = fontFromBoxes();
    // The steps run in order and the first failure ends the job, so no message is sent without a
    // glyph size from this same run.
    runChecked({font}, [&]() -> std::optional<QString> {
        // The glyph size is asked of the terminal every time: the glyph
        // boxes may be empty or show another terminal's.
        qint32 width = 0;
        qint32 height = 0;
        switch (askGlyphSize(width, height)) {
        case GlyphAnswer::Failed:
            return std::nullopt;
        case GlyphAnswer::Unreadable:
            return QStringLiteral("GetSleepMsgGlyphSize - XML Parse Error!");
        case GlyphAnswer::Read:
            break;
        }
        // Shows that the first stage is done while the message is still to be sent; the glyph
        // boxes are left alone.
        lblMessage->setText(kGlyphSizeOk);
        QString xml = xmlRequestText(terminal(), QStringLiteral("SetSleepMessage"), machineNumber());
        // The text is added as glyphs in the checked font at the size just read, which is why this
        // cannot come before askGlyphSize. A refusal here returns before the request is run.
        if (!terminal().XmlAddGlyphText(xml, txtSleepMsg->toPlainText(), width, height,
                                        font->toXml(terminal())))
            return std::nullopt;
        if (!terminal().RunXmlRequest(xml))
            return std::nullopt;
        return QStringLiteral("SetSleepMessage OK");
    });
}

void frmScreenSaver::cmdDebugOutFileBrowse_Click()
{
    // The present path is where the choice starts. A chooser passed to the constructor takes the
    // place of Qt's dialog, and both give an empty string when cancelled.
    const QString previous = txtDebugOutputFile->text();
    const QString chosen = m_chooseSaveFile ? m_chooseSaveFile(previous)
                                            : QFileDialog::getSaveFileName(this, QString(), previous);
    // Cancelling the box keeps the path the box holds.
    if (!chosen.isEmpty())
        txtDebugOutputFile->setText(chosen);
}

// Cuts the message back to kMaxSleepMessage after a change by removing the excess just before the
// cursor. If 10 characters are pasted at the end of 250, the text has 260, the cursor is at 260
// and the excess is 4, so positions 256 to 260 go and 256 characters remain. Signals are blocked
// during the cut because each edit would otherwise call this handler again.
void frmScreenSaver::txtSleepMsg_Change()
{
    const QString text = txtSleepMsg->toPlainText();
    if (text.size() <= kMaxSleepMessage)
        return;
    // What was typed or pasted last, before the cursor, goes.
    const QSignalBlocker blocker(txtSleepMsg);
    QTextCursor cursor = txtSleepMsg->textCursor();
    const int at = cursor.position();
    const int excess = int(text.size()) - kMaxSleepMessage;
    // The start is held at 0 for a cursor nearer the beginning than the excess is long: with the
    // cursor at 2 and an excess of 5, only 2 characters are removed here.
    cursor.setPosition(std::max(0, at - excess));
    // Keeping the anchor selects the stretch between the two positions instead of just moving the
    // cursor.
    cursor.setPosition(at, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // Catches what the first cut could not reach. In the example with the cursor at 2, the text is
    // still 3 too long, so its tail is dropped and the cursor goes to the end.
    if (txtSleepMsg->toPlainText().size() > kMaxSleepMessage) {
        txtSleepMsg->setPlainText(txtSleepMsg->toPlainText().left(kMaxSleepMessage));
        cursor = txtSleepMsg->textCursor();
        cursor.movePosition(QTextCursor::End);
    }
    // textCursor() returns a copy, so the moved cursor has to be handed back to the box.
    txtSleepMsg->setTextCursor(cursor);
}
