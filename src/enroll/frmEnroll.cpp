/*
 * Builds the window for managing enrollment data, connects its controls to their handlers and
 * shows the backup store's records. The constructor makes the controls, wires them and then loads:
 * the store is opened, the bulk walks are set up and the navigator gets the record ids. From then
 * on a move of the navigator leads through datEnroll_Reposition() to ShowCurrentRecord(), which
 * reads one record and fills the boxes, the list and, for a template, the shared m_buffer. While
 * gGetState is set this display is held back.
 */
#include "frmEnroll.h"

#include "BulkEnroll.h"
#include "EnrollNavigator.h"
#include "EnrollPacking.h"
#include "EnrollStore.h"
#include "TermCtl.h"
#include "TerminalConversation.h"
#include "UiServices.h"
#include "WindowControls.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QValidator>

namespace {

using WindowControls::named;

QLabel* caption(const char* name, const QString& text, QWidget* control, QWidget* parent)
{
    return WindowControls::caption(parent, name, text, control);
}

QPushButton* button(const char* name, const QString& text, const QString& tip, QWidget* parent)
{
    auto* b = WindowControls::button(parent, name, text);
    b->setToolTip(tip);
    return b;
}

/// Limits what the operator types to `length` characters; unlike a maximum
/// length it leaves texts set by the program whole (a name or number from
/// the terminal or the store).
class TypingLimit final : public QValidator
{
public:
    TypingLimit(int length, QObject* parent) : QValidator(parent), m_length(length) {}
    State validate(QString& input, int&) const override
    {
        // With a limit of 8 the ninth character typed makes the text Invalid and the line edit
        // refuses it. Shorter texts, the empty one included, are Acceptable, so nothing here
        // checks that the text is a number.
        return input.size() <= m_length ? Acceptable : Invalid;
    }

private:
    int m_length;
};

// A limit of 0, the default, leaves the box without a validator. The validator is a child of the
// box and is deleted with it.
QLineEdit* box(const char* name, const QString& text, QWidget* parent, int typingLimit = 0)
{
    auto* edit = WindowControls::textBox(parent, name, text);
    if (typingLimit > 0)
        edit->setValidator(new TypingLimit(typingLimit, edit));
    return edit;
}

QComboBox* dropDown(const char* name, const QStringList& items, QWidget* parent)
{
    // The boxes have to be editable: setEditText(), used to show numbers that may not be in the
    // list, does nothing on a combo box that is not.
    return WindowControls::dropDown(parent, name, items, true);
}

} // namespace

/// Shows a walk's progress in the window.
class frmEnroll::WalkView final : public EnrollWalkView
{
public:
    // Keeps only a reference, so the window must outlive the view; the window owns it. Being
    // nested in frmEnroll, the class can reach the window's private controls.
    explicit WalkView(frmEnroll& window) : m_window(window) {}
    void setMessage(const QString& text) override { m_window.lblMessage->setText(text); }
    void setCaption(const QString& text) override { m_window.setWindowTitle(text); }
    // Shows the item a walk is at in the same boxes the operator types into, so their earlier
    // contents are replaced.
    void showItem(qint32 enrollNumber, qint32 backupNumber, qint32 privilege) override
    {
        m_window.txtEnrollNumber->setText(QString::number(enrollNumber));
        m_window.cmbBackupNumber->setEditText(QString::number(backupNumber));
        m_window.cmbPrivilege->setEditText(QString::number(privilege));
    }

private:
    frmEnroll& m_window;
};

// The store keeps a reference to m_storePassword, so that member must be declared before m_store
// in the class: it is then built first and destroyed last. The three calls in the body depend on
// each other, as wiring needs the controls to exist and loading writes into them and relies on the
// navigator's signal.
frmEnroll::frmEnroll(Services services, QWidget* parent)
    : TerminalWindow(services.terminal, services.ui, services.machineNumber, "frmEnroll",
                     QStringLiteral("Manage Enroll Data"), parent),
      m_photoPath(std::move(services.photoPath)), m_chooseOpenFile(std::move(services.chooseOpenFile)),
      m_language(services.systemLanguage), m_storePassword(std::move(services.storePasswords), services.ui),
      m_store(std::make_unique<EnrollStore>(std::move(services.storePath), m_storePassword)),
      m_walkView(std::make_unique<WalkView>(*this))
{
    // CustomizeWindowHint switches off the default title bar hints, which leaves just the title
    // and the close button named here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    buildControls();
    wireHandlers();
    Form_Load();
}

