#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QToolButton;

/// The record navigator of the backup store: first, previous, next and last
/// buttons around a caption. It holds the ids of the store's records in store
/// order and a current position; every move announces itself by moved().
class EnrollNavigator final : public QWidget
{
    Q_OBJECT
public:
    explicit EnrollNavigator(QWidget* parent = nullptr);

    /// Takes a new list of record ids; the position stays where it was when
    /// it still exists, else goes to the first record. Announces no move.
    void setRecords(QList<qint64> ids);
    qsizetype count() const { return m_ids.size(); }
    /// Position counted from 1; 0 when there is no record.
    qsizetype position() const { return m_index + 1; }
    /// The current record's id, or -1.
    qint64 currentId() const { return m_index >= 0 ? m_ids.at(m_index) : -1; }

    void setCaption(const QString& caption);
    QString caption() const;

    void moveFirst() { moveTo(0); }
    void movePrevious() { moveTo(m_index - 1); }
    void moveNext() { moveTo(m_index + 1); }
    void moveLast() { moveTo(m_ids.size() - 1); }

Q_SIGNALS:
    /// The current record changed (or a move was asked at an end).
    void moved();

private:
    void moveTo(qsizetype index);

    QList<qint64> m_ids;
    qsizetype m_index = -1;
    QLabel* m_caption;
    QToolButton* m_first;
    QToolButton* m_previous;
    QToolButton* m_next;
    QToolButton* m_last;
};
