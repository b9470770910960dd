/*
 * Makes the controls of the terminal windows and turns a list's selection changes into calls with
 * a row number. Each control is created with a parent, which owns and deletes it in Qt's way, so
 * callers keep plain pointers. Buttons and boxes with a text of their own take their accessible
 * name from it, while a text box or drop-down made here has none until caption() ties a label to
 * it. entryList() builds on followSelectedRow(), which falls back on selectedRow() when a change
 * selects nothing new.
 */
#include "WindowControls.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

namespace WindowControls {

QByteArray elementName(const char* array, int index)
{
    return QByteArray(array) + '_' + QByteArray::number(index);
}

// Trims twice because a blank may stand before the colon: " Start : " becomes "Start :", then
// "Start ", then "Start". Only one colon is removed.
QString accessibleNameOf(const QString& caption)
{
    QString text = caption.trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

QPushButton* button(QWidget* parent, QAnyStringView name, const QString& caption)
{
    auto* b = named(new QPushButton(caption, parent), name);
    b->setAccessibleName(caption.trimmed());
    return b;
}

QRadioButton* option(QWidget* parent, QAnyStringView name, const QString& caption)
{
    auto* o = named(new QRadioButton(caption, parent), name);
    o->setAccessibleName(caption.trimmed());
    return o;
}

QCheckBox* checkBox(QWidget* parent, QAnyStringView name, const QString& caption,
                    const QString& accessibleName)
{
    auto* box = named(new QCheckBox(caption, parent), name);
    box->setAccessibleName(accessibleName.isEmpty() ? caption.trimmed() : accessibleName);
    return box;
}

QLineEdit* textBox(QWidget* parent, QAnyStringView name, const QString& text)
{
    return named(new QLineEdit(text, parent), name);
}

QComboBox* dropDown(QWidget* parent, QAnyStringView name, const QStringList& items, bool editable)
{
    auto* combo = named(new QComboBox(parent), name);
    combo->setEditable(editable);
    combo->addItems(items);
    // Keeps text typed into an editable list from being added to its items when Enter is pressed.
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

// `control` must already exist: it is dereferenced here, and any accessible name it had is
// replaced.
QLabel* caption(QWidget* parent, QAnyStringView name, const QString& text, QWidget* control)
{
    auto* l = named(new QLabel(text, parent), name);
    l->setBuddy(control);
    control->setAccessibleName(accessibleNameOf(text));
    return l;
}

QLabel* label(QWidget* parent, QAnyStringView name, const QString& text)
{
    return named(new QLabel(text, parent), name);
}

QLabel* messageLine(QWidget* parent)
{
    auto* l = named(new QLabel(QStringLiteral("Message"), parent), "lblMessage");
    // Texts from the terminal or a file name are shown as they are, never as markup.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameShape(QFrame::Box);
    return l;
}

int selectedRow(const QAbstractItemView* list)
{
    const QItemSelectionModel* selection = list->selectionModel();
    // A view that has no model yet has no selection model either.
    if (selection == nullptr)
        return -1;
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isSelected(current))
        return current.row();
    const QModelIndexList selected = selection->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.constFirst().row();
}

QMetaObject::Connection followSelectedRow(QAbstractItemView* list, QObject* context,
                                          std::function<void(int row)> load)
{
    QItemSelectionModel* selection = list->selectionModel();
    return QObject::connect(
        selection, &QItemSelectionModel::selectionChanged, context,
        [list, selection, load = std::move(load)](const QItemSelection& selected, const QItemSelection&) {
            // The line just selected wins over one selected before (a grid
            // that selects several cells), the current one over the others.
            const QModelIndex current = selection->currentIndex();
            QModelIndex chosen;
            if (selected.contains(current))
                chosen = current;
            else if (!selected.isEmpty())
                chosen = selected.indexes().constFirst();
            // A change that only deselects leaves `chosen` invalid; the row then comes from what
            // is still selected, or is -1.
            const int row = chosen.isValid() ? chosen.row() : selectedRow(list);
            // NoUpdate moves the current line without touching the selection, so this handler does
            // not set itself off again. It is done before `load`, which may rebuild the list and
            // leave `chosen` stale.
            if (chosen.isValid() && chosen != current)
                selection->setCurrentIndex(chosen, QItemSelectionModel::NoUpdate);
            load(row);
        });
}

QListWidget* entryList(QWidget* parent, QAnyStringView name, const QString& accessibleName,
                       std::function<void(int row)> load)
{
    auto* list = named(new QListWidget(parent), name);
    list->setAccessibleName(accessibleName);
    list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The parent is also the connection's context, so it must not be null, and `load` is no longer
    // called once the parent is destroyed.
    followSelectedRow(list, parent, std::move(load));
    return list;
}

void fixBorder(QWidget& window)
{
    // Changing the flags hides a window that is already visible, so this belongs before the first
    // show. CustomizeWindowHint turns off the default decorations, leaving just those listed.
    window.setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (window.layout() != nullptr)
        window.layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void centreOnScreen(QWidget& window)
{
    // The window's half size is taken off the centre of the area free of task bars: a 400 x 300
    // window on a 1920 x 1040 area at the origin moves to 959 - 199 = 760 and 519 - 149 = 370.
    // Without a screen it stays where it is.
    if (const QScreen* screen = window.screen())
        window.move(screen->availableGeometry().center() - window.rect().center());
}

} // namespace WindowControls
