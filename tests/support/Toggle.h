#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>

/// The ways an operator, a keyboard user or assistive technology changes a
/// check box. Only a click emits clicked(); every way emits toggled().
enum class ToggleWay
{
    Click,
    SetChecked,
    Keyboard,
    Accessibility, ///< the Toggle action screen readers and automation use
};
Q_DECLARE_METATYPE(ToggleWay)

/// Adds one row per way to a data table whose first column is a ToggleWay.
inline void addToggleWayRows(const char* prefix = "")
{
    const std::pair<ToggleWay, const char*> ways[] = {{ToggleWay::Click, "click"},
                                                      {ToggleWay::SetChecked, "setChecked"},
                                                      {ToggleWay::Keyboard, "keyboard"},
                                                      {ToggleWay::Accessibility, "accessibility"}};
    for (const auto& [way, name] : ways)
        QTest::newRow(qPrintable(QLatin1String(prefix) + QLatin1String(name))) << way;
}

/// Changes the box's state by the given way; false when the way is not
/// available (no accessible toggle action).
inline bool toggleBy(QAbstractButton* box, ToggleWay way)
{
    switch (way) {
    case ToggleWay::Click:
        box->click();
        return true;
    case ToggleWay::SetChecked:
        box->setChecked(!box->isChecked());
        return true;
    case ToggleWay::Keyboard:
        QTest::keyClick(box, Qt::Key_Space);
        return true;
    case ToggleWay::Accessibility: {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        QAccessibleActionInterface* actions = accessible ? accessible->actionInterface() : nullptr;
        if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::toggleAction()))
            return false;
        actions->doAction(QAccessibleActionInterface::toggleAction());
        return true;
    }
    }
    return false;
}
