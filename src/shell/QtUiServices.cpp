#include "QtUiServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

void QtUiServices::messageBox(const QString& text, const QString& title)
{
    QMessageBox::information(m_parent, title.isEmpty() ? QCoreApplication::applicationName() : title, text,
                             QMessageBox::Ok);
}

UiServices::Answer QtUiServices::askYesNoCancel(const QString& text, const QString& title)
{
    const auto button =
        QMessageBox::question(m_parent, title.isEmpty() ? QCoreApplication::applicationName() : title, text,
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    switch (button) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

void QtUiServices::setBusy(bool busy)
{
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
