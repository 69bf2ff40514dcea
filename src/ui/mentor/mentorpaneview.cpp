/*
 * Builds the mentor pane: a header with the title, an optional engine status and a session
 * caption, then a stack of four bodies made once and switched by index. Engine phase, gate phase,
 * turns, the start object and the posts model each drive the refresh methods, and the constructor
 * runs them once so the pane starts from the current state. The ready body holds the pass bar, a
 * cards button and a session area that switches between the transcript and a prompt to start a
 * session. onScreen and leftScreen keep a flag so the start object hears of each appearance and
 * departure once.
 */
#include "ui/mentor/mentorpaneview.h"

#include "foundation/paths.h"
#include "ui/chrome/busyindicator.h"
#include "ui/chrome/elidedlabel.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/symbols.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/mentor/monobutton.h"
#include "ui/mentor/passbarview.h"
#include "ui/mentor/sessiontranscriptview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::mentor {

namespace {

using chrome::Palette;
using chrome::Typeface;
using Body = engine::MentorPaneRules::Body;

QFont serifSemibold(int size)
{
    return Typeface::font(Typeface::serif(), size, QFont::DemiBold);
}

} // namespace

// m_model binds to *inputs.model, so Inputs must carry a model; the posts, gate and start pointers
// are tested before their signals are connected.
MentorPaneView::MentorPaneView(Inputs inputs, QWidget *parent)
    : QWidget(parent), m_in(std::move(inputs)), m_model(*m_in.model), m_posts(m_in.posts), m_gate(m_in.gateModel),
      m_start(m_in.start), m_column(new QVBoxLayout(this)),
      m_caption(chrome::plainLabel(QString(), Typeface::font(Typeface::mono(), 11),
                                   Palette::faded(Palette::inkMuted(), 0.75)))
{
    setObjectName(u"mentorPane"_s);
    chrome::fillBackground(this, Palette::canvas());
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto *header = new QWidget;
    header->setMinimumHeight(52);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    QLabel *title = chrome::plainLabel(u"Mentor"_s, serifSemibold(15), Palette::ink());
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(title, 0, Qt::AlignVCenter);
    // Optional twice over: no status factory, or one returning null, adds nothing.
    if (m_in.engineStatus)
        if (QWidget *status = m_in.engineStatus())
            row->addWidget(status, 0, Qt::AlignVCenter);
    // The stretch pushes the caption to the trailing edge.
    row->addStretch(1);
    m_caption->setObjectName(u"sessionCaption"_s);
    m_caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_caption, 0, Qt::AlignVCenter);
    m_column->addWidget(header);
    m_column->addWidget(chrome::hairline());

    // The bodies, each made once.
    if (!m_in.home.sessionPieces)
        m_in.home.sessionPieces = [start = m_start](const QString &key) {
            // Without a start object every key gives nullopt; this is set before readyBody hands
            // m_in.home to the transcript.
            return start ? start->sessionPieces(key) : std::nullopt;
        };
    m_bodies = new QStackedWidget;
    // The order here is the Body order: showBody turns a Body value directly into a page index.
    for (QWidget *page : {engineMissingNotice(), startingNotice(), crashNotice(), readyBody()})
        m_bodies->addWidget(page);
    m_column->addWidget(m_bodies, 1);

    connect(&m_model.chatEngine(), &engine::MentorEngine::phaseChanged, this, [this] {
        refreshHeader();
        // An engine phase change counts as possibly a new crash, so a crash notice is reset.
        refreshBody(true);
        refreshSessionArea();
    });
    // The notice's text follows the engine's last words; the notice stays
    // as the writer left it.
    connect(&m_model.chatEngine(), &engine::MentorEngine::stderrTailChanged, this, [this] { refreshCrash(false); });
    connect(&m_model.turns(), &engine::MentorTurns::activeEntryChanged, this, [this] {
        refreshHeader();
        refreshSessionArea();
    });
    connect(&m_model.turns(), &engine::MentorTurns::isStreamingChanged, this, &MentorPaneView::refreshSessionArea);
    // A gate change is no engine phase change, so a crash notice already shown keeps its state.
    if (m_gate)
        connect(m_gate, &engine::EngineGateModel::phaseChanged, this, [this] { refreshBody(false); });
    if (m_start) {
        connect(m_start, &app::MentorStart::columnChanged, this, [this] {
            refreshHeader();
            refreshSessionArea();
        });
        // The writer's Pass stays chosen while the piece does.
        connect(m_start, &app::MentorStart::anotherPieceOpened, this,
                [this] { m_passBar->setKind(engine::PassKind::pass1); });
    }
    if (m_posts) {
        connect(&m_posts->cards(), &model::OpenPieceCards::openPieceCardsChanged, this, &MentorPaneView::refreshReady);
        // One handler for library and piece changes: both can change the targeted post and its
        // title.
        const auto follow = [this] {
            refreshReady();
            refreshSessionArea();
        };
        connect(&m_posts->library(), &model::PostsLibrary::postsChanged, this, follow);
        for (auto signal : {&model::OpenPiece::sessionChanged, &model::OpenPiece::selectedPostIDChanged})
            connect(&m_posts->piece(), signal, this, follow);
    }
    refreshHeader();
    refreshReady();
    refreshSessionArea();
    // Assigned and shown directly, so the stack shows the right page whatever m_body held before;
    // refreshCrash(true) then starts the notice closed.
    m_body = engine::MentorPaneRules::body(m_model.chatEngine().phase(), gateFailed());
    showBody(m_body);
    refreshCrash(true);
}

