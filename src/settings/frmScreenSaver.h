#pragma once

#include "Result.h"
#include "TerminalWindow.h"

#include <functional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
struct SleepMessageFont;

/// "Screen Saver Settings": the texts the terminal shows, the company and
/// customer names and the sleep message of its idle screen, which is sent
/// rendered in a chosen font at the terminal's glyph size.
class frmScreenSaver final : public TerminalWindow
{
    Q_OBJECT
public:
    /// Asks for a file to save to, starting from `previous`; empty when cancelled.
    using ChooseSaveFile = std::function<QString(const QString& previous)>;

    /// Without `chooseSaveFile` "..." shows the desktop's save box.
    frmScreenSaver(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent = nullptr,
                   ChooseSaveFile chooseSaveFile = {});

private:
    enum class GlyphAnswer
    {
        Failed,     ///< the request failed; the control's last error names it
        Unreadable, ///< the answer holds no glyph size
        Read,
    };
    GlyphAnswer askGlyphSize(qint32& width, qint32& height);
    Result<SleepMessageFont> fontFromBoxes() const;

    void cmdGetCustomerInfo_Click();
    void cmdSetCustomerInfo_Click();
    void cmdGetGlyphSize_Click();
    void cmdGetSleepMsg_Click();
    void cmdSetSleepMsg_Click();
    void cmdDebugOutFileBrowse_Click();
    void txtSleepMsg_Change();

    ChooseSaveFile m_chooseSaveFile;
    QLineEdit* txtCompanyName;
    QLineEdit* txtCustomerName;
    QPushButton* cmdGetCustomerInfo;
    QPushButton* cmdSetCustomerInfo;
    QPlainTextEdit* txtSleepMsg;
    QLineEdit* txtGlyphWidth;
    QLineEdit* txtGlyphHeight;
    QPushButton* cmdGetGlyphSize;
    QLineEdit* txtFontHeight;
    QLineEdit* txtFontWidth;
    QLineEdit* txtFontWeight;
    QCheckBox* chkItalic;
    QCheckBox* chkUnderline;
    QCheckBox* chkStrikeOut;
    QCheckBox* chkDebugOut;
    QLineEdit* txtDebugOutputFile;
    QPushButton* cmdDebugOutFileBrowse;
    QPushButton* cmdGetSleepMsg;
    QPushButton* cmdSetSleepMsg;
};
