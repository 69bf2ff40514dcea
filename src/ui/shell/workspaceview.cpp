/*
 * Lays out the main workspace: a rail of pane buttons with the engine pill, a stack of panes built
 * on first selection by injected factories, and over them the engine status card, the focus panel
 * and the question sheets. It listens to the gate's engine, focus, lock and home signals and to
 * the open piece, and re-derives what to show from the gate each time rather than from signal
 * arguments. Sheets are driven by presenters whose conditions read the library model. In focus
 * mode the rail chrome and, on wide windows, the library column are lent to the focus panel and
 * taken back when it goes.
 */
#include "ui/shell/workspaceview.h"

#include "app/state/appgatestate.h"
#include "engine/enginegatemodel.h"
#include "engine/mentorsessionmodel.h"
#include "model/postsmodel.h"
#include "profiles/hermessettingswriter.h"
#include "profiles/modelregistry.h"
#include "profiles/profileprovisioner.h"
#include "profiles/providerprobe.h"
#include "profiles/provisioningmodel.h"
#include "profiles/settingsmodel.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/paneheader.h"
#include "ui/chrome/symbols.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/library/focusoverlaypanel.h"
#include "ui/library/postslibrarycolumn.h"
#include "ui/shell/cardshadow.h"
#include "ui/shell/convertsheet.h"
#include "ui/shell/newprojectsheet.h"
#include "ui/shell/originasksheet.h"
#include "ui/shell/outlineguardsheet.h"
#include "ui/shell/railbutton.h"
#include "ui/shell/workspacesheet.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace ui::shell {

namespace {

// Where the selected piece folder is: a selection moves when its place does.
std::optional<QString> selectedPlace(const model::PostsModel &posts)
{
    const std::optional<::library::PieceFolder> &selected = posts.piece().selectedFolder();
    return selected ? std::optional<QString>(selected->path()) : std::nullopt;
}

} // namespace

using Visibility = app::EngineStatusSurface::Visibility;
using Pane = WorkspaceView::Pane;

// --- Rules -------------------------------------------------------------------------

namespace WorkspaceLayout {

int availableWidth(int windowWidth)
{
    return windowWidth - railWidth;
}

std::optional<int> focusPanelWidth(int windowWidth, bool focused, bool locked)
{
    if (!focused || locked)
        return std::nullopt;
    // The rail plus one pixel, plus the library column only when the window is wide enough; no
    // panel at all while unfocused or locked.
    return railWidth + 1 + (focusPanelShowsLibrary(windowWidth) ? libraryColumnWidth : 0);
}

bool focusPanelShowsLibrary(int windowWidth)
{
    return windowWidth >= wideWindow;
}

bool cardShown(Visibility visibility, bool expanded, bool focused)
{
    // The card shows only for a failed engine whose card is left expanded, and never during focus.
    return visibility == Visibility::failed && expanded && !focused;
}

QString installCommand()
{
    return QStringLiteral("curl -fsSL https://hermes-agent.nousresearch.com/install.sh | bash");
}

QString homeNotChangedInformative(const std::optional<QString> &lastError)
{
    // The library's last error, when it has text, replaces the generic explanation.
    if (lastError && !lastError->isEmpty())
        return *lastError;
    return QStringLiteral("An open piece could not be saved. Tend to it, then choose the folder again.");
}

} // namespace WorkspaceLayout

const QList<WorkspaceView::RailEntry> &WorkspaceView::railEntries()
{
    // The order must match the Pane enum, because railEntry indexes this list by the pane's
    // integer value.
    static const QList<RailEntry> entries{
        {Pane::posts, QStringLiteral("Posts"), QStringLiteral("doc.text"), QFont::Normal},
        {Pane::sessions, QStringLiteral("Sessions"), QStringLiteral("bubble.left"), QFont::Normal},
        {Pane::learnings, QStringLiteral("Learnings"), QStringLiteral("cube"), QFont::Light},
        {Pane::trends, QStringLiteral("Trends"), QStringLiteral("chart.xyaxis.line"), QFont::Normal},
        {Pane::archive, QStringLiteral("Archive"), QStringLiteral("archivebox"), QFont::Normal},
        {Pane::settings, QStringLiteral("Settings"), QStringLiteral("gearshape"), QFont::Light},
    };
    return entries;
}

const WorkspaceView::RailEntry &WorkspaceView::railEntry(Pane pane)
{
    return railEntries().at(int(pane));
}

