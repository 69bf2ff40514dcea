#pragma once
// Profiles' settings that answer reads from the test and write nothing: each
// Pass profile's model, by default none, and each provider's key, by default
// none. Counts the reads of the models.

#include "profiles/settingswriting.h"

#include <functional>
#include <optional>

namespace testsupport {

class ReadSettings : public profiles::SettingsWriting {
public:
    QCoro::Task<void> writeModel(profiles::ProfileSurface, profiles::SurfaceModelConfig,
                                 std::optional<QString>) override
    {
        co_return;
    }
    QCoro::Task<void> writeProviderKey(profiles::ModelProvider, profiles::ProviderKeyConfig,
                                       QList<profiles::ProfileSurface>) override
    {
        co_return;
    }
    QCoro::Task<std::optional<StoredModel>> readModel(profiles::ProfileSurface surface) override
    {
        ++reads;
        co_return model ? model(surface) : std::nullopt;
    }
    QCoro::Task<std::optional<QString>> readProviderKey(profiles::ModelProvider provider) override
    {
        co_return key ? key(provider) : std::nullopt;
    }

    std::function<std::optional<StoredModel>(profiles::ProfileSurface)> model;
    std::function<std::optional<QString>(profiles::ModelProvider)> key;
    int reads = 0;
};

} // namespace testsupport
