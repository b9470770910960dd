#pragma once

#include "Clock.h"
#include "UiServices.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QEventLoop>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdio>

// The pieces every command without a window shares: its clock, its lines and
// its report boxes.
namespace CommandStreams {

/// The wall clock, or the wall clock's time of day on a chosen date (a pull
/// that repairs a past day).
class CommandClock final : public Clock
{
public:
    explicit CommandClock(QDate date) : m_date(date) {}
    QDateTime now() const override
    {
        const QDateTime wall = QDateTime::currentDateTime();
        return m_date.isValid() ? QDateTime(m_date, wall.time()) : wall;
    }

private:
    QDate m_date;
};

inline void writeLine(std::FILE* stream, const QString& text)
{
    // Status texts hold CR LF between their lines; print them as plain lines.
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

/// A service's line: the local time in ISO 8601 with its offset from UTC,
/// then the text, each line of a text stamped.
inline QString stamped(const QString& text)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString stamp = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate) + QLatin1Char(' ');
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\\r?\\n")));
    for (QString& line : lines)
        line.prepend(stamp);
    return lines.join(QLatin1Char('\n'));
}

/// Report boxes become lines on standard error (stamped for a service);
/// questions are answered Cancel.
class StreamUi final : public UiServices
{
public:
    explicit StreamUi(std::FILE* err, bool stamp = false) : m_err(err), m_stamp(stamp) {}
    void messageBox(const QString& text, const QString&) override { report(text); }
    Answer askYesNoCancel(const QString& text, const QString&) override
    {
        report(text);
        return Answer::Cancel;
    }
    void report(const QString& text) { writeLine(m_err, m_stamp ? stamped(text) : text); }
    void setBusy(bool) override {}
    void processEvents() override { QCoreApplication::processEvents(); }
    void pause(int milliseconds) override
    {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    }

private:
    std::FILE* m_err;
    bool m_stamp;
};

} // namespace CommandStreams