QFont::Weight WorkspaceView::symbolWeight(QFont::Weight weight, bool selected)
{
    if (!selected)
        return weight;
    // Selection thickens the symbol one step: Light becomes Normal and any other weight becomes
    // Medium, e.g. Normal selected gives Medium.
    return weight == QFont::Light ? QFont::Normal : QFont::Medium;
}

// --- Placeholders ------------------------------------------------------------------

QWidget *WorkspaceView::placeholder(Pane pane)
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("placeholder:") + railEntry(pane).label);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new chrome::PaneHeader(railEntry(pane).label, 20, std::nullopt, nullptr));
    column->addStretch(1);
    return view;
}

// --- Sheets ------------------------------------------------------------------------

// One sheet hung on the workspace: up while its condition on the library
// holds; closing it without an answer writes false to its binding.
struct WorkspaceView::SheetPresenter {
    // Whether the library currently asks this question.
    std::function<bool()> presented;
    // Makes a fresh sheet each time the question comes up.
    std::function<WorkspaceSheet *()> build;
    // Clears the question in the model when the writer dismisses the sheet.
    std::function<void()> writeFalse;
    // Guarded pointer that turns null by itself once the sheet is deleted on close.
    QPointer<WorkspaceSheet> sheet;

    // Reconciles the sheet with presented(): opens a new one when the question is up and none is
    // shown, closes the current one when the question went away, and otherwise does nothing.
    void update(QWidget *host)
    {
        const bool up = presented();
        if (up && !sheet) {
            sheet = build();
            // Reparented as a sheet dialog over the host and deleted on close, so each question
            // gets a fresh sheet.
            sheet->setParent(host, sheet->windowFlags() | Qt::Sheet | Qt::Dialog);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            // The handler captures the sheet it was made for; matching it against sheet tells a
            // close the writer made from one the presenter started.
            QObject::connect(sheet, &QDialog::finished, sheet, [this, closing = sheet.data()] {
                // Closed by itself: the question is put away. When the model
                // took it down, the binding is already false.
                if (sheet == closing) {
                    sheet = nullptr;
                    if (presented())
                        writeFalse();
                }
            });
            sheet->open();
        } else if (!up && sheet) {
            WorkspaceSheet *closing = sheet;
            // The pointer is cleared before closing, so the finished handler finds no match and
            // writes nothing back.
            sheet = nullptr;
            closing->close();
        }
    }
};

// --- WorkspaceView -----------------------------------------------------------------

