/*
 * Drives the pass bar: tabs choosing Pass 1 or Pass 2, a caption of the open piece's pass state, a
 * token estimate, Blind Read, Run and Cancel, and a missing-key notice. The button states and
 * texts come from PassBarRules applied to a BarState gathered from the posts and mentor session
 * models, and the constructor ties each followed signal to a redraw. The estimate is kept cheap:
 * the session text is tallied edit by edit, the instruction is recounted only when its inputs
 * change, and estimates merge to one per event-loop turn and wait while hidden.
 */
#include "ui/mentor/passbarview.h"

#include "foundation/text.h"
#include "library/piecefolder.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/mentor/monobutton.h"
#include "ui/mentor/passbarview_p.h"
#include "ui/mentor/passtab.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::mentor {

namespace {

using chrome::Palette;
using chrome::Typeface;

QLabel *mutedLabel(const QFont &font)
{
    auto *label = chrome::plainLabel(QString(), font, Palette::inkMuted());
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

} // namespace

// --- PassBarView ---------------------------------------------------------------

PassBarView::PassBarView(model::PostsModel *posts, engine::MentorSessionModel &model,
                         std::function<void()> onOpenSettings, QWidget *parent)
    : QWidget(parent), m_posts(posts), m_model(model), m_onOpenSettings(std::move(onOpenSettings)),
      m_tab1(new PassTab(engine::PassKind::pass1)), m_tab2(new PassTab(engine::PassKind::pass2)),
      m_caption(mutedLabel(spacedMono(11))), m_estimate(mutedLabel(Typeface::system(11))),
      m_blindRead(new MonoButton(u"Blind Read"_s, MonoButton::Style::secondary)),
      m_run(new MonoButton(QString(), MonoButton::Style::solid)),
      m_cancel(new MonoButton(u"Cancel"_s, MonoButton::Style::outline)), m_missingKey(new QWidget),
      m_missingKeyText(mutedLabel(Typeface::font(Typeface::mono(), 11))),
      m_openSettings(new QPushButton(u"Open Settings"_s))
{
    setObjectName(u"passBar"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);

    auto *tabs = new QHBoxLayout;
    tabs->setContentsMargins(16, 0, 16, 0);
    tabs->setSpacing(14);
    // A tab click only sets the kind; setKind ignores the kind already chosen.
    for (PassTab *tab : {m_tab1, m_tab2}) {
        tabs->addWidget(tab, 0, Qt::AlignVCenter);
        connect(tab, &QAbstractButton::clicked, this, [this, tab] { setKind(tab->kind()); });
    }
    tabs->addStretch(1);
    column->addLayout(tabs);
    column->addWidget(chrome::hairline());

    m_caption->setObjectName(u"passCaption"_s);
    m_caption->setContentsMargins(16, 8, 16, 5);
    column->addWidget(m_caption);

    m_estimate->setObjectName(u"passEstimate"_s);
    m_estimate->setWordWrap(true);
    m_estimate->setContentsMargins(16, 0, 16, 10);
    column->addWidget(m_estimate);

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(16, 0, 16, 0);
    actions->setSpacing(7);
    actions->addWidget(m_blindRead, 0, Qt::AlignVCenter);
    actions->addWidget(m_run, 0, Qt::AlignVCenter);
    actions->addWidget(m_cancel, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    column->addLayout(actions);

    auto *notice = new QHBoxLayout(m_missingKey);
    notice->setContentsMargins(16, 8, 16, 0);
    notice->setSpacing(4);
    notice->addWidget(m_missingKeyText);
    m_openSettings->setFlat(true);
    m_openSettings->setCursor(Qt::PointingHandCursor);
    m_openSettings->setFont(Typeface::font(Typeface::mono(), 11));
    // Flat, borderless and accent-coloured, so Open Settings reads as a link within the notice
    // line.
    m_openSettings->setStyleSheet(
        u"QPushButton { border: none; padding: 0; color: %1; }"_s.arg(Palette::accent().name()));
    notice->addWidget(m_openSettings);
    notice->addStretch(1);
    column->addWidget(m_missingKey);

    connect(m_blindRead, &QAbstractButton::clicked, this, &PassBarView::runBlindRead);
    connect(m_run, &QAbstractButton::clicked, this, &PassBarView::runPass);
    connect(m_cancel, &QAbstractButton::clicked, this, &PassBarView::cancel);
    connect(m_openSettings, &QPushButton::clicked, this, [this] {
        if (m_onOpenSettings)
            m_onOpenSettings();
    });

    // Every change the bar follows redraws it, the estimate included (it
    // looks for the research folder again).
    const auto redraw = [this] {
        refreshButtons();
        scheduleEstimate();
    };
    connect(&m_model.chatEngine(), &engine::MentorEngine::phaseChanged, this, redraw);
    connect(&m_model.turns(), &engine::MentorTurns::isStreamingChanged, this, redraw);
    connect(&m_model, &engine::MentorSessionModel::passReadinessChanged, this, redraw);
    // Without a posts model the bar follows only the mentor: there is no piece, and Run, Blind
    // Read and Cancel do nothing.
    if (m_posts) {
        connect(&m_posts->library(), &model::PostsLibrary::postsChanged, this, redraw);
        connect(&m_posts->piece(), &model::OpenPiece::selectedPostIDChanged, this, redraw);
        for (auto signal : {&model::PassRunner::runningPassChanged, &model::PassRunner::runningBlindReadChanged})
            connect(&m_posts->passes(), signal, this, redraw);
        connect(&m_posts->cards(), &model::OpenPieceCards::openPieceHasSnapshotChanged, this, redraw);
        // The new session is followed before the redraw, so the text watch and the estimate read
        // the new session's text.
        connect(&m_posts->piece(), &model::OpenPiece::sessionChanged, this, [this, redraw] {
            followSession();
            redraw();
        });
    }
    // Follows the session already open and draws the first state, its estimate made at once
    // instead of deferred.
    followSession();
    refresh();
}

model::EditorSession *PassBarView::openSession() const
{
    model::EditorSession *session = m_posts ? m_posts->piece().session() : nullptr;
    // Only a session whose target is a post counts as the open piece; other targets, or no posts
    // model, give none.
    return session && session->target().kind() == model::SessionTarget::Kind::post ? session : nullptr;
}

engine::PassBarRules::BarState PassBarView::barState() const
{
    engine::PassBarRules::BarState state;
    state.pieceOpen = openSession() != nullptr;
    state.hasSnapshot = m_posts && m_posts->cards().openPieceHasSnapshot();
    state.phase = m_model.chatEngine().phase();
    state.streaming = m_model.turns().isStreaming();
    state.readiness = m_model.readiness(m_kind);
    return state;
}

void PassBarView::setKind(engine::PassKind kind)
{
    // The same kind again does nothing, so a repeated tab click causes no recount.
    if (m_kind == kind)
        return;
    m_kind = kind;
    refresh();
}

void PassBarView::refresh()
{
    refreshButtons();
    showEstimate();
}

void PassBarView::showEstimate()
{
    // Clearing the flag stops a queued estimate timer from drawing again when it fires.
    m_estimatePending = false;
    m_estimate->setText(estimateText());
}

void PassBarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Makes the estimate that scheduleEstimate held back while the bar was hidden.
    if (m_estimateStale) {
        m_estimateStale = false;
        showEstimate();
    }
}

void PassBarView::followSession()
{
    model::EditorSession *session = openSession();
    // The same session keeps its watch; otherwise the old connection is dropped first, so no
    // session's edits are followed twice.
    if (session == m_session)
        return;
    disconnect(m_textWatch);
    m_session = session;
    if (session)
        m_textWatch = connect(session, &model::EditorSession::textChanged, this, [this, session] {
            // A hidden bar skips the tally here; the next estimate catches up, in full when
            // several edits went by unseen.
            if (isVisible())
                countText(session);
            scheduleEstimate();
        });
}

void PassBarView::countText(model::EditorSession *session)
{
    // Counted edit by edit as the text changes: the count follows a
    // keystroke by its line, and holds no share of the text the session
    // edits in place.
    if (session != m_countedSession) {
        // A different session has no counted revision, so its next tally cannot use a single edit.
        m_countedSession = session;
        m_countedRevision.reset();
    }
    const quint64 revision = session->textRevision();
    if (m_countedRevision == revision)
        return;
    std::optional<engine::GraphemeTally::Edit> edit;
    // The edit is passed only when it was made on the revision last counted: counted at 7, an edit
    // from base 7 is applied alone, but after revisions 8 and 9 went unseen the tally gets no edit
    // and works from the runs.
    if (const std::optional<model::EditorSession::Edit> made = session->editMakingThisRevision();
        made && m_countedRevision == made->base)
        edit = engine::GraphemeTally::Edit{made->position, made->removed, made->added};
    m_textCount.countAfter(session->textRuns(), edit);
    m_countedRevision = revision;
}

void PassBarView::scheduleEstimate()
{
    // A bar out of sight (no engine yet, the pane closed) makes no estimate
    // at each key: it makes one when it shows.
    if (!isVisible()) {
        m_estimateStale = true;
        return;
    }
    // Every change of the text within one turn of the event loop is counted
    // once, after the keystroke has been painted.
    if (m_estimatePending)
        return;
    m_estimatePending = true;
    // A zero-delay single shot runs after pending events, painting included; a showEstimate in
    // between, from refresh or showEvent, clears the flag and so cancels it.
    QTimer::singleShot(0, this, [this] {
        if (m_estimatePending)
            showEstimate();
    });
}

QString PassBarView::estimateText()
{
    model::EditorSession *session = openSession();
    // With no open piece the label gets no estimate.
    if (!session)
        return engine::PassBarRules::estimateLabel(m_kind, std::nullopt, QLocale());
    engine::PassBarRules::EstimatePiece piece;
    piece.folder = session->folderPath();
    // Research presence is read from disk at each estimate, which is why every redraw schedules
    // one.
    piece.researchExists = library::PieceFolder(piece.folder).hasResearch();
    // The instruction and its grapheme count are cached and rebuilt only when the kind, the folder
    // or the presence of research changes.
    if (m_instructionKind != m_kind || m_instructionPiece.folder != piece.folder
        || m_instructionPiece.researchExists != piece.researchExists) {
        m_instruction = engine::PassBarRules::instructionFor(m_kind, piece);
        m_instructionCount = foundation::text::graphemeCount(m_instruction);
        m_instructionKind = m_kind;
        m_instructionPiece = piece;
    }
    countText(session);
    // The cached instruction count and the session's running tally are joined into characters,
    // then turned into a token estimate.
    const qsizetype characters = engine::PassBarRules::joinedCount(m_instruction, m_instructionCount,
                                                                   session->textRuns(), m_textCount.counted());
    return engine::PassBarRules::estimateLabel(m_kind, engine::PassBarRules::tokenEstimate(characters), QLocale());
}

void PassBarView::refreshButtons()
{
    const engine::PassBarRules::BarState state = barState();
    m_tab1->setChosen(m_kind == engine::PassKind::pass1);
    m_tab2->setChosen(m_kind == engine::PassKind::pass2);
    // The caption's lambda runs at once, giving the open post's pass state, or the label for no
    // post.
    m_caption->setText(engine::PassBarRules::caption(m_kind, [this] {
        // The open piece's own state, as listed for its folder; none while
        // another folder of its name is listed in its place.
        const model::EditorSession *session = m_posts ? m_posts->piece().session() : nullptr;
        const std::optional<::library::Post> open =
            session && m_posts->piece().openPost() ? m_posts->library().postAt(session->folderPath()) : std::nullopt;
        return open ? engine::PassBarRules::passStateLabel({*open}, open->id)
                    : engine::PassBarRules::passStateLabel({}, std::nullopt);
    }()));

    // While a pass or a blind read runs only Cancel shows; otherwise Blind Read and Run show and
    // Cancel hides.
    const bool running = m_posts && (m_posts->passes().runningPass() || m_posts->passes().runningBlindRead());
    m_cancel->setVisible(running);
    m_blindRead->setVisible(!running);
    m_run->setVisible(!running);
    m_blindRead->setEnabled(!engine::PassBarRules::blindReadBlocker(state));
    m_blindRead->setToolTip(engine::PassBarRules::blindReadHelp(state));
    m_run->setText(engine::PassBarRules::runTitle(m_kind));
    // Run's title changes with the kind, so its size hint is recomputed for the layout.
    m_run->updateGeometry();
    m_run->setEnabled(engine::PassBarRules::runEnabled(state));
    m_run->setToolTip(engine::PassBarRules::runHelp(m_kind, state.readiness).value_or(QString()));

    const std::optional<QString> missing = engine::PassBarRules::missingKeyText(state.readiness);
    m_missingKeyText->setText(missing.value_or(QString()));
    // The notice line shows only when the rules give a missing-key text.
    m_missingKey->setVisible(missing.has_value());
}

void PassBarView::runPass()
{
    if (!m_posts)
        return;
    // The task is detached and dropped at once; the QPointers are checked before the run starts,
    // so a model already destroyed is never used.
    QCoro::Task<void> detached = [](QPointer<model::PostsModel> posts, engine::PassKind kind,
                                    QPointer<engine::MentorSessionModel> mentor) -> QCoro::Task<void> {
        if (posts && mentor)
            co_await posts->passes().runPass(kind, *mentor);
    }(m_posts, m_kind, QPointer<engine::MentorSessionModel>(&m_model));
}

void PassBarView::runBlindRead()
{
    if (!m_posts)
        return;
    QCoro::Task<void> detached = [](QPointer<model::PostsModel> posts,
                                    QPointer<engine::MentorSessionModel> mentor) -> QCoro::Task<void> {
        if (posts && mentor)
            co_await posts->passes().runBlindRead(*mentor);
    }(m_posts, QPointer<engine::MentorSessionModel>(&m_model));
}

void PassBarView::cancel()
{
    // Cancel acts only while something runs, and stops it by cancelling the mentor's current turn.
    if (m_posts && (m_posts->passes().runningPass() || m_posts->passes().runningBlindRead()))
        m_model.turns().cancelTurn();
}

} // namespace ui::mentor
