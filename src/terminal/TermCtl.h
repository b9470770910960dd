#pragma once

#include "Protocol.h"
#include "TermError.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class Clock;
class ConversationLock;
class EventCapture;
class TcpLink;

/// Words of one enrollment data item as the windows hold it; words 0..353
/// travel to and from the terminal, word 354 never does.
constexpr int kEnrollDataWords = 355;
using EnrollData = std::array<qint32, kEnrollDataWords>;

/// Bytes of the bell block (24 use flags, 24 hours, 24 minutes).
constexpr int kBellBlockSize = TermProtocol::kBellBlockBytes;

/// Draws a sleep message into the terminal's glyph bitmaps for
/// XmlAddGlyphText: the message, the glyph width and height, the font
/// description; the bitmaps of every glyph, or why not. Drawing text needs
/// the platform's fonts (Qt Gui), which this library does not link: the side
/// with the windows hands the control its renderer (GlyphRenderer).
using GlyphRendering = std::function<Result<QByteArray>(const QString& text, qint32 glyphWidth,
                                                        qint32 glyphHeight, const QString& fontXml)>;

/// The terminal control: every terminal operation the windows use, with
/// Boolean results and a last error instead of exceptions. Inputs are passed by
/// value, outputs by reference. Operations are synchronous and bounded by the
/// link's timeouts; use the control from the thread it lives on (the GUI
/// thread, or a lane of TerminalLanes while it works there). While an
/// operation waits for the terminal, the thread's events keep running (see
/// TcpLink); an operation started from them fails with ERR_MULTIUSER and
/// changes nothing (run terminal work inside a TerminalConversation, which
/// never lets that happen). The wire protocol is described in
/// docs/terminal-protocol.md.
class TermCtl : public QObject
{
    Q_OBJECT
    /// 1: records fetched after a read of new log records count as read on the
    /// terminal (see CommitReadMark); 0: they stay new. Taken when the read
    /// starts. Default 1.
    Q_PROPERTY(qint32 ReadMark READ ReadMark WRITE setReadMark)
public:
    explicit TermCtl(QObject* parent = nullptr);
    ~TermCtl() override;

    // Connection
    bool OpenTcpConnection(qint32& machineNumber, QString& address, qint32 port, qint32 password);
    /// Connects by device id; returns the terminal's machine number, 0 on
    /// failure. mode: 5 connected directly; 1 cannot connect, 2 device not
    /// found, 3 password mismatch, 0 any other failure.
    qint32 ConnectP2p(QString& deviceId, QString& address, qint32 port, qint32 password, qint32& mode);
    /// Closes the link on purpose: it is not opened again by resumeLink().
    /// Does nothing (ERR_MULTIUSER) while an operation waits.
    void CloseConnection();
    /// Asks the connected terminal for its IPv4 address.
    bool GetDeviceIpAddress(QString& productName, qint32& machineNumber, QString& address);
    bool isConnected() const;
    /// Counts the links opened: what was learnt of the terminal over one link
    /// (its serial number) holds while this stays the same.
    quint64 linkGeneration() const { return m_linkGeneration; }
    /// True while an operation waits for the terminal (its events are running).
    bool waiting() const;
    /// For a program that is stopping (a signal's handler, run among the
    /// events of a waiting operation): the waiting operation and every later
    /// one fail with ERR_READ_FAIL at once, and the link closes. The one
    /// operation that may be called from another thread than the control's.
    void interrupt();

    /// The program-wide one-conversation-at-a-time lock (TerminalConversation.h).
    /// Every conversation starts with resumeLink().
    ConversationLock& conversation() { return *m_conversation; }

    /// Mends what an earlier conversation left behind, before the next one:
    /// opens a link that dropped (a terminal that restarted, a network that
    /// blinked; not one closed by CloseConnection) again with the parameters
    /// of its last successful open, and enables a terminal that this control
    /// disabled and could not enable again. Emits linkLost() when it finds the
    /// link dropped and linkRestored() once it is open again.
    void resumeLink();
    /// True after a bracket could not enable the terminal it had disabled
    /// (oweEnable()) and until an EnableDevice with True succeeds: a terminal
    /// left disabled that takes no punches.
    bool enableOwed() const { return m_enableOwed; }
    /// Records that the terminal is left disabled by a bracket whose closing
    /// enable failed; the next conversation sends it again.
    void oweEnable(qint32 machineNumber)
    {
        m_enableOwed = true;
        m_owedMachine = machineNumber;
    }
    /// The error of the last EnableDevice with True that failed.
    qint32 enableRefusal() const { return m_enableRefusal; }
    /// True while a link that was open has dropped and is not open again.
    bool linkDropped() const { return m_linkDropped; }

