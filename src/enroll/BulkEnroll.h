#pragma once

#include "EnrollBuffer.h"

#include <QString>
#include <QStringList>

#include <functional>

class EnrollStore;
class TermCtl;
class UiServices;

/// What the backup and restore walks show while they run.
class EnrollWalkView
{
public:
    virtual ~EnrollWalkView() = default;
    /// Replaces the status line text.
    virtual void setMessage(const QString& text) = 0;
    /// Replaces the window caption.
    virtual void setCaption(const QString& caption) = 0;
    /// The item a backup walk has just taken: into the enrollment number,
    /// backup number and privilege boxes.
    virtual void showItem(qint32 enrollNumber, qint32 backupNumber, qint32 privilege) = 0;
};

/// How a restore walk numbers the fingerprints it sends.
enum class RestoreMode
{
    DuplicationCheck,   ///< every backup number as stored
    NoDuplicationCheck, ///< fingerprints 0..9 sent as 20..29
    AlwaysPlus20,       ///< every backup number plus 20
};

/// The bulk backup of every enrollment item of the terminal into the local
/// store and the restore of every stored record to the terminal. Each walk
/// runs inside one disable/enable bracket, asks Yes/No/Cancel after a failed
/// item and lets window events run after each item. Every item travels whole:
/// value items by their value in Password, templates by their own FPdata.
class BulkEnroll
{
public:
    BulkEnroll(TermCtl& terminal, qint32 machineNumber, EnrollStore& store, EnrollWalkView& view,
               UiServices& ui);

    /// Seals the plain values an earlier version left in the store, then
    /// reads every item below backup number 50 and stores the ones the store
    /// does not hold yet. Returns the final status text.
    QString getAll(EnrollBuffer& buffer);
    /// Writes every stored record to the terminal; a record that cannot be
    /// read or unsealed is skipped (nothing is sent for it) and counted in
    /// the final status text, which it returns.
    QString setAll(EnrollBuffer& buffer, RestoreMode mode);

    /// "Get Enroll Info": fills `lines` with the header and one line per
    /// listed item; returns the final status text.
    QString listAll(QStringList& lines, const std::function<void(int count)>& counted);

    /// How the last walk ended.
    enum class End
    {
        NotStarted, ///< "No Device" or the listing could not be read
        Finished,
        Cancelled, ///< the operator answered Cancel
    };
    End lastEnd() const { return m_end; }
    /// Plain values of an earlier version that the last getAll() sealed.
    qint64 sealedOldValues() const { return m_sealedOldValues; }

private:
    /// Items below 50 that the listing still holds; walks it to its end.
    qint64 itemsLeft();

    TermCtl& m_terminal;
    qint32 m_machine;
    EnrollStore& m_store;
    EnrollWalkView& m_view;
    UiServices& m_ui;
    End m_end = End::NotStarted;
    qint64 m_sealedOldValues = 0;
};

/// The header line of "Get Enroll Info".
QString enrollInfoHeader();
/// One line of "Get Enroll Info"; enableWord: enable flag + 256 x duress flag.
QString enrollInfoLine(qint32 runningNumber, qint32 enrollNumber, qint32 eMachineNumber, qint32 backupNumber,
                       qint32 privilege, qint32 enableWord);
/// The final text of a walk that left `notDone` of `total` items undone.
QString notDoneText(const QString& operation, bool cancelled, qint64 notDone, qint64 total,
                    const QString& what, const QString& lastError);
