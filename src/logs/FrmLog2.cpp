/*
 * Lists or empties the log of one terminal, each on a button click. Both clicks hand a lambda to
 * run(), which returns no value when a terminal call fails and otherwise the text to report, empty
 * for a listing. The listing first has the terminal read its log, then fetches records one at a
 * time, and commits the read mark only after the loop. Lines are gathered in a local list and
 * moved to List1 in batches while window events keep running.
 */
#include "FrmLog2.h"

#include "TermCtl.h"
#include "UiServices.h"
#include "WindowControls.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

using namespace WindowControls;

namespace {

// Least time in milliseconds between two batches of lines. A smaller value shows lines sooner but
// makes the list lay itself out more often.
constexpr qint64 kShowEveryMs = 200;

} // namespace

FrmLog2::FrmLog2(TermCtl& terminal, UiServices& ui, MachineNumberSource machineNumber, QWidget* parent)
    : TerminalWindow(terminal, ui, std::move(machineNumber), "FrmLog2", QStringLiteral("Log"), parent)
{
    Command1 = button(this, "Command1", QStringLiteral("Lihat Data"));
    Command2 = button(this, "Command2", QStringLiteral("Hapus Log"));
    List1 = named(new QListWidget(this), "List1");
    // Lets the view measure one item and use its size for all, which matters with up to kMaxLines
    // lines.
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

void FrmLog2::Command1_Click()
{
    run(
        [&]() -> std::optional<QString> {
            // Read once, so that reading, fetching and committing all address the same machine
            // even if the choice in the main window changes while events run.
            const qint32 machine = machineNumber();
            if (!terminal().ReadGeneralLogData(machine))
                return std::nullopt;
            // Cleared only after the read succeeded; a failed read leaves the previous listing on
            // screen.
            List1->clear();
            ui().processEvents();
            // Events run after every record; lines join the list a few times
            // a second, as each addition makes the list lay out all its lines anew.
            QStringList pending;
            QElapsedTimer sinceShown;
            sinceShown.start();
            // Adds what is still pending on every way out of the lambda, including a failed
            // commit. Without it the lines gathered since the last batch would be lost, and a
            // listing quicker than kShowEveryMs would stay empty. It must be declared after
            // `pending`, which it uses while being destroyed.
            const auto showPending = qScopeGuard([&] { List1->addItems(pending); });
            const QString separator = QStringLiteral(" / ");
            for (int line = 0; line < kMaxLines; ++line) {
                qint32 photoNo = 0, enrollNo = 0, eMachineNo = 0, verifyMode = 0, year = 0, month = 0,
                       day = 0, hour = 0, minute = 0, unused = 0;
                if (!terminal().GetAllGLogData(machine, photoNo, enrollNo, eMachineNo, verifyMode, year,
                                               month, day, hour, minute, unused))
                    break;
                // Numbers are written without leading zeros: employee 12, mode 1, on 5 March 2024
                // at 08:07 gives "12 / 1 / 2024 / 3 / 5 / 8 / 7". The photo and machine numbers
                // are fetched but not shown.
                pending.append(QString::number(enrollNo) + separator + QString::number(verifyMode) +
                               separator + QString::number(year) + separator + QString::number(month) +
                               separator + QString::number(day) + separator + QString::number(hour) +
                               separator + QString::number(minute));
                if (sinceShown.elapsed() >= kShowEveryMs) {
                    List1->addItems(pending);
                    // These lines are in the list now; kept here, they would be added again with
                    // the next batch or by the guard.
                    pending.clear();
                    sinceShown.restart();
                }
                ui().processEvents();
            }
            // Records past the list's limit stay new for the next listing.
            if (!terminal().CommitReadMark(machine))
                return std::nullopt;
            return QString(); // a listing says nothing more
        },
        {QString(), Bracket::Around, true});
}

void FrmLog2::Command2_Click()
{
    run(
        [&]() -> std::optional<QString> {
            if (!terminal().EmptyGeneralLogData(machineNumber()))
                return std::nullopt;
            // List1 is not cleared, so lines listed earlier stay visible after the terminal's log
            // is emptied.
            return QStringLiteral("Data Log telah berhasil dihapus");
        },
        {QString(), Bracket::Around}, [this] { ui().processEvents(); });
}
