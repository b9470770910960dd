/*
 * Moves a position through a list of record ids by four buttons around a caption. Only ids are
 * kept here: whoever listens to moved() has to fetch the record and supply the caption through
 * setCaption(). setRecords() replaces the list silently, while moveTo() emits the signal at each
 * call. An index of -1 stands for an empty list.
 */
#include "EnrollNavigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

namespace {

QToolButton* navigationButton(const QString& text, const QString& name, const QString& accessible,
                              QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setObjectName(name);
    // Signs such as "|<" say little when read aloud, so the plain word serves as accessible name
    // and tooltip.
    button->setAccessibleName(accessible);
    button->setToolTip(accessible);
    return button;
}

} // namespace

EnrollNavigator::EnrollNavigator(QWidget* parent)
    : QWidget(parent), m_caption(new QLabel(QStringLiteral("0/0"), this)),
      m_first(navigationButton(QStringLiteral("|<"), QStringLiteral("datEnrollFirst"),
                               QStringLiteral("First"), this)),
      m_previous(navigationButton(QStringLiteral("<"), QStringLiteral("datEnrollPrevious"),
                                  QStringLiteral("Previous"), this)),
      m_next(navigationButton(QStringLiteral(">"), QStringLiteral("datEnrollNext"), QStringLiteral("Next"),
                              this)),
      m_last(navigationButton(QStringLiteral(">|"), QStringLiteral("datEnrollLast"), QStringLiteral("Last"),
                              this))
{
    m_caption->setObjectName(QStringLiteral("datEnrollCaption"));
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setFrameShape(QFrame::Panel);
    m_caption->setFrameShadow(QFrame::Sunken);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_first);
    layout->addWidget(m_previous);
    // The stretch of 1 gives the caption all the spare width; the buttons keep their size.
    layout->addWidget(m_caption, 1);
    layout->addWidget(m_next);
    layout->addWidget(m_last);
    connect(m_first, &QToolButton::clicked, this, [this] { moveFirst(); });
    connect(m_previous, &QToolButton::clicked, this, [this] { movePrevious(); });
    connect(m_next, &QToolButton::clicked, this, [this] { moveNext(); });
    connect(m_last, &QToolButton::clicked, this, [this] { moveLast(); });
    setAccessibleName(QStringLiteral("Saved records"));
}

void EnrollNavigator::setRecords(QList<qint64> ids)
{
    // Has to be read before the list is replaced, because the index refers to the old one. With
    // ids 4, 7, 9 and 7 current, a new list 7, 9 moves the index from 1 to 0 and stays on the same
    // record; if 7 is gone, the first record becomes current.
    const qint64 current = currentId();
    m_ids = std::move(ids);
    const qsizetype kept = m_ids.indexOf(current);
    m_index = kept >= 0 ? kept : (m_ids.isEmpty() ? -1 : 0);
}

void EnrollNavigator::setCaption(const QString& caption)
{
    m_caption->setText(caption);
    m_caption->setAccessibleName(caption);
}

QString EnrollNavigator::caption() const
{
    return m_caption->text();
}

// An empty list is handled first because std::clamp must not get an upper bound of -1 below its
// lower bound of 0. The signal goes out even if the position stays the same, as with Next on the
// last record.
void EnrollNavigator::moveTo(qsizetype index)
{
    // At either end the position stays on the first or last record.
    m_index = m_ids.isEmpty() ? -1 : std::clamp<qsizetype>(index, 0, m_ids.size() - 1);
    Q_EMIT moved();
}
