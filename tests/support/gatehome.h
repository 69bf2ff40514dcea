#pragma once
// The root state settled on a Home stored in a settings file, as a launch
// finds it.

#include "app/state/appgatestate.h"
#include "library/homelocation.h"

#include <QSettings>

namespace testsupport {

// gate settled on home, stored under "pennoraHome" in settingsFile.
inline void settleHomeFromSettings(app::AppGateState &gate, const QString &settingsFile, const QString &home)
{
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.setValue("pennoraHome", library::HomeLocation::settingsText(home));
    gate.settleHome(settings);
}

} // namespace testsupport
