#pragma once

#include <QString>
#include <QTest>

/// The failure table of a window that reads and writes one table with
/// "cmdRead" and "cmdWrite": columns button, operation (empty: the terminal
/// refuses to be disabled, "No Device") and message; a row each for "No
/// Device" on either button and for the read's and the write's operation
/// refused.
inline void addReadWriteFailureRows(const char* readOperation, const char* writeOperation,
                                    const char* readFailsRow = "read fails")
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("message");
    QTest::newRow("read, No Device") << QStringLiteral("cmdRead") << QString() << QStringLiteral("No Device");
    QTest::newRow("write, No Device")
        << QStringLiteral("cmdWrite") << QString() << QStringLiteral("No Device");
    QTest::newRow(readFailsRow) << QStringLiteral("cmdRead") << QString::fromLatin1(readOperation)
                                << QStringLiteral("ERR_NON_CARRYOUT");
    QTest::newRow("write fails") << QStringLiteral("cmdWrite") << QString::fromLatin1(writeOperation)
                                 << QStringLiteral("ERR_NON_CARRYOUT");
}