WorkspaceView::WorkspaceView(app::AppGateState &gate, const Mount &mount, QWidget *parent)
    : QWidget(parent), m_gate(&gate), m_visibility(app::EngineStatusSurface::visibility(gate)),
      m_cardPresence(new chrome::Motion::AnimatedValue(0, this))
{
    // The card's presence value re-places it on every animation step.
    connect(m_cardPresence, &chrome::Motion::AnimatedValue::valueChanged, this, &WorkspaceView::placeCard);
    connect(m_cardPresence, &chrome::Motion::AnimatedValue::settled, this, [this] {
        // Once the slide-out settles at zero, the ghost picture of the departed card is deleted.
        if (m_cardPresence->value() <= 0)
            delete m_cardGhost.data();
    });
    setObjectName(QStringLiteral("WorkspaceView"));
    setMinimumSize(480, 320);
    setAcceptDrops(true);
    chrome::fillBackground(this, chrome::Palette::canvas());

    // Default actions for opening links, copying text and running alerts; the status card and the
    // home alert go through these members.
    openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    copyText = [](const QString &text) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    runAlert = [this](const QString &message, const QString &informative, const QString &button) {
        QMessageBox alert(this);
        alert.setText(message);
        alert.setInformativeText(informative);
        alert.addButton(button, QMessageBox::AcceptRole);
        alert.exec();
    };

    m_body = new QHBoxLayout(this);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    // The rail goes in before the stack, and mount runs before the first showPane, so factories it
    // sets apply to the first pane.
    buildRail();
    m_body->addWidget(m_chrome);
    m_stack = new QStackedWidget;
    m_body->addWidget(m_stack, 1);
    if (mount)
        mount(*this);
    showPane();

    model::PostsModel &posts = gate.posts();
    // Baselines for followLibrary: only a change after this point brings the Posts pane forward.
    m_hadExternal = posts.piece().externalSession() != nullptr;
    m_hadDraft = posts.piece().draft().has_value();
    m_selectedFolder = selectedPlace(posts);

    connect(&gate.gateModel(), &engine::EngineGateModel::phaseChanged, this, &WorkspaceView::engineChanged);
    connect(&gate.provisioning(), &profiles::ProvisioningModel::lastFailureChanged, this,
            &WorkspaceView::engineChanged);
    connect(&gate, &app::AppGateState::isFocusedChanged, this, &WorkspaceView::updateFocusChrome);
    connect(&gate.writingLock(), &::focus::WritingLockState::isLockedChanged, this, &WorkspaceView::updateFocusChrome);
    // A new home rescans only after the first show; before that, showEvent runs the first scan
    // itself.
    connect(&gate, &app::AppGateState::pennoraHomeChanged, this, [this] {
        if (m_shownOnce)
            runLibraryTask();
    });
    for (auto signal : {&model::OpenPiece::externalSessionChanged, &model::OpenPiece::draftChanged,
                        &model::OpenPiece::selectedPostIDChanged})
        connect(&posts.piece(), signal, this, &WorkspaceView::followLibrary);

    // Presenter order is the order presentedSheet searches: import origin, new project, outline
    // guard, then conversion.
    m_sheets.push_back(std::make_unique<SheetPresenter>(SheetPresenter{
        [&posts] { return posts.piece().pendingImportURLs().has_value(); },
        [&posts] {
            // The count is read at build time; a missing list gives 0.
            const int count = posts.piece().pendingImportURLs() ? int(posts.piece().pendingImportURLs()->size()) : 0;
            return new OriginAskSheet(
                count, [&posts](::library::Post::Origin origin) { posts.piece().importPendingFiles(origin); });
        },
        [&posts] { posts.piece().clearPendingImports(); },
        {}}));
    m_sheets.push_back(
        std::make_unique<SheetPresenter>(SheetPresenter{[&posts] { return posts.piece().askNewProject(); },
                                                        [&posts] {
                                                            return new NewProjectSheet([&posts](const QString &name) {
                                                                return posts.writes().createProjectForNewDraft(name);
                                                            });
                                                        },
                                                        [&posts] { posts.piece().setAskNewProject(false); },
                                                        {}}));
    m_sheets.push_back(std::make_unique<SheetPresenter>(
        SheetPresenter{[&posts] { return posts.piece().outlineGuardPieceID().has_value(); },
                       [&posts] {
                           return new OutlineGuardSheet([&posts] { posts.piece().answerOutlineGuard(true); },
                                                        [&posts] { posts.piece().answerOutlineGuard(false); });
                       },
                       [&posts] { posts.piece().dismissOutlineGuard(); },
                       {}}));
    m_sheets.push_back(std::make_unique<SheetPresenter>(SheetPresenter{
        [&posts] { return posts.writes().pendingConversion().has_value(); },
        [&posts] {
            const bool lossy = posts.writes().pendingConversion() ? posts.writes().pendingConversion()->lossy : false;
            return new ConvertSheet(lossy, [&posts](bool headings) { posts.writes().convertToPost(headings); });
        },
        [&posts] { posts.writes().setPendingConversion(std::nullopt); },
        {}}));
    // Sheets are reconciled only on these changes and on first show, so a question pending before
    // the view is shown waits for showEvent.
    for (auto signal : {&model::OpenPiece::pendingImportURLsChanged, &model::OpenPiece::askNewProjectChanged,
                        &model::OpenPiece::outlineGuardPieceIDChanged})
        connect(&posts.piece(), signal, this, &WorkspaceView::updateSheets);
    connect(&posts.writes(), &model::LibraryWrites::pendingConversionChanged, this, &WorkspaceView::updateSheets);

    // The pill and the focus chrome start from the gate as it stands now.
    updatePill();
    updateFocusChrome();
}

WorkspaceView::~WorkspaceView()
{
    // Each open sheet is deleted with its pointer cleared first, as update does, so any close
    // handler it triggers finds no match and writes nothing to the model.
    for (const auto &presenter : m_sheets) {
        if (presenter->sheet) {
            WorkspaceSheet *sheet = presenter->sheet;
            presenter->sheet = nullptr;
            delete sheet;
        }
    }
}

