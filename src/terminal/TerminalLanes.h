#pragma once

#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class TermCtl;

/// Runs one piece of work for each of several terminals side by side, so that
/// a terminal that is slow or does not answer holds up only its own work:
///
///     TerminalLanes lanes(8);
///     lanes.run(controls, [&](std::size_t i) { results[i] = readLog(*controls[i]); },
///               [&](std::size_t i) { show(results[i]); return true; });
///
/// At most `lanes` pieces run at a time, each on a thread of its own (a
/// lane). For its work a control is moved to its lane, with its link, and
/// back to the calling thread before its `done` runs; no other thread touches
/// it meanwhile (TermCtl::interrupt() excepted), and a piece of work touches
/// nothing but its control and what belongs to its index. The `done` of each
/// index runs on the calling thread in the order of the list, as soon as its
/// work and every earlier `done` have run: what the caller makes of the
/// results is what one walk through the list would make of them. While it
/// waits, the calling thread's events run (it needs an event dispatcher: a
/// QCoreApplication on its thread).
///
/// One lane, or a list with work for one terminal only, runs everything on
/// the calling thread, one index after the other, exactly as a plain loop.
class TerminalLanes
{
public:
    /// `lanes`: how many pieces of work may run at once (1 or more).
    explicit TerminalLanes(int lanes);

    int lanes() const { return m_lanes; }
    /// True when run() would work on lanes of their own for this list: more
    /// than one lane and more than one control in it.
    bool sideBySide(const std::vector<TermCtl*>& terminals) const;

    /// What becomes of the work of index i, on the calling thread; false ends
    /// the run: no further work starts and no further `done` runs.
    using Done = std::function<bool(std::size_t)>;

    /// Runs work(i) for each index whose control is not null (the work
    /// talks to that control only), then done(i) for every index in order.
    /// Returns once every piece of work that started has ended and its
    /// control is back. A control that has a parent or lives on another
    /// thread than the caller's cannot move: its work runs on the calling
    /// thread.
    void run(const std::vector<TermCtl*>& terminals, const std::function<void(std::size_t)>& work,
             const Done& done);

private:
    int m_lanes;
};

/// A few lanes that any thread may hand a control to for one piece of work,
/// so that work coming from many threads runs on no more than these:
///
///     TerminalLanePool pool(8);
///     pool.work(terminal, [&] { read(terminal); }); // from the control's thread
///
/// work() waits for a free lane, moves the control there (with its link),
/// runs the piece, and returns once the control is back on the calling
/// thread. A control that has a parent or lives on another thread than the
/// caller's cannot move: its work runs on the calling thread, still waiting
/// its turn. Lanes are started as they are first needed.
class TerminalLanePool
{
public:
    explicit TerminalLanePool(int lanes);
    ~TerminalLanePool();
    TerminalLanePool(const TerminalLanePool&) = delete;
    TerminalLanePool& operator=(const TerminalLanePool&) = delete;

    void work(TermCtl& terminal, const std::function<void()>& piece);

private:
    struct State;
    std::unique_ptr<State> d;
};
