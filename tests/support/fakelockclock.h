#pragma once
// A clock of the test's own for the writing lock: time moves only when the
// test says, and the lock's waits (the ticker's, the note's fade) run when
// their time comes. Header only: the tests that use it link the lock.

#include "focus/writinglockstate.h"

#include <QDateTime>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <vector>

namespace testsupport {

struct FakeClock {
    struct Pending {
        qint64 due;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    qint64 elapsed = 5'000'000;
    QDateTime wall = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
    std::vector<Pending> pending;

    focus::WritingLockState::Clock clock()
    {
        return {[this] { return elapsed; },
                [this](int ms, QObject *context, std::function<void()> action) {
                    pending.push_back({elapsed + ms, context, std::move(action)});
                }};
    }
    // Moves both clocks on and runs every wait that falls due, in order.
    void advance(qint64 ms)
    {
        const qint64 end = elapsed + ms;
        for (;;) {
            auto next = std::min_element(pending.begin(), pending.end(),
                                         [](const Pending &a, const Pending &b) { return a.due < b.due; });
            if (next == pending.end() || next->due > end)
                break;
            Pending due = std::move(*next);
            pending.erase(next);
            // A wait that fell due while asleep runs at once on waking.
            const qint64 at = std::max(elapsed, due.due);
            wall = wall.addMSecs(at - elapsed);
            elapsed = at;
            if (due.context)
                due.action();
        }
        wall = wall.addMSecs(end - elapsed);
        elapsed = end;
    }
};

} // namespace testsupport
