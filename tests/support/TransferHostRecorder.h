#pragma once

#include "TransferHost.h"

#include <QList>
#include <QStringList>

#include <functional>

/// TransferHost for tests: fixed inputs, and a record of everything the
/// transfer shows. `onProcessEvents` runs at every yield of the pull, where
/// the window would handle clicks and timer ticks.
class TransferHostRecorder final : public TransferHost
{
public:
    QString workUnits() const override { return units; }
    QString location() const override { return place; }
    bool connected() const override { return isConnected; }
    qint32 machineNumber() const override { return machine; }
    QString terminalName() const override { return name; }

    void setMessage(const QString& text) override { messages.append(text); }
    void setBusy(bool busy) override { busyChanges.append(busy); }
    void setTimerEnabled(bool enabled) override { timerChanges.append(enabled); }
    void processEvents() override
    {
        ++yields;
        if (onProcessEvents)
            onProcessEvents();
    }

    /// The last status text, or an empty text when none was written.
    QString lastMessage() const { return messages.isEmpty() ? QString() : messages.last(); }

    QString units = QStringLiteral("1");
    QString place = QStringLiteral("0");
    bool isConnected = true;
    qint32 machine = 1;
    QString name = QStringLiteral("terminal");

    QStringList messages;
    QList<bool> busyChanges;
    QList<bool> timerChanges;
    int yields = 0;
    std::function<void()> onProcessEvents;
};
