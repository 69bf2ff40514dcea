/*
 * Builds the Sessions pane: a fixed-width roster column with a plus menu, and a stacked detail
 * area whose page follows the roster and the engine's phase. The constructor connects the mentor
 * model's phase, streaming, roster and active-entry signals to one refresh that picks the detail
 * page, rewrites the header and enables the commands. The open piece, the library and the menu's
 * own opening rebuild the plus menu. Every pick or start of a session goes through choose, which
 * hands the operation to the mentor start when there is one and otherwise runs it detached. The
 * new-post sheet lives exactly as long as a draft is held in m_sessionDraft.
 */
#include "ui/mentor/sessionspaneview.h"

#include "engine/mentorpanerules.h"
#include "engine/sessiontitle.h"
#include "ui/chrome/borderedsecondarybuttonstyle.h"
#include "ui/chrome/busyindicator.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/paneemptystate.h"
#include "ui/chrome/paneheader.h"
#include "ui/chrome/symbols.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/mentor/sessionentryrow.h"
#include "ui/mentor/sessiontranscriptview.h"
#include "ui/mentor/transcriptrows.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::mentor {

using chrome::Palette;
using chrome::Typeface;

namespace {

// The 13-point system font of the banners' secondary lines.
QFont calloutFont()
{
    return Typeface::system(13);
}

// Turns a task of any result type into a task of void, so operations that return different types
// all fit choose's std::function<QCoro::Task<void>()>.
template<typename T>
QCoro::Task<void> awaited(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// Runs a task without awaiting it; whatever it returns is dropped.
template<typename T>
void detach(QCoro::Task<T> task)
{
    awaited(std::move(task));
}

// A warning-triangle icon in the accent colour at size pixels, centred in its label; the banners
// use it at 24 and 30.
QLabel *symbolLabel(int size)
{
    auto *label = new QLabel;
    label->setPixmap(chrome::Symbols::icon(u"exclamationmark.triangle.fill"_s, size, Palette::accent()).pixmap(size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A centred column in all the space offered.
QWidget *centredState(std::initializer_list<QWidget *> items, int spacing, int padding)
{
    auto *state = new QWidget;
    auto *column = new QVBoxLayout(state);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    // Equal stretches above and below the items keep them centred vertically however tall the
    // stacked page is.
    column->addStretch(1);
    for (QWidget *item : items) {
        // Wrapping text takes the column's width, so it gets its height.
        const auto *label = qobject_cast<QLabel *>(item);
        column->addWidget(item, 0, label && label->wordWrap() ? Qt::Alignment() : Qt::AlignHCenter);
    }
    column->addStretch(1);
    return state;
}

// The session's title on one line: an optional muted run, then the rest in
// ink, cut at the end.
class HeaderTitle : public QWidget {
public:
    HeaderTitle()
    {
        // Expanding horizontally, so the title takes the header's spare width while the badge and
        // buttons keep their hints.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setFont(Typeface::font(Typeface::serif(), 13, QFont::DemiBold));
    }
    void setRuns(const QString &muted, const QString &rest)
    {
        m_muted = muted;
        m_rest = rest;
        // The accessible name carries both runs joined, whole, even when the painted text is cut.
        setAccessibleName(muted + rest);
        update();
    }
    QString text() const { return m_muted + m_rest; }
    const QString &mutedRun() const { return m_muted; }
    // The width of both runs uncut; minimumSizeHint drops the width to zero so the layout may
    // squeeze the title and paintEvent cuts it.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        return {int(std::ceil(metrics.horizontalAdvance(text()))), int(std::ceil(metrics.height()))};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QFontMetricsF metrics(font());
        // Half the spare height above the line box plus the ascent puts the text vertically
        // centred in the widget.
        const qreal baseline = (height() - metrics.height()) / 2 + metrics.ascent();
        qreal x = 0;
        const qreal room = width();
        if (!m_muted.isEmpty()) {
            const QString shown = metrics.elidedText(m_muted, Qt::ElideRight, room);
            painter.setPen(Palette::inkMuted());
            painter.drawText(QPointF(0, baseline), shown);
            x = metrics.horizontalAdvance(shown);
            // When the muted run itself had to be cut there is no room left, so the rest is not
            // drawn at all.
            if (shown != m_muted)
                return;
        }
        painter.setPen(Palette::ink());
        // The rest gets only the width left after the muted run, cut at its end.
        painter.drawText(QPointF(x, baseline), metrics.elidedText(m_rest, Qt::ElideRight, room - x));
    }

private:
    QString m_muted;
    QString m_rest;
};

// The engine version on a faint rounded fill.
class VersionBadge : public QLabel {
public:
    VersionBadge()
    {
        setTextFormat(Qt::PlainText);
        setFont(Typeface::font(Typeface::mono(), 11));
        setContentsMargins(7, 2, 7, 2);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, Palette::inkMuted());
        setPalette(palette);
        // A fixed size policy keeps the badge at its text's width; the title is the part that
        // gives way.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The fill is painted in its own scope so this painter ends before QLabel::paintEvent
            // opens its own on the same widget.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Palette::faded(Palette::ink(), 0.06));
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        QLabel::paintEvent(event);
    }
};

// The plus badge of the roster header: a plus in the accent on a page-
// coloured rounded square with a hairline edge.
class PlusButton : public QToolButton {
public:
    PlusButton()
    {
        setFixedSize(24, 24);
        // InstantPopup opens the menu on press; the button has no separate click action.
        setPopupMode(QToolButton::InstantPopup);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Opacity marks the state: 1.0 normally, 0.7 while pressed, 0.4 when disabled.
        painter.setOpacity(isEnabled() ? (isDown() ? 0.7 : 1.0) : 0.4);
        painter.setPen(QPen(Palette::rule(), 1));
        painter.setBrush(Palette::page());
        // The half-pixel inset puts the 1-pixel edge on whole pixels inside the 24×24 square.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setPen(QPen(Palette::accent(), 1.6, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = QRectF(rect()).center();
        // Arms of 5.5 make an 11-pixel plus centred in the 24-pixel square.
        constexpr qreal arm = 5.5;
        painter.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
    }
};

} // namespace

SessionsPaneView::SessionsPaneView(engine::MentorSessionModel &model, model::PostsModel *posts, app::MentorStart *start,
                                   NoteHome home, engine::EngineGateModel *gate, QWidget *parent)
    : QWidget(parent), m_model(model), m_posts(posts), m_start(start), m_home(std::move(home)), m_gate(gate)
{
    // Without a sessionPieces lookup in home, the start's is used; the lambda holds a copy of the
    // QPointer, so a start deleted later gives nullopt rather than a call through a dangling
    // pointer.
    if (!m_home.sessionPieces)
        m_home.sessionPieces = [start = m_start](const QString &key) {
            return start ? start->sessionPieces(key) : std::nullopt;
        };
    chrome::fillBackground(this, Palette::canvas());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildRosterColumn());
    row->addWidget(chrome::hairline(Qt::Vertical));

    m_detail = new QStackedWidget;
    m_emptyState =
        new chrome::PaneEmptyState(u"No sessions yet."_s, u"Start a new conversation with the + above \u2014 "
                                                          u"sessions also arrive when a pass runs."_s);
    QLabel *missingText =
        chrome::wrappedLabel(u"Install steps are one click away at the rail's status icon \u2014 the roster "
                             u"below stays readable."_s,
                             Typeface::system(12), Palette::inkMuted(), 0, Qt::AlignCenter);
    missingText->setContentsMargins(24, 0, 24, 0);
    m_missingBanner =
        centredState({symbolLabel(24),
                      chrome::plainLabel(u"The Hermes engine is missing"_s,
                                         Typeface::font(Typeface::serif(), 14, QFont::DemiBold), Palette::ink()),
                      missingText},
                     10, 0);
    m_startingState =
        centredState({new chrome::BusyIndicator(20),
                      chrome::plainLabel(u"Starting the mentor engine\u2026"_s, calloutFont(), Palette::inkMuted())},
                     8, 0);
    m_stoppedBanner = centredState(
        {symbolLabel(30), chrome::plainLabel(u"The mentor engine stopped"_s, Typeface::system(15), Palette::ink()),
         chrome::wrappedLabel(u"Restart it in the Mentor pane \u2014 nothing is lost."_s, calloutFont(),
                              Palette::inkMuted(), 0, Qt::AlignCenter)},
        8, 24);
    m_sessionBody = buildDetailBody();
    // The pages go in the order of the Detail enum; updateDetail relies on this when it indexes
    // its array by int(detail()).
    for (QWidget *page : {m_emptyState, m_missingBanner, m_startingState, m_sessionBody, m_stoppedBanner})
        m_detail->addWidget(page);
    row->addWidget(m_detail, 1);

    // One refresh for every signal that can change which page shows, the header's title, or which
    // commands are enabled.
    const auto refresh = [this] {
        updateDetail();
        updateHeader();
        updateCommands();
    };
    connect(&m_model.chatEngine(), &engine::MentorEngine::phaseChanged, this, refresh);
    connect(&m_model.turns(), &engine::MentorTurns::isStreamingChanged, this, refresh);
    connect(&m_model.sessionRoster(), &engine::MentorRoster::rosterChanged, this, refresh);
    connect(&m_model.turns(), &engine::MentorTurns::activeEntryChanged, this, refresh);
    // Version and version-note changes touch only the badge, so only the header is redone.
    connect(&m_model.chatEngine(), &engine::MentorEngine::engineVersionChanged, this, &SessionsPaneView::updateHeader);
    connect(&m_model.chatEngine(), &engine::MentorEngine::versionNoteChanged, this, &SessionsPaneView::updateHeader);
    // The gate feeds only the engine-missing test in detail(), so only the page is chosen again.
    if (m_gate)
        connect(m_gate, &engine::EngineGateModel::phaseChanged, this, &SessionsPaneView::updateDetail);
    if (m_posts) {
        // The plus menu names the targeted piece, so it is rebuilt when the open piece or the
        // library's posts change.
        connect(&m_posts->piece(), &model::OpenPiece::sessionChanged, this, &SessionsPaneView::rebuildPlusMenu);
        connect(&m_posts->library(), &model::PostsLibrary::postsChanged, this, &SessionsPaneView::rebuildPlusMenu);
    }
    // The signals above report only later changes, so the menu and the whole view are set once
    // here.
    rebuildPlusMenu();
    refresh();
}

SessionsPaneView::~SessionsPaneView()
{
    // A pane destroyed while on screen reports its leaving, so every paneShown is matched by a
    // paneHidden.
    if (m_onScreen && m_start)
        m_start->paneHidden(app::MentorStart::Pane::sessions);
}

QWidget *SessionsPaneView::buildRosterColumn()
{
    auto *column = new QWidget;
    // Fixed at rosterWidth (232); the detail stack takes the rest of the row with stretch 1.
    column->setFixedWidth(rosterWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_plus = new PlusButton;
    m_plus->setToolTip(u"New Session"_s);
    m_plus->setAccessibleName(u"New Session"_s);
    // Parented to the button, so the menu lives and dies with it.
    m_menu = new QMenu(m_plus);
    m_plus->setMenu(m_menu);
    // Rebuilt at every opening too, so its piece title is current even without a posts model to
    // signal changes.
    connect(m_menu, &QMenu::aboutToShow, this, &SessionsPaneView::rebuildPlusMenu);
    layout->addWidget(new chrome::PaneHeader(u"Sessions"_s, 14, std::nullopt, m_plus));

    m_rosterModel = new SessionRosterModel(m_model, this);
    m_delegate = new SessionEntryRowDelegate(this);
    m_list = new QListView;
    m_list->setObjectName(u"sessionRoster"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setModel(m_rosterModel);
    m_list->setItemDelegate(m_delegate);
    // Selection and focus are off in the view: a click goes straight to selectRow.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The bar fits the rows' trailing padding.
    static_assert(chrome::slimBarWidth <= SessionEntryRowDelegate::inset);
    chrome::makeSlim(m_list->verticalScrollBar());
    // Adjust lays the items out again when the view resizes, so rows measured at one width follow
    // the new one.
    m_list->setResizeMode(QListView::Adjust);
    // Mouse tracking and WA_Hover on the viewport give the delegate the hover state it draws its
    // hover mark from.
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Base, Palette::canvas());
    listPalette.setColor(QPalette::Window, Palette::canvas());
    m_list->setPalette(listPalette);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { selectRow(index.row()); });
    auto *padded = new QWidget;
    chrome::fillBackground(padded, Palette::canvas());
    auto *paddedLayout = new QVBoxLayout(padded);
    // 14 above and 12 below the list, on the same canvas fill as the list itself.
    paddedLayout->setContentsMargins(0, 14, 0, 12);
    paddedLayout->addWidget(m_list);
    layout->addWidget(padded, 1);
    return column;
}

QWidget *SessionsPaneView::buildDetailBody()
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget;
    // At least 52 tall, whatever the title font's own height.
    header->setMinimumHeight(52);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    m_title = new HeaderTitle;
    row->addWidget(m_title, 1);
    m_badge = new VersionBadge;
    row->addWidget(m_badge);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 0, 0, 0);
    buttons->setSpacing(8);
    // Each command button: autoDefault off so it never becomes the default button, bordered
    // secondary style at 28 high, added to the button row.
    const auto button = [buttons](const QString &title, const QString &help, const QString &accessible) {
        auto *b = new QPushButton(title);
        b->setAutoDefault(false);
        b->setToolTip(help);
        b->setAccessibleName(accessible);
        chrome::BorderedSecondaryButtonStyle::apply(b, 28);
        buttons->addWidget(b);
        return b;
    };
    m_newPost =
        button(u"New Post"_s, u"Start a Post from this session's draft candidate"_s, u"New Post from Session"_s);
    m_fork = button(u"Fork"_s, u"Copy this session's history into a new one"_s, u"Fork session"_s);
    m_compact = button(u"Compact"_s, u"Compress the session's history"_s, u"Compact session"_s);
    row->addLayout(buttons);
    connect(m_newPost, &QPushButton::clicked, this, &SessionsPaneView::openNewPostSheet);
    connect(m_fork, &QPushButton::clicked, this,
            [this] { choose(std::nullopt, [model = &m_model] { return awaited(model->turns().fork()); }); });
    // Compact runs detached without going through choose: it picks no session.
    connect(m_compact, &QPushButton::clicked, this, [this] { detach(m_model.turns().compact()); });
    column->addWidget(header);
    column->addWidget(chrome::hairline());

    // The sessions pane offers no debug rows and no toggle for them.
    m_transcript = new SessionTranscriptView(m_model, false, std::nullopt, m_home);
    column->addWidget(m_transcript, 1);
    return body;
}