MentorPaneView::~MentorPaneView()
{
    // A pane deleted while on screen still reports itself hidden to the start object.
    leftScreen();
}

std::optional<QString> MentorPaneView::openTitle() const
{
    if (const std::optional<::library::Post> post = app::MentorStart::targetedPost(m_posts))
        return post->title;
    return std::nullopt;
}

bool MentorPaneView::debugRows()
{
    // Read from the settings store on each call, false when never set.
    return foundation::paths::settingsStore()->value(debugRowsKey, false).toBool();
}

void MentorPaneView::setDebugRows(bool shows)
{
    foundation::paths::settingsStore()->setValue(debugRowsKey, shows);
}

bool MentorPaneView::gateFailed() const
{
    return engine::MentorPaneRules::engineMissing(m_gate);
}

// --- On screen and away ------------------------------------------------------------

QWidget *MentorPaneView::bodyWidget() const
{
    return m_bodies->currentWidget();
}

void MentorPaneView::homeChanged()
{
    m_transcript->homeChanged();
}

void MentorPaneView::cameOnScreen()
{
    // cameOnScreen and showEvent share onScreen, whose flag keeps one appearance from being
    // reported twice.
    onScreen();
}

void MentorPaneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from the task bar is no new appearance.
    if (!event->spontaneous())
        onScreen();
}

void MentorPaneView::onScreen()
{
    if (m_onScreen)
        return;
    m_onScreen = true;
    if (m_start)
        m_start->paneShown(app::MentorStart::Pane::mentor);
}

void MentorPaneView::leftScreen()
{
    if (!m_onScreen)
        return;
    m_onScreen = false;
    if (m_start)
        m_start->paneHidden(app::MentorStart::Pane::mentor);
}

// --- Header and bodies -----------------------------------------------------------

bool MentorPaneView::showsActiveSession() const
{
    // With a start object its column decides; without one, any active turn entry counts.
    return m_start ? m_start->columnShowsActive() : m_model.turns().activeEntry().has_value();
}

void MentorPaneView::refreshHeader()
{
    // The active entry is passed only while the session is shown, so the caption never names a
    // session the area is not showing.
    const std::optional<QString> caption = engine::MentorPaneRules::sessionCaption(
        m_model.chatEngine().phase(), showsActiveSession() ? m_model.turns().activeEntry() : std::nullopt);
    m_caption->setText(caption.value_or(QString()));
    m_caption->setVisible(caption.has_value());
}

void MentorPaneView::refreshBody(bool phaseChanged)
{
    const Body body = engine::MentorPaneRules::body(m_model.chatEngine().phase(), gateFailed());
    // Another crash (another last prompt) is a new notice.
    const bool newCrash = body == Body::crash && phaseChanged;
    if (body != m_body) {
        m_body = body;
        showBody(body);
    }
    if (newCrash)
        refreshCrash(true);
}