void WorkspaceView::buildRail()
{
    // The rail and its vertical hairline sit in one chrome widget, so focus mode can lift both
    // into the focus panel together.
    m_chrome = new QWidget;
    m_chrome->setObjectName(QStringLiteral("railChrome"));
    auto *row = new QHBoxLayout(m_chrome);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_rail = new QWidget;
    m_rail->setObjectName(QStringLiteral("rail"));
    m_rail->setFixedWidth(WorkspaceLayout::railWidth);
    auto *column = new QVBoxLayout(m_rail);
    column->setContentsMargins(4, 8, 4, 8);
    column->setSpacing(8);
    const auto addButton = [this, column](Pane pane) {
        auto *button = new RailButton(railEntry(pane));
        button->setSelected(pane == m_selection);
        connect(button, &QAbstractButton::clicked, this, [this, pane] { select(pane); });
        column->addWidget(button, 0, Qt::AlignHCenter);
    };
    // Four panes at the top, then a stretch pushing the engine pill and the archive and settings
    // buttons to the bottom.
    for (Pane pane : {Pane::posts, Pane::sessions, Pane::learnings, Pane::trends})
        addButton(pane);
    column->addStretch(1);
    // Clicking the pill opens the status card only while the engine has failed.
    m_pill = new EngineStatusPill(m_visibility, [this] {
        if (engineVisibility() == Visibility::failed)
            setStatusCardExpanded(true);
    });
    column->addWidget(m_pill, 0, Qt::AlignHCenter);
    for (Pane pane : {Pane::archive, Pane::settings})
        addButton(pane);
    row->addWidget(m_rail);
    QWidget *rule = chrome::hairline(Qt::Vertical);
    rule->setObjectName(QStringLiteral("railRule"));
    row->addWidget(rule);
}

RailButton *WorkspaceView::railButton(Pane pane) const
{
    // Searches the chrome's descendants, so buttons are found even while the chrome is lent to the
    // focus panel.
    for (RailButton *button : m_chrome->findChildren<RailButton *>()) {
        if (button->pane() == pane)
            return button;
    }
    return nullptr;
}

void WorkspaceView::setPaneFactory(Pane pane, PaneFactory factory)
{
    m_factories[pane] = std::move(factory);
    // A pane built already gives way to the new one; a handler of the old
    // pane may be what set the factory, so it goes once control is back in
    // the event loop.
    QWidget *old = builtPane(pane);
    if (!old)
        return;
    // Erasing the entry first lets showPane build the replacement from the new factory.
    m_panes.erase(pane);
    m_stack->removeWidget(old);
    old->hide();
    old->deleteLater();
    if (m_pane == old) {
        m_pane = nullptr;
        showPane();
    }
}

QWidget *WorkspaceView::builtPane(Pane pane) const
{
    const auto built = m_panes.find(pane);
    return built != m_panes.end() ? built->second.data() : nullptr;
}

void WorkspaceView::setLibraryColumnFactory(PaneFactory factory)
{
    m_libraryColumnFactory = std::move(factory);
    // Only a wide panel holds the library column, so only then must the panel go before the column
    // is deleted.
    const bool shown = m_focusPanel && m_focusPanelWide;
    if (shown)
        dropFocusPanel();
    // The old column is deleted so focusLibraryColumn builds the next one from the new factory.
    delete m_focusColumn.data();
    // A wide panel on show takes the new column at once.
    if (shown)
        updateFocusChrome();
}

void WorkspaceView::dropFocusPanel()
{
    // The rail and the library column outlive the panel they were lent to.
    m_chrome->setParent(this);
    m_chrome->hide();
    if (m_focusColumn) {
        m_focusColumn->setParent(this);
        m_focusColumn->hide();
    }
    // The chrome and column were reparented first, so only the panel dies and m_focusPanel reads
    // null.
    delete m_focusPanel.data();
}

QWidget *WorkspaceView::focusLibraryColumn()
{
    if (!m_focusColumn) {
        // A factory returning null, or no factory at all, falls back to a blank page-coloured
        // placeholder.
        m_focusColumn = m_libraryColumnFactory ? m_libraryColumnFactory(*this) : nullptr;
        if (!m_focusColumn) {
            m_focusColumn = new QWidget;
            m_focusColumn->setObjectName(QStringLiteral("placeholder:PostsLibraryColumn"));
            chrome::fillBackground(m_focusColumn, chrome::Palette::page());
        }
        // Either kind gets the fixed libraryColumnWidth that focusPanelWidth counts on.
        m_focusColumn->setFixedWidth(WorkspaceLayout::libraryColumnWidth);
    }
    return m_focusColumn;
}