// A window coming back from the task bar, or going there, is no new
// appearance and no leaving.
void SessionsPaneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system (minimising, restoring); m_onScreen stops a
    // second show without a hide from reporting twice.
    if (event->spontaneous() || m_onScreen)
        return;
    m_onScreen = true;
    if (m_start)
        m_start->paneShown(app::MentorStart::Pane::sessions);
}

void SessionsPaneView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The same guards as showEvent: only a real leaving after a reported showing is reported.
    if (event->spontaneous() || !m_onScreen)
        return;
    m_onScreen = false;
    if (m_start)
        m_start->paneHidden(app::MentorStart::Pane::sessions);
}

void SessionsPaneView::selectRow(int row)
{
    // Out-of-range rows, such as -1 from an invalid index, do nothing.
    if (row < 0 || row >= m_model.sessionRoster().entries().size())
        return;
    // No comparison with the active entry: a click on it reloads it.
    const engine::SessionEntry entry = m_model.sessionRoster().entries().at(row);
    choose(entry.sessionID, [model = &m_model, entry] { return awaited(model->turns().resume(entry)); });
}

void SessionsPaneView::choose(std::optional<QString> sessionID, std::function<QCoro::Task<void>()> op)
{
    // With a start, pickSession receives the session ID and the operation to run; without one the
    // operation runs at once, detached.
    if (m_start)
        m_start->pickSession(std::move(sessionID), std::move(op));
    else
        detach(op());
}

