// frmEnroll: names, company, privilege, enable and duress flags, user photos.
#include "frmEnroll.h"

#include "NumberBox.h"
#include "PhotoFile.h"
#include "TermCtl.h"
#include "TerminalConversation.h"
#include "TerminalWork.h"
#include "UiServices.h"
#include "mdlPublic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include <array>

namespace {

/// The largest photo exchanged either way.
constexpr qint32 kPhotoBufferSize = 8192;

// The element that holds the picture bytes in both directions, so get and set must share it.
const QString kPhotoData = QStringLiteral("PhotoData");
/// The photo commands send the enable after "No Device" too.
const CommandOptions kPhotoCommand{QStringLiteral("Working..."), Bracket::AroundEnableOnNoDevice};

/// A photo of `size` bytes fits the terminal's buffer; refused otherwise.
Result<void> photoFits(qint64 size)
{
    // Exactly 8192 bytes still fit; 8193 are refused.
    if (size > kPhotoBufferSize)
        return Error{0, QStringLiteral("Image file is too big!")};
    return {};
}

/// The photo file's bytes as they are now: at most one byte more than a
/// photo can hold, so that a file grown too big is seen without reading it
/// whole. An empty file is refused too: there is nothing to send.
Result<QByteArray> readPhotoFile(const QString& path)
{
    QFile file(path);
    const QString cannotRead = QStringLiteral("Cannot read the photo file \"%1\"").arg(path);
    // The isFile() test also turns away folders and an empty path.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return Error{0, cannotRead};
    // A file of 5,000,000 bytes comes back as 8193 bytes, just enough for photoFits() to refuse
    // it. The caller has to make that check, since this function returns the oversized result as a
    // success.
    QByteArray bytes = file.read(kPhotoBufferSize + 1);
    // Tested before emptiness, because a failed read can also return no bytes and would then be
    // reported as an empty file.
    if (file.error() != QFileDevice::NoError)
        return Error{0, cannotRead};
    if (bytes.isEmpty())
        return Error{0, QStringLiteral("The photo file \"%1\" is empty: nothing was sent").arg(path)};
    return bytes;
}

} // namespace

void frmEnroll::cmdGetName_Click()
{
    const Result<qint32> enrollNo = enrollNumber();
    // Filled by the terminal call and copied to the box only on success, so a failed get leaves
    // the operator's text alone.
    QString name;
    if (runSimple(
            {enrollNo}, [&] { return terminal().GetUserName(machineNumber(), *enrollNo, name); },
            QStringLiteral("GetUserName OK")))
        txtName->setText(name);
}

void frmEnroll::cmdSetName_Click()
{
    const Result<qint32> enrollNo = enrollNumber();
    // Taken before the command starts, so the name sent is the one that stood in the box at the
    // click.
    const QString name = txtName->text();
    runSimple(
        {enrollNo}, [&] { return terminal().SetUserName(machineNumber(), *enrollNo, name); },
        QStringLiteral("SetUserName OK"));
}

void frmEnroll::cmdSetCompany_Click(bool set)
{
    // Setting sends flag 1 with the text of the name box; deleting sends flag 0 with an empty name
    // and ignores whatever the box holds.
    const QString name = set ? txtName->text() : QString();
    runSimple(
        {}, [&] { return terminal().SetCompany(machineNumber(), set ? 1 : 0, name); },
        set ? QStringLiteral("Set Company Name OK") : QStringLiteral("Delete Company Name OK"));
}

void frmEnroll::cmdModifyPrivilege_Click()
{
    const Result<qint32> enrollNo = enrollNumber();
    const Result<qint32> backup = backupNumber();
    // Accepts 0 to 2, the same limit as when enrollment data is set, so both commands agree on
    // what a privilege may be.
    const Result<qint32> privilege = listNumber(cmbPrivilege, QStringLiteral("Privilege:"), 2);
    runSimple(
        {enrollNo, backup, privilege},
        [&] {
            return terminal().ModifyPrivilege(machineNumber(), *enrollNo, machineNumber(), *backup,
                                              *privilege);
        },
        QStringLiteral("Success!"));
}

void frmEnroll::cmdEnableUser_Click()
{
    const Result<qint32> enrollNo = enrollNumber();
    const Result<qint32> backup = backupNumber();
    // The check box only chooses what will be sent; the terminal learns of it through this
    // command.
    const bool enable = chkEnable->isChecked();
    runSimple(
        {enrollNo, backup},
        [&] { return terminal().EnableUser(machineNumber(), *enrollNo, machineNumber(), *backup, enable); },
        QStringLiteral("Success!"));
}

void frmEnroll::cmdDuress_Click()
{
    const Result<qint32> enrollNo = enrollNumber();
    const Result<qint32> backup = backupNumber();
    // Only 0 and 1 pass.
    const Result<qint32> duress = listNumber(cmbDuress, QStringLiteral("Duress:"), 1);
    runSimple(
        {enrollNo, backup, duress},
        [&] { return terminal().ModifyDuressFP(machineNumber(), *enrollNo, *backup, *duress); },
        QStringLiteral("Success!"));
}

// Keeps the label in step with the tick, so the box states what the enable command would send.
// Nothing goes to the terminal here.
void frmEnroll::chkEnable_Click()
{
    chkEnable->setText(chkEnable->isChecked() ? QStringLiteral("Enable User")
                                              : QStringLiteral("Disable User"));
    chkEnable->setAccessibleName(chkEnable->text());
}

// The file name goes together with the picture, so the box does not keep pointing at a photo no
// longer shown. The size box keeps its content.
void frmEnroll::clearPhoto()
{
    imgUserPhoto->clear();
    txtUserPhotoFileName->clear();
}

