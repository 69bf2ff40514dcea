/*
 * Draws the card that explains a failed engine gate, either a missing engine or a failed profile
 * set-up, and offers the way out. The constructor builds a fixed header and an empty body slot. It
 * then routes the gate model's phase changes and the provisioning model's failure changes to
 * modelsChanged, which rebuilds the body from the static rules. The Re-check and Retry buttons act
 * on the gate through runOnGate, while Copy and the guide link go through the replaceable copyText
 * and openUrl. event() keeps a sibling shadow widget under the card, and paintEvent draws a cached
 * face.
 */
#include "ui/shell/enginestatuscard.h"

#include "app/state/appgatestate.h"
#include "profiles/provisioningmodel.h"
#include "ui/chrome/busyindicator.h"
#include "ui/chrome/motion.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/symbols.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/shell/enginestatusviews_p.h"
#include "ui/shell/gatetask.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui::shell {

using GatePhase = engine::EngineGateModel::Phase;
using Outcome = profiles::ProfileProvisioner::Outcome;

namespace {

// Lets mouse and keyboard select the label's text, so the install command and excerpts can be
// copied by hand.
void makeSelectable(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// A section of the card: a column, 12 between its members.
std::pair<QWidget *, QVBoxLayout *> sectionColumn(const QString &name)
{
    auto *section = new QWidget;
    section->setObjectName(name);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    return {section, column};
}

// A button drawn as a link in the accent colour.
QPushButton *linkButton(const QString &title)
{
    auto *button = new QPushButton(title);
    // The visible title doubles as the object name, so a link is found by the words it shows.
    button->setObjectName(title);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; font-size: 11px; }")
                              .arg(chrome::Palette::accent().name()));
    return button;
}

// A disclosure group: a titled toggle, collapsed at first, over its content.
QWidget *disclosureGroup(const QString &title, QWidget *content)
{
    auto *group = new QWidget;
    group->setObjectName(QStringLiteral("disclosure"));
    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *toggle = new QToolButton;
    toggle->setObjectName(title);
    toggle->setText(title);
    // Not a checkable button: an open group shows its arrow turned down, not
    // a pressed button.
    toggle->setArrowType(Qt::RightArrow);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    QFont font = QApplication::font();
    font.setPixelSize(11);
    toggle->setFont(font);
    layout->addWidget(toggle, 0, Qt::AlignLeft);
    layout->addWidget(content);
    // The content's visibility is the group's only state; each click derives the arrow from it.
    content->setVisible(false);
    // The connection's context is content, so it ends when the content widget is destroyed. From
    // collapsed, isHidden() is true, so open is true: the arrow turns down and the content shows.
    QObject::connect(toggle, &QToolButton::clicked, content, [toggle, content] {
        const bool open = content->isHidden();
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content->setVisible(open);
    });
    return group;
}

} // namespace

EngineStatusCard::EngineStatusCard(app::AppGateState &gate, std::function<void()> onCollapse, QString installCommand,
                                   QWidget *parent)
    : QFrame(parent), onCollapse(std::move(onCollapse)),
      openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); }), copyText([](const QString &text) {
          QClipboard *clipboard = QGuiApplication::clipboard();
          clipboard->clear();
          clipboard->setText(text);
      }),
      m_gate(&gate), m_installCommand(std::move(installCommand))
{
    setObjectName(QStringLiteral("EngineStatusCard"));
    setFixedWidth(cardWidth);
    setAttribute(Qt::WA_TranslucentBackground, false);
    // Without a parent this does nothing; the shadow is made later, on ParentChange.
    followWithShadow();

    // Everything inside the card's edge stands on an opaque face of its
    // own: what lies beneath repaints around it, never through it, so a
    // line typed under the card repaints no label of it.
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(16, 16, 16, 16);
    // m_content is the face that showOpaque fills or leaves clear, and the 16-pixel frame margin
    // keeps it inside the card's painted edge.
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("content"));
    frame->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *symbol = new QLabel;
    symbol->setPixmap(
        chrome::Symbols::icon(QStringLiteral("exclamationmark.triangle.fill"), 16, chrome::Palette::accent())
            .pixmap(16));
    header->addWidget(symbol);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(chrome::Typeface::font(chrome::Typeface::serif(), 15, QFont::DemiBold));
    header->addWidget(m_title);
    header->addStretch(1);
    auto *collapse = new QToolButton;
    collapse->setObjectName(QStringLiteral("collapse"));
    collapse->setAutoRaise(true);
    collapse->setIcon(
        chrome::Symbols::icon(QStringLiteral("chevron.down"), 10, chrome::Palette::inkMuted(), QFont::DemiBold));
    collapse->setToolTip(QStringLiteral("Collapse to the pill"));
    collapse->setAccessibleName(QStringLiteral("Collapse to the pill"));
    // this-> is needed because the constructor's parameter onCollapse, already moved into the
    // member, hides the member's name here. The check then skips a cleared hook.
    connect(collapse, &QToolButton::clicked, this, [this] {
        if (this->onCollapse)
            this->onCollapse();
    });
    header->addWidget(collapse);
    column->addLayout(header);

    m_bodyLayout = new QVBoxLayout;
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bodyLayout);

    showOpaque(true);

    // A phase change and a new failure both take the same path, modelsChanged, which picks between
    // a partial and a full rebuild.
    connect(&gate.gateModel(), &engine::EngineGateModel::phaseChanged, this, &EngineStatusCard::modelsChanged);
    connect(&gate.provisioning(), &profiles::ProvisioningModel::lastFailureChanged, this,
            &EngineStatusCard::modelsChanged);
    // The first build gives the card its title and body before it is shown; showEvent builds once
    // more.
    rebuild();
}

