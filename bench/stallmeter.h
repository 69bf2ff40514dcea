#pragma once
// The longest time the main thread went without turning its event loop while
// the meter ran: a 1 ms timer notes the gap between its ticks. Beside it, the
// most CPU time the main thread spent between two ticks: on a loaded machine
// a gap also holds the time the thread waited for a core, which the busy
// figure leaves out.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <ctime>

namespace bench {

class StallMeter {
public:
    StallMeter()
    {
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed());
            m_sinceTick.restart();
            const qint64 cpu = threadCpuNs();
            m_busiest = std::max(m_busiest, cpu - m_cpuAtTick);
            m_cpuAtTick = cpu;
        });
    }
    void start()
    {
        m_sinceTick.start();
        m_cpuAtTick = threadCpuNs();
        m_tick.start();
    }
    void stop() { m_tick.stop(); }
    double longestMs() const { return double(m_longest) / 1e6; }
    // The most main-thread CPU time between two ticks.
    double busiestMs() const { return double(m_busiest) / 1e6; }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    qint64 m_longest = 0;
    qint64 m_busiest = 0;
    qint64 m_cpuAtTick = 0;
    QElapsedTimer m_sinceTick;
    QTimer m_tick;
};

} // namespace bench
