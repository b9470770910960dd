#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>

class TermCtl;

/// The two name lists the terminal keeps, by their list kind.
enum class DepartmentList : qint32
{
    Departments = 0, ///< names numbered 0 to 19 on the terminal
    Daigong = 1,     ///< names numbered 1 to 20 on the terminal
};

/// The 20 names of one of the terminal's department lists, exchanged one name
/// per terminal call.
///
/// A name whose read failed is emptied and marked as not read; a write skips
/// it, so a failed read is never turned into an erased name on the terminal.
/// Setting the name (the operator's edit) clears the mark.
class DepartmentNames
{
public:
    static constexpr int kNames = 20;
    /// The longest name the operator can type.
    static constexpr int kMaxLength = 12;

    explicit DepartmentNames(DepartmentList list) : m_list(list) {}

    DepartmentList list() const { return m_list; }
    static constexpr bool isIndex(int index) { return index >= 0 && index < kNames; }
    /// The number the terminal knows name `index` (0..19) by.
    qint32 number(int index) const { return m_list == DepartmentList::Daigong ? index + 1 : index; }

    /// The name at `index`; empty for no index.
    QString name(int index) const { return isIndex(index) ? m_names[size_t(index)] : QString(); }
    /// Sets the name and clears its not-read mark; false for no index.
    bool setName(int index, const QString& name);
    /// True when the last read of the name failed and it was not set since.
    bool unread(int index) const { return isIndex(index) && m_unread[size_t(index)]; }

    /// "[No.] 07  [Name] Sales" for each name.
    QStringList listLines() const;

    /// Reads every name in turn, going on after a failure: a failed name
    /// becomes empty and not read. The error code of the last failed call,
    /// or SUCCESS when every name was read.
    qint32 read(TermCtl& terminal, qint32 machineNumber);
    /// Writes the names in turn, skipping those not read, and stops at the
    /// first failure (the control's last error names it). True when every
    /// name to send was taken.
    bool write(TermCtl& terminal, qint32 machineNumber) const;

private:
    DepartmentList m_list;
    std::array<QString, kNames> m_names{};
    std::array<bool, kNames> m_unread{};
};
