/*
 * Keeps names and their not-read flags in two arrays with the same index, and updates both
 * together. The read visits every slot, while the write stops at the first failure, so names
 * before that point have already been sent. Flags start clear, so writing a new object without
 * reading first sends empty names for the slots nobody set.
 */
#include "DepartmentNames.h"

#include "NumberBox.h"
#include "TermCtl.h"
#include "TermError.h"

bool DepartmentNames::setName(int index, const QString& name)
{
    if (!isIndex(index))
        return false;
    m_names[size_t(index)] = name;
    m_unread[size_t(index)] = false;
    return true;
}

QStringList DepartmentNames::listLines() const
{
    QStringList lines;
    for (int i = 0; i < kNames; ++i)
        lines << QStringLiteral("[No.] ") + mdlPublic::FormatNumber(number(i), u"0#") +
                     QStringLiteral("  [Name] ") + m_names[size_t(i)];
    return lines;
}

qint32 DepartmentNames::read(TermCtl& terminal, qint32 machineNumber)
{
    qint32 failure = SUCCESS;
    for (int i = 0; i < kNames; ++i) {
        QString name;
        const bool taken = terminal.GetDepartName(machineNumber, number(i), qint32(m_list), name);
        m_names[size_t(i)] = taken ? name : QString();
        m_unread[size_t(i)] = !taken;
        if (!taken) {
            // Later calls that succeed clear the control's last error: keep
            // this one to name the failure.
            qint32 code = SUCCESS;
            terminal.GetLastError(code);
            // The call did fail, so a last error of SUCCESS is replaced; returning it would report
            // a complete read.
            failure = code != SUCCESS ? code : ERR_NON_CARRYOUT;
        }
    }
    return failure;
}

bool DepartmentNames::write(TermCtl& terminal, qint32 machineNumber) const
{
    for (int i = 0; i < kNames; ++i) {
        if (m_unread[size_t(i)])
            continue;
        if (!terminal.SetDepartName(machineNumber, number(i), qint32(m_list), m_names[size_t(i)]))
            return false;
    }
    return true;
}