    // Errors
    bool GetLastError(qint32& code);
    /// A readable description of the last failure (empty after success).
    QString lastErrorDetail() const { return m_lastErrorDetail; }

    qint32 ReadMark() const { return m_readMark; }
    void setReadMark(qint32 value) { m_readMark = value; }

    // Device
    bool EnableDevice(qint32 machineNumber, bool enable);
    bool GetDeviceInfo(qint32 machineNumber, qint32 parameter, qint32& value);
    bool SetDeviceInfo(qint32 machineNumber, qint32 parameter, qint32 value);
    bool GetDeviceStatus(qint32 machineNumber, qint32 counter, qint32& value);
    /// weekday: 1 Sunday ... 7 Saturday.
    bool GetDeviceTime(qint32 machineNumber, qint32& year, qint32& month, qint32& day, qint32& hour,
                       qint32& minute, qint32& second, qint32& weekday);
    /// Sets the terminal's clock to the workstation's current local time.
    bool SetDeviceTime(qint32 machineNumber);
    bool PowerOn();
    bool PowerOff(qint32 machineNumber);
    bool GetSerialNumber(qint32 machineNumber, QString& serialNumber);
    bool GetProductCode(qint32 machineNumber, QString& productCode);

    // General log: a read brings the log over; the fetches walk the copy.
    bool ReadGeneralLogData(qint32 machineNumber);
    bool ReadAllGLogData(qint32 machineNumber);
    bool GetGeneralLogData(qint32 machineNumber, qint32& photoNo, qint32& enrollNo, qint32& eMachineNo,
                           qint32& verifyMode, qint32& year, qint32& month, qint32& day, qint32& hour,
                           qint32& minute, qint32& second);
    bool GetAllGLogData(qint32 machineNumber, qint32& photoNo, qint32& enrollNo, qint32& eMachineNo,
                        qint32& verifyMode, qint32& year, qint32& month, qint32& day, qint32& hour,
                        qint32& minute, qint32& second);
    bool EmptyGeneralLogData(qint32 machineNumber);

    // Management log
    bool ReadSuperLogData(qint32 machineNumber);
    bool ReadAllSLogData(qint32 machineNumber);
    bool GetSuperLogData(qint32 machineNumber, qint32& tmNo, qint32& sEnlNo, qint32& sMNo, qint32& gEnlNo,
                         qint32& gMNo, qint32& manipulation, qint32& fpNo, qint32& year, qint32& month,
                         qint32& day, qint32& hour, qint32& minute, qint32& second);
    bool GetAllSLogData(qint32 machineNumber, qint32& tmNo, qint32& sEnlNo, qint32& sMNo, qint32& gEnlNo,
                        qint32& gMNo, qint32& manipulation, qint32& fpNo, qint32& year, qint32& month,
                        qint32& day, qint32& hour, qint32& minute, qint32& second);
    bool EmptySuperLogData(qint32 machineNumber);

    /// After a read of new records (general or management log) taken with
    /// ReadMark 1: marks, on the terminal, the records fetched from it so far
    /// as read, and no others; the rest stay new for the next such read. The
    /// fetch that walks past the last record does this by itself; a caller
    /// that stops fetching early calls it. Once per read; True without traffic
    /// when there is nothing to mark (ReadMark 0, a read of all records, or
    /// already marked). A later read of any kind drops what was not marked.
    bool CommitReadMark(qint32 machineNumber);
    /// Frees the records that reads brought over (a mark still to be sent is
    /// dropped): a gateway of many terminals holds none between its pulls.
    /// Does nothing while an operation waits.
    void releaseRecords();

