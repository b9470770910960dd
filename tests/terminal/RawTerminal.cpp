/*
 * Runs a small TCP server on its own thread and lets a test's script decide the bytes sent back
 * for each decoded request. The constructor starts the thread and has the worker listen there;
 * after that the sockets' signals drive accept() and serve() on that thread. Each connection has
 * its own frame reader, dropped when the socket disconnects. The destructor closes sockets and
 * server on their own thread before stopping it, and only the request counter is read across
 * threads without a blocking call.
 */
#include "RawTerminal.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>

using namespace TermProtocol;

class RawTerminalWorker : public QObject
{
    Q_OBJECT
public:
    explicit RawTerminalWorker(RawTerminal::Script script) : m_script(std::move(script)) {}

    // Must run on the worker's thread, so that the server and its sockets belong there. Port 0 in
    // the call lets the system pick a free port; a returned 0 means listening failed.
    quint16 listen()
    {
        m_server = new QTcpServer(this);
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(m_server, &QTcpServer::newConnection, this, &RawTerminalWorker::accept);
        return m_server->serverPort();
    }

    void shutDown()
    {
        // keys() is a copy, which the loop needs: abort() emits disconnected at once, and that
        // handler removes the socket from m_readers.
        for (QTcpSocket* socket : m_readers.keys())
            socket->abort();
        delete m_server;
        m_server = nullptr;
    }

    // Atomic because the server thread counts while the test's thread reads.
    std::atomic<int> m_requests{0};

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            m_readers.insert(socket, FrameReader());
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_readers.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void serve(QTcpSocket* socket)
    {
        // The lookup also drops a late readyRead for a socket whose reader is already gone.
        auto reader = m_readers.find(socket);
        if (reader == m_readers.end())
            return;
        reader->append(socket->readAll());
        // One read may bring part of a frame or several frames; the reader keeps the rest until
        // more bytes arrive.
        while (auto payload = reader->next()) {
            auto request = decodeRequest(*payload);
            if (!request) {
                // abort() removes this socket's reader through the disconnected handler, so the
                // iterator is dead and the loop has to end here.
                socket->abort();
                return;
            }
            // Counted before the script runs, so a request that gets silence for an answer counts
            // too.
            ++m_requests;
            bool close = false;
            const QByteArray bytes = m_script(request.value(), close);
            if (!bytes.isEmpty())
                socket->write(bytes);
            if (close) {
                socket->flush();
                // Bytes still waiting to be written go out before the connection closes. Further
                // frames already read are left unanswered.
                socket->disconnectFromHost();
                return;
            }
        }
    }

    RawTerminal::Script m_script;
    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, FrameReader> m_readers;
};

RawTerminal::RawTerminal(Script script) : m_worker(new RawTerminalWorker(std::move(script)))
{
    m_worker->moveToThread(&m_thread);
    // The worker lives on the thread, so it is deleted as that thread finishes and not by the
    // destructor directly.
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    // Blocks until listen() has returned, so port() is valid as soon as the constructor ends.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
}

RawTerminal::~RawTerminal()
{
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->shutDown(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

int RawTerminal::requestCount() const
{
    return m_worker->m_requests.load();
}

QByteArray RawTerminal::answer(const Request& request, qint32 status, const Values& outputs)
{
    // Sequence and operation are copied from the request so that the answer matches it.
    return encodeResponse({request.sequence, request.op, status, outputs}).value();
}

QByteArray RawTerminal::helloOk(const Request& request, qint32 machineNumber)
{
    return answer(request, StatusOk,
                  {Value::ofInt(kVersion), Value::ofInt(machineNumber),
                   Value::ofText(QStringLiteral("TA2960")),
                   Value::ofText(QStringLiteral("0123456789ABCDE"))});
}

#include "RawTerminal.moc"