void WorkspaceView::setFocusPanelFactory(FocusPanelFactory factory)
{
    m_focusPanelFactory = std::move(factory);
}

void WorkspaceView::select(Pane pane)
{
    // Reselecting the current pane does nothing: no rebuild, no arm bar change, no
    // selectionChanged.
    if (pane == m_selection)
        return;
    m_selection = pane;
    for (RailButton *button : m_chrome->findChildren<RailButton *>())
        button->setSelected(button->pane() == pane);
    showPane();
    // Any change of pane puts the Dedu Duvodo arm bar away.
    m_gate->writingLock().setShowsArmBar(false);
    emit selectionChanged();
}

void WorkspaceView::showPane()
{
    // The settings pane reads the profiles afresh each time it is entered,
    // and its model goes when it is left.
    const bool settings = m_selection == Pane::settings;
    // Entering Settings builds a fresh model and emits; leaving Settings drops it to null and
    // emits; moving between two other panes does neither.
    if (settings || m_settingsModel) {
        m_settingsModel = settings ? buildSettingsModel(*m_gate) : nullptr;
        emit settingsModelChanged();
    }
    // operator[] inserts an empty slot on first visit, so a pane is built at most once until
    // setPaneFactory removes it.
    QPointer<QWidget> &pane = m_panes[m_selection];
    if (!pane) {
        const auto factory = m_factories.find(m_selection);
        // Without a factory, or with an empty one, the pane is a placeholder header.
        pane = factory != m_factories.end() && factory->second ? factory->second(*this) : placeholder(m_selection);
        m_stack->addWidget(pane);
    }
    m_pane = pane;
    m_stack->setCurrentWidget(pane);
}

std::shared_ptr<profiles::SettingsModel> WorkspaceView::buildSettingsModel(app::AppGateState &gate)
{
    // The writer points at the engine binary the gate currently uses and at the Hermes profiles
    // root.
    auto writer = std::make_shared<profiles::HermesSettingsWriter>(gate.gateModel().currentBinaryPath(),
                                                                   profiles::hermesProfilesRoot());
    auto model = std::make_shared<profiles::SettingsModel>(
        profiles::ModelRegistry::shared(), writer, std::nullopt, profiles::ProviderProbe::urlSessionTransport(),
        profiles::SettingsModel::kWriteDebounce, profiles::SettingsModel::defaultPortalAuthPath());
    // The mentor is held weakly: after a chat-surface write the chat engine restarts when idle,
    // unless the mentor has been deleted.
    model->onChatSurfaceWrite = [mentor = QPointer<engine::MentorSessionModel>(&gate.mentor())] {
        if (mentor)
            mentor->chatEngine().restartWhenIdle();
    };
    return model;
}

void WorkspaceView::setStatusCardExpanded(bool expanded)
{
    if (m_statusCardExpanded == expanded)
        return;
    m_statusCardExpanded = expanded;
    updateCard();
}

Visibility WorkspaceView::engineVisibility() const
{
    return app::EngineStatusSurface::visibility(*m_gate);
}

void WorkspaceView::engineChanged()
{
    const Visibility now = engineVisibility();
    // Only a change of visibility matters; phase or failure changes that leave it the same are
    // ignored.
    if (now == m_visibility)
        return;
    m_visibility = now;
    // A failure opens the card by itself.
    if (now == Visibility::failed)
        m_statusCardExpanded = true;
    updatePill();
    updateCard();
}

void WorkspaceView::updatePill()
{
    // The pill shows itself, and fades out before it leaves.
    m_pill->setVisibility(m_visibility);
}

