#include "signalbridge.h"

#include "foundation/quitsignals.h"

#include <QSocketNotifier>
#include <unistd.h>

namespace ui::shell {

SignalBridge::SignalBridge(int quitSignals, QObject *parent) : QObject(parent)
{
    const int pipe = quitSignals >= 0 ? quitSignals : foundation::takeOverQuitSignals();
    if (pipe < 0)
        return;
    // The signals stay taken over after this goes: one during the rest of the
    // quit is that quit's, never the default end by the signal.
    m_notifier = new QSocketNotifier(pipe, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this, pipe] {
        unsigned char byte = 0;
        while (::read(pipe, &byte, 1) == 1)
            emit quitRequested(byte);
    });
}

SignalBridge::~SignalBridge()
{
    delete m_notifier;
}

} // namespace ui::shell
