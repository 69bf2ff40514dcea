#pragma once
// Gate work that a button or the launch starts and nothing waits for.

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>

namespace app {
class AppGateState;
}

namespace ui::shell {

// Starts step on the gate and lets it run on by itself; nothing when the gate
// is gone before it starts. The gate is held weakly for the task's life.
void runOnGate(QPointer<app::AppGateState> gate, std::function<QCoro::Task<void>(app::AppGateState &)> step);

} // namespace ui::shell