void MentorPaneView::showBody(Body body)
{
    // The pages were added in Body order, so the value is the index.
    m_bodies->setCurrentIndex(int(body));
}

QWidget *MentorPaneView::noticeColumn(int spacing, const QMargins &margins)
{
    auto *widget = new QWidget;
    auto *outer = new QVBoxLayout(widget);
    outer->setContentsMargins(margins);
    outer->setSpacing(spacing);
    // This leading stretch, matched by the one each notice adds last, centers the content
    // vertically.
    outer->addStretch(1);
    return widget;
}

QLabel *MentorPaneView::warningGlyph()
{
    auto *glyph = new QLabel;
    glyph->setObjectName(u"warningGlyph"_s);
    glyph->setFixedSize(28, 28);
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setPixmap(chrome::Symbols::icon(u"exclamationmark.triangle.fill"_s, 24, Palette::accent()).pixmap(24, 24));
    return glyph;
}

QWidget *MentorPaneView::engineMissingNotice()
{
    QWidget *notice = noticeColumn(10, QMargins(0, 0, 0, 0));
    // The cast holds because noticeColumn always gives its widget a QVBoxLayout.
    auto *column = static_cast<QVBoxLayout *>(notice->layout());
    column->addWidget(warningGlyph(), 0, Qt::AlignHCenter);
    column->addWidget(chrome::plainLabel(u"The Hermes engine is missing"_s, serifSemibold(14), Palette::ink()), 0,
                      Qt::AlignHCenter);
    QLabel *explain = chrome::wrappedLabel(
        u"Install steps are one click away at the rail's status icon — the editor keeps working."_s,
        Typeface::system(12), Palette::inkMuted(), 0, Qt::AlignHCenter);
    explain->setContentsMargins(24, 0, 24, 0);
    column->addWidget(explain);
    column->addStretch(1);
    return notice;
}

QWidget *MentorPaneView::startingNotice()
{
    QWidget *notice = noticeColumn(8, QMargins(0, 0, 0, 0));
    auto *column = static_cast<QVBoxLayout *>(notice->layout());
    column->addWidget(new chrome::BusyIndicator(16), 0, Qt::AlignHCenter);
    column->addWidget(
        chrome::plainLabel(u"Starting the mentor engine…"_s, Typeface::font(Typeface::mono(), 11), Palette::inkMuted()),
        0, Qt::AlignHCenter);
    column->addStretch(1);
    return notice;
}

QWidget *MentorPaneView::crashNotice()
{
    QWidget *notice = noticeColumn(10, QMargins(24, 24, 24, 24));
    auto *column = static_cast<QVBoxLayout *>(notice->layout());
    column->addWidget(warningGlyph(), 0, Qt::AlignHCenter);
    column->addWidget(chrome::plainLabel(u"The mentor engine stopped"_s, serifSemibold(14), Palette::ink()), 0,
                      Qt::AlignHCenter);
    column->addWidget(
        chrome::wrappedLabel(u"Nothing is lost — the transcript stays, and the engine can be restarted."_s,
                             Typeface::system(12), Palette::inkMuted(), 0, Qt::AlignHCenter));
    // At most two lines, the second cut with "…"; the whole prompt is the
    // tool tip.
    auto *lastPrompt = new chrome::ElidedLabel(Qt::ElideRight);
    lastPrompt->setObjectName(u"lastPrompt"_s);
    lastPrompt->setTextFormat(Qt::PlainText);
    lastPrompt->setFont(Typeface::font(Typeface::mono(), 11));
    QPalette promptPalette = lastPrompt->palette();
    promptPalette.setColor(QPalette::WindowText, Palette::inkMuted());
    lastPrompt->setPalette(promptPalette);
    lastPrompt->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lastPrompt->setMaxLines(2);
    // refreshCrash casts this member back to ElidedLabel to set the full text, which holds since
    // only this widget is stored in it.
    m_lastPrompt = lastPrompt;
    column->addWidget(m_lastPrompt);
    m_restart = new MonoButton(u"Restart"_s, MonoButton::Style::solid);
    connect(m_restart, &QAbstractButton::clicked, this, &MentorPaneView::restart);
    column->addWidget(m_restart, 0, Qt::AlignHCenter);

    m_detailsToggle = new QToolButton;
    m_detailsToggle->setText(u"Technical details"_s);
    m_detailsToggle->setFont(Typeface::system(11));
    // A disclosure, not a button: no fill, open or closed.
    m_detailsToggle->setStyleSheet(
        u"QToolButton { border: none; background: transparent; padding: 0; color: %1; }"_s.arg(Palette::ink().name()));
    // Checkable, so the toggled state alone decides whether the details show.
    m_detailsToggle->setCheckable(true);
    m_detailsToggle->setAutoRaise(true);
    m_detailsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_detailsToggle->setArrowType(Qt::RightArrow);
    m_details = chrome::plainLabel(QString(), Typeface::font(Typeface::mono(), 10), Palette::inkMuted());
    m_details->setObjectName(u"technicalDetails"_s);
    m_details->setWordWrap(true);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_details->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Hidden until the disclosure is opened.
    m_details->hide();
    connect(m_detailsToggle, &QToolButton::toggled, this, [this](bool open) {
        m_detailsToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_details->setVisible(open);
    });
    column->addWidget(m_detailsToggle, 0, Qt::AlignLeft);
    column->addWidget(m_details);
    column->addStretch(1);
    return notice;
}

