#pragma once

#include <QAbstractListModel>
#include <QString>

#include <deque>

/// The event monitor's lines, oldest first, at most kMaxLines of them: a new
/// line beyond that drops the oldest, so a monitor left open all day keeps a
/// bounded list.
class EventLineModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int kMaxLines = 100000;

    explicit EventLineModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void append(const QString& line);
    void clear();
    QString line(int row) const;

private:
    std::deque<QString> m_lines;
};
