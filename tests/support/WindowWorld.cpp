/*
 * Lets a window test drive a real window against a simulated terminal and then check what that
 * terminal saw. start() brings up the terminal and links the control, open() builds the window on
 * that control, and click(), type() and message() reach its widgets through find(), which needs an
 * open window. What a click sets off goes through the control to the terminal, whose request log
 * feeds requestOps() and answered().
 */
#include "WindowWorld.h"

#include "GlyphRenderer.h"
#include "TermCtlHelpers.h"
#include "TermError.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

WindowWorld::WindowWorld()
{
    // As the main window hands it over.
    control.setGlyphRendering(&GlyphRenderer::renderFromXml);
}

WindowWorld::~WindowWorld()
{
    // The window goes before the control it talks through.
    window.reset();
}

bool WindowWorld::start()
{
    // The link is tried only once the terminal has started; a false result may come from either
    // step.
    return terminal.start() && openLink(control, terminal);
}

void WindowWorld::click(const char* name) const
{
    QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton);
}

void WindowWorld::type(const char* name, const QString& text) const
{
    // setText() emits textChanged but not textEdited, so a slot on textEdited does not run here as
    // it would for real keystrokes.
    find<QLineEdit>(name)->setText(text);
}

QString WindowWorld::message() const
{
    return find<QLabel>("lblMessage")->text();
}

QString WindowWorld::heard(QWidget* control)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    if (face == nullptr)
        qFatal("%s has no accessible interface", qPrintable(control->objectName()));
    return face->text(QAccessible::Name);
}

void WindowWorld::selectByAccessibility(QAbstractItemView* view, int row, int column)
{
    // A null at one step is passed on to the next, so the single check of actions covers a missing
    // view interface, table, cell or action interface.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view);
    QAccessibleTableInterface* table = face != nullptr ? face->tableInterface() : nullptr;
    QAccessibleInterface* cell = table != nullptr ? table->cellAt(row, column) : nullptr;
    QAccessibleActionInterface* actions = cell != nullptr ? cell->actionInterface() : nullptr;
    if (actions == nullptr)
        qFatal("line %d of %s cannot be selected through its accessible cell", row,
               qPrintable(view->objectName()));
    actions->doAction(QAccessibleActionInterface::toggleAction());
}

bool WindowWorld::refuse(const QString& operation)
{
    if (operation.isEmpty()) {
        terminal.refuseEnableDevice();
        return true;
    }
    return terminal.failOperation(operation, ERR_NON_CARRYOUT);
}

QList<quint16> WindowWorld::requestOps() const
{
    // Keeps the order of the log and its repeats, which answered() relies on for counting.
    QList<quint16> ops;
    for (const auto& [op, status] : terminal.requests())
        ops.append(op);
    return ops;
}

int WindowWorld::answered(TermProtocol::Op op) const
{
    return int(requestOps().count(quint16(op)));
}
