#include "WindowWorld.h"

#include "GlyphRenderer.h"
#include "TermCtlHelpers.h"
#include "TermError.h"

#include <QAbstractButton>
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
    return terminal.start() && openLink(control, terminal);
}

void WindowWorld::click(const char* name) const
{
    QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton);
}

void WindowWorld::type(const char* name, const QString& text) const
{
    find<QLineEdit>(name)->setText(text);
}

QString WindowWorld::message() const
{
    return find<QLabel>("lblMessage")->text();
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
    QList<quint16> ops;
    for (const auto& [op, status] : terminal.requests())
        ops.append(op);
    return ops;
}

int WindowWorld::answered(TermProtocol::Op op) const
{
    return int(requestOps().count(quint16(op)));
}
