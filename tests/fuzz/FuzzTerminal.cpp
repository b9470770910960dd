/*
 * Provides the shared starting point of a session: one seeded terminal state, built on the first
 * call and kept until the program ends, and the Hello request that carries a password to it. A
 * failed seed aborts, since nothing could run without it.
 */
#include "FuzzTerminal.h"

#include "StateEdits.h"

#include <cstdio>
#include <cstdlib>

namespace FuzzTerminal {

const Emulator::TerminalState& seededState()
{
    static const Emulator::TerminalState state = [] {
        Emulator::TerminalState seeded;
        Emulator::SeedOptions options;
        options.users = 4;
        options.days = 2;
        // A fixed date keeps the punches the same on whatever day this runs.
        options.from = QDate(2024, 5, 1);
        options.photos = true;
        options.allItems = true;
        if (auto done = Emulator::seedTerminal(seeded, options); !done) {
            std::fprintf(stderr, "cannot seed the terminal: %s\n", qPrintable(done.error().message));
            std::abort();
        }
        return seeded;
    }();
    return state;
}

TermProtocol::Request hello(qint32 password)
{
    using TermProtocol::Value;
    return TermProtocol::Request{1,
                                 quint16(TermProtocol::Op::Hello),
                                 {Value::ofText(QString::fromLatin1(TermProtocol::kMagic)),
                                  Value::ofInt(TermProtocol::kVersion), Value::ofInt(0),
                                  Value::ofInt(password), Value::ofText(QString())}};
}

} // namespace FuzzTerminal
