/*
 * Shows the mentor engine's status as one row: a spinner while checking, a green dot when ready,
 * the state's text, and, when ready, the engine's version note. The constructor connects the chat
 * engine's phase, version and note signals to rebuild. With a gate, it also connects the gate
 * model's phase and the provisioning failure to rebuild, and then builds the row once. Each
 * rebuild empties the row and lays it out again from the current state, taking the state, text,
 * tooltip and version from the rules behind the header's static wrappers.
 */
#include "ui/shell/mentorenginestatus.h"

#include "app/state/appgatestate.h"
#include "profiles/provisioningmodel.h"
#include "ui/chrome/busyindicator.h"
#include "ui/chrome/elidedlabel.h"
#include "ui/chrome/palette.h"
#include "ui/shell/enginestatusviews_p.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ui::shell {

MentorEngineStatus::MentorEngineStatus(app::AppGateState *gate, engine::MentorSessionModel &model, QWidget *parent)
    : QWidget(parent), m_gate(gate), m_model(&model)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    // All three engine signals lead to the same full rebuild, so a changed version or note redraws
    // the whole row just as a phase change does.
    for (auto signal : {&engine::MentorEngine::phaseChanged, &engine::MentorEngine::engineVersionChanged,
                        &engine::MentorEngine::versionNoteChanged})
        connect(&model.chatEngine(), signal, this, &MentorEngineStatus::rebuild);
    // With a null gate only the engine drives rebuilds, and viewOf gets null.
    if (gate) {
        connect(&gate->gateModel(), &engine::EngineGateModel::phaseChanged, this, &MentorEngineStatus::rebuild);
        connect(&gate->provisioning(), &profiles::ProvisioningModel::lastFailureChanged, this,
                &MentorEngineStatus::rebuild);
    }
    rebuild();
}

MentorEngineStatus::State MentorEngineStatus::state() const
{
    return state(viewOf(m_gate), m_model->chatEngine().phase());
}

void MentorEngineStatus::rebuild()
{
    // m_model is a QPointer, so once the model is destroyed a late signal leaves the row as it
    // was.
    if (!m_model)
        return;
    auto *row = static_cast<QHBoxLayout *>(layout());
    // takeAt(0) answers null once the row is empty, which ends the loop; deleting each old widget
    // and then its item leaves an empty row, so no widget from the last state survives.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::optional<GateView> gate = viewOf(m_gate);
    const State now = state(gate, m_model->chatEngine().phase());
    // Only a missing engine and a failed setup are drawn in the accent colour; every other state
    // uses the muted ink.
    const bool accent = now == State::engineMissing || now == State::setupFailed;
    if (now == State::checking)
        row->addWidget(new chrome::BusyIndicator(10));
    if (now == State::ready) {
        auto *dot = new QWidget;
        dot->setObjectName(QStringLiteral("dot"));
        dot->setFixedSize(6, 6);
        // A 3px radius on the 6x6 square makes the dot a circle.
        dot->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 3px;").arg(chrome::Palette::success().name()));
        row->addWidget(dot);
    }
    QLabel *label =
        textLabel(text(now), 10, accent ? chrome::Palette::accent() : chrome::Palette::inkMuted(), true, false);
    label->setObjectName(QStringLiteral("text"));
    row->addWidget(label);
    // The note is optional and only shown in the ready state; stretch 1 gives it whatever width
    // the row has left.
    if (now == State::ready && m_model->chatEngine().versionNote()) {
        // One line, shortened with an ellipsis where the row runs out; the
        // whole note is its tool tip.
        auto *note = new chrome::ElidedLabel(Qt::ElideRight);
        note->setObjectName(QStringLiteral("note"));
        note->setFont(chrome::Typeface::font(chrome::Typeface::mono(), 10));
        QPalette palette = note->palette();
        palette.setColor(QPalette::WindowText, chrome::Palette::systemOrange());
        note->setPalette(palette);
        note->setFullText(*m_model->chatEngine().versionNote());
        row->addWidget(note, 1);
    }
    // The tooltip is rebuilt with the row, from the same state and from the version that
    // displayVersion picks between the engine and the gate.
    setToolTip(tooltip(now, displayVersion(m_model->chatEngine().engineVersion(), gate)));
    // The spinner and ready rows are offered space before their neighbours.
    setSizePolicy(now == State::checking || now == State::ready ? QSizePolicy::Preferred : QSizePolicy::Maximum,
                  QSizePolicy::Fixed);
}

} // namespace ui::shell
