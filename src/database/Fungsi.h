#pragma once

#include "RecordSet.h"
#include "Result.h"

#include <QString>

#include <memory>

class UiServices;

/// The values of the database frame that make up a connection string.
struct DbSettings
{
    QString host;
    QString database;
    QString user;
    QString password;
    QString port;
};

/// Number reported for any statement or query on a connection that is closed
/// or was lost.
inline constexpr qint64 kConnectionLostError = -2147467259;

/// Port used when the connection string leaves PORT empty or out.
inline constexpr int kDefaultMySqlPort = 3306;

/// The one shared connection to the attendance database (gConn) and the
/// statement runner. Every query result is buffered.
///
/// Errors carry the server's native error number and text; on a connection
/// that is closed or was lost the number is kConnectionLostError and the
/// text says the connection was lost. A lost connection is closed and stays
/// closed until the next DbOpen: the client library never reconnects by
/// itself. Neither statement texts nor the password are logged.
class Fungsi
{
public:
    explicit Fungsi(UiServices& ui);
    ~Fungsi();
    Fungsi(const Fungsi&) = delete;
    Fungsi& operator=(const Fungsi&) = delete;

    /// The connection-string text for the given frame values:
    /// "DRIVER={MySQL ODBC 3.51 Driver};SERVER=...;DATABASE=...;UID=...;PWD=...;PORT=...;OPTION=3".
    /// A value holding ";", "{" or "}" is written braced (see ConnectionString).
    static QString BuildConnectionString(const DbSettings& settings);

    /// (Re)opens gConn from a connection-string text: closes an open
    /// connection first, and leaves it closed when opening fails. Never throws.
    bool DbOpen(const QString& connectionString);
    /// Runs one statement; on failure and when report is true shows the
    /// failure report box. Never throws.
    bool DbExecute(const QString& statement, bool report = true);
    /// Shows DbExecute's failure report box for `statement` refused with `error`.
    void reportFailure(const QString& statement, const Error& error);
    /// Runs a query and returns its whole result.
    Result<RecordSet> query(const QString& sql);

    bool isOpen() const;
    void close();

    /// The failure of the last DbOpen, DbExecute or query; code 0 after a success.
    const Error& lastError() const;
    /// The server's id of the open connection (what KILL takes).
    Result<qint64> connectionId();

private:
    struct Private;
    std::unique_ptr<Private> d;
    UiServices& m_ui;
};