void SessionsPaneView::homeChanged()
{
    m_transcript->homeChanged();
}

SessionsPaneView::Detail SessionsPaneView::detail() const
{
    // An empty roster outranks every engine state; otherwise MentorPaneRules maps the engine's
    // phase and the gate's missing flag to one of four bodies.
    if (m_model.sessionRoster().entries().isEmpty())
        return Detail::emptyRoster;
    using Body = engine::MentorPaneRules::Body;
    switch (
        engine::MentorPaneRules::body(m_model.chatEngine().phase(), engine::MentorPaneRules::engineMissing(m_gate))) {
    case Body::engineMissing: return Detail::engineMissing;
    case Body::starting: return Detail::starting;
    case Body::ready: return Detail::session;
    case Body::crash: return Detail::engineStopped;
    }
    // Reached only if body returns a value outside the four cases; the starting page is the
    // fallback.
    return Detail::starting;
}

void SessionsPaneView::updateDetail()
{
    QWidget *pages[] = {m_emptyState, m_missingBanner, m_startingState, m_sessionBody, m_stoppedBanner};
    // The array's order must match both Detail's order and the order the pages were added to the
    // stack.
    m_detail->setCurrentWidget(pages[int(detail())]);
}

void SessionsPaneView::updateHeader()
{
    // m_title is always the HeaderTitle built in buildDetailBody, so the static cast holds.
    auto *title = static_cast<HeaderTitle *>(m_title);
    if (const std::optional<engine::SessionEntry> &active = m_model.turns().activeEntry()) {
        // sessionHeaderTitle splits the name into a muted lead and the rest, which HeaderTitle
        // draws in two colours.
        const engine::SessionHeaderTitle runs = engine::sessionHeaderTitle(active->name);
        title->setRuns(runs.muted, runs.rest);
        title->setToolTip(QString());
    } else {
        title->setRuns(u"No session selected"_s, QString());
        title->setToolTip(u"Select a session in the roster \u2014 or start a new conversation from the + above."_s);
    }
    // The badge shows only with a known version; its tooltip is the version note, or the version
    // itself when there is no note.
    const std::optional<QString> &version = m_model.chatEngine().engineVersion();
    m_badge->setVisible(version.has_value());
    if (version) {
        m_badge->setText(*version);
        m_badge->setToolTip(m_model.chatEngine().versionNote().value_or(*version));
    }
}