void MentorPaneView::refreshCrash(bool newNotice)
{
    const std::optional<QString> line = engine::MentorPaneRules::lastPromptLine(m_model.chatEngine().phase());
    static_cast<chrome::ElidedLabel *>(m_lastPrompt)->setFullText(line.value_or(QString()));
    // No last prompt in the current phase hides the line rather than showing it empty.
    m_lastPrompt->setVisible(line.has_value());
    const QStringList &tail = m_model.chatEngine().stderrTail();
    m_details->setText(tail.join(u'\n'));
    // Without stderr lines the disclosure and the details hide altogether.
    m_detailsToggle->setVisible(!tail.isEmpty());
    // A new notice closes the disclosure; an stderr update keeps it open or closed as the writer
    // left it.
    if (newNotice)
        m_detailsToggle->setChecked(false);
    // Shown only with text and the disclosure open: three tail lines with it closed leave the
    // details hidden.
    m_details->setVisible(!tail.isEmpty() && m_detailsToggle->isChecked());
}

QWidget *MentorPaneView::readyBody()
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_passBar = new PassBarView(m_posts, m_model, m_in.onOpenSettings);
    column->addWidget(m_passBar);
    column->addWidget(chrome::hairline());

    m_fixCards = new QPushButton;
    m_fixCards->setObjectName(u"fixCardsButton"_s);
    m_fixCards->setFlat(true);
    m_fixCards->setCursor(Qt::PointingHandCursor);
    m_fixCards->setFont(Typeface::font(Typeface::mono(), 11));
    m_fixCards->setStyleSheet(
        u"QPushButton { border: none; text-align: left; padding: 10px 16px 0 16px; color: %1; }"_s.arg(
            Palette::inkMuted().name()));
    m_fixCards->setIcon(chrome::Symbols::icon(u"rectangle.and.pencil.and.ellipsis"_s, 12, Palette::inkMuted()));
    m_fixCards->setIconSize(QSize(12, 12));
    // The callback is optional; a click does nothing without it.
    connect(m_fixCards, &QPushButton::clicked, this, [this] {
        if (m_in.openFixCards)
            m_in.openFixCards();
    });
    column->addWidget(m_fixCards);

    // The session area: the active session's transcript, or the prompt to
    // start one. A session change rebinds the transcript; the composer in
    // it stays.
    m_sessionArea = new QStackedWidget;
    // The binding reads the stored setting and, on a change, stores the new value and applies it
    // to the transcript.
    SessionTranscriptView::DebugBinding binding{&MentorPaneView::debugRows, [this](bool shows) {
                                                    setDebugRows(shows);
                                                    m_transcript->setShowsDebugRows(shows);
                                                }};
    m_transcript = new SessionTranscriptView(m_model, debugRows(), binding, m_in.home);
    m_prompt = newSessionPrompt();
    // The prompt and the transcript share the area; refreshSessionArea picks between them by
    // widget, not index.
    m_sessionArea->addWidget(m_prompt);
    m_sessionArea->addWidget(m_transcript);
    column->addWidget(m_sessionArea, 1);
    return body;
}

