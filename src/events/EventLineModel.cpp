/*
 * Holds the event lines in a deque and presents them as a flat list, announcing each change to the
 * attached views before and after it happens.
 */
#include "EventLineModel.h"

EventLineModel::EventLineModel(QObject* parent) : QAbstractListModel(parent) {}

int EventLineModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant EventLineModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    return line(index.row());
}

void EventLineModel::append(const QString& line)
{
    // The oldest row goes before the new one is announced, so the row number below is taken from
    // the shortened deque: with 100000 lines held, the new line becomes row 99999.
    if (m_lines.size() >= kMaxLines) {
        beginRemoveRows({}, 0, 0);
        m_lines.pop_front();
        endRemoveRows();
    }
    const int row = static_cast<int>(m_lines.size());
    beginInsertRows({}, row, row);
    m_lines.push_back(line);
    endInsertRows();
}

void EventLineModel::clear()
{
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

QString EventLineModel::line(int row) const
{
    return row >= 0 && static_cast<std::size_t>(row) < m_lines.size() ? m_lines[static_cast<std::size_t>(row)]
                                                                      : QString();
}
