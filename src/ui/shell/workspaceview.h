#pragma once
// The main window's content: the rail of panes with the engine status pill,
// the selected pane beside it, the status card, the focus-mode hover panel,
// the four sheets raised by the library model, window-wide file drops and the
// guarded Home change. It keeps two bits of state, the selected pane and
// whether the card is open; everything else it reads from the root state.
//
// Each pane is built once by its factory, the first time it is selected, and
// kept in a stack; a rail switch changes the page, so a pane keeps its widgets
// (caret, undo, scroll, a half-typed question) while it is off screen. Until
// the real panes are mounted a placeholder with the pane's header stands in.

#include "app/state/appgatestate.h"
#include "ui/shell/cardghost.h"
#include "ui/shell/enginestatuscard.h"
#include "ui/shell/enginestatuspill.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QDialog;
class QHBoxLayout;
class QStackedWidget;

namespace profiles {
class SettingsModel;
}

namespace ui::shell {

class RailButton;

// The rules of the workspace that need no window.
namespace WorkspaceLayout {

inline constexpr int railWidth = 56;
inline constexpr int libraryColumnWidth = 232;
inline constexpr int wideWindow = 1100;
inline constexpr int cardLeading = 68;
inline constexpr int cardBottom = 14;
// Changes of the engine's visibility move the card with a critically damped
// spring of this response, in seconds.
inline constexpr double engineSpringResponse = 0.3;

// What the posts pane may assume for its thresholds: the window less the
// rail, in focus mode too.
int availableWidth(int windowWidth);
// The focus-mode hover panel's width: rail and rule, plus the library column
// in a wide window; none outside focus mode or while the writing lock holds.
std::optional<int> focusPanelWidth(int windowWidth, bool focused, bool locked);
bool focusPanelShowsLibrary(int windowWidth);
bool cardShown(app::EngineStatusSurface::Visibility visibility, bool expanded, bool focused);
// The shell line that installs the engine; shown and copied, never run.
QString installCommand();

inline constexpr const char *homeNotChangedMessage = "Home not changed — a piece needs you first";
inline constexpr const char *homeNotChangedButton = "Back to Pennora";
// The alert's informative text: the library's own message when it has one.
QString homeNotChangedInformative(const std::optional<QString> &lastError);

} // namespace WorkspaceLayout

class WorkspaceView : public QWidget {
    Q_OBJECT
public:
    enum class Pane { posts, sessions, learnings, trends, archive, settings };
    struct RailEntry {
        Pane pane;
        QString label;
        QString systemImage;
        QFont::Weight weight;
    };
    // The rail's pane buttons, top to bottom (the spacer and the pill sit
    // between trends and archive).
    static const QList<RailEntry> &railEntries();
    static const RailEntry &railEntry(Pane pane);
    // A selected button's symbol is one step heavier: light becomes regular,
    // anything else medium.
    static QFont::Weight symbolWeight(QFont::Weight weight, bool selected);

    // Builds the view of a pane, the focus panel's library column or the
    // focus panel. Panes and the column are built once, when first shown; the
    // workspace owns what a factory returns.
    using PaneFactory = std::function<QWidget *(WorkspaceView &workspace)>;
    using FocusPanelFactory = std::function<QWidget *(WorkspaceView &workspace, QWidget *content, int panelWidth)>;

    // mount sets the pane factories before the first pane is built, so the
    // shown pane is built once.
    using Mount = std::function<void(WorkspaceView &workspace)>;
    explicit WorkspaceView(app::AppGateState &gate, const Mount &mount = {}, QWidget *parent = nullptr);
    ~WorkspaceView() override;

    app::AppGateState &gate() const { return *m_gate; }

    // Mounting: the real panes replace the placeholders here. Setting the
    // factory of a pane already built replaces that pane.
    void setPaneFactory(Pane pane, PaneFactory factory);
    // The library column of the wide focus panel; a column already built is
    // replaced.
    void setLibraryColumnFactory(PaneFactory factory);
    void setFocusPanelFactory(FocusPanelFactory factory);
    // The placeholder of a pane: its header alone.
    static QWidget *placeholder(Pane pane);

