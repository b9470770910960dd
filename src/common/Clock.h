#pragma once

#include <QDateTime>

/// Source of the current local time. Production code uses SystemClock; tests
/// inject a fixed or stepping clock.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

/// A clock that shows whatever time it was last set to.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(QDateTime start = {}) : m_now(std::move(start)) {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime& when) { m_now = when; }
    void advanceSecs(qint64 secs) { m_now = m_now.addSecs(secs); }

private:
    QDateTime m_now;
};
