#pragma once
// The longest time the main thread went without turning its event loop while
// the meter ran: a 1 ms timer notes the gap between its ticks. Beside it, the
// most CPU time the main thread spent between two ticks: on a loaded machine
// a gap also holds the time the thread waited for a core, which the busy
// figure leaves out. Nor is the busy figure the thread's own work alone: on a
// busy virtual machine the kernel charges a thread for interrupt work done
// while it runs and for time its virtual CPU was taken away, tens of
// milliseconds now and then in a tick in which the thread only waited. Work
// of the thread's own shows in every round (start to stop) of the same kind,
// such a charge in a few: the median over the rounds of each round's busiest
// tick keeps the one and drops the other.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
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
            m_roundBusiest = std::max(m_roundBusiest, cpu - m_cpuAtTick);
            m_cpuAtTick = cpu;
        });
    }
    void start()
    {
        m_sinceTick.start();
        m_cpuAtTick = threadCpuNs();
        m_roundBusiest = 0;
        m_tick.start();
    }
    void stop()
    {
        m_tick.stop();
        m_rounds.append(m_roundBusiest);
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    // The most main-thread CPU time between two ticks.
    double busiestMs() const { return double(m_busiest) / 1e6; }
    // The median over the rounds of the most main-thread CPU time between two
    // ticks in the round; with kinds > 1, the rounds alternate between that
    // many kinds of work, and the most of their medians is answered.
    double medianBusiestMs(int kinds = 1) const
    {
        qint64 most = 0;
        for (int kind = 0; kind < kinds; ++kind) {
            QList<qint64> rounds;
            for (qsizetype i = kind; i < m_rounds.size(); i += kinds)
                rounds.append(m_rounds[i]);
            if (rounds.isEmpty())
                continue;
            std::sort(rounds.begin(), rounds.end());
            const qsizetype n = rounds.size();
            most = std::max(most, n % 2 ? rounds[n / 2] : (rounds[n / 2 - 1] + rounds[n / 2]) / 2);
        }
        return double(most) / 1e6;
    }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    qint64 m_longest = 0;
    qint64 m_busiest = 0;
    qint64 m_roundBusiest = 0;
    QList<qint64> m_rounds;
    qint64 m_cpuAtTick = 0;
    QElapsedTimer m_sinceTick;
    QTimer m_tick;
};

// Turns the event loop until a timer posted now has run: the moment the
// window answers input again.
inline void untilAnswered()
{
    bool answered = false;
    QTimer::singleShot(0, [&answered] { answered = true; });
    while (!answered)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The longest the event loop went unturned while it ran for ms.
inline double longestGapOver(qint64 ms)
{
    StallMeter meter;
    meter.start();
    QElapsedTimer ran;
    ran.start();
    while (ran.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    meter.stop();
    return meter.longestMs();
}

// The times until the window answered over a few runs, in milliseconds,
// and the longest gap of the event loop after each.
struct AnswerTimes {
    QList<double> answers;
    QList<double> gaps;
    // Counters medianMs, minMs and maxMs: the answers' median and spread;
    // afterGapMs, the gaps' median.
    void report(benchmark::State &state) const
    {
        QList<double> sorted = answers;
        std::sort(sorted.begin(), sorted.end());
        QList<double> sortedGaps = gaps;
        std::sort(sortedGaps.begin(), sortedGaps.end());
        state.counters["medianMs"] = sorted.isEmpty() ? 0 : sorted[sorted.size() / 2];
        state.counters["minMs"] = sorted.isEmpty() ? 0 : sorted.first();
        state.counters["maxMs"] = sorted.isEmpty() ? 0 : sorted.last();
        state.counters["afterGapMs"] = sortedGaps.isEmpty() ? 0 : sortedGaps[sortedGaps.size() / 2];
    }
};

} // namespace bench
