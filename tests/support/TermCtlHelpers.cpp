/*
 * Wraps TermCtl calls that answer through output parameters, so that a test gets plain return
 * values. Link and log calls default to machine 1.
 */
#include "TermCtlHelpers.h"

#include "TermCtl.h"
#include "TestTerminal.h"

qint32 lastError(TermCtl& control)
{
    // Stays -1 if the call leaves it untouched.
    qint32 code = -1;
    control.GetLastError(code);
    return code;
}

bool openLink(TermCtl& control, const TestTerminal& terminal, qint32 password, qint32 machine)
{
    QString address = terminal.address();
    return control.OpenTcpConnection(machine, address, terminal.port(), password);
}

QList<Emulator::GLogRecord> takeGeneralLog(TermCtl& control, bool all, qint32 machine)
{
    QList<Emulator::GLogRecord> records;
    Emulator::GLogRecord r;
    // Bounded, so a control that never reports the end cannot hang the test.
    for (int guard = 0; guard < 1000000; ++guard) {
        // Both getters fill the same record, which is copied into the list only after a successful
        // read, so the failed read that ends the loop adds nothing.
        const bool ok =
            all ? control.GetAllGLogData(machine, r.photoNo, r.enrollNo, r.eMachineNo, r.verifyMode, r.year,
                                         r.month, r.day, r.hour, r.minute, r.second)
                : control.GetGeneralLogData(machine, r.photoNo, r.enrollNo, r.eMachineNo, r.verifyMode,
                                            r.year, r.month, r.day, r.hour, r.minute, r.second);
        if (!ok)
            break;
        records.append(r);
    }
    return records;
}
