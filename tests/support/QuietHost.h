#pragma once

#include "TransferHost.h"

#include <QString>

/// A transfer host for benches: work unit 1, location "Kantor", a connected
/// terminal "T1", and only the last status text kept (a month of pulls
/// would otherwise keep every text of every pull).
class QuietHost final : public TransferHost
{
public:
    QString workUnits() const override { return QStringLiteral("1"); }
    QString location() const override { return QStringLiteral("Kantor"); }
    bool connected() const override { return true; }
    qint32 machineNumber() const override { return 1; }
    QString terminalName() const override { return QStringLiteral("T1"); }
    void setMessage(const QString& text) override { lastMessage = text; }
    void setBusy(bool) override {}
    void setTimerEnabled(bool) override {}
    void processEvents() override {}

    QString lastMessage;
};