// Defined here because WalkView is complete only in this file, and the pointer that owns it must
// see the whole type to delete it.
frmEnroll::~frmEnroll() = default;

void frmEnroll::buildControls()
{
    auto* grid = new QGridLayout(this);
    // Keeps the window at the size the layout asks for: the operator cannot resize it, and it
    // follows when the contents need more room.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    lblMessage->setMinimumWidth(420);
    grid->addWidget(lblMessage, 0, 0, 1, 4);

    // Each control is made before its caption, because caption() takes the control the label
    // belongs to.
    txtEnrollNumber = box("txtEnrollNumber", QStringLiteral("1"), this, 8);
    lblEnrollNum = caption("lblEnrollNum", QStringLiteral("Enroll Number :"), txtEnrollNumber, this);
    txtCardNumber = box("txtCardNumber", QStringLiteral("0"), this);
    lblCardNum = caption("lblCardNum", QStringLiteral("Card or Password Number :"), txtCardNumber, this);
    // These are only suggestions to pick from; the box can also hold another number, typed or
    // taken from a record.
    cmbBackupNumber =
        dropDown("cmbBackupNumber",
                 {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("10"),
                  QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13"), QStringLiteral("14"),
                  QStringLiteral("15"), QStringLiteral("16")},
                 this);
    lblBackupNumber = caption("lblBackupNumber", QStringLiteral("Backup Number :"), cmbBackupNumber, this);
    cmbPrivilege =
        dropDown("cmbPrivilege", {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}, this);
    Label1 = caption("Label1", QStringLiteral("Privilege :"), cmbPrivilege, this);
    cmbDuress = dropDown("cmbDuress", {QStringLiteral("0"), QStringLiteral("1")}, this);
    Label4 = caption("Label4", QStringLiteral("Duress :"), cmbDuress, this);
    txtUserTZ1 = box("txtUserTZ1", QStringLiteral("0"), this);
    txtUserTZ2 = box("txtUserTZ2", QStringLiteral("0"), this);
    txtUserTZ3 = box("txtUserTZ3", QStringLiteral("0"), this);
    txtUserTZ4 = box("txtUserTZ4", QStringLiteral("0"), this);
    txtUserTZ5 = box("txtUserTZ5", QStringLiteral("0"), this);
    Label5 = caption("Label5", QStringLiteral("UserTZ1 :"), txtUserTZ1, this);
    Label6 = caption("Label6", QStringLiteral("UserTZ2 :"), txtUserTZ2, this);
    Label8 = caption("Label8", QStringLiteral("UserTZ3 :"), txtUserTZ3, this);
    Label9 = caption("Label9", QStringLiteral("UserTZ4 :"), txtUserTZ4, this);
    Label10 = caption("Label10", QStringLiteral("UserTZ5 :"), txtUserTZ5, this);
    txtUserDepart = box("txtUserDepart", QStringLiteral("0"), this);
    Label7 = caption("Label7", QStringLiteral("User Depart"), txtUserDepart, this);
    txtName = box("txtName", QString(), this, 25);
    lbName = caption("lbName", QStringLiteral("Name :"), txtName, this);
    // The operator reads "Disable User" here, the opposite of what the member's name suggests.
    chkEnable = WindowControls::checkBox(this, "chkEnable", QStringLiteral("Disable User"));
    chkDupCheck =
        WindowControls::checkBox(this, "chkDupCheck", QStringLiteral("Fingerprint Duplication Check"));
    chkDupCheck->setChecked(true);
    lstEnrollData = named(new QListWidget(this), "lstEnrollData");
    // The list gets one line for each word of a template; with uniform sizes the view can measure
    // one line instead of all of them.
    lstEnrollData->setUniformItemSizes(true);
    lblEnrollData = caption("lblEnrollData", QStringLiteral("Enrolled Data :"), lstEnrollData, this);
    Label2 = named(new QLabel(QStringLiteral("Total : "), this), "Label2");

    int row = 1;
    // Puts a label in the given column and its control in the next, so 0 and 2 fill the four
    // columns of the grid. row is captured by reference: each call uses its current value, and the
    // ++row between pairs moves both halves down together.
    const auto pair = [&](QLabel* label, QWidget* control, int column) {
        grid->addWidget(label, row, column);
        grid->addWidget(control, row, column + 1);
    };
    pair(lblEnrollNum, txtEnrollNumber, 0);
    pair(Label5, txtUserTZ1, 2);
    ++row;
    pair(lblCardNum, txtCardNumber, 0);
    pair(Label6, txtUserTZ2, 2);
    ++row;
    pair(lblBackupNumber, cmbBackupNumber, 0);
    pair(Label8, txtUserTZ3, 2);
    ++row;
    pair(Label1, cmbPrivilege, 0);
    pair(Label9, txtUserTZ4, 2);
    ++row;
    pair(Label4, cmbDuress, 0);
    pair(Label10, txtUserTZ5, 2);
    ++row;
    pair(lbName, txtName, 0);
    pair(Label7, txtUserDepart, 2);
    ++row;
    grid->addWidget(chkEnable, row, 0, 1, 2);
    grid->addWidget(chkDupCheck, row, 2, 1, 2);
    ++row;
    grid->addWidget(lblEnrollData, row, 0);
    grid->addWidget(Label2, row, 2);
    ++row;
    grid->addWidget(lstEnrollData, row, 0, 1, 4);
    ++row;

    Frame1 = named(new QGroupBox(QStringLiteral("User Photo Related"), this), "Frame1");
    auto* photo = new QGridLayout(Frame1);
    cmdUserPhotoBrowse = button("cmdUserPhotoBrowse", QStringLiteral("..."), QString(), Frame1);
    cmdUserPhotoBrowse->setAccessibleName(QStringLiteral("Browse"));
    txtUserPhotoFileName = box("txtUserPhotoFileName", QString(), Frame1);
    txtUserPhotoFileName->setAccessibleName(QStringLiteral("User Photo File"));
    txtUserPhotoFileSize = box("txtUserPhotoFileSize", QString(), Frame1);
    // Disabled, so that only the program fills in the size.
    txtUserPhotoFileSize->setEnabled(false);
    Label11 = caption("Label11", QStringLiteral("Size:"), txtUserPhotoFileSize, Frame1);
    imgUserPhoto = named(new QLabel(Frame1), "imgUserPhoto");
    imgUserPhoto->setFrameShape(QFrame::Box);
    // The picture is stretched to the fixed 96 by 128 pixels whatever its own proportions are.
    imgUserPhoto->setScaledContents(true);
    imgUserPhoto->setFixedSize(96, 128);
    imgUserPhoto->setAccessibleName(QStringLiteral("User Photo"));
    cmdGetUserPhoto = button("cmdGetUserPhoto", QStringLiteral("Get User Photo"), QString(), Frame1);
    cmdSetUserPhoto = button("cmdSetUserPhoto", QStringLiteral("Set User Photo"), QString(), Frame1);
    cmdDeleteUserPhoto = button("cmdDeleteUserPhoto", QStringLiteral("Delete User Photo"), QString(), Frame1);
    photo->addWidget(txtUserPhotoFileName, 0, 0, 1, 2);
    photo->addWidget(cmdUserPhotoBrowse, 0, 2);
    photo->addWidget(Label11, 1, 0);
    photo->addWidget(txtUserPhotoFileSize, 1, 1);
    photo->addWidget(cmdGetUserPhoto, 2, 0);
    photo->addWidget(cmdSetUserPhoto, 2, 1);
    photo->addWidget(cmdDeleteUserPhoto, 2, 2);
    photo->addWidget(imgUserPhoto, 0, 3, 3, 1);
    grid->addWidget(Frame1, row, 0, 1, 4);
    ++row;

    cmdGetEnrollData = button("cmdGetEnrollData", QStringLiteral("Get Enroll Data"),
                              QStringLiteral("Get EnrollData From Device"), this);
    cmdSetEnrollData = button("cmdSetEnrollData", QStringLiteral("Set Enroll Data"),
                              QStringLiteral("Set EnrollData To Device"), this);
    cmdDeleteEnrollData = button("cmdDeleteEnrollData", QStringLiteral("Delete Enroll Data"),
                                 QStringLiteral("Delete Enroll Data Into Device"), this);
    cmdEmptyEnrollData = button("cmdEmptyEnrollData", QStringLiteral("Empty Enroll Data"), QString(), this);
    cmdClearData = button("cmdClearData", QStringLiteral("Clear All Data(E,GL,SL) "),
                          QStringLiteral("Clear EnrollData and LogDat Into Device"), this);
    const QString getAllTip = QStringLiteral("Get All Enroll Data From Device And Save To DataBase");
    const QString setAllTip = QStringLiteral("Load All Enroll Data From DataBase And Set To Device");
    cmdGetAllEnrollData =
        button("cmdGetAllEnrollData", QStringLiteral("Get All Enroll Data"), getAllTip, this);
    cmdSetAllEnrollData =
        button("cmdSetAllEnrollData", QStringLiteral("Set All Enroll Data"), setAllTip, this);
    cmdSendAllEnrollData =
        button("cmdSendAllEnrollData", QStringLiteral("Send All Enroll Data"), QString(), this);
    cmdSendAllEnrollData->setVisible(false);
    cmdGetEnrollInfo = button("cmdGetEnrollInfo", QStringLiteral("Get Enroll Info"),
                              QStringLiteral("Get All Enrolled User Info From Device"), this);
    cmdGetName = button("cmdGetName", QStringLiteral("Get Name Data"), getAllTip, this);
    cmdSetName = button("cmdSetName", QStringLiteral("Set Name Data"), setAllTip, this);
    cmdSetCompany = button("cmdSetCompany", QStringLiteral("Set Company Name"), QString(), this);
    cmdDeleteCompany = button("cmdDeleteCompany", QStringLiteral("Delete Company Name"), QString(), this);
    cmdModifyPrivilege = button("cmdModifyPrivilege", QStringLiteral("ModifyPrivilege"), QString(), this);
    cmdEnableUser = button("cmdEnableUser", QStringLiteral("EnableUser"), QString(), this);
    cmdDuress = button("cmdDuress", QStringLiteral("ModifyDuressFP"), QString(), this);
    cmdDel = button("cmdDel", QStringLiteral("Delete DB"),
                    QStringLiteral("Delete All Saved Data From DataBase"), this);
    makeExitButton();
    datEnroll = named(new EnrollNavigator(this), "datEnroll");

    const QList<QPushButton*> buttons = {
        cmdGetEnrollData,    cmdSetEnrollData,    cmdDeleteEnrollData, cmdEmptyEnrollData, cmdClearData,
        cmdGetAllEnrollData, cmdSetAllEnrollData, cmdGetEnrollInfo,    cmdGetName,         cmdSetName,
        cmdSetCompany,       cmdDeleteCompany,    cmdModifyPrivilege,  cmdEnableUser,      cmdDuress};
    // Fills rows of four from left to right: button 5, counted from 0, lands one row down in
    // column 1. A button added to the list moves those after it and needs no other change here.
    for (qsizetype i = 0; i < buttons.size(); ++i)
        grid->addWidget(buttons[i], row + int(i / 4), int(i % 4));
    // Rounds up to whole rows: 15 buttons give (15 + 3) / 4 = 4 rows, the last with three buttons.
    // Plain division would give 3, and the navigator would land on that last row.
    row += int((buttons.size() + 3) / 4);
    grid->addWidget(datEnroll, row, 0, 1, 2);
    grid->addWidget(cmdDel, row, 2);
    grid->addWidget(cmdExit, row, 3);
    grid->addWidget(cmdSendAllEnrollData, row + 1, 0);
}

