/*
 * Declares the status row and passes app::MentorEngineStatusRules through as statics, so callers
 * can work out the state, text, tooltip and shown version without building a widget. The widget
 * keeps its gate and model as QPointers, so either one being destroyed reads as null afterwards.
 */
#pragma once

#include "app/state/enginestatus.h"

#include <QPointer>
#include <QWidget>
#include <optional>

namespace app {
class AppGateState;
}

namespace ui::shell {

// The mentor panes' one-line engine status.
class MentorEngineStatus : public QWidget {
    Q_OBJECT
public:
    // The line's rules, under the names the line's users know.
    using State = app::MentorEngineStatusRules::State;
    using GateView = app::MentorEngineStatusRules::GateView;
    static std::optional<GateView> viewOf(const app::AppGateState *gate)
    {
        return app::MentorEngineStatusRules::viewOf(gate);
    }
    // Forwards as it stands; a null gate view is handed on as no gate.
    static State state(const std::optional<GateView> &gate, const engine::MentorSessionModel::Phase &mentorPhase)
    {
        return app::MentorEngineStatusRules::state(gate, mentorPhase);
    }
    static QString displayVersion(const std::optional<QString> &mentorVersion, const std::optional<GateView> &gate)
    {
        return app::MentorEngineStatusRules::displayVersion(mentorVersion, gate);
    }
    static QString text(State state) { return app::MentorEngineStatusRules::text(state); }
    static QString tooltip(State state, const QString &displayVersion)
    {
        return app::MentorEngineStatusRules::tooltip(state, displayVersion);
    }

    // gate may be null.
    MentorEngineStatus(app::AppGateState *gate, engine::MentorSessionModel &model, QWidget *parent = nullptr);
    // Reads the current gate view and engine phase directly, so it matches what the next rebuild
    // would show even before one runs.
    State state() const;

private:
    void rebuild();

    // Null when no gate was given or the gate has been destroyed; viewOf then answers from null.
    QPointer<app::AppGateState> m_gate;
    QPointer<engine::MentorSessionModel> m_model;
};

} // namespace ui::shell
