#pragma once

#include <QAnyStringView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractItemView;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QWidget;

/// The one place that makes the controls of the terminal windows: each gets
/// its object name (as tests and the operator's automation find it) and an
/// accessible name equal to the caption the operator reads, so screen readers
/// name every control by its text.
namespace WindowControls {

/// "txtHour_3": the object name of element `index` of a control array.
QByteArray elementName(const char* array, int index);

/// Gives `widget` its object name.
template <typename T>
T* named(T* widget, QAnyStringView name)
{
    widget->setObjectName(name.toString());
    return widget;
}

/// A button; its accessible name is its caption without surrounding blanks.
QPushButton* button(QWidget* parent, QAnyStringView name, const QString& caption);
/// An option button; its accessible name is its caption without surrounding blanks.
QRadioButton* option(QWidget* parent, QAnyStringView name, const QString& caption);
/// A check box; a box without a caption needs `accessibleName`.
QCheckBox* checkBox(QWidget* parent, QAnyStringView name, const QString& caption,
                    const QString& accessibleName = {});
/// A text box; its caption label (caption()) names it.
QLineEdit* textBox(QWidget* parent, QAnyStringView name, const QString& text = {});
/// A drop-down list, editable or not; its caption label names it.
QComboBox* dropDown(QWidget* parent, QAnyStringView name, const QStringList& items, bool editable);
/// A caption label for `control`: its buddy, and the control's accessible
/// name (the caption without surrounding blanks and a trailing colon).
QLabel* caption(QWidget* parent, QAnyStringView name, const QString& text, QWidget* control);
/// A plain label (no control of its own).
QLabel* label(QWidget* parent, QAnyStringView name, const QString& text);
/// The window's result line: bordered, centred, "Message" at first, its
/// text shown as it is. It has no accessible name of its own: its name is
/// its text, and Qt announces every change of it (QAccessible::NameChanged).
QLabel* messageLine(QWidget* parent);
/// The row of a list's (or a grid's) selected line, or -1 when no line is
/// selected: the current line when it is selected, else the first selected
/// one (a current line that is not selected does not count).
int selectedRow(const QAbstractItemView* list);
/// Calls `load` with the row of the list's selected line (-1 for none)
/// whenever its selection changes, however it changed: a click, the
/// keyboard, or the select action that screen readers and automation use,
/// which selects a line without making it current. A line selected that way
/// becomes the current one too, so the keyboard goes on from it. Connect
/// again after the list is given another model.
QMetaObject::Connection followSelectedRow(QAbstractItemView* list, QObject* context,
                                          std::function<void(int row)> load);
/// The list of a window that edits a terminal table one entry at a time:
/// its lines in the system's fixed-pitch font, named `accessibleName` for
/// screen readers, and `load` given the selected line's row (-1 for none)
/// however the line was selected (followSelectedRow).
QListWidget* entryList(QWidget* parent, QAnyStringView name, const QString& accessibleName,
                       std::function<void(int row)> load);
/// The accessible name a caption gives its control.
QString accessibleNameOf(const QString& caption);

/// A fixed single border without minimise and maximise boxes: the window
/// keeps the size its layout gives it. Call once the layout is set.
void fixBorder(QWidget& window);
/// Places the window in the middle of its screen.
void centreOnScreen(QWidget& window);

} // namespace WindowControls