void frmEnroll::wireHandlers()
{
    // Connects through a lambda that drops the checked flag clicked() carries, so handlers without
    // parameters fit. With this as context the connection ends with the window.
    const auto on = [this](QPushButton* b, void (frmEnroll::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    on(cmdGetEnrollData, &frmEnroll::cmdGetEnrollData_Click);
    on(cmdSetEnrollData, &frmEnroll::cmdSetEnrollData_Click);
    on(cmdDeleteEnrollData, &frmEnroll::cmdDeleteEnrollData_Click);
    on(cmdEmptyEnrollData, &frmEnroll::cmdEmptyEnrollData_Click);
    on(cmdClearData, &frmEnroll::cmdClearData_Click);
    on(cmdGetAllEnrollData, &frmEnroll::cmdGetAllEnrollData_Click);
    // These two buttons share setAll() and differ only in the flag; the two company name buttons
    // below share one handler in the same way.
    connect(cmdSetAllEnrollData, &QPushButton::clicked, this, [this] { setAll(false); });
    connect(cmdSendAllEnrollData, &QPushButton::clicked, this, [this] { setAll(true); });
    on(cmdGetEnrollInfo, &frmEnroll::cmdGetEnrollInfo_Click);
    on(cmdGetName, &frmEnroll::cmdGetName_Click);
    on(cmdSetName, &frmEnroll::cmdSetName_Click);
    connect(cmdSetCompany, &QPushButton::clicked, this, [this] { cmdSetCompany_Click(true); });
    connect(cmdDeleteCompany, &QPushButton::clicked, this, [this] { cmdSetCompany_Click(false); });
    on(cmdModifyPrivilege, &frmEnroll::cmdModifyPrivilege_Click);
    on(cmdEnableUser, &frmEnroll::cmdEnableUser_Click);
    on(cmdDuress, &frmEnroll::cmdDuress_Click);
    on(cmdGetUserPhoto, &frmEnroll::cmdGetUserPhoto_Click);
    on(cmdSetUserPhoto, &frmEnroll::cmdSetUserPhoto_Click);
    on(cmdDeleteUserPhoto, &frmEnroll::cmdDeleteUserPhoto_Click);
    on(cmdUserPhotoBrowse, &frmEnroll::cmdUserPhotoBrowse_Click);
    on(cmdDel, &frmEnroll::cmdDel_Click);
    // toggled() also fires when the program changes the tick, not only on a click, so calling
    // setChecked() with a new state runs the handler too.
    connect(chkEnable, &QCheckBox::toggled, this, [this] { chkEnable_Click(); });
    connect(datEnroll, &EnrollNavigator::moved, this, [this] { datEnroll_Reposition(); });
}

// Sets the starting values, opens the store and shows its first record. It runs in the
// constructor, before the window is visible, so a problem with the store is left in lblMessage for
// the operator to find.
void frmEnroll::Form_Load()
{
    if (m_language == QLocale::Thai)
        txtName->setFont(QFont(QStringLiteral("Cordia New")));
    else if (m_language == QLocale::Persian)
        txtName->setFont(QFont(QStringLiteral("Arial")));

    cmbBackupNumber->setCurrentIndex(0);
    txtEnrollNumber->setText(QStringLiteral("1"));
    txtCardNumber->setText(QStringLiteral("0"));
    cmbPrivilege->setEditText(QStringLiteral("0"));
    // Has to be false before the navigator is used below, or datEnroll_Reposition() would return
    // at once and show nothing.
    gGetState = false;
    cmbDuress->setCurrentIndex(0);

    const Result<EnrollStore::Created> opened = m_store->open();
    if (!opened) {
        // Kept as well as shown, because later messages overwrite the label and storeReady() has
        // to give the reason again.
        m_storeError = opened.error().message;
        lblMessage->setText(m_storeError);
    } else if (m_store->readOnly()) {
        // A store that opened read-only always makes writable() fail, so there is an error to take
        // the text from. Nothing is created in such a store, so this case can come before the two
        // Created ones.
        lblMessage->setText(m_store->writable().error().message);
    } else if (*opened == EnrollStore::Created::File) {
        lblMessage->setText(QStringLiteral("New backup store created: ") + m_store->path());
    } else if (*opened == EnrollStore::Created::Table) {
        lblMessage->setText(QStringLiteral("Table tblEnroll created in ") + m_store->path());
    }
    // Made whether or not the store opened. It works on the window's own store and view, so both
    // must exist by now.
    m_walks = std::make_unique<BulkEnroll>(terminal(), machineNumber(), *m_store, *m_walkView, ui());
    refreshNavigator();
    // An empty store has no record to move to, so the caption is refreshed by a direct call
    // instead of through the navigator.
    if (datEnroll->count() > 0) {
        datEnroll->moveLast();
        datEnroll->moveFirst();
    } else {
        datEnroll_Reposition();
    }
}

void frmEnroll::showEvent(QShowEvent* event)
{
    // Centres the window in the part of the screen that is free of task bars, at each show event.
    // With a free area of 1920 by 1040 at the origin and a window of 800 by 600, this is (959,
    // 519) - (399, 299) = (560, 220). screen() may return null, and the position is then left
    // alone.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QWidget::showEvent(event);
}

// Tells whether the store is open and, if not, repeats the reason Form_Load() kept. It does not
// try to open the store again.
bool frmEnroll::storeReady()
{
    if (m_store->isOpen())
        return true;
    lblMessage->setText(m_storeError);
    return false;
}

bool frmEnroll::storeWritable()
{
    // Asked first so that a store that never opened is reported with the error from opening it,
    // not with the general one from writable().
    if (!storeReady())
        return false;
    const Result<void> writable = m_store->writable();
    if (!writable)
        lblMessage->setText(writable.error().message);
    return writable.ok();
}

// Reads the ids afresh from the store, so it must be called after records were added or deleted.
// When they cannot be read the navigator gets an empty list, so that it does not go on offering
// ids from before.
void frmEnroll::refreshNavigator()
{
    if (!m_store->isOpen()) {
        datEnroll->setRecords({});
        return;
    }
    const Result<QList<qint64>> ids = m_store->recordIds();
    if (!ids) {
        lblMessage->setText(ids.error().message);
        datEnroll->setRecords({});
        return;
    }
    datEnroll->setRecords(*ids);
}

void frmEnroll::datEnroll_Reposition()
{
    // Moves made while gGetState is set change neither the caption nor the boxes nor the template
    // buffer.
    if (gGetState)
        return;
    datEnroll->setCaption(QStringLiteral("%1/%2").arg(datEnroll->position()).arg(datEnroll->count()));
    // One record is shown too: else the buffer keeps an older item, and a Set
    // would send someone else's data under this record's user.
    if (datEnroll->count() > 0)
        ShowCurrentRecord();
}

// Copies the navigator's current record into the boxes and the list, and a template also into
// m_buffer.
void frmEnroll::ShowCurrentRecord()
{
    // A negative id stands for no current record.
    if (!m_store->isOpen() || datEnroll->currentId() < 0)
        return;
    // Reading a sealed value needs the store's key, so the first such record can bring up the
    // password prompt, even while the window is still loading. After a refusal the store does not
    // ask again until retryPassword(), and records with sealed values end in the error below.
    const Result<EnrollRecord> record = m_store->record(datEnroll->currentId());
    if (!record) {
        lblMessage->setText(record.error().message);
        return;
    }
    if (record->enrollNumber <= 0)
        return;
    txtEnrollNumber->setText(QString::number(record->enrollNumber));
    cmbBackupNumber->setEditText(QString::number(record->fingerNumber));
    // Cleared before the kinds are told apart: value items other than number 10 add nothing, and
    // without this the list would keep the lines of the record shown before.
    lstEnrollData->clear();
    // Only for backup number 10 is the stored number itself listed.
    if (record->fingerNumber == 10) {
        lstEnrollData->addItem(QString::number(record->password));
    } else if (!isEnrollValueItem(record->fingerNumber)) {
        // Every template item, not only fingerprints: a Set of this record's
        // backup number must send this record's template.
        const Result<void> unpacked =
            EnrollPacking::UnpackEnrollData(record->fpData, m_buffer.EnrollDataBuffer);
        if (!unpacked) {
            // The unpacking writes straight into the shared buffer, so after a failure its words
            // must not count as a template. The flag is set again only once a whole template has
            // been unpacked.
            m_buffer.templateFilled = false;
            lblMessage->setText(QStringLiteral("Record %1/%2 cannot be shown: %3")
                                    .arg(datEnroll->position())
                                    .arg(datEnroll->count())
                                    .arg(unpacked.error().message));
            return;
        }
        m_buffer.templateFilled = true;
        QStringList lines;
        // The lines are collected first and added in one call, so the list is updated once and not
        // for each word.
        lines.reserve(EnrollPacking::kPackedWords);
        for (int i = 0; i < EnrollPacking::kPackedWords; ++i)
            lines.append(QString::number(m_buffer.EnrollDataBuffer[size_t(i)]));
        lstEnrollData->addItems(lines);
    }
}

// Deletes all records of the store together with its seal; the terminal is not involved.
void frmEnroll::cmdDel_Click()
{
    // storeWritable() comes last because it writes to lblMessage: a click during other work then
    // leaves that work's message standing.
    if (gGetState || busy() || !storeWritable())
        return;
    const Result<void> cleared = m_store->clear();
    if (!cleared)
        lblMessage->setText(cleared.error().message);
    // Done after a failure too, so that the navigator shows what the store really holds.
    refreshNavigator();
    // Called directly to bring the caption up to date. With no records left only the caption
    // changes, and the boxes keep their last values.
    datEnroll_Reposition();
}