void frmEnroll::cmdGetUserPhoto_Click()
{
    const Result<qint32> enrollNo = enrollNumber();
    // Set only after the file is saved. The command below returns a text for a parse or save
    // failure as well as for success, so having a text does not prove there is a photo to show.
    bool written = false;
    runChecked(
        {enrollNo},
        [&]() -> std::optional<QString> {
            QString xml = xmlRequestText(terminal(), QStringLiteral("GetUserPhotoData"), machineNumber());
            terminal().XmlAddLong(xml, QStringLiteral("UserID"), *enrollNo);
            // The request and its reply share one string: after this call xml holds the answer
            // that XmlReadBytes() searches.
            if (!terminal().RunXmlRequest(xml))
                return std::nullopt;
            // Starts zero-filled because the save below takes the full 8192 bytes whatever the
            // picture's real length: a photo of 3000 bytes is written with 5192 more behind it.
            std::array<char, kPhotoBufferSize + 1> photo{};
            if (!terminal().XmlReadBytes(xml, kPhotoData, photo, kPhotoBufferSize))
                return QStringLiteral("GetUserPhotoData - XML Parse Error!");
            const Result<void> saved =
                PhotoFile::write(m_photoPath, QByteArrayView(photo.data(), kPhotoBufferSize));
            if (!saved)
                return saved.error().message;
            written = true;
            return QStringLiteral("GetUserPhotoData OK");
        },
        // Nothing of an earlier fetch stays on show once this one did not
        // succeed: it may be another person's photo.
        kPhotoCommand, [this] { clearPhoto(); });
    if (!written)
        return;
    QPixmap picture;
    // Bytes that do not decode as an image leave the picture and the file name empty, as
    // clearPhoto() left them.
    if (!picture.load(m_photoPath))
        return;
    imgUserPhoto->setPixmap(picture);
    // From here the fetched file can be sent on, because cmdSetUserPhoto_Click() reads the path in
    // this box.
    txtUserPhotoFileName->setText(m_photoPath);
}

void frmEnroll::cmdSetUserPhoto_Click()
{
    // A size box holding 0 (or nothing) does nothing at all.
    const qint32 shownSize = mdlPublic::WholeNumber(txtUserPhotoFileSize->text());
    if (shownSize == 0)
        return;
    // The size is judged twice, once as shown in the box and once from the bytes actually read, as
    // the file may have grown since it was chosen.
    const Result<void> shownFits = photoFits(shownSize);
    const Result<qint32> enrollNo = enrollNumber();
    // The file is taken as it is now: its size at browse time may be stale.
    const Result<QByteArray> bytes = readPhotoFile(txtUserPhotoFileName->text());
    // When the file could not be read this counts as fitting, so the operator is told of the read
    // error alone.
    const Result<void> fileFits = bytes ? photoFits(bytes->size()) : Result<void>();
    // The two size refusals are marked for a message box; the enroll number and the read error are
    // passed as they are.
    runChecked(
        {BoxCheck::inMessageBox(shownFits), enrollNo, bytes, BoxCheck::inMessageBox(fileFits)},
        [&]() -> std::optional<QString> {
            QString xml = xmlRequestText(terminal(), QStringLiteral("SetUserPhotoData"), machineNumber());
            terminal().XmlAddLong(xml, QStringLiteral("UserID"), *enrollNo);
            // The narrowing cast loses nothing: the checks above have limited the size to 8192.
            terminal().XmlAddBytes(xml, kPhotoData, *bytes, qint32(bytes->size()));
            if (!terminal().RunXmlRequest(xml))
                return std::nullopt;
            return QStringLiteral("SetUserPhotoData OK");
        },
        kPhotoCommand);
}

void frmEnroll::cmdDeleteUserPhoto_Click()
{
    const Result<qint32> enrollNo = enrollNumber();
    runChecked(
        {enrollNo},
        [&]() -> std::optional<QString> {
            // Deleting uses the same request as setting a photo; what differs is that no PhotoData
            // element is added. Adding one here would turn the deletion into an upload.
            QString xml = xmlRequestText(terminal(), QStringLiteral("SetUserPhotoData"), machineNumber());
            terminal().XmlAddLong(xml, QStringLiteral("UserID"), *enrollNo);
            if (!terminal().RunXmlRequest(xml))
                return std::nullopt;
            return QStringLiteral("DeleteUserPhotoData OK");
        },
        kPhotoCommand);
}

void frmEnroll::cmdUserPhotoBrowse_Click()
{
    // Calling an empty std::function would throw, so a window built without a file dialog behaves
    // as if the operator had cancelled.
    const QString chosen = m_chooseOpenFile ? m_chooseOpenFile(m_lastChosenFile) : QString();
    if (!chosen.isEmpty())
        m_lastChosenFile = chosen;
    // After Cancel the last chosen name returns to the box and its file is examined again below,
    // even if a fetched photo's path stood there before.
    txtUserPhotoFileName->setText(m_lastChosenFile);
    if (m_lastChosenFile.isEmpty()) {
        imgUserPhoto->clear();
        return;
    }
    const QFileInfo file(m_lastChosenFile);
    if (!file.exists()) {
        // The file has gone since it was chosen. An empty size box makes cmdSetUserPhoto_Click()
        // do nothing.
        txtUserPhotoFileSize->clear();
        imgUserPhoto->clear();
        return;
    }
    // This number is what lets cmdSetUserPhoto_Click() proceed: a file of 0 bytes stops it at
    // once, and one above 8192 is refused there, not here.
    txtUserPhotoFileSize->setText(QString::number(file.size()));
    QPixmap picture;
    if (picture.load(m_lastChosenFile))
        imgUserPhoto->setPixmap(picture);
}