void SessionsPaneView::updateCommands()
{
    // Starting, forking and compacting need the engine ready and no turn streaming; New Post needs
    // only an active session, since it reads that session's transcript.
    const bool ready = m_model.chatEngine().phase().which() == engine::MentorPhase::Case::ready;
    const bool idle = ready && !m_model.turns().isStreaming();
    const bool active = m_model.turns().activeEntry().has_value();
    m_plus->setEnabled(idle);
    m_newPost->setEnabled(active);
    m_fork->setEnabled(idle && active);
    m_compact->setEnabled(idle && active);
}

void SessionsPaneView::rebuildPlusMenu()
{
    m_menu->clear();
    // targetedPost picks the post a new session would be about; with none, the menu has no "New
    // Session on" entry and the brainstorm starts untitled.
    const std::optional<::library::Post> targeted = app::MentorStart::targetedPost(m_posts);
    const std::optional<QString> pieceTitle =
        targeted ? std::optional<QString>(targeted->title) : std::optional<QString>();
    // Titles are shown as typed: an ampersand is no mnemonic.
    const auto asMenuText = [](QString text) { return text.replace(u'&', u"&&"_s); };
    // Each starts a session the writer picks: the column keeps it. One on
    // the open piece belongs to its folder.
    const auto starting = [this](std::optional<QString> title, bool brainstorm) {
        // The open folder is fetched only for a titled start and only with a start; an untitled
        // session gets no piece.
        const std::optional<::library::PieceFolder> piece = title && m_start ? m_start->openPlace() : std::nullopt;
        choose(std::nullopt, [model = &m_model, title, brainstorm, piece] {
            return brainstorm ? awaited(model->turns().startBrainstorm(title, piece))
                              : awaited(model->turns().newSession(u"New Session"_s, title, piece));
        });
    };
    // With a targeted post titled "A & B" the menu reads New Session, New Session on A && B (shown
    // as "A & B"), New Brainstorm.
    m_menu->addAction(u"New Session"_s, this, [starting] { starting(std::nullopt, false); });
    if (pieceTitle)
        m_menu->addAction(asMenuText(u"New Session on "_s + *pieceTitle), this,
                          [starting, pieceTitle] { starting(pieceTitle, false); });
    m_menu->addAction(u"New Brainstorm"_s, this, [starting, pieceTitle] { starting(pieceTitle, true); });
}

