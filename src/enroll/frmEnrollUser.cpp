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

const QString kPhotoData = QStringLiteral("PhotoData");
/// The photo commands send the enable after "No Device" too.
const CommandOptions kPhotoCommand{QStringLiteral("Working..."), Bracket::AroundEnableOnNoDevice};

} // namespace

void frmEnroll::cmdGetName_Click()
{
    if (busy())
        return;
    const Result<qint32> enrollNo = enrollNumber();
    if (!enrollNo)
        return refuse(enrollNo.error());
    QString name;
    if (runSimple([&] { return terminal().GetUserName(machineNumber(), *enrollNo, name); },
                  QStringLiteral("GetUserName OK")))
        txtName->setText(name);
}

void frmEnroll::cmdSetName_Click()
{
    if (busy())
        return;
    const Result<qint32> enrollNo = enrollNumber();
    if (!enrollNo)
        return refuse(enrollNo.error());
    const QString name = txtName->text();
    runSimple([&] { return terminal().SetUserName(machineNumber(), *enrollNo, name); },
              QStringLiteral("SetUserName OK"));
}

void frmEnroll::cmdSetCompany_Click(bool set)
{
    if (busy())
        return;
    const QString name = set ? txtName->text() : QString();
    runSimple([&] { return terminal().SetCompany(machineNumber(), set ? 1 : 0, name); },
              set ? QStringLiteral("Set Company Name OK") : QStringLiteral("Delete Company Name OK"));
}

void frmEnroll::cmdModifyPrivilege_Click()
{
    if (busy())
        return;
    const Result<qint32> enrollNo = enrollNumber();
    const Result<qint32> backup = backupNumber();
    const Result<qint32> privilege = listNumber(cmbPrivilege, QStringLiteral("Privilege:"), 2);
    for (const Result<qint32>* box : {&enrollNo, &backup, &privilege}) {
        if (!*box)
            return refuse(box->error());
    }
    runSimple(
        [&] {
            return terminal().ModifyPrivilege(machineNumber(), *enrollNo, machineNumber(), *backup,
                                              *privilege);
        },
        QStringLiteral("Success!"));
}

void frmEnroll::cmdEnableUser_Click()
{
    if (busy())
        return;
    const Result<qint32> enrollNo = enrollNumber();
    const Result<qint32> backup = backupNumber();
    if (!enrollNo || !backup)
        return refuse(!enrollNo ? enrollNo.error() : backup.error());
    const bool enable = chkEnable->isChecked();
    runSimple(
        [&] { return terminal().EnableUser(machineNumber(), *enrollNo, machineNumber(), *backup, enable); },
        QStringLiteral("Success!"));
}

void frmEnroll::cmdDuress_Click()
{
    if (busy())
        return;
    const Result<qint32> enrollNo = enrollNumber();
    const Result<qint32> backup = backupNumber();
    const Result<qint32> duress = listNumber(cmbDuress, QStringLiteral("Duress:"), 1);
    for (const Result<qint32>* box : {&enrollNo, &backup, &duress}) {
        if (!*box)
            return refuse(box->error());
    }
    runSimple([&] { return terminal().ModifyDuressFP(machineNumber(), *enrollNo, *backup, *duress); },
              QStringLiteral("Success!"));
}

void frmEnroll::chkEnable_Click()
{
    chkEnable->setText(chkEnable->isChecked() ? QStringLiteral("Enable User")
                                              : QStringLiteral("Disable User"));
    chkEnable->setAccessibleName(chkEnable->text());
}

void frmEnroll::clearPhoto()
{
    imgUserPhoto->clear();
    txtUserPhotoFileName->clear();
}

void frmEnroll::cmdGetUserPhoto_Click()
{
    if (busy())
        return;
    const Result<qint32> enrollNo = enrollNumber();
    if (!enrollNo)
        return refuse(enrollNo.error());
    // Nothing of an earlier fetch stays on show once this one did not succeed:
    // it may be another person's photo.
    clearPhoto();
    bool written = false;
    run(
        [&]() -> std::optional<QString> {
            QString xml = xmlRequestText(terminal(), QStringLiteral("GetUserPhotoData"), machineNumber());
            terminal().XmlAddLong(xml, QStringLiteral("UserID"), *enrollNo);
            if (!terminal().RunXmlRequest(xml))
                return std::nullopt;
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
        kPhotoCommand);
    if (!written)
        return;
    QPixmap picture;
    if (!picture.load(m_photoPath))
        return;
    imgUserPhoto->setPixmap(picture);
    txtUserPhotoFileName->setText(m_photoPath);
}

void frmEnroll::cmdSetUserPhoto_Click()
{
    if (busy())
        return;
    const qint32 shownSize = mdlPublic::WholeNumber(txtUserPhotoFileSize->text());
    if (shownSize == 0)
        return;
    const auto tooBig = [this] {
        ui().messageBox(QStringLiteral("Image file is too big!"));
    };
    if (shownSize > kPhotoBufferSize)
        return tooBig();
    const Result<qint32> enrollNo = enrollNumber();
    if (!enrollNo)
        return refuse(enrollNo.error());
    // The file is taken as it is now: its size at browse time may be stale.
    QFile file(txtUserPhotoFileName->text());
    const qint64 size = QFileInfo(file).size();
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return refuse(Error{0, QStringLiteral("Cannot read the photo file \"%1\"").arg(file.fileName())});
    if (size == 0)
        return;
    if (size > kPhotoBufferSize)
        return tooBig();
    const QByteArray bytes = file.read(size);
    if (bytes.size() != size)
        return refuse(Error{0, QStringLiteral("Cannot read the photo file \"%1\"").arg(file.fileName())});
    run(
        [&]() -> std::optional<QString> {
            QString xml = xmlRequestText(terminal(), QStringLiteral("SetUserPhotoData"), machineNumber());
            terminal().XmlAddLong(xml, QStringLiteral("UserID"), *enrollNo);
            terminal().XmlAddBytes(xml, kPhotoData, bytes, qint32(bytes.size()));
            if (!terminal().RunXmlRequest(xml))
                return std::nullopt;
            return QStringLiteral("SetUserPhotoData OK");
        },
        kPhotoCommand);
}

void frmEnroll::cmdDeleteUserPhoto_Click()
{
    if (busy())
        return;
    const Result<qint32> enrollNo = enrollNumber();
    if (!enrollNo)
        return refuse(enrollNo.error());
    run(
        [&]() -> std::optional<QString> {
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
    const QString chosen = m_chooseOpenFile ? m_chooseOpenFile(m_lastChosenFile) : QString();
    if (!chosen.isEmpty())
        m_lastChosenFile = chosen;
    txtUserPhotoFileName->setText(m_lastChosenFile);
    if (m_lastChosenFile.isEmpty()) {
        imgUserPhoto->clear();
        return;
    }
    const QFileInfo file(m_lastChosenFile);
    if (!file.exists()) {
        txtUserPhotoFileSize->clear();
        imgUserPhoto->clear();
        return;
    }
    txtUserPhotoFileSize->setText(QString::number(file.size()));
    QPixmap picture;
    if (picture.load(m_lastChosenFile))
        imgUserPhoto->setPixmap(picture);
}
