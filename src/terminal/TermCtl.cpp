#include "TermCtl.h"

QString ErrorName(qint32 code)
{
    static const char* const names[] = {"SUCCESS",          "ERR_COMPORT_ERROR", "ERR_WRITE_FAIL",
                                        "ERR_READ_FAIL",    "ERR_INVALID_PARAM", "ERR_NON_CARRYOUT",
                                        "ERR_LOG_END",      "ERR_MEMORY",        "ERR_MULTIUSER"};
    if (code < 0 || code > 8)
        return {};
    return QString::fromLatin1(names[code]);
}

TermCtl::TermCtl(QObject* parent) : QObject(parent) {}

TermCtl::~TermCtl() = default;

bool TermCtl::fail(qint32 code)
{
    m_lastError = code;
    return false;
}

bool TermCtl::OpenTcpConnection(qint32&, QString&, qint32, qint32)
{
    return fail(ERR_COMPORT_ERROR);
}

qint32 TermCtl::ConnectP2p(QString&, QString&, qint32, qint32, qint32& mode)
{
    mode = 1;
    m_lastError = ERR_COMPORT_ERROR;
    return 0;
}

void TermCtl::CloseConnection() {}

bool TermCtl::GetDeviceIpAddress(QString&, qint32&, QString&)
{
    return fail(ERR_COMPORT_ERROR);
}

bool TermCtl::GetLastError(qint32& code)
{
    code = m_lastError;
    return true;
}

bool TermCtl::EnableDevice(qint32, bool)
{
    return fail(ERR_COMPORT_ERROR);
}

bool TermCtl::ReadAllGLogData(qint32)
{
    return fail(ERR_COMPORT_ERROR);
}

bool TermCtl::GetAllGLogData(qint32, qint32&, qint32&, qint32&, qint32&, qint32&, qint32&, qint32&, qint32&,
                             qint32&, qint32&)
{
    return fail(ERR_COMPORT_ERROR);
}

bool TermCtl::EmptyGeneralLogData(qint32)
{
    return fail(ERR_COMPORT_ERROR);
}
