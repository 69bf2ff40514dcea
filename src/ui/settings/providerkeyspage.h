#pragma once
// The provider keys page: one card per provider with its endpoint, its API
// key (hidden unless the writer asks to see it), z.ai's key type and the
// connection test with its result.

#include "profiles/settingstypes.h"
#include "ui/settings/keytypesegment.h"
#include "ui/settings/providerkeyblock.h"
#include "ui/settings/settingswidgets.h"

#include <QWidget>
#include <memory>

namespace profiles {

class SettingsModel;

} // namespace profiles

namespace ui::settings {

class ProviderKeysPage : public QWidget {
    Q_OBJECT
public:
    explicit ProviderKeysPage(std::shared_ptr<profiles::SettingsModel> model, QWidget *parent = nullptr);

    // In provider order.
    const QList<ProviderKeyBlock *> &blocks() const { return m_blocks; }
    ProviderKeyBlock *block(profiles::ModelProvider provider) const;

private:
    QList<ProviderKeyBlock *> m_blocks;
};

} // namespace ui::settings
