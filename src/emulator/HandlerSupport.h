#pragma once

#include "TermError.h"
#include "TerminalHandler.h"

// Small helpers shared by the parts of TerminalHandler.
namespace Emulator::handler {

using TermProtocol::Value;
using TermProtocol::Values;

inline Outcome answer(qint32 status, Values outputs = {})
{
    Outcome out;
    out.response.status = status;
    out.response.outputs = std::move(outputs);
    return out;
}

inline Outcome ok(Values outputs = {})
{
    return answer(TermProtocol::StatusOk, std::move(outputs));
}

inline Outcome fail(qint32 status)
{
    return answer(status);
}

inline Outcome malformed()
{
    return answer(TermProtocol::StatusMalformedRequest);
}

/// An answer that changed the state as `changes` says.
inline Outcome changed(StateChanges changes, Values outputs = {})
{
    Outcome out = ok(std::move(outputs));
    out.changes = std::move(changes);
    return out;
}

inline Outcome settingsChanged()
{
    StateChanges changes;
    changes.settings = true;
    return changed(changes);
}

/// True when the request's values are the machine number followed by `rest`.
inline bool shape(const Values& args, std::initializer_list<Value::Type> rest)
{
    if (args.size() != qsizetype(rest.size()) + 1)
        return false;
    qsizetype i = 1;
    for (Value::Type t : rest) {
        if (args[i++].type != t)
            return false;
    }
    return true;
}

constexpr Value::Type Int = Value::Int;
constexpr Value::Type Bytes = Value::Bytes;
constexpr Value::Type Text = Value::Text;

} // namespace Emulator::handler
