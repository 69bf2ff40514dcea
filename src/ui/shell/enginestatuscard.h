#pragma once

#include "app/state/enginestatus.h"
#include "ui/shell/cardshadow.h"

#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace app {
class AppGateState;
}

namespace ui::shell {

// The card that explains a missing engine or a failed profile set-up with
// the way out. The rules live in app/state/enginestatus.h; the card only
// draws them and calls the models.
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
    // The face inside the edge opaque (while the card stands in full).
    void showOpaque(bool opaque);
    // The shadow placed under the card again, made in its parent if needed.
    void followWithShadow();
    QWidget *engineMissingSection(const engine::EngineGateModel::Phase &phase);
    QWidget *setupFailedSection(const profiles::ProfileProvisioner::Outcome &failure);

    QPointer<app::AppGateState> m_gate;
    QString m_installCommand;
    QWidget *m_content = nullptr;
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

} // namespace ui::shell