void SessionsPaneView::openNewPostSheet()
{
    const engine::MentorTranscript *transcript = m_model.turns().activeTranscript();
    // The last agent reply seeds the draft, or an empty string with no transcript or no agent
    // reply; an empty draft still opens the sheet, since only nullopt closes it.
    setSessionDraft(engine::SessionRow::lastAgentText(transcript ? transcript->rows : QList<engine::SessionRow>())
                        .value_or(QString()));
}

std::optional<QString> SessionsPaneView::createPieceFromDraft()
{
    // Errors come back as text for the sheet to show; nullopt means the piece was made.
    if (!m_posts)
        return u"No library to write into."_s;
    if (!m_posts->piece().createAIPiece(m_sessionDraft.value_or(QString())))
        return m_posts->library().lastError().value_or(u"The piece couldn't be written."_s);
    // Success clears the draft, which hides and deletes the sheet.
    setSessionDraft(std::nullopt);
    return std::nullopt;
}

void SessionsPaneView::setSessionDraft(const std::optional<QString> &draft)
{
    // opening is true only on a move from no draft to a draft; later calls with a draft only
    // replace the held text.
    const bool opening = draft && !m_sessionDraft;
    m_sessionDraft = draft;
    if (!draft) {
        if (m_sheet) {
            // Closed later: the sheet may be the caller.
            m_sheet->hide();
            m_sheet->deleteLater();
            m_sheet = nullptr;
        }
        return;
    }
    // A draft already held, or a sheet already present, opens nothing new.
    if (!opening || m_sheet)
        return;
    // The sheet writes its edits straight into m_sessionDraft and calls createPieceFromDraft when
    // the writer creates.
    m_sheet = new NewPostFromSessionSheet(
        *draft, [this](const QString &text) { m_sessionDraft = text; }, [this] { return createPieceFromDraft(); },
        this);
    // Closed any way but by creating: the draft goes.
    connect(m_sheet, &QDialog::finished, this, [this] {
        m_sessionDraft.reset();
        // After a successful create, setSessionDraft has already nulled m_sheet, so this skips a
        // second deleteLater.
        if (m_sheet)
            m_sheet->deleteLater();
        m_sheet = nullptr;
    });
    // open() shows the sheet window-modal and returns at once; its end comes through finished.
    m_sheet->open();
}

} // namespace ui::mentor
