#pragma once

#include "Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

/// One record of tblEnroll: one enrollment data item of one user.
struct EnrollRecord
{
    qint32 eMachineNumber = 0;
    qint32 enrollNumber = 0;
    qint32 fingerNumber = 0;          ///< backup number of the item
    qint32 privilege = 0;             ///< the field is spelt Privilige in the table
    qint32 password = 0;              ///< value items; 0 when not written
    std::optional<QByteArray> fpData; ///< packed template; nullopt for Null

    bool operator==(const EnrollRecord&) const = default;
};

/// The local backup store: an SQLite file holding the table tblEnroll with the
/// fields EMachineNumber, EnrollNumber, FingerNumber, Privilige, Password and
/// FPdata. Records come back in the order they were added. A store that
/// cannot be written (a read-only folder, file or mount) opens read-only: its
/// records can be read and restored, nothing can be added or deleted.
class EnrollStore
{
public:
    /// The store's file name, datEnrollDat with SQLite's extension.
    static QString fileName();
    /// The file in the user's data folder.
    static QString defaultPath();

    explicit EnrollStore(QString path);
    ~EnrollStore();
    EnrollStore(const EnrollStore&) = delete;
    EnrollStore& operator=(const EnrollStore&) = delete;

    /// What open() had to make.
    enum class Created
    {
        Nothing,
        File,  ///< the folder and the file, with the table
        Table, ///< the table in an existing file
    };
    /// Opens the store, making the folder, the file or the table when missing.
    /// An existing store that cannot be written is opened read-only (nothing
    /// is made in it then). Fails on a file that is no SQLite database or a
    /// tblEnroll without the store's fields.
    Result<Created> open();
    bool isOpen() const;
    /// True when open() could open the store only for reading.
    bool readOnly() const { return m_readOnly; }
    /// Succeeds when records can be added and deleted; else says why: the
    /// store is not open, or it is read-only.
    Result<void> writable() const;
    const QString& path() const { return m_path; }

    /// Ids of every record in store order.
    Result<QList<qint64>> recordIds() const;
    /// One record; fails when a number field does not hold a 32-bit number.
    Result<EnrollRecord> record(qint64 id) const;
    /// True when a record of this user, e-machine number and backup number exists.
    Result<bool> contains(qint32 enrollNumber, qint32 eMachineNumber, qint32 fingerNumber) const;
    /// Adds a record; a value item's FPdata stays Null, a template's Password 0.
    /// Fails on a read-only store.
    Result<void> add(const EnrollRecord& record);
    /// Deletes every record; fails on a read-only store.
    Result<void> clear();

private:
    struct Queries;

    void close();
    Result<Created> openForWriting();
    Result<void> openForReading();
    Result<void> prepareQueries();

    QString m_path;
    QString m_connectionName;
    std::unique_ptr<Queries> m_queries;
    bool m_readOnly = false;
};
