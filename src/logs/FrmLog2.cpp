#include "FrmLog2.h"

#include "TermCtl.h"
#include "TerminalBracket.h"
#include "TerminalConversation.h"
#include "TerminalWork.h"
#include "UiServices.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <exception>

namespace {

constexpr qint64 kShowEveryMs = 200;

} // namespace

FrmLog2::FrmLog2(TermCtl& terminal, UiServices& ui, MachineNumberSource machineNumber, QWidget* parent)
    : QWidget(parent, Qt::Window), m_terminal(terminal), m_ui(ui), m_machineNumber(std::move(machineNumber))
{
    setObjectName(QStringLiteral("FrmLog2"));
    setWindowTitle(QStringLiteral("Log"));
    Command1 = new QPushButton(QStringLiteral("Lihat Data"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setAccessibleName(Command1->text());
    Command2 = new QPushButton(QStringLiteral("Hapus Log"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setAccessibleName(Command2->text());
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setUniformItemSizes(true);
    // The list has no caption of its own; it is named after the window.
    List1->setAccessibleName(windowTitle());

    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addWidget(List1);
    resize(480, 400);

    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
}

void FrmLog2::closeEvent(QCloseEvent* event)
{
    if (m_terminal.conversation().busy()) {
        event->ignore();
        return;
    }
    event->accept();
}

void FrmLog2::Command1_Click()
{
    const TerminalConversation conversation(m_terminal.conversation(),
                                            [this](const QString& note) { m_ui.messageBox(note); });
    if (!conversation)
        return;
    // Any failure ends the click with its text in a box; the bracket's guard
    // has enabled the terminal again by then.
    try {
        const qint32 machine = m_machineNumber();
        m_ui.setBusy(true);
        const auto normalPointer = qScopeGuard([this] { m_ui.setBusy(false); });
        TerminalBracket bracket(m_terminal, machine);
        if (!bracket)
            return;
        if (!m_terminal.ReadGeneralLogData(machine)) {
            m_ui.messageBox(lastErrorName(m_terminal));
            return;
        }
        List1->clear();
        m_ui.processEvents();
        // Events run after every record; lines join the list a few times a
        // second, as each addition makes the list lay out all its lines anew.
        QStringList pending;
        QElapsedTimer sinceShown;
        sinceShown.start();
        const auto showPending = qScopeGuard([&] { List1->addItems(pending); });
        const QString separator = QStringLiteral(" / ");
        for (int line = 0; line < kMaxLines; ++line) {
            qint32 photoNo = 0, enrollNo = 0, eMachineNo = 0, verifyMode = 0, year = 0, month = 0, day = 0,
                   hour = 0, minute = 0, unused = 0;
            if (!m_terminal.GetAllGLogData(machine, photoNo, enrollNo, eMachineNo, verifyMode, year, month,
                                           day, hour, minute, unused))
                break;
            pending.append(QString::number(enrollNo) + separator + QString::number(verifyMode) + separator +
                           QString::number(year) + separator + QString::number(month) + separator +
                           QString::number(day) + separator + QString::number(hour) + separator +
                           QString::number(minute));
            if (sinceShown.elapsed() >= kShowEveryMs) {
                List1->addItems(pending);
                pending.clear();
                sinceShown.restart();
            }
            m_ui.processEvents();
        }
        // Records past the list's limit stay new for the next listing.
        if (!m_terminal.CommitReadMark(machine))
            m_ui.messageBox(lastErrorName(m_terminal));
    } catch (const std::exception& failure) {
        m_ui.messageBox(QString::fromLocal8Bit(failure.what()));
    }
}

void FrmLog2::Command2_Click()
{
    const TerminalConversation conversation(m_terminal.conversation(),
                                            [this](const QString& note) { m_ui.messageBox(note); });
    if (!conversation)
        return;
    try {
        m_ui.processEvents();
        const qint32 machine = m_machineNumber();
        TerminalBracket bracket(m_terminal, machine);
        if (!bracket)
            return;
        // The failure's name is taken before the enable, which has a last error of its own.
        const QString result = m_terminal.EmptyGeneralLogData(machine)
                                   ? QStringLiteral("Data Log telah berhasil dihapus")
                                   : lastErrorName(m_terminal);
        bracket.close();
        m_ui.messageBox(result);
    } catch (const std::exception& failure) {
        m_ui.messageBox(QString::fromLocal8Bit(failure.what()));
    }
}