    // Enrollment data. Backup numbers 0-16; SetEnrollData also takes 20-29
    // (fingerprint 0-9 written without the duplication check).
    bool GetEnrollData(qint32 machineNumber, qint32 enrollNo, qint32 eMachineNo, qint32 backupNo,
                       qint32& privilege, EnrollData& enrollData, qint32& enrollValue);
    bool SetEnrollData(qint32 machineNumber, qint32 enrollNo, qint32 eMachineNo, qint32 backupNo,
                       qint32 privilege, const EnrollData& enrollData, qint32 enrollValue);
    bool DeleteEnrollData(qint32 machineNumber, qint32 enrollNo, qint32 eMachineNo, qint32 backupNo);
    bool EmptyEnrollData(qint32 machineNumber);
    bool ClearKeeperData(qint32 machineNumber);

    // User listing: a read brings the listing over; the fetch walks it.
    bool ReadAllUserID(qint32 machineNumber);
    /// enable: the enable word, enable flag + 256 x duress flag.
    bool GetAllUserID(qint32 machineNumber, qint32& enrollNo, qint32& eMachineNo, qint32& backupNo,
                      qint32& privilege, qint32& enable);

    // User attributes
    bool GetUserName(qint32 machineNumber, qint32 enrollNo, QString& name);
    bool SetUserName(qint32 machineNumber, qint32 enrollNo, const QString& name);
    bool SetCompany(qint32 machineNumber, qint32 flag, const QString& name);
    bool ModifyPrivilege(qint32 machineNumber, qint32 enrollNo, qint32 eMachineNo, qint32 backupNo,
                         qint32 privilege);
    bool EnableUser(qint32 machineNumber, qint32 enrollNo, qint32 eMachineNo, qint32 backupNo, bool enable);
    bool ModifyDuressFP(qint32 machineNumber, qint32 enrollNo, qint32 backupNo, qint32 duress);

    // Bell, door, tables, departments
    /// block: at least kBellBlockSize bytes.
    bool GetBellTime(qint32 machineNumber, qint32& bellCount, std::span<quint8> block);
    bool SetBellTime(qint32 machineNumber, qint32 bellCount, std::span<const quint8> block);
    bool GetDoorStatus(qint32 machineNumber, qint32& state);
    bool DoorControl(qint32 machineNumber, qint32 command);
    /// table: at least the kind's number of words (TermProtocol::deviceTableWords).
    bool ReadDeviceTable(qint32 machineNumber, qint32 kind, std::span<qint32> table);
    bool WriteDeviceTable(qint32 machineNumber, qint32 kind, std::span<const qint32> table);
    bool GetDepartName(qint32 machineNumber, qint32 number, qint32 kind, QString& name);
    bool SetDepartName(qint32 machineNumber, qint32 number, qint32 kind, const QString& name);

    // XML requests. The element operations work on the caller's text only.
    /// Sends the request text; on True the text holds the terminal's answer.
    bool RunXmlRequest(QString& xml);
    bool XmlAddText(QString& xml, const QString& tag, const QString& value);
    bool XmlAddTextRef(QString& xml, const QString& tag, QString& value);
    bool XmlAddInt(QString& xml, const QString& tag, qint32 value);
    bool XmlAddLong(QString& xml, const QString& tag, qint32 value);
    bool XmlAddBool(QString& xml, const QString& tag, bool value);
    /// Adds the first `length` bytes of the buffer, base64-encoded.
    bool XmlAddBytes(QString& xml, const QString& tag, QByteArrayView buffer, qint32 length);
    /// The element's number; 0 (and a last error) when it cannot be read.
    qint32 XmlReadInt(const QString& xml, const QString& tag);
    qint32 XmlReadLong(const QString& xml, const QString& tag);
    bool XmlReadText(const QString& xml, const QString& tag, QString& value);
    /// Fails, leaving value unchanged, when the text is longer than maxLength.
    bool XmlReadTextMax(const QString& xml, const QString& tag, QString& value, qint32 maxLength);
    /// Decodes the element's bytes into the start of the buffer; fails, writing
    /// nothing, when they do not fit in min(size, buffer.size()) bytes.
    bool XmlReadBytes(const QString& xml, const QString& tag, std::span<char> buffer, qint32 size);
    /// Renders the text into glyph bitmaps with the font described by fontXml
    /// and appends them to the request (see docs/terminal-protocol.md). Fails
    /// with ERR_NON_CARRYOUT while the control has no glyph renderer.
    bool XmlAddGlyphText(QString& xml, const QString& text, qint32 glyphWidth, qint32 glyphHeight,
                         const QString& fontXml);
    /// What XmlAddGlyphText renders with.
    void setGlyphRendering(GlyphRendering rendering) { m_glyphRendering = std::move(rendering); }