void EngineStatusCard::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Details start collapsed each time the card comes on screen.
    rebuild();
}

void EngineStatusCard::modelsChanged()
{
    // While a check runs the card keeps what it explained, its Re-check
    // turned into "Checking…".
    if (m_gate && m_body && m_gate->gateModel().phase().which() == GatePhase::Case::checking) {
        // This path needs an existing body. The title and body stay as they were, and only the
        // Re-check button's state changes. With no body, a checking phase falls through to a full
        // rebuild.
        updateRecheck();
        return;
    }
    rebuild();
}

int EngineStatusCard::heightForWidth(int width) const
{
    // This is the whole layout's height at this width, so wrapped labels count; the card reports
    // hasHeightForWidth for this.
    return layout()->totalHeightForWidth(width);
}

EngineStatusCard::~EngineStatusCard()
{
    // The shadow belongs to the card's parent, not the card, so the card deletes it. data() is
    // null once the shadow is gone, and deleting null does nothing.
    delete m_shadow.data();
}

bool EngineStatusCard::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::LayoutRequest:
        // The card is placed by hand, so no parent layout hears that its
        // content grew (technical details opened): whoever places it is told
        // instead.
        emit contentChanged();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
    case QEvent::ParentChange: followWithShadow(); break;
    default: break;
    }
    return handled;
}

void EngineStatusCard::setPresence(qreal presence)
{
    if (m_presence == presence)
        return;
    m_presence = presence;
    chrome::Motion::fade(this, presence);
    // While it fades, what lies beneath shows through all of it.
    showOpaque(presence >= 1);
    if (m_shadow)
        m_shadow->setOpacity(presence);
}

void EngineStatusCard::showOpaque(bool opaque)
{
    // Opaque fills m_content with the page colour. Otherwise auto-fill goes off, and the card's
    // own painted face shows through m_content.
    if (opaque)
        chrome::fillBackground(m_content, chrome::Palette::page());
    else
        m_content->setAutoFillBackground(false);
}

void EngineStatusCard::followWithShadow()
{
    QWidget *parent = parentWidget();
    // A shadow left in an old parent is deleted. QPointer then reads null, so a new one is made in
    // the new parent below.
    if (m_shadow && m_shadow->parentWidget() != parent)
        delete m_shadow.data();
    if (!parent)
        return;
    if (!m_shadow)
        m_shadow = new CardShadow(parent);
    // Card and shadow are siblings, so the card's geometry is already in their shared parent's
    // coordinates; the shadow is grown by CardShadow::margins around it.
    m_shadow->setGeometry(geometry().marginsAdded(CardShadow::margins));
    m_shadow->setOpacity(m_presence);
    m_shadow->stackUnder(this);
    // Visibility follows isHidden, the card's own hidden flag, rather than whether an ancestor
    // shows it.
    m_shadow->setVisible(!isHidden());
}

void EngineStatusCard::rebuild()
{
    // With the gate gone (the QPointer reads null), the card keeps what it last showed.
    if (!m_gate)
        return;
    const GatePhase &phase = m_gate->gateModel().phase();
    const std::optional<Outcome> &failure = m_gate->provisioning().lastFailure();
    m_title->setText(title(phase));
    if (m_body) {
        // The old body may hold the button whose click got us here.
        m_bodyLayout->removeWidget(m_body);
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
        m_body = nullptr;
        m_recheck = nullptr;
    }
    // The static rules choose the body; Body::none leaves the slot empty and m_recheck null.
    switch (body(phase, failure)) {
    case Body::engineMissing: m_body = engineMissingSection(phase); break;
    case Body::setupFailed: m_body = setupFailedSection(*failure); break;
    case Body::none: break;
    }
    if (m_body) {
        m_bodyLayout->addWidget(m_body);
        m_body->show();
    }
    // The new Re-check label starts empty. updateRecheck gives it its text, and gives the spinner
    // its visibility, for the current phase.
    updateRecheck();
    // Emitted on every rebuild, so whoever places the card can resize it for the new height.
    emit contentChanged();
}

