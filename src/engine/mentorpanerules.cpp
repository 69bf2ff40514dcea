/*
 * Turns plain values into what the mentor pane shows: the body, the caption, the prompt texts and
 * the button labels. None of these functions keeps any state.
 */
#include "engine/mentorpanerules.h"

#include "engine/enginegatemodel.h"
#include "engine/mentorsessionmodel.h"

using namespace Qt::StringLiterals;

namespace engine::MentorPaneRules {

Body body(const MentorPhase &phase, bool gateFailed)
{
    switch (phase.which()) {
    case MentorPhase::Case::ready: return Body::ready;
    case MentorPhase::Case::crashed: return Body::crash;
    case MentorPhase::Case::idle:
    case MentorPhase::Case::starting: break;
    }
    // Idle and starting share one body. A failed engine check turns it into the engine-missing
    // body, while a crash keeps its notice whatever the check found.
    return gateFailed ? Body::engineMissing : Body::starting;
}

bool engineMissing(const EngineGateModel *gate)
{
    // A null gate counts as nothing missing.
    return gate && gate->phase().which() == EngineGateModel::Phase::Case::fail;
}

std::optional<QString> sessionCaption(const MentorPhase &phase, const std::optional<SessionEntry> &active)
{
    // The Pass transcript's key is not a chat session, so it gets no caption.
    if (phase.which() != MentorPhase::Case::ready || !active || active->sessionID == MentorSessionModel::passKey)
        return std::nullopt;
    // Shows at most the first 8 characters: "1a2b3c4d5e" gives "session 1a2b3c4d".
    return u"session "_s + active->sessionID.left(8);
}

QString followMessage(const std::optional<QString> &openTitle)
{
    if (!openTitle)
        return u"The mentor pane follows the open piece — open one to see its session here."_s;
    return u"The mentor pane follows “"_s + *openTitle + u"” — start one below, or from the Sessions pane."_s;
}

QString newSessionHelp(const QString &openTitle)
{
    return u"Start a session on “"_s + openTitle + u"” — it hosts right here."_s;
}

bool showsNewSession(const MentorPhase &phase, bool streaming, bool pieceOpen)
{
    return phase.which() == MentorPhase::Case::ready && !streaming && pieceOpen;
}

std::optional<QString> fixCardsLabel(qsizetype cards)
{
    // Zero or a negative count gives no label.
    if (cards <= 0)
        return std::nullopt;
    return u"Fix Cards · "_s + QString::number(cards);
}

std::optional<QString> lastPromptLine(const MentorPhase &phase)
{
    // An empty prompt counts as none.
    if (phase.which() != MentorPhase::Case::crashed || !phase.lastPrompt() || phase.lastPrompt()->isEmpty())
        return std::nullopt;
    return u"Last prompt: "_s + *phase.lastPrompt();
}

} // namespace engine::MentorPaneRules