QWidget *MentorPaneView::newSessionPrompt()
{
    auto *prompt = new QWidget;
    auto *column = new QVBoxLayout(prompt);
    column->setContentsMargins(16, 48, 16, 0);
    column->setSpacing(8);
    m_followMessage =
        chrome::wrappedLabel(QString(), Typeface::system(12), Palette::inkMuted(), 0, Qt::AlignLeft | Qt::AlignTop);
    m_followMessage->setObjectName(u"followMessage"_s);
    column->addWidget(m_followMessage);
    m_newSession = chrome::borderedButton(u"New session for this piece"_s);
    m_newSession->setMinimumHeight(28);
    connect(m_newSession, &QPushButton::clicked, this, &MentorPaneView::newSessionForPiece);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 4, 0, 0);
    buttonRow->addWidget(m_newSession);
    buttonRow->addStretch(1);
    column->addLayout(buttonRow);
    column->addStretch(1);
    return prompt;
}

void MentorPaneView::refreshReady()
{
    // The label follows the open piece's card count, zero without a posts model; no label hides
    // the button.
    const std::optional<QString> label =
        engine::MentorPaneRules::fixCardsLabel(m_posts ? m_posts->cards().openPieceCards().size() : 0);
    m_fixCards->setText(label.value_or(QString()));
    m_fixCards->setVisible(label.has_value());
}

void MentorPaneView::refreshSessionArea()
{
    // An active session shows the transcript and leaves the prompt's texts as they were.
    if (showsActiveSession()) {
        m_sessionArea->setCurrentWidget(m_transcript);
        return;
    }
    m_sessionArea->setCurrentWidget(m_prompt);
    const std::optional<QString> title = openTitle();
    m_followMessage->setText(engine::MentorPaneRules::followMessage(title));
    const bool offered = engine::MentorPaneRules::showsNewSession(m_model.chatEngine().phase(),
                                                                  m_model.turns().isStreaming(), title.has_value());
    m_newSession->setVisible(offered);
    m_newSession->setToolTip(title ? engine::MentorPaneRules::newSessionHelp(*title) : QString());
    // Stored so a click uses the title drawn on the button; an invalid QVariant marks no title.
    m_newSession->setProperty("pieceTitle", title ? QVariant(*title) : QVariant());
}

// --- Actions ---------------------------------------------------------------------

void MentorPaneView::restart()
{
    // The model is held by a QPointer, so a coroutine running after it is gone does nothing; the
    // restart happens only while the phase is still crashed, so a click after recovery is ignored.
    QCoro::Task<void> detached = [](QPointer<engine::MentorSessionModel> mentor) -> QCoro::Task<void> {
        if (mentor && mentor->chatEngine().phase().which() == engine::MentorPhase::Case::crashed)
            co_await mentor->chatEngine().restart();
    }(QPointer<engine::MentorSessionModel>(&m_model));
}

void MentorPaneView::newSessionForPiece()
{
    // The title the button was drawn with, and the piece's folder: the
    // session belongs to the folder, whatever it is called when it is made.
    const QVariant drawn = m_newSession->property("pieceTitle");
    // An invalid property means no title was drawn; it becomes nullopt rather than an empty
    // string.
    const std::optional<QString> title = drawn.isValid() ? std::optional<QString>(drawn.toString()) : std::nullopt;
    const std::optional<::library::PieceFolder> piece = m_start ? m_start->openPlace() : std::nullopt;
    QCoro::Task<void> detached = [](QPointer<engine::MentorSessionModel> mentor, std::optional<QString> title,
                                    std::optional<::library::PieceFolder> piece) -> QCoro::Task<void> {
        // Title and folder are copied in before the coroutine starts, so later changes to the
        // button or the open piece do not reach it.
        if (mentor)
            co_await mentor->turns().newSession(u"New Session"_s, std::move(title), std::move(piece));
    }(QPointer<engine::MentorSessionModel>(&m_model), title, piece);
}

} // namespace ui::mentor