QWidget *EngineStatusCard::engineMissingSection(const GatePhase &phase)
{
    auto [section, column] = sectionColumn(QStringLiteral("engineMissing"));
    column->addWidget(textLabel(missingText, 13, chrome::Palette::inkMuted()));

    auto *guide = new QFrame;
    guide->setObjectName(QStringLiteral("guide"));
    guide->setStyleSheet(QStringLiteral("QFrame#guide { background: %1; border: 1px solid %2; border-radius: 8px; }")
                             .arg(chrome::Palette::canvas().name(), chrome::Palette::rule().name()));
    auto *steps = new QVBoxLayout(guide);
    steps->setContentsMargins(12, 12, 12, 12);
    steps->setSpacing(10);
    const auto stepRow = [](const QString &number, QWidget *content) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel *digit = textLabel(number, 13, chrome::Palette::inkMuted(), false, false);
        QFont font = digit->font();
        font.setStyleHint(QFont::Monospace);
        digit->setFont(font);
        row->addWidget(digit, 0, Qt::AlignTop);
        row->addWidget(content, 1, Qt::AlignTop);
        return row;
    };
    auto *first = new QWidget;
    auto *firstColumn = new QVBoxLayout(first);
    firstColumn->setContentsMargins(0, 0, 0, 0);
    firstColumn->setSpacing(4);
    QLabel *command = textLabel(m_installCommand, 11, chrome::Palette::ink(), true);
    command->setObjectName(QStringLiteral("installCommand"));
    makeSelectable(command);
    firstColumn->addWidget(command);
    QPushButton *copy = linkButton(QStringLiteral("Copy"));
    copy->setIcon(chrome::Symbols::icon(QStringLiteral("doc.on.doc"), 11, chrome::Palette::accent()));
    copy->setIconSize(QSize(11, 11));
    connect(copy, &QPushButton::clicked, this, &EngineStatusCard::copyInstallCommand);
    firstColumn->addWidget(copy, 0, Qt::AlignLeft);
    steps->addLayout(stepRow(QStringLiteral("1."), first));
    steps->addLayout(stepRow(QStringLiteral("2."), textLabel(QStringLiteral("Come back here and click Re-check."), 12,
                                                             chrome::Palette::ink())));
    QPushButton *link = linkButton(QStringLiteral("Installation guide"));
    connect(link, &QPushButton::clicked, this, [this] {
        // The hook is read at click time, so one set after construction is used; a cleared hook
        // makes the link do nothing.
        if (openUrl)
            openUrl(installationGuide);
    });
    steps->addWidget(link, 0, Qt::AlignLeft);
    column->addWidget(guide);

    auto *recheckRow = new QHBoxLayout;
    // Re-check carries its own layout of spinner and label rather than button text, so the spinner
    // can sit beside the words. updateRecheck finds both again by the names spinner and label.
    m_recheck = new QPushButton;
    m_recheck->setObjectName(QStringLiteral("Re-check"));
    m_recheck->setMinimumWidth(120);
    chrome::tintProminent(m_recheck);
    auto *inner = new QHBoxLayout(m_recheck);
    inner->setContentsMargins(10, 0, 10, 0);
    inner->setSpacing(6);
    inner->addStretch(1);
    auto *spinner = new chrome::BusyIndicator(12);
    spinner->setObjectName(QStringLiteral("spinner"));
    inner->addWidget(spinner);
    auto *label = textLabel(QString(), 13, chrome::Palette::page(), false, false);
    label->setObjectName(QStringLiteral("label"));
    // Transparent to the mouse, so a click on the words reaches the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(label);
    inner->addStretch(1);
    m_recheck->setMinimumHeight(28);
    connect(m_recheck, &QPushButton::clicked, this, &EngineStatusCard::recheck);
    recheckRow->addWidget(m_recheck);
    recheckRow->addStretch(1);
    column->addLayout(recheckRow);

    // The excerpt, when there is one, hides with the probed path under
    // "Technical details"; otherwise the probed path stands alone.
    auto *details = new QWidget;
    auto *detailsColumn = new QVBoxLayout(details);
    detailsColumn->setContentsMargins(0, 0, 0, 0);
    detailsColumn->setSpacing(6);
    if (!phase.stderrExcerpt().isEmpty()) {
        QLabel *excerpt = textLabel(phase.stderrExcerpt(), 10, chrome::Palette::inkMuted(), true);
        excerpt->setObjectName(QStringLiteral("excerpt"));
        makeSelectable(excerpt);
        detailsColumn->addWidget(excerpt);
    }
    // The probed path always shows, faded, whether or not an excerpt exists.
    QLabel *probed = textLabel(QStringLiteral("Probed: ") + phase.firstProbePath(), 10,
                               chrome::Palette::faded(chrome::Palette::inkMuted(), 0.7), true);
    probed->setObjectName(QStringLiteral("probed"));
    detailsColumn->addWidget(probed);
    // With an empty excerpt, the details widget holding only the probed path is added as is.
    // Otherwise it goes inside a collapsed Technical details group.
    column->addWidget(phase.stderrExcerpt().isEmpty() ? details
                                                      : disclosureGroup(QStringLiteral("Technical details"), details));
    return section;
}