    Pane selection() const { return m_selection; }
    void select(Pane pane);
    // Runs call with the shown pane held in front: a piece it opens does not
    // bring the posts pane forward (the archive pane's actions open pieces
    // behind it).
    void keepPaneInFront(const std::function<void()> &call);
    bool statusCardExpanded() const { return m_statusCardExpanded; }
    void setStatusCardExpanded(bool expanded);
    app::EngineStatusSurface::Visibility engineVisibility() const;
    int availableWidth() const { return WorkspaceLayout::availableWidth(width()); }

    // The shown pane's view, the rail column, the pill, the card (null while
    // not on screen), the focus panel (null unless shown) and the sheet up.
    QWidget *paneContent() const { return m_pane; }
    // A pane's view once it has been built, null before.
    QWidget *builtPane(Pane pane) const;
    QWidget *rail() const { return m_rail; }
    RailButton *railButton(Pane pane) const;
    EngineStatusPill *pill() const { return m_pill; }
    EngineStatusCard *card() const { return m_card; }
    // The card's entrance or exit under way (null at rest), how far in it is
    // (0 to 1), and the picture of a card on its way out (null otherwise).
    QAbstractAnimation *cardMotion() const { return m_cardPresence->animation(); }
    qreal cardPresence() const { return m_cardPresence->value(); }
    CardGhost *cardGhost() const { return m_cardGhost; }
    QWidget *focusPanel() const { return m_focusPanel; }
    QDialog *presentedSheet() const;

    // The settings pane's model, alive while that pane is shown: each entry
    // into settings builds a fresh one, leaving drops it.
    const std::shared_ptr<profiles::SettingsModel> &settingsModel() const { return m_settingsModel; }
    // A fresh settings model over the engine found last, whose chat writes
    // restart the mentor's chat engine.
    static std::shared_ptr<profiles::SettingsModel> buildSettingsModel(app::AppGateState &gate);

    // The settings pane's Home binding: reads the Home; a write repoints it
    // through the open-piece guard, with the alert when refused.
    QString home() const;
    bool setHome(const QString &home);
    void presentHomeNotChangedAlert();

    // Files dropped on the window; true when taken (the posts pane comes
    // forward).
    bool handleDrop(const QList<QUrl> &urls);
    // Runs of the library task (watch, then a scan), one per Home shown.
    int libraryTaskRuns() const { return m_libraryTaskRuns; }

    // Injected by tests: the browser, the clipboard and the modal alert.
    std::function<void(const QUrl &)> openUrl;
    std::function<void(const QString &)> copyText;
    std::function<void(const QString &message, const QString &informative, const QString &button)> runAlert;

signals:
    void selectionChanged();
    void availableWidthChanged(int width);
    void settingsModelChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct SheetPresenter;

    void buildRail();
    void showPane();
    QWidget *focusLibraryColumn();
    void runLibraryTask();
    void engineChanged();
    void updatePill();
    void updateCard();
    void placeCard();
    void updateFocusChrome();
    void dropFocusPanel();
    void placeFocusPanel();
    void updateSheets();
    void followLibrary();

    QPointer<app::AppGateState> m_gate;
    Pane m_selection = Pane::posts;
    bool m_statusCardExpanded = false;
    app::EngineStatusSurface::Visibility m_visibility;
    std::map<Pane, PaneFactory> m_factories;
    PaneFactory m_libraryColumnFactory;
    FocusPanelFactory m_focusPanelFactory;

    QHBoxLayout *m_body;
    QWidget *m_chrome; // the rail column and its rule
    QWidget *m_rail;
    QStackedWidget *m_stack;
    std::map<Pane, QPointer<QWidget>> m_panes;
    QWidget *m_pane = nullptr;
    QPointer<QWidget> m_focusColumn;
    EngineStatusPill *m_pill = nullptr;
    QPointer<EngineStatusCard> m_card;
    QPointer<CardGhost> m_cardGhost;
    chrome::Motion::AnimatedValue *m_cardPresence;
    QPointer<QWidget> m_focusPanel;
    bool m_focusPanelWide = false;
    std::shared_ptr<profiles::SettingsModel> m_settingsModel;
    std::vector<std::unique_ptr<SheetPresenter>> m_sheets;

    bool m_shownOnce = false;
    int m_libraryTaskRuns = 0;
    bool m_hadExternal = false;
    bool m_hadDraft = false;
    bool m_keepPane = false;
    std::optional<QString> m_selectedFolder;
};

} // namespace ui::shell
