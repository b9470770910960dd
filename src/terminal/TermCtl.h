#pragma once

#include <QObject>
#include <QString>

/// Last-error codes of the terminal control.
enum TermError : qint32 {
    SUCCESS = 0,
    ERR_COMPORT_ERROR = 1,
    ERR_WRITE_FAIL = 2,
    ERR_READ_FAIL = 3,
    ERR_INVALID_PARAM = 4,
    ERR_NON_CARRYOUT = 5,
    ERR_LOG_END = 6,
    ERR_MEMORY = 7,
    ERR_MULTIUSER = 8,
};

/// "SUCCESS" ... "ERR_MULTIUSER" for 0..8, "" for any other code.
QString ErrorName(qint32 code);

/// The terminal control: every terminal operation the windows use, with
/// Boolean results and a last error instead of exceptions. Inputs are passed by
/// value, outputs by reference.
class TermCtl : public QObject
{
    Q_OBJECT
public:
    explicit TermCtl(QObject* parent = nullptr);
    ~TermCtl() override;

    // Connection
    bool OpenTcpConnection(qint32& machineNumber, QString& address, qint32 port, qint32 password);
    qint32 ConnectP2p(QString& deviceId, QString& address, qint32 port, qint32 password, qint32& mode);
    void CloseConnection();
    bool GetDeviceIpAddress(QString& productName, qint32& machineNumber, QString& address);

    // Errors
    bool GetLastError(qint32& code);

    // Device
    bool EnableDevice(qint32 machineNumber, bool enable);

    // General log
    bool ReadAllGLogData(qint32 machineNumber);
    bool GetAllGLogData(qint32 machineNumber, qint32& photoNo, qint32& enrollNo, qint32& eMachineNo,
                        qint32& verifyMode, qint32& year, qint32& month, qint32& day, qint32& hour,
                        qint32& minute, qint32& second);
    bool EmptyGeneralLogData(qint32 machineNumber);

Q_SIGNALS:
    /// The terminal's live event: one XML text per event.
    void OnReceiveEventXML(const QString& eventXml);

private:
    bool fail(qint32 code);

    qint32 m_lastError = SUCCESS;
};