QWidget *EngineStatusCard::setupFailedSection(const Outcome &failure)
{
    auto [section, column] = sectionColumn(QStringLiteral("setupFailed"));
    QLabel *headline = textLabel(setupHeadline(failure.phase()), 11, chrome::Palette::inkMuted(), true);
    headline->setObjectName(QStringLiteral("headline"));
    column->addWidget(headline);
    if (failure.profile()) {
        QLabel *profile =
            textLabel(*failure.profile(), 10, chrome::Palette::faded(chrome::Palette::inkMuted(), 0.7), true);
        profile->setObjectName(QStringLiteral("profile"));
        column->addWidget(profile);
    }
    column->addWidget(textLabel(reassuranceText, 13, chrome::Palette::inkMuted()));
    auto *retryRow = new QHBoxLayout;
    auto *retry = new QPushButton(QStringLiteral("Retry"));
    retry->setObjectName(QStringLiteral("Retry"));
    chrome::tintProminent(retry);
    retry->setMinimumHeight(28);
    connect(retry, &QPushButton::clicked, this, &EngineStatusCard::retrySetup);
    retryRow->addWidget(retry);
    retryRow->addStretch(1);
    column->addLayout(retryRow);
    if (!failure.excerpt().isEmpty()) {
        QLabel *excerpt = textLabel(failure.excerpt(), 10, chrome::Palette::inkMuted(), true);
        excerpt->setObjectName(QStringLiteral("excerpt"));
        makeSelectable(excerpt);
        column->addWidget(disclosureGroup(QStringLiteral("Technical details"), excerpt));
    }
    return section;
}

void EngineStatusCard::updateRecheck()
{
    // Nothing is updated when the body has no Re-check button, as in the set-up failure body, or
    // when the gate is gone.
    if (!m_recheck || !m_gate)
        return;
    const bool checking = m_gate->gateModel().phase().which() == GatePhase::Case::checking;
    m_recheck->setEnabled(!checking);
    // Both lookups depend on the object names set in engineMissingSection.
    m_recheck->findChild<QLabel *>(QStringLiteral("label"))
        ->setText(checking ? QStringLiteral("Checking…") : QStringLiteral("Re-check"));
    m_recheck->findChild<chrome::BusyIndicator *>(QStringLiteral("spinner"))->setVisible(checking);
}

void EngineStatusCard::recheck()
{
    runOnGate(m_gate, [](app::AppGateState &gate) { return gate.checkEngine(); });
}

void EngineStatusCard::retrySetup()
{
    // The work reruns provisioning with the gate model's current binary path.
    runOnGate(m_gate,
              [](app::AppGateState &gate) { return gate.provisioning().run(gate.gateModel().currentBinaryPath()); });
}

void EngineStatusCard::copyInstallCommand()
{
    if (copyText)
        copyText(m_installCommand);
}

void EngineStatusCard::paintEvent(QPaintEvent *event)
{
    const qreal ratio = devicePixelRatioF();
    // The face is redrawn only when none exists yet, the size changed, or the device pixel ratio
    // changed. For example, a 340×200 card at ratio 2 gets a 680×400 pixmap.
    if (m_face.isNull() || m_face.deviceIndependentSize() != QSizeF(size()) || m_face.devicePixelRatio() != ratio) {
        m_face = QPixmap(size() * ratio);
        m_face.setDevicePixelRatio(ratio);
        m_face.fill(Qt::transparent);
        QPainter face(&m_face);
        face.setRenderHint(QPainter::Antialiasing);
        const QRectF shape = QRectF(rect());
        const QPainterPath outer = cardShape(shape);
        QPainterPath inner;
        inner.addRoundedRect(shape.adjusted(1, 1, -1, -1), 11, 11);
        face.fillPath(outer, chrome::Palette::page());
        // The outer shape minus the inner one, inset by 1 with radius 11, leaves a ring about one
        // pixel wide: the card's accent edge at half strength.
        face.fillPath(outer.subtracted(inner), chrome::Palette::faded(chrome::Palette::accent(), 0.5));
    }
    QPainter painter(this);
    drawPixmapIn(painter, event->region(), m_face);
}

} // namespace ui::shell
