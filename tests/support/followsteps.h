#pragma once
// The follow rule's test switch (library::PostStore::detail::setFollowHook)
// for as long as it lives: each action runs once, at the first step of its
// kind, on whichever thread the rule runs. For tests that link the library.

#include "library/poststore.h"

#include <QString>
#include <functional>
#include <utility>

namespace testsupport {

class AtFollowSteps {
public:
    // beforeRead: once the rule has looked at identities, before it reads a
    // post.md; answered: once it has found the folder it answers. Either may
    // be empty.
    AtFollowSteps(std::function<void()> beforeRead, std::function<void()> answered)
    {
        actions() = {std::move(beforeRead), std::move(answered)};
        library::PostStore::detail::setFollowHook(&run);
    }
    ~AtFollowSteps()
    {
        library::PostStore::detail::setFollowHook(nullptr);
        actions() = {};
    }
    AtFollowSteps(const AtFollowSteps &) = delete;
    AtFollowSteps &operator=(const AtFollowSteps &) = delete;

private:
    struct Actions {
        std::function<void()> beforeRead;
        std::function<void()> answered;
    };
    static Actions &actions()
    {
        static Actions pending;
        return pending;
    }
    static void run(library::PostStore::detail::FollowStep step, const QString &)
    {
        std::function<void()> &action =
            step == library::PostStore::detail::FollowStep::beforeRead ? actions().beforeRead : actions().answered;
        if (action)
            std::exchange(action, {})();
    }
};

} // namespace testsupport
