#include "ui/shell/gatetask.h"

#include "app/state/appgatestate.h"

namespace ui::shell {

void runOnGate(QPointer<app::AppGateState> gate, std::function<QCoro::Task<void>(app::AppGateState &)> step)
{
    // The coroutine keeps its own copies: the caller's may go at once.
    QCoro::Task<void> detached = [](QPointer<app::AppGateState> gate,
                                    std::function<QCoro::Task<void>(app::AppGateState &)> step) -> QCoro::Task<void> {
        if (!gate)
            co_return;
        QCoro::Task<void> running = step(*gate);
        co_await std::move(running);
    }(std::move(gate), std::move(step));
}

} // namespace ui::shell
