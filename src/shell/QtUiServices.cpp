/*
 * Answers the program's requests for boxes, file names, passwords, a busy cursor and pauses with
 * Qt's modal dialogs and event loop. Each dialog picks its parent at the moment it opens, and
 * those with a title fall back to the application's name when it is empty.
 */
#include "QtUiServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

namespace {

/// The window in front, or the given one: a box parented to a hidden main
/// window would stand behind the management window the operator works in.
QWidget* boxParent(QWidget* fallback)
{
    // Null when no window of the application has the focus, for example while the operator works
    // in another program.
    QWidget* active = QApplication::activeWindow();
    return active != nullptr ? active : fallback;
}

} // namespace

void QtUiServices::messageBox(const QString& text, const QString& title)
{
    QMessageBox::information(boxParent(m_parent),
                             title.isEmpty() ? QCoreApplication::applicationName() : title, text,
                             QMessageBox::Ok);
}

UiServices::Answer QtUiServices::askYesNoCancel(const QString& text, const QString& title)
{
    const auto button = QMessageBox::question(
        boxParent(m_parent), title.isEmpty() ? QCoreApplication::applicationName() : title, text,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    switch (button) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    // Closing the box or pressing Escape also ends here.
    default:
        return Answer::Cancel;
    }
}

void QtUiServices::setBusy(bool busy)
{
    // Qt stacks override cursors, so two pushes would need two restores. Acting only on a change
    // keeps at most one pushed from here.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void QtUiServices::processEvents()
{
    QCoreApplication::processEvents();
}

void QtUiServices::pause(int milliseconds)
{
    // Events are still handled during the wait, so timers and clicks can run before this returns.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

QString QtUiServices::saveFileName(const QString& title, const QString& suggested, const QString& filter)
{
    return QFileDialog::getSaveFileName(boxParent(m_parent), title, suggested, filter);
}

std::optional<QString> QtUiServices::askPassword(const QString& text, const QString& title)
{
    bool ok = false;
    QString typed = QInputDialog::getText(boxParent(m_parent),
                                          title.isEmpty() ? QCoreApplication::applicationName() : title, text,
                                          QLineEdit::Password, QString(), &ok);
    // Cancelled, which differs from an empty string: that is a box confirmed with nothing typed.
    if (!ok)
        return std::nullopt;
    return typed;
}
