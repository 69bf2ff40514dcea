#pragma once
// What the mentor pane shows, from plain values: which body stands under the
// header, the session caption, the prompt that offers a new session and the
// Fix Cards button's label. The view only draws these.

#include "engine/mentorengine.h"
#include "engine/mentorroster.h"

#include <QString>
#include <optional>

namespace engine {
class EngineGateModel;
}

namespace engine::MentorPaneRules {

enum class Body { engineMissing, starting, crash, ready };

// gateFailed: the engine check found no engine that passed. The sessions
// pane shows the same bodies beside its roster.
Body body(const MentorPhase &phase, bool gateFailed);
// Whether the check (none in views without a root) found no engine.
bool engineMissing(const EngineGateModel *gate);
// "session 1a2b3c4d"; none unless ready with a chat session active (the
// running Pass's transcript has none).
std::optional<QString> sessionCaption(const MentorPhase &phase, const std::optional<SessionEntry> &active);
// The prompt over the new-session button.
QString followMessage(const std::optional<QString> &openTitle);
QString newSessionHelp(const QString &openTitle);
bool showsNewSession(const MentorPhase &phase, bool streaming, bool pieceOpen);
// "Fix Cards · 3"; none without cards.
std::optional<QString> fixCardsLabel(qsizetype cards);
// The crash notice's "Last prompt: …" line; none without a prompt.
std::optional<QString> lastPromptLine(const MentorPhase &phase);

} // namespace engine::MentorPaneRules
