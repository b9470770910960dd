#pragma once

#include "RecordSet.h"
#include "Result.h"

#include <QString>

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

/// The one shared connection to the attendance database (gConn) and the
/// statement runner. Every query result is buffered.
class Fungsi
{
public:
    explicit Fungsi(UiServices& ui);
    ~Fungsi();
    Fungsi(const Fungsi&) = delete;
    Fungsi& operator=(const Fungsi&) = delete;

    /// The connection-string text for the given frame values.
    static QString BuildConnectionString(const DbSettings& settings);

    /// (Re)opens gConn from a connection-string text. Never throws.
    bool DbOpen(const QString& connectionString);
    /// Runs one statement; on failure and when report is true shows the
    /// failure report box. Never throws.
    bool DbExecute(const QString& statement, bool report = true);
    /// Runs a query and returns its whole result.
    Result<RecordSet> query(const QString& sql);

    bool isOpen() const;
    void close();

private:
    struct Private;
    Private* d;
    UiServices& m_ui;
};
