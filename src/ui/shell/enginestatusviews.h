#pragma once
// Where the engine stands, for the writer: the pill in the rail (pulsing
// while the engine is checked, a warning when something is wrong), the card
// that explains a missing engine or a failed profile set-up with the way
// out, and the one-line status of the mentor panes. The rules live in
// app/state/enginestatus.h; the views only draw them and call the models.

#include "app/state/enginestatus.h"
#include "ui/chrome/animatedvalue.h"
#include "ui/chrome/pulse.h"

#include <QAbstractButton>
#include <QFrame>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

class QAbstractAnimation;
class QLabel;
class QPainter;
class QPushButton;
class QVBoxLayout;

namespace app {
class AppGateState;
}

namespace ui::shell {

class EngineStatusPill : public QAbstractButton {
    Q_OBJECT
public:
    // A change of look fades the old one out and the new one in.
    static constexpr int lookChangeMs = 200;

    EngineStatusPill(app::EngineStatusSurface::Visibility visibility, std::function<void()> onOpen,
                     QWidget *parent = nullptr);

    app::EngineStatusSurface::Visibility visibility() const { return m_visibility; }
    // Shows the pill for any look but hidden; a hidden pill fades out, then
    // leaves the screen.
    void setVisibility(app::EngineStatusSurface::Visibility visibility);
    std::function<void()> onOpen;

    // The dot's opacity now, and whether its fade runs.
    qreal dotOpacity() const;
    bool isPulsing() const;
    // How much of a look shows, 0 to 1 (hidden has nothing to show), and
    // the fade under way towards it (null at rest).
    qreal lookOpacity(app::EngineStatusSurface::Visibility look) const;
    QAbstractAnimation *lookAnimation(app::EngineStatusSurface::Visibility look) const;
    QSize sizeHint() const override { return QSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updatePulse();
    // The dot's and the warning's fade; null for hidden.
    chrome::Motion::AnimatedValue *look(app::EngineStatusSurface::Visibility look) const;
    void lookSettled();

    app::EngineStatusSurface::Visibility m_visibility;
    chrome::Motion::Pulse *m_pulse;
    chrome::Motion::AnimatedValue *m_dot;
    chrome::Motion::AnimatedValue *m_warning;
};

// The card's drop shadow, drawn from a pixmap made once per card size by a
// widget of its own just beneath the card. A graphics effect on the card
// would render the card and blur it again on every repaint of what lies
// under it (each keystroke in the editor), and fails to repaint its area
// when the card goes.
class CardShadow : public QWidget {
    Q_OBJECT
public:
    static constexpr int blurRadius = 16;
    static constexpr int offset = 4; // downwards
    // Around the card: where the shadow reaches.
    static constexpr QMargins margins{blurRadius, blurRadius - offset, blurRadius, blurRadius + offset};

    explicit CardShadow(QWidget *parent);
    // The shadow of a card of that size, for a device of that pixel ratio.
    static QPixmap shadowPixmap(QSize cardSize, qreal ratio);
    // Follows the card's fade.
    void setOpacity(qreal opacity);
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_pixmap;
    QSize m_cardSize;
    qreal m_opacity = 1.0;
};

class EngineStatusCard;

// What is left of a card on its way out: its picture, shadow included, in the
// card's parent, drawn at the opacity its exit has reached. The card itself is
// gone, so nothing on the way out takes a click.
class CardGhost : public QWidget {
    Q_OBJECT
public:
    explicit CardGhost(EngineStatusCard &card);
    // The card's own rectangle, without its shadow.
    QSize cardSize() const { return m_cardSize; }
    void moveCardTo(QPoint topLeft);
    QPoint cardPos() const;
    void setOpacity(qreal opacity);
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    QSize m_cardSize;
    qreal m_opacity = 1.0;
};

class EngineStatusCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int cardWidth = 340;

    // The card's rules, under the names the card's users know.
    using Body = app::EngineStatusCardRules::Body;
    static Body body(const engine::EngineGateModel::Phase &phase,
                     const std::optional<profiles::ProfileProvisioner::Outcome> &lastFailure)
    {
        return app::EngineStatusCardRules::body(phase, lastFailure);
    }
    static QString title(const engine::EngineGateModel::Phase &phase)
    {
        return app::EngineStatusCardRules::title(phase);
    }
    static QString setupHeadline(profiles::ProfileProvisioner::Phase phase)
    {
        return app::EngineStatusCardRules::setupHeadline(phase);
    }
    static inline const QString &missingText = app::EngineStatusCardRules::missingText;
    static inline const QString &reassuranceText = app::EngineStatusCardRules::reassuranceText;
    static inline const QUrl &installationGuide = app::EngineStatusCardRules::installationGuide;

    // openUrl and copyText take the link and the install command; the
    // workspace passes its own, tests their recorders.
    EngineStatusCard(app::AppGateState &gate, std::function<void()> onCollapse, QString installCommand,
                     QWidget *parent = nullptr);
    ~EngineStatusCard() override;

    const QString &installCommand() const { return m_installCommand; }
    std::function<void()> onCollapse;
    std::function<void(const QUrl &)> openUrl;
    std::function<void(const QString &)> copyText;

    // "Re-check": the start-up check again. Returns at once.
    void recheck();
    // "Retry": provisioning with the engine path of the last passing check.
    // Returns at once.
    void retrySetup();
    // "Copy": the install command onto the clipboard as plain text.
    void copyInstallCommand();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The shadow beneath the card, a sibling that follows it; null while the
    // card has no parent.
    CardShadow *shadow() const { return m_shadow; }
    // How far the card has come in, 0 to 1: the card and its shadow fade
    // with it. Below 1 an opacity effect draws the card (on the card alone,
    // never on what lies beneath).
    void setPresence(qreal presence);
    qreal presence() const { return m_presence; }

signals:
    // The body was built again, or a part of it opened or closed; its height
    // may differ.
    void contentChanged();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void modelsChanged();
    // Builds the body again from the models; details start collapsed.
    void rebuild();
    void updateRecheck();
    // The shadow placed under the card again, made in its parent if needed.
    void followWithShadow();
    QWidget *engineMissingSection(const engine::EngineGateModel::Phase &phase);
    QWidget *setupFailedSection(const profiles::ProfileProvisioner::Outcome &failure);

    QPointer<app::AppGateState> m_gate;
    QString m_installCommand;
    QLabel *m_title;
    QVBoxLayout *m_bodyLayout;
    QWidget *m_body = nullptr;
    QPointer<QPushButton> m_recheck;
    QPointer<CardShadow> m_shadow;
    qreal m_presence = 1.0;
    // The card's face (fill and edge), drawn once per size: the editor's
    // lines under the card repaint it on every keystroke.
    QPixmap m_face;
};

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
    State state() const;

private:
    void rebuild();

    QPointer<app::AppGateState> m_gate;
    QPointer<engine::MentorSessionModel> m_model;
};

} // namespace ui::shell
