#pragma once

#include "Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class StorePasswordSource;
class StoreSeal;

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
///
/// The secret values (a Password other than 0, every FPdata) are sealed
/// (StoreSeal), each bound to its record's numbers and privilege; the numbers
/// stay readable, so the store is listed and searched without the key. The
/// key is derived once per store opened, from the password `passwords` gives
/// and the salt in the table tblSeal, made with the first sealed value. Plain
/// values written by earlier versions are read as they are until
/// sealPlainValues(). The file and a folder the store makes are its owner's
/// only (0600 and 0700); an existing file others could read is narrowed.
class EnrollStore
{
public:
    /// The store's file name, datEnrollDat with SQLite's extension.
    static QString fileName();
    /// The file in the user's data folder.
    static QString defaultPath();

    EnrollStore(QString path, StorePasswordSource& passwords);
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
    /// tblEnroll without the store's fields, and on a file or folder that
    /// cannot be made or kept private.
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
    /// One record, its values unsealed; fails, naming the record, when a
    /// number field does not hold a 32-bit number or a sealed value does not
    /// open (damaged, or the store's password is not given).
    Result<EnrollRecord> record(qint64 id) const;
    /// True when a record of this user, e-machine number and backup number exists.
    Result<bool> contains(qint32 enrollNumber, qint32 eMachineNumber, qint32 fingerNumber) const;
    /// Adds a record, its values sealed; a value item's FPdata stays Null, a
    /// template's Password 0. Fails on a read-only store or without the key.
    Result<void> add(const EnrollRecord& record);
    /// Deletes every record and the seal: the next value sealed makes a new
    /// one. Fails on a read-only store.
    Result<void> clear();

    /// Seals every plain value that an earlier version wrote, in one
    /// transaction, and leaves no copy of them in the file. Returns how many
    /// values it sealed; a record whose numbers are not 32-bit numbers stays
    /// as it is (reading it says why).
    Result<qint64> sealPlainValues();
    /// A key that could not be had (no password given, or a wrong one) is
    /// not asked again until this is called.
    void retryPassword() { m_keyRefusal.reset(); }

private:
    struct Queries;

    void close();
    Result<Created> openForWriting();
    Result<void> openForReading();
    Result<void> prepareQueries();
    /// The key: derived at the first call, from the seal in the store or,
    /// for `writing`, from a new one.
    Result<const StoreSeal*> key(bool writing) const;
    Result<StoreSeal> makeSeal() const;

    QString m_path;
    StorePasswordSource& m_passwords;
    QString m_connectionName;
    std::unique_ptr<Queries> m_queries;
    bool m_readOnly = false;
    mutable std::unique_ptr<StoreSeal> m_key;
    mutable std::optional<Error> m_keyRefusal;
};