    // Events
    /// kind 0: UDP at the address number (0 = every local address) and port;
    /// kind 1: serial port COM n at the baud rate.
    bool StartEventCapture(qint32 kind, qint32 addressOrPort, qint32 portOrBaudRate);
    void StopEventCapture();
    EventCapture& eventCapture() { return *m_events; }

    // For tests
    void setConnectTimeout(int ms);
    void setSendTimeout(int ms);
    void setReceiveTimeout(int ms);
    /// The clock whose time SetDeviceTime sends; nullptr = the system clock.
    void setClock(const Clock* clock) { m_clock = clock; }

Q_SIGNALS:
    /// The terminal's live event: one XML text per event.
    void OnReceiveEventXML(const QString& eventXml);
    /// resumeLink() found the link dropped.
    void linkLost();
    /// resumeLink() opened a dropped link again.
    void linkRestored();

private:
    /// Records brought over by a read (whole records of big-endian words, as
    /// they travel) and the fetch position in them. The allocation is kept
    /// from one read to the next.
    struct RecordCopy
    {
        QByteArray bytes;
        qsizetype offset = 0;     ///< byte offset of the next record
        qsizetype recordSize = 0; ///< bytes of one record
        bool markPending = false; ///< a read of new records whose mark is still to be sent
        qint32 snapshot = 0;
        qint32 machineNumber = 0;

        /// The next record's bytes, or null at the end.
        const char* take(qsizetype recordBytes)
        {
            if (offset + recordBytes > bytes.size())
                return nullptr;
            const char* record = bytes.constData() + offset;
            offset += recordBytes;
            return record;
        }
    };

    /// True, with the busy error as the last error, while another operation
    /// waits for the terminal.
    bool refusedWhileWaiting();
    bool fail(qint32 code, const QString& detail = {});
    bool fail(const Error& error);
    bool done();
    std::optional<TermProtocol::Values> request(TermProtocol::Op op, TermProtocol::Values args,
                                                std::initializer_list<TermProtocol::Value::Type> shape = {});
    bool simple(TermProtocol::Op op, TermProtocol::Values args);
    bool readRecords(TermProtocol::Op op, qint32 machineNumber, int recordWords, bool markAfterFetch,
                     RecordCopy& copy);
    bool commitReadMark(RecordCopy& copy, qint32 machineNumber);
    bool fetchChunks(qint32 machineNumber, qint32 snapshot, qint32 count, qsizetype recordBytes,
                     QByteArray& into);
    /// Hands the next record's words to `outputs`, in order; ERR_LOG_END after the last.
    template <typename... Words>
    bool nextRecord(RecordCopy& copy, Words&... outputs);
    bool answerDoesNotFit(const QString& what);

    /// How the link was last opened, for resumeLink().
    struct LinkOpening
    {
        bool peerToPeer = false;
        qint32 machineNumber = 0;
        QString address;
        qint32 port = 0;
        qint32 password = 0;
        QString deviceId;
    };
    bool reopen();

    std::unique_ptr<TcpLink> m_link;
    std::optional<LinkOpening> m_opening; ///< empty: never opened, or closed on purpose
    bool m_linkDropped = false;
    quint64 m_linkGeneration = 0;
    bool m_enableOwed = false;
    qint32 m_owedMachine = 0;
    qint32 m_enableRefusal = SUCCESS;
    EventCapture* m_events;
    ConversationLock* m_conversation;
    const Clock* m_clock = nullptr;
    GlyphRendering m_glyphRendering;
    qint32 m_lastError = SUCCESS;
    QString m_lastErrorDetail;
    qint32 m_readMark = 1;
    RecordCopy m_generalLog;
    RecordCopy m_superLog;
    RecordCopy m_userList;
};