void WorkspaceView::updateCard()
{
    // Focus hides the card, and updateFocusChrome ends here, so entering focus takes the card down
    // and leaving it brings it back while still expanded.
    const bool shown = WorkspaceLayout::cardShown(m_visibility, m_statusCardExpanded, m_gate->isFocused());
    if (shown && !m_card) {
        // The card's close action collapses it, which comes back here and removes it.
        m_card = new EngineStatusCard(
            *m_gate, [this] { setStatusCardExpanded(false); }, WorkspaceLayout::installCommand(), this);
        m_card->openUrl = [this](const QUrl &url) {
            if (openUrl)
                openUrl(url);
        };
        m_card->copyText = [this](const QString &text) {
            if (copyText)
                copyText(text);
        };
        connect(m_card, &EngineStatusCard::contentChanged, this, &WorkspaceView::placeCard);
        // A card coming back while its picture leaves takes over from where
        // the picture is.
        delete m_cardGhost.data();
        m_card->show();
        placeCard();
        // A hidden view places the card at full presence without animating.
        if (isVisible())
            m_cardPresence->animateTo(1, chrome::Motion::spring(WorkspaceLayout::engineSpringResponse));
        else
            m_cardPresence->setValue(1);
    } else if (!shown && m_card) {
        // The card goes at once; its picture slides and fades out.
        delete m_cardGhost.data();
        // A ghost is made only while visible; a hidden view drops the card and snaps presence to 0
        // below.
        if (isVisible())
            m_cardGhost = new CardGhost(*m_card);
        delete m_card.data();
        m_cardPresence->animateTo(0, chrome::Motion::spring(WorkspaceLayout::engineSpringResponse));
        if (!m_cardGhost)
            m_cardPresence->setValue(0);
        placeCard();
    }
}

void WorkspaceView::placeCard()
{
    // Out of the way, the card stands below the bottom edge.
    const qreal presence = m_cardPresence->value();
    // At presence 1 the card's top sits cardBottom above the bottom edge; at 0 it has moved down
    // by cardBottom, its height and the shadow's bottom margin. With a 600-pixel view, cardBottom
    // 16, a 100-pixel card and a margin of 12: top 484, travel 128, so presence 0.5 gives y 548.
    const auto slid = [this, presence](QSize cardSize) {
        const int top = height() - WorkspaceLayout::cardBottom - cardSize.height();
        const int travel = WorkspaceLayout::cardBottom + cardSize.height() + CardShadow::margins.bottom();
        return QPoint(WorkspaceLayout::cardLeading, top + int(std::lround((1 - presence) * travel)));
    };
    if (m_cardGhost) {
        m_cardGhost->moveCardTo(slid(m_cardGhost->cardSize()));
        m_cardGhost->setOpacity(presence);
        m_cardGhost->raise();
    }
    if (!m_card)
        return;
    // Height follows the content at the fixed card width, so contentChanged re-places it at its
    // new height.
    m_card->resize(EngineStatusCard::cardWidth, m_card->heightForWidth(EngineStatusCard::cardWidth));
    m_card->move(slid(m_card->size()));
    m_card->setPresence(presence);
    m_card->raise();
}

void WorkspaceView::updateFocusChrome()
{
    const bool focused = m_gate->isFocused();
    const std::optional<int> panelWidth =
        WorkspaceLayout::focusPanelWidth(width(), focused, m_gate->writingLock().isLocked());
    const bool wide = WorkspaceLayout::focusPanelShowsLibrary(width());
    // A panel no longer wanted, or built for the other width class, is dropped so it can be
    // rebuilt below.
    if (m_focusPanel && (!panelWidth || wide != m_focusPanelWide))
        dropFocusPanel();
    if (!focused) {
        // Leaving focus puts the chrome back at the front of the body row if the panel had taken
        // it.
        if (m_body->indexOf(m_chrome) < 0)
            m_body->insertWidget(0, m_chrome);
        m_chrome->show();
    } else {
        // In focus the chrome leaves the body row; it is either lent to the panel or hidden.
        m_body->removeWidget(m_chrome);
        if (panelWidth && !m_focusPanel) {
            auto *content = new QWidget;
            auto *row = new QHBoxLayout(content);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            row->addWidget(m_chrome);
            m_chrome->show();
            m_focusPanelWide = wide;
            if (wide) {
                QWidget *column = focusLibraryColumn();
                // A panel built anew holds a column as a new one: folds and
                // the search last from here through every slide.
                if (auto *library = qobject_cast<ui::library::PostsLibraryColumn *>(column))
                    library->resetViewState();
                row->addWidget(column);
                column->show();
            }
            // A factory's panel is reparented to this view and shown; otherwise the built-in
            // overlay panel is used at the leading edge.
            if (m_focusPanelFactory) {
                m_focusPanel = m_focusPanelFactory(*this, content, *panelWidth);
                m_focusPanel->setParent(this);
                m_focusPanel->show();
            } else {
                m_focusPanel =
                    new ui::library::FocusOverlayPanel(panes::HoverZone::Edge::leading, *panelWidth, content, this);
            }
        } else if (!panelWidth) {
            // Focused but locked: no panel, and the chrome stays out of sight.
            m_chrome->setParent(this);
            m_chrome->hide();
        }
    }
    placeFocusPanel();
    updateCard();
}

