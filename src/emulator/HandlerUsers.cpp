// Enrollment data, users, names, privileges, enable and duress flags.
#include "HandlerSupport.h"

namespace Emulator {

using namespace handler;
using TermProtocol::Op;

namespace {

/// The key under which an item is stored: the password is kept as the user
/// listing numbers it (10), whichever of 10 and 15 names it.
qint32 storedBackup(qint32 backup)
{
    return backup == BackupPassword ? BackupPasswordListed : backup;
}

bool validBackup(qint32 backup)
{
    // 20 to 29 are refused here because they only have a meaning in SetEnrollData, which maps them
    // to 0 to 9 before calling this. Reading or deleting with such a number is an invalid
    // parameter.
    return backup >= 0 && backup < BackupLimit && !(backup >= 20 && backup <= 29);
}

bool validEnrollNo(qint32 enrollNo)
{
    return enrollNo > 0 && enrollNo <= 99999999;
}

// Records which user was touched, not how. The number is reported in the same way when
// dropIfEmpty() has just removed the user.
StateChanges userChanged(qint32 enrollNo)
{
    StateChanges changes;
    changes.users.insert(enrollNo);
    return changes;
}

/// Removes the user once nothing of it is left.
void dropIfEmpty(QMap<qint32, TerminalUser>& users, qint32 enrollNo)
{
    // A user with only a name or only items stays. Erasing invalidates iterators to the user, so
    // callers must not use theirs after this call.
    const auto it = users.find(enrollNo);
    if (it != users.end() && it->items.isEmpty() && it->name.isEmpty())
        users.erase(it);
}

} // namespace

// Requests are checked for types, then ranges, then existence, before m_state.users is modified. A
// successful change answers with the affected user numbers, or with clearUsers() when the whole
// list goes.
Outcome TerminalHandler::userOperation(quint16 op, const Values& args)
{
    auto& users = m_state.users;
    switch (Op(op)) {
    case Op::GetEnrollData: {
        if (!shape(args, {Int, Int, Int}))
            return malformed();
        const qint32 backup = args[3].number;
        if (!validEnrollNo(args[1].number) || !validBackup(backup))
            return fail(ERR_INVALID_PARAM);
        const auto user = users.constFind(args[1].number);
        if (user == users.cend() || !user->items.contains(storedBackup(backup)))
            return fail(ERR_NON_CARRYOUT);
        const EnrollItem& item = user->items[storedBackup(backup)];
        // A value item travels as a number with empty bytes, any other item as packed words; the
        // answer has the same three values either way.
        const QByteArray data = isValueItem(backup) ? QByteArray() : TermProtocol::packWords(item.words);
        return ok({Value::ofInt(user->privilege), Value::ofBytes(data), Value::ofInt(item.value)});
    }
    case Op::SetEnrollData: {
        if (!shape(args, {Int, Int, Int, Int, Bytes, Int}))
            return malformed();
        const qint32 enrollNo = args[1].number;
        qint32 backup = args[3].number;
        const qint32 privilege = args[4].number;
        bool duplicationCheck = true;
        // 20 to 29 address items 0 to 9 without the fingerprint comparison: 23 stores item 3 with
        // duplicationCheck off. This must happen before validBackup(), which refuses 20 to 29.
        if (backup >= 20 && backup <= 29) {
            backup -= 20;
            duplicationCheck = false;
        }
        // The data block must have its full length even for a value item, whose bytes are then
        // ignored.
        if (!validEnrollNo(enrollNo) || !validBackup(backup) || privilege < 0 || privilege > 2 ||
            args[5].bytes.size() != TermProtocol::kEnrollDataWireWords * 4)
            return fail(ERR_INVALID_PARAM);
        // The item is built completely before the user list is touched, so bad data cannot leave a
        // half-written user.
        EnrollItem item;
        item.eMachineNo = args[2].number;
        if (isValueItem(backup)) {
            item.value = args[6].number;
        } else {
            item.words.resize(kTemplateWords);
            if (!TermProtocol::unpackWords(args[5].bytes, item.words))
                return fail(ERR_INVALID_PARAM);
        }
        // The user's own items are skipped, so enrolling the same finger or card again for the
        // same user is allowed.
        for (auto other = users.cbegin(); other != users.cend(); ++other) {
            if (other.key() == enrollNo)
                continue;
            for (auto it = other->items.cbegin(); it != other->items.cend(); ++it) {
                // Fingerprints are compared across finger numbers, so finger 2 of one user clashes
                // with finger 7 of another. Only word-for-word equal templates count as the same.
                if (duplicationCheck && isFingerprint(backup) && isFingerprint(it.key()) &&
                    it->words == item.words)
                    return fail(ERR_NON_CARRYOUT); // the same finger is enrolled for another user
                // Cards are compared even when duplicationCheck is off. Value 0 is exempt, so
                // several users may hold it.
                if (backup == BackupCard && it.key() == BackupCard && item.value != 0 &&
                    it->value == item.value)
                    return fail(ERR_NON_CARRYOUT); // the card belongs to another user
            }
        }
        // The limit applies to new users only; a full terminal still accepts items for those it
        // has. It must be tested before users[enrollNo], which creates a missing entry.
        if (!users.contains(enrollNo) && users.size() >= kMaxUsers)
            return fail(ERR_MEMORY);
        TerminalUser& user = users[enrollNo];
        const qint32 key = storedBackup(backup);
        // insert() below replaces the whole item, so the enabled and duress flags set by other
        // operations are carried over first; otherwise enrolling again would reset them.
        if (user.items.contains(key)) {
            item.enabled = user.items[key].enabled;
            item.duress = user.items[key].duress;
        }
        user.items.insert(key, item);
        // The privilege belongs to the user, not the item, so the latest item stored decides it
        // for the whole user.
        user.privilege = privilege;
        return changed(userChanged(enrollNo));
    }
    case Op::DeleteEnrollData: {
        if (!shape(args, {Int, Int, Int}))
            return malformed();
        const qint32 enrollNo = args[1].number;
        if (!validEnrollNo(enrollNo) || !validBackup(args[3].number))
            return fail(ERR_INVALID_PARAM);
        const auto user = users.find(enrollNo);
        // remove() returns how many entries went, so 0 means the user exists but lacks this item.
        if (user == users.end() || user->items.remove(storedBackup(args[3].number)) == 0)
            return fail(ERR_NON_CARRYOUT);
        dropIfEmpty(users, enrollNo);
        return changed(userChanged(enrollNo));
    }
    case Op::EmptyEnrollData: {
        if (!shape(args, {}))
            return malformed();
        users.clear();
        StateChanges changes;
        changes.clearUsers();
        return changed(changes);
    }
    case Op::ClearKeeperData: {
        if (!shape(args, {}))
            return malformed();
        users.clear();
        StateChanges changes;
        changes.clearUsers();
        // Both log clearings are handed the same change record as the users, so one answer covers
        // all three.
        clearGLog(changes);
        clearSLog(changes);
        return changed(changes);
    }
    case Op::GetUserName: {
        if (!shape(args, {Int}))
            return malformed();
        // No range check is needed here: a number that cannot be enrolled is simply not found.
        const auto user = users.constFind(args[1].number);
        if (user == users.cend())
            return fail(ERR_NON_CARRYOUT);
        return ok({Value::ofText(user->name)});
    }
    case Op::SetUserName: {
        if (!shape(args, {Int, Text}))
            return malformed();
        const qint32 enrollNo = args[1].number;
        if (!validEnrollNo(enrollNo) || args[2].text.size() > kMaxUserNameLength)
            return fail(ERR_INVALID_PARAM);
        // A name alone is enough to create a user, who then counts towards kMaxUsers without
        // having any items.
        if (!users.contains(enrollNo)) {
            if (args[2].text.isEmpty())
                return ok(); // nothing to keep
            if (users.size() >= kMaxUsers)
                return fail(ERR_MEMORY);
        }
        users[enrollNo].name = args[2].text;
        // Emptying the name of a user without items removes the user; one who still has items
        // stays, nameless.
        dropIfEmpty(users, enrollNo);
        return changed(userChanged(enrollNo));
    }
    case Op::ModifyPrivilege:
    case Op::EnableUser: {
        if (!shape(args, {Int, Int, Int, Int}))
            return malformed();
        const qint32 value = args[4].number;
        const bool privilege = Op(op) == Op::ModifyPrivilege;
        // The two operations share their checks but not the upper limit: a privilege runs from 0
        // to 2, the enable flag is 0 or 1.
        if (!validBackup(args[3].number) || value < 0 || value > (privilege ? 2 : 1))
            return fail(ERR_INVALID_PARAM);
        const auto user = users.find(args[1].number);
        // The named item must exist even for ModifyPrivilege, although the privilege it then sets
        // applies to the whole user.
        if (user == users.end() || !user->items.contains(storedBackup(args[3].number)))
            return fail(ERR_NON_CARRYOUT);
        if (privilege)
            user->privilege = value;
        else
            user->items[storedBackup(args[3].number)].enabled = value == 1;
        return changed(userChanged(args[1].number));
    }
    case Op::ModifyDuressFP: {
        if (!shape(args, {Int, Int, Int}))
            return malformed();
        // The item number is the second value here, not the third as in the operations above. It
        // is used as a key without storedBackup(), since only fingerprints pass the check and the
        // password is the one item stored under another number.
        const qint32 backup = args[2].number;
        if (!isFingerprint(backup) || args[3].number < 0 || args[3].number > 1)
            return fail(ERR_INVALID_PARAM);
        const auto user = users.find(args[1].number);
        if (user == users.end() || !user->items.contains(backup))
            return fail(ERR_NON_CARRYOUT);
        user->items[backup].duress = args[3].number == 1;
        return changed(userChanged(args[1].number));
    }
    default:
        return fail(TermProtocol::StatusUnknownOperation);
    }
}

} // namespace Emulator