void WorkspaceView::placeFocusPanel()
{
    if (!m_focusPanel)
        return;
    // The overlay panel places itself and slides; a factory's panel stands
    // at the leading edge.
    if (!qobject_cast<ui::library::FocusOverlayPanel *>(m_focusPanel)) {
        m_focusPanel->move(0, 0);
        m_focusPanel->setFixedHeight(height());
    }
    m_focusPanel->raise();
    if (m_card)
        m_card->raise();
}

QDialog *WorkspaceView::presentedSheet() const
{
    for (const auto &presenter : m_sheets) {
        if (presenter->sheet)
            return presenter->sheet;
    }
    return nullptr;
}

void WorkspaceView::updateSheets()
{
    for (const auto &presenter : m_sheets)
        presenter->update(this);
}

void WorkspaceView::followLibrary()
{
    const model::PostsModel &posts = m_gate->posts();
    const bool hasExternal = posts.piece().externalSession() != nullptr;
    const bool hasDraft = posts.piece().draft().has_value();
    const bool selectionMoved = selectedPlace(posts) != m_selectedFolder;
    // Posts comes forward on a new external session, a new draft, or a moved selection while a
    // session is open; e.g. a draft appearing while Trends is shown switches to Posts.
    const bool bringForward =
        (hasExternal && !m_hadExternal) || (hasDraft && !m_hadDraft) || (selectionMoved && posts.piece().session());
    m_hadExternal = hasExternal;
    m_hadDraft = hasDraft;
    // Baselines update every time, even when keepPaneInFront holds the pane, so a held change is
    // not replayed later.
    m_selectedFolder = selectedPlace(posts);
    if (bringForward && !m_keepPane)
        select(Pane::posts);
}

void WorkspaceView::keepPaneInFront(const std::function<void()> &call)
{
    // Nested calls restore the outer flag, so only the outermost call lifts the hold.
    const bool outer = std::exchange(m_keepPane, true);
    call();
    m_keepPane = outer;
}

QString WorkspaceView::home() const
{
    return m_gate->pennoraHome();
}

bool WorkspaceView::setHome(const QString &home)
{
    if (m_gate->changeHome(home))
        return true;
    presentHomeNotChangedAlert();
    return false;
}

void WorkspaceView::presentHomeNotChangedAlert()
{
    // No alert when the gate's run behaviours turn alerts off or no runner is set.
    if (!m_gate->runBehaviours().showsAlerts || !runAlert)
        return;
    runAlert(QString::fromUtf8(WorkspaceLayout::homeNotChangedMessage),
             WorkspaceLayout::homeNotChangedInformative(m_gate->posts().library().lastError()),
             QString::fromUtf8(WorkspaceLayout::homeNotChangedButton));
}

bool WorkspaceView::handleDrop(const QList<QUrl> &urls)
{
    const bool taken = m_gate->acceptDroppedFiles(urls);
    if (taken)
        select(Pane::posts);
    return taken;
}

void WorkspaceView::runLibraryTask()
{
    // Runs on first show and on each later home change; each run restarts watching at the current
    // home and queues a rescan.
    ++m_libraryTaskRuns;
    model::PostsModel &posts = m_gate->posts();
    posts.library().startWatching(m_gate->pennoraHome());
    posts.library().rescanLater();
}

void WorkspaceView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    // Only the first show starts the library and reconciles sheets; later shows do nothing more.
    m_shownOnce = true;
    runLibraryTask();
    updateSheets();
}

void WorkspaceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Width decides the focus panel's width class, so the focus chrome is rechecked on resize only
    // while focused.
    if (m_gate->isFocused())
        updateFocusChrome();
    placeFocusPanel();
    placeCard();
    emit availableWidthChanged(availableWidth());
}

void WorkspaceView::dragEnterEvent(QDragEnterEvent *event)
{
    // Only URL drags are accepted, on enter and on move alike, so other drags show as refused.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void WorkspaceView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void WorkspaceView::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return;
    // The drop is refused when the gate declines the files.
    if (handleDrop(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace ui::shell
