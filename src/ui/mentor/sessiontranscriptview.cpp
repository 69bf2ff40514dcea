/*
 * Shows the active session's transcript as a column of rows that builds widgets only near the part
 * in view, with a composer strip below. Each transcript row has a Slot holding whether it shows,
 * its top, its height (a guess until a widget measures it) and its widget once built. placeRows
 * stacks the slots against the column's bottom, buildNearView builds and shows widgets within
 * buildMargin of the view and hides far ones, and relayout repeats both until stable while holding
 * either the end or the top row in view. Mentor signals for the active session's key rebuild,
 * append or update slots, and the streaming text and thought follow the rows, laid out at most
 * once per 16 ms. The composer sends or stops turns, and research candidates are kept through a
 * keep sheet into the current Home.
 */
#include "ui/mentor/sessiontranscriptview.h"

#include "engine/transcriptrules.h"
#include "review/researchnotes.h"
#include "ui/chrome/busyindicator.h"
#include "ui/chrome/heldpart.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/mentor/researchkeepsheet.h"
#include "ui/mentor/thinkingblock.h"
#include "ui/mentor/transcriptrows.h"
#include "ui/mentor/wrappedlabel.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::mentor {

using chrome::Palette;
using namespace TranscriptLook;

namespace {

// The rows column: at most this wide, centred; its padding and the spacing
// between rows.
constexpr int columnMaxWidth = 720;
// The rows' side inset, top inset, bottom padding and the gap between rows; placeRows adds the top
// inset and the bottom padding to the rows' total.
constexpr int rowsSide = 16;
constexpr int rowsTop = 14 + 18;
constexpr int rowsBottomPadding = 16;
constexpr int rowSpacing = 18;
// Rows get their widgets this far above and below the part shown, so a
// scroll finds the next ones built and measured.
constexpr int buildMargin = 800;

// The working pill's top edge stands this far above the composer.
constexpr int pillLift = 40;

// A widget's height at a width: its layout's height for that width when its
// height follows its width, else its size hint's.
int heightAt(const QWidget *widget, int width)
{
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

// A function-local static shared by every view, so setLinkOpener replaces it for all; it starts as
// the desktop's URL handler.
std::function<void(const QUrl &)> &linkOpener()
{
    static std::function<void(const QUrl &)> opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return opener;
}

} // namespace

SessionTranscriptView::SessionTranscriptView(engine::MentorSessionModel &model, bool showsDebugRows,
                                             std::optional<DebugBinding> debugBinding, NoteHome notes, QWidget *parent)
    : QWidget(parent), m_model(model), m_showsDebugRows(showsDebugRows), m_debugBinding(std::move(debugBinding)),
      m_notes(std::move(notes))
{
    chrome::fillBackground(this, Palette::canvas());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The rows: a column at most 720 wide, centred, its rows kept at the
    // bottom. The column places its rows itself (see placeRows).
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(u"transcriptScroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Not resizable: placeRows sizes the column itself to the viewport's width and the rows' total
    // height.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = new QWidget;
    m_column->setObjectName(u"transcriptColumn"_s);
    chrome::fillBackground(m_column, Palette::canvas());
    // Starts at the plain bottom padding; updateComposer adds pillLift while a turn streams.
    m_bottomPadding = rowsBottomPadding;

    // The live thought and the streaming text are children of the column placed by placeRows after
    // the rows; the filter turns their LayoutRequest events into a relayout.
    m_liveThought = new ThinkingBlock(true, true, m_column);
    m_liveThought->setObjectName(u"liveThought"_s);
    m_liveThought->hide();
    m_liveThought->installEventFilter(this);
    m_streamingText = new QWidget(m_column);
    m_streamingText->setObjectName(u"streamingText"_s);
    auto *segments = new QVBoxLayout(m_streamingText);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_streamingText->hide();
    m_streamingText->installEventFilter(this);
    m_scroll->setWidget(m_column);
    // The viewport's filter turns its resizes into relayouts.
    m_scroll->viewport()->installEventFilter(this);
    outer->addWidget(m_scroll, 1);

    QScrollBar *bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        // Scroll moves made by relayout itself are ignored; a scroll by the writer decides whether
        // the view follows the end, true only at the bar's maximum.
        if (m_placing)
            return;
        m_followsEnd = value >= bar->maximum();
        // Rows coming into sight get their widgets; the rows read stay put.
        if (buildNearView())
            relayout();
    });

    outer->addWidget(chrome::hairline());

    // The composer strip.
    m_composer = new QWidget;
    m_composer->setObjectName(u"composer"_s);
    m_composer->setAttribute(Qt::WA_Hover);
    m_composer->installEventFilter(this);
    auto *strip = new QHBoxLayout(m_composer);
    strip->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget;
    inner->setMaximumWidth(720);
    strip->addWidget(inner);
    auto *line = new QHBoxLayout(inner);
    line->setContentsMargins(16, 14, 16, 14);
    line->setSpacing(8);

    m_field = new chrome::HeldPlainTextField;
    m_field->setObjectName(u"composerField"_s);
    m_field->setPlaceholderText(u"Ask the mentor…"_s);
    m_field->setAccessibleName(u"Ask the mentor…"_s);
    m_field->setFont(concourse(13));
    m_field->setTabChangesFocus(true);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->setStyleSheet(
        u"QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
        " padding: 4px 6px; }"_s.arg(Palette::page().name(), Palette::ink().name(), Palette::rule().name()));
    QPalette fieldPalette = m_field->palette();
    fieldPalette.setColor(QPalette::PlaceholderText, Palette::inkMuted());
    m_field->setPalette(fieldPalette);
    m_field->installEventFilter(this);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        // One to four lines, then the field scrolls.
        const int lineHeight = QFontMetrics(m_field->font()).lineSpacing();
        int lines = 0;
        for (QTextBlock block = m_field->document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        // Each text block counts its laid-out lines, at least one; with a line spacing of 17, 3
        // lines give max(36, 51 + 20) = 71 pixels, and 6 lines clamp to 4, giving 88 with the
        // scroll bar on.
        lines = std::clamp(lines, 1, 4);
        m_field->setFixedHeight(std::max(36, lines * lineHeight + 20));
        m_field->setVerticalScrollBarPolicy(lines >= 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        updateComposer();
    });
    // The one-line height before any text.
    m_field->setFixedHeight(36);
    line->addWidget(m_field, 1, Qt::AlignBottom);

    m_send = new QPushButton(u"Send"_s);
    m_send->setObjectName(u"sendButton"_s);
    m_send->setFont(mono(11));
    m_send->setMinimumHeight(36);
    m_send->setCursor(Qt::PointingHandCursor);
    connect(m_send, &QPushButton::clicked, this, [this] {
        // One button for both: Stop cancels the running turn, Send otherwise.
        if (m_model.turns().isStreaming())
            m_model.turns().cancelTurn();
        else
            send();
    });
    line->addWidget(m_send, 0, Qt::AlignBottom);

    // The debug toggle exists only with a binding; the sessions pane passes none.
    if (m_debugBinding) {
        auto *slot = new QWidget;
        slot->setFixedWidth(40);
        auto *slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 11);
        m_debug = new QPushButton(u"debug"_s);
        m_debug->setObjectName(u"debugToggle"_s);
        m_debug->setFlat(true);
        m_debug->setFont(mono(10));
        m_debug->setToolTip(u"Show session updates, tool calls, and engine thinking."_s);
        m_debug->setAccessibleName(u"Debug rows"_s);
        QSizePolicy policy = m_debug->sizePolicy();
        // Keeping its size when hidden, the toggle's hover showing does not shift the field and
        // Send.
        policy.setRetainSizeWhenHidden(true);
        m_debug->setSizePolicy(policy);
        m_debug->hide();
        connect(m_debug, &QPushButton::clicked, this, [this] {
            // Only the toggle's colour and accessible description are redone here.
            m_debugBinding->setValue(!m_debugBinding->value());
            updateComposer();
        });
        slotLayout->addStretch(1);
        slotLayout->addWidget(m_debug);
        line->addWidget(slot, 0, Qt::AlignBottom);
    }
    outer->addWidget(m_composer);

    // The working pill floats over the end of the rows and takes no clicks.
    // A capsule: as tall as twice its corner.
    constexpr int pillHeight = 24;
    // Its corner radius is half its height, 12, so its ends are round.
    auto *capsule = new chrome::RoundedPanel(pillHeight / 2, QColor(255, 254, 251, 215), Palette::rule(), this);
    m_pill = capsule;
    m_pill->setObjectName(u"workingPill"_s);
    // The pill lets the mouse through to the rows beneath it.
    m_pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pill->setFixedHeight(pillHeight);
    auto *pill = new QHBoxLayout(m_pill);
    pill->setContentsMargins(12, 5, 12, 5);
    pill->setSpacing(8);
    pill->addWidget(new chrome::BusyIndicator(12));
    auto *pillText = new QLabel(u"Mentor is working — Stop to interrupt."_s);
    pillText->setFont(mono(11));
    pillText->setStyleSheet(u"color: %1; background: transparent; border: none;"_s.arg(Palette::inkMuted().name()));
    pill->addWidget(pillText);
    m_pill->hide();

    // A new active session rebuilds every slot; the signals below act only when their key is the
    // active session's ID.
    connect(&m_model.turns(), &engine::MentorTurns::activeEntryChanged, this, [this] {
        rebuildRows();
        updateComposer();
    });
    connect(&m_model.turns(), &engine::MentorTurns::transcriptReset, this, [this](const QString &key) {
        if (key == activeKey())
            rebuildRows();
    });
    connect(&m_model.turns(), &engine::MentorTurns::rowsAppended, this,
            [this](const QString &key, qsizetype first, qsizetype count) {
                if (key == activeKey())
                    appendRows(first, count);
            });
    connect(&m_model.turns(), &engine::MentorTurns::rowChanged, this, [this](const QString &key, qsizetype index) {
        if (key == activeKey())
            updateRow(index);
    });
    // Chunks come faster than frames: the streaming text is laid out at most
    // once a frame, and at once when it ends (its row takes over).
    m_streamFrame = new QTimer(this);
    m_streamFrame->setSingleShot(true);
    // 16 ms, about one frame at 60 Hz.
    m_streamFrame->setInterval(16);
    connect(m_streamFrame, &QTimer::timeout, this, &SessionTranscriptView::updateStreaming);
    connect(&m_model.turns(), &engine::MentorTurns::streamingChanged, this, [this](const QString &key) {
        if (key != activeKey())
            return;
        const auto *t = transcript();
        // Empty text and thought mean the turn's stream has ended, so the update runs at once;
        // otherwise one pending timer batches the chunks.
        if (!t || (t->streamingText.isEmpty() && t->streamingThought.isEmpty()))
            updateStreaming();
        else if (!m_streamFrame->isActive())
            m_streamFrame->start();
    });
    // Streaming switches Send to Stop and suspends the emphasis of the last row.
    connect(&m_model.turns(), &engine::MentorTurns::isStreamingChanged, this, [this] {
        updateComposer();
        updateEmphasis();
    });
    connect(&m_model.chatEngine(), &engine::MentorEngine::phaseChanged, this, &SessionTranscriptView::updateComposer);
    connect(&m_model.turns(), &engine::MentorTurns::replayingSessionIDChanged, this, [this] {
        // A replay's rows were held back in appendRows; once no session is replaying, the whole
        // transcript is rebuilt in one go.
        if (m_replayPending && !m_model.turns().replayingSessionID()) {
            m_replayPending = false;
            rebuildRows();
        }
    });

    rebuildRows();
    updateComposer();
}

SessionTranscriptView::~SessionTranscriptView() = default;

void SessionTranscriptView::setLinkOpener(std::function<void(const QUrl &)> opener)
{
    // An empty function restores the desktop opener.
    linkOpener() = opener ? std::move(opener) : [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

void SessionTranscriptView::openLink(const QUrl &url)
{
    // Only links TranscriptRules accepts reach the opener.
    if (engine::TranscriptRules::isOpenableLink(url))
        linkOpener()(url);
}

QString SessionTranscriptView::activeKey() const
{
    const std::optional<engine::SessionEntry> &entry = m_model.turns().activeEntry();
    return entry ? entry->sessionID : QString();
}

const engine::MentorSessionModel::SessionTranscript *SessionTranscriptView::transcript() const
{
    return m_model.turns().activeTranscript();
}

QWidget *SessionTranscriptView::streamingRow() const
{
    return m_streamingText;
}

QString SessionTranscriptView::streamingText() const
{
    QString text;
    // The segments together hold the whole streamed text as updateStreaming cut it.
    for (const QLabel *label : m_streamingSegments)
        text += label->text();
    return text;
}

QString SessionTranscriptView::draft() const
{
    return m_field->wholeText();
}

void SessionTranscriptView::setDraft(const QString &draft)
{
    // The cursor goes to the end of the new text.
    m_field->setWholeText(draft, draft.size());
}

void SessionTranscriptView::homeChanged()
{
    // The rows' widgets are made again where they stand; the place read
    // stays.
    for (Slot &slot : m_slots) {
        delete slot.widget;
        slot.widget = nullptr;
        slot.near = false;
    }
    m_rowWidgets.clear();
    // With no widgets left, relayout's buildNearView builds the rows near the view again, now with
    // the new Home.
    relayout();
}

void SessionTranscriptView::setShowsDebugRows(bool shows)
{
    // Unchanged, nothing is redone; otherwise row visibility, the live thought and the emphasis
    // all depend on the flag.
    if (m_showsDebugRows == shows)
        return;
    m_showsDebugRows = shows;
    updateDebugVisibility();
    updateStreaming();
    updateEmphasis();
}

// --- Rows ----------------------------------------------------------------------------

TranscriptRowWidget *SessionTranscriptView::makeRow(const engine::SessionRow &stored)
{
    // A note the piece already keeps (offered again by a resumed session)
    // is kept, never offered for a second copy.
    std::optional<engine::SessionRow> marked;
    const std::optional<QString> home = m_notes.currentHome();
    const auto *offered = std::get_if<::review::ResearchCandidate>(&stored.content);
    // Only a pending candidate is checked, and only with a Home; keptName gives the name of a note
    // already kept for it, if any.
    if (home && offered && offered->disposition.kind == ::review::ResearchCandidate::Disposition::Kind::pending) {
        if (const std::optional<QString> name =
                ::review::ResearchNotes::keptName(*offered, *home, m_notes.piecesFor(activeKey()))) {
            const auto kept = ::review::ResearchCandidate::Disposition::kept(*name);
            marked = stored;
            std::get<::review::ResearchCandidate>(marked->content).disposition = kept;
            // The model's row is marked kept too, so later builds start from kept; this widget
            // uses the marked copy at once.
            m_model.turns().setDisposition(stored.id, kept);
        }
    }
    const engine::SessionRow &row = marked ? *marked : stored;
    RowContext context;
    // Before the view is visible with a width, the pane width is 356.
    context.paneWidth = width() > 0 && isVisible() ? width() : 356;
    // Keep and reject actions show only with a Home.
    context.actions = home.has_value();
    const QUuid id = row.id;
    // keep looks the row up by ID at click time, so it acts on the candidate as it then stands and
    // does nothing if the row is gone.
    context.keep = [this, id] {
        if (const auto *t = transcript())
            for (const engine::SessionRow &r : t->rows)
                if (r.id == id)
                    if (const auto *candidate = std::get_if<::review::ResearchCandidate>(&r.content))
                        keep(id, *candidate);
    };
    context.reject = [this, id] {
        m_model.turns().setDisposition(id, ::review::ResearchCandidate::Disposition::rejected());
    };
    context.openLink = &SessionTranscriptView::openLink;
    // The emphasized row is also handed the nearest visible row before it.
    context.emphasized = m_emphasized == row.id;
    if (context.emphasized)
        context.previous = previousVisible(row.id);
    TranscriptRowWidget *widget = makeRowWidget(row, context, m_column);
    // The filter turns the row's LayoutRequest into a remeasure of its slot.
    widget->installEventFilter(this);
    // Rows are found by ID here for emphasis and for pane-width updates.
    m_rowWidgets.insert(row.id, widget);
    return widget;
}

void SessionTranscriptView::rebuildRows()
{
    // Drops every widget and slot and starts again following the end; heights are guesses until
    // buildNearView builds the rows.
    m_replayPending = false;
    for (const Slot &slot : std::as_const(m_slots))
        delete slot.widget;
    m_slots.clear();
    m_rowWidgets.clear();
    m_emphasized.reset();
    m_followsEnd = true;
    if (const auto *t = transcript()) {
        m_slots.reserve(t->rows.size());
        for (const engine::SessionRow &row : t->rows) {
            Slot slot;
            slot.shown = engine::TranscriptRules::isVisible(row, m_showsDebugRows);
            slot.height = guessHeight(row);
            m_slots.append(slot);
        }
    }
    updateStreaming();
    updateEmphasis();
    relayout();
}

void SessionTranscriptView::appendRows(qsizetype first, qsizetype count)
{
    const auto *t = transcript();
    if (!t)
        return;
    // A replay lands row by row: its rows are placed once it ends.
    if (m_model.turns().replayingSessionID() && *m_model.turns().replayingSessionID() == activeKey()) {
        m_replayPending = true;
        return;
    }
    // Slots mirror the rows index for index: with 10 slots an append from 10 extends them, one
    // from 8 or 12 means they drifted and all is rebuilt.
    if (first != m_slots.size()) {
        rebuildRows();
        return;
    }
    // The loop also stops at the transcript's size, so a count running past it adds no slot.
    for (qsizetype i = first; i < first + count && i < t->rows.size(); ++i) {
        const engine::SessionRow &row = t->rows[i];
        Slot slot;
        slot.shown = engine::TranscriptRules::isVisible(row, m_showsDebugRows);
        slot.height = guessHeight(row);
        m_slots.append(slot);
        // While send starts a turn, a user text row landing here tells send the prompt was taken.
        if (m_sending) {
            const auto *text = std::get_if<engine::SessionRow::Text>(&row.content);
            if (text && text->speaker == engine::SessionRow::Speaker::user)
                m_sendAppendedUserRow = true;
        }
    }
    updateEmphasis();
    relayout();
}

void SessionTranscriptView::updateRow(qsizetype index)
{
    const auto *t = transcript();
    if (!t || index < 0 || index >= t->rows.size() || index >= m_slots.size())
        return;
    // Only a built row is refreshed; an unbuilt one is made from the current row when it comes
    // near.
    if (TranscriptRowWidget *widget = m_slots[index].widget) {
        widget->setRow(t->rows[index]);
        remeasure(widget);
    }
}

void SessionTranscriptView::updateDebugVisibility()
{
    const auto *t = transcript();
    if (!t)
        return;
    for (qsizetype i = 0; i < m_slots.size() && i < t->rows.size(); ++i) {
        Slot &slot = m_slots[i];
        slot.shown = engine::TranscriptRules::isVisible(t->rows[i], m_showsDebugRows);
        // Rows shown again near the part shown come back as the column is placed.
        if (!slot.shown && slot.near) {
            slot.widget->hide();
            slot.near = false;
        }
    }
    relayout();
}

void SessionTranscriptView::updateStreaming()
{
    // Stopping the frame timer lets a direct call stand in place of the pending update.
    m_streamFrame->stop();
    const auto *t = transcript();
    const QString thought = t ? t->streamingThought : QString();
    const QString text = t ? t->streamingText : QString();
    ThinkingBlock *live = m_liveThought;
    if (thought.isEmpty()) {
        // The next turn's thought opens expanded again.
        live->setExpanded(true);
        live->hide();
    } else if (m_showsDebugRows) {
        live->setPlainText(thought);
        live->show();
    } else {
        live->hide();
    }
    // A long reply is shown in segments cut at a line end or a space, so a
    // new chunk lays out only the last one.
    constexpr qsizetype segmentLength = 1500;
    qsizetype start = 0;
    int segment = 0;
    auto *layout = static_cast<QVBoxLayout *>(m_streamingText->layout());
    while (start < text.size()) {
        qsizetype end = text.size();
        if (end - start > segmentLength) {
            const QStringView window = QStringView(text).mid(start, segmentLength);
            qsizetype cut = window.lastIndexOf(u'\n');
            // cut <= 0 also treats a break at the window's first character as none, so no segment
            // comes out empty.
            if (cut <= 0)
                cut = window.lastIndexOf(u' ');
            end = start + (cut > 0 ? cut + 1 : segmentLength);
        }
        QLabel *label = segment < m_streamingSegments.size() ? m_streamingSegments[segment] : nullptr;
        if (!label) {
            label = new WrappedLabel;
            label->setTextFormat(Qt::PlainText);
            label->setFont(valkyrie(15));
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            label->setStyleSheet(u"color: %1"_s.arg(Palette::ink().name()));
            layout->addWidget(label);
            m_streamingSegments.append(label);
        }
        // Earlier segments never change while the reply grows.
        if (end == text.size() || label->text().size() != end - start)
            label->setText(text.mid(start, end - start));
        start = end;
        ++segment;
    }
    // Labels left over from a longer earlier text, such as the last turn's, are deleted.
    while (m_streamingSegments.size() > segment)
        delete m_streamingSegments.takeLast();
    // The streaming block shows only while text streams, and the column is placed again around it.
    m_streamingText->setVisible(!text.isEmpty());
    relayout();
}

const engine::SessionRow *SessionTranscriptView::previousVisible(const QUuid &id) const
{
    const auto *t = transcript();
    if (!t)
        return nullptr;
    // Finds the row from the end, then walks back from it to the nearest visible row; nullptr when
    // the row is absent or nothing visible precedes it.
    for (qsizetype i = t->rows.size() - 1; i >= 0; --i) {
        if (t->rows[i].id != id)
            continue;
        for (qsizetype k = i - 1; k >= 0; --k)
            if (engine::TranscriptRules::isVisible(t->rows[k], m_showsDebugRows))
                return &t->rows[k];
        return nullptr;
    }
    return nullptr;
}

void SessionTranscriptView::updateEmphasis()
{
    const auto *t = transcript();
    // No row is emphasized while a turn streams or without a transcript; otherwise the last
    // visible row is.
    const std::optional<QUuid> last = !t || m_model.turns().isStreaming()
                                          ? std::nullopt
                                          : engine::TranscriptRules::lastVisibleRowID(t->rows, m_showsDebugRows);
    if (last == m_emphasized)
        return;
    // The old row is unmarked and remeasured, as emphasis can change its height.
    if (m_emphasized)
        if (TranscriptRowWidget *old = m_rowWidgets.value(*m_emphasized)) {
            old->setEmphasized(false, nullptr);
            remeasure(old);
        }
    m_emphasized = last;
    if (!last)
        return;
    // A row with no widget yet gets its emphasis from makeRow when it is built.
    if (TranscriptRowWidget *widget = m_rowWidgets.value(*last)) {
        widget->setEmphasized(true, previousVisible(*last));
        remeasure(widget);
    }
}

// --- The column ------------------------------------------------------------------------

int SessionTranscriptView::bottom(const Slot &slot)
{
    // A hidden row takes no room: it stands where the next one does.
    return slot.top + (slot.shown ? slot.height : 0);
}

int SessionTranscriptView::guessHeight(const engine::SessionRow &row) const
{
    // Lines of about the font's average width each, for a row never built:
    // its widget, once built, measures it exactly.
    static const QFontMetrics reply(valkyrie(15));
    static const QFontMetrics user(concourse(14));
    static const QFontMetrics small(mono(11));
    // The width is at least 80; before any placing it is the 356-wide pane less both sides.
    const int width = std::max(80, m_rowWidth > 0 ? m_rowWidth : 356 - 2 * rowsSide);
    const auto lines = [](const QString &text, const QFontMetrics &metrics, int room) {
        const qsizetype perLine = std::max(1, room / std::max(1, metrics.averageCharWidth()));
        return int(std::max<qsizetype>(1, (text.size() + perLine - 1) / perLine + text.count(u'\n')));
    };
    if (const auto *text = std::get_if<engine::SessionRow::Text>(&row.content)) {
        switch (text->speaker) {
        // A 300-character reply at width 324 with an average character width of 8 fits 40 per
        // line: 8 lines, each the font height plus 5.
        case engine::SessionRow::Speaker::agent: return lines(text->text, reply, width) * (reply.height() + 5);
        case engine::SessionRow::Speaker::user:
            // The writer's rows take 85% of the width less 32, plus 24.
            return lines(text->text, user, int(width * 0.85) - 32) * (user.height() + 4) + 24;
        case engine::SessionRow::Speaker::system: return lines(text->text, small, width - 24) * small.height() + 20;
        }
    }
    if (const auto *note = std::get_if<::review::ResearchCandidate>(&row.content))
        return 5 * small.height() + 24 + lines(note->note + note->quote, small, width - 28) * small.height();
    return small.height() + 4;
}

bool SessionTranscriptView::buildNearView()
{
    const auto *t = transcript();
    // Nothing is built before placeRows has set a row width.
    if (!t || m_rowWidth <= 0)
        return false;
    const int value = m_scroll->verticalScrollBar()->value();
    // With the bar at 2000 and a 600-tall viewport, rows reaching between 1200 and 3400 are built.
    const int from = value - buildMargin;
    const int to = value + m_scroll->viewport()->height() + buildMargin;
    // The first row that ends below from: tops grow with the index.
    const auto first =
        std::partition_point(m_slots.begin(), m_slots.end(), [from](const Slot &slot) { return bottom(slot) < from; });
    bool changed = false;
    // Hidden rows and rows already near are skipped; the walk ends at the first row whose top
    // passes the band.
    for (auto it = first; it != m_slots.end() && it->top <= to; ++it) {
        if (!it->shown || it->near)
            continue;
        if (!it->widget) {
            const qsizetype index = it - m_slots.begin();
            it->widget = makeRow(t->rows[index]);
            it->widget->setPaneWidth(width() > 0 ? width() : 356);
            const int height = heightAt(it->widget, m_rowWidth);
            // A measured height that differs from the guess makes this return true, so relayout
            // places the column again.
            changed |= height != it->height;
            it->height = height;
        }
        it->near = true;
        it->widget->setGeometry(m_rowLeft, it->top, m_rowWidth, it->height);
        it->widget->show();
    }
    // Rows far from the part shown keep their widgets hidden: the column's
    // paints and hit tests then pass over them at once.
    for (Slot &slot : m_slots)
        if (slot.near && (bottom(slot) < from - buildMargin || slot.top > to + buildMargin)) {
            slot.widget->hide();
            slot.near = false;
        }
    return changed;
}

void SessionTranscriptView::placeRows()
{
    const QWidget *viewport = m_scroll->viewport();
    const int viewportWidth = viewport->width();
    // A 1000-wide viewport gives a 720 band, rows starting at 140 + 16 = 156 and 688 wide.
    const int band = std::min(viewportWidth, columnMaxWidth);
    m_rowLeft = (viewportWidth - band) / 2 + rowsSide;
    const int rowWidth = std::max(0, band - 2 * rowsSide);
    // A new row width remeasures built rows and guesses the rest again.
    if (rowWidth != m_rowWidth) {
        m_rowWidth = rowWidth;
        const auto *t = transcript();
        for (qsizetype i = 0; i < m_slots.size(); ++i) {
            Slot &slot = m_slots[i];
            if (slot.widget)
                slot.height = heightAt(slot.widget, rowWidth);
            else if (t && i < t->rows.size())
                slot.height = guessHeight(t->rows[i]);
        }
    }
    // The rows, then the live thought and the streaming text, each after
    // the spacing when something stands before it.
    int total = 0;
    int count = 0;
    for (const Slot &slot : std::as_const(m_slots))
        if (slot.shown) {
            total += slot.height;
            ++count;
        }
    // -1 marks a hidden tail, which then adds neither height nor spacing.
    const int liveHeight = m_liveThought->isHidden() ? -1 : heightAt(m_liveThought, rowWidth);
    const int streamingHeight = m_streamingText->isHidden() ? -1 : heightAt(m_streamingText, rowWidth);
    for (const int tail : {liveHeight, streamingHeight})
        if (tail >= 0) {
            total += tail;
            ++count;
        }
    total += rowSpacing * std::max(0, count - 1) + rowsTop + m_bottomPadding;
    // The column is at least the viewport's height and the rows start at its bottom less the
    // total: a 600 viewport and a 400 total put the first row at 600 - 400 + 32 = 232.
    const int columnHeight = std::max(viewport->height(), total);
    int y = columnHeight - total + rowsTop;
    for (Slot &slot : m_slots) {
        // A hidden row takes the top where the next visible one stands, keeping tops ascending for
        // the partition_point searches.
        slot.top = y;
        if (!slot.shown)
            continue;
        if (slot.near)
            slot.widget->setGeometry(m_rowLeft, y, m_rowWidth, slot.height);
        y += slot.height + rowSpacing;
    }
    m_tailTop = y;
    if (liveHeight >= 0) {
        m_liveThought->setGeometry(m_rowLeft, y, m_rowWidth, liveHeight);
        y += liveHeight + rowSpacing;
    }
    if (streamingHeight >= 0)
        m_streamingText->setGeometry(m_rowLeft, y, m_rowWidth, streamingHeight);
    m_column->resize(viewportWidth, columnHeight);
}

void SessionTranscriptView::relayout()
{
    // A call made while placing is noted, and the loop below runs another round for it.
    if (m_placing) {
        m_placeAgain = true;
        return;
    }
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The row at the top of the part shown, and how far it stands from it.
    std::optional<std::pair<qsizetype, int>> anchor;
    // With the bar at 500 and a row from 480 to 560 (578 with its spacing), the row is anchored at
    // -20, and after placing the bar goes to its new top + 20.
    if (!m_followsEnd) {
        const int value = bar->value();
        const auto at = std::partition_point(m_slots.begin(), m_slots.end(),
                                             [value](const Slot &slot) { return bottom(slot) + rowSpacing <= value; });
        if (at != m_slots.end())
            anchor = std::pair{at - m_slots.begin(), at->top - value};
    }
    m_placing = true;
    // Placing can change what is near the part shown (rows built get their
    // measured height) and the viewport's width (the scroll bar comes or
    // goes): place again until nothing changes.
    for (int round = 0; round < 8; ++round) {
        m_placeAgain = false;
        placeRows();
        if (m_followsEnd)
            bar->setValue(bar->maximum());
        else if (anchor)
            bar->setValue(m_slots[anchor->first].top - anchor->second);
        if (!buildNearView() && !m_placeAgain)
            break;
    }
    m_placing = false;
    // Following the end is read again from where the bar came to rest.
    m_followsEnd = bar->value() >= bar->maximum();
}

void SessionTranscriptView::remeasure(QWidget *widget)
{
    // Before the first placing nothing is measured.
    if (m_rowWidth <= 0)
        return;
    if (widget == m_liveThought || widget == m_streamingText) {
        relayout();
        return;
    }
    const auto *row = qobject_cast<TranscriptRowWidget *>(widget);
    if (!row)
        return;
    // Only a row whose height changed causes a relayout.
    for (Slot &slot : m_slots) {
        if (slot.widget != row)
            continue;
        const int height = heightAt(row, m_rowWidth);
        if (height != slot.height) {
            slot.height = height;
            relayout();
        }
        return;
    }
}

// --- Composer ------------------------------------------------------------------------

void SessionTranscriptView::updateComposer()
{
    const bool streaming = m_model.turns().isStreaming();
    // The composer is enabled only with the engine ready and a session active.
    const bool enabled = m_model.chatEngine().phase().which() == engine::MentorSessionModel::Phase::Case::ready
                         && m_model.turns().activeEntry().has_value();
    m_composer->setEnabled(enabled);
    const bool canSend = engine::TranscriptRules::canSendOrStop(draft(), streaming);
    m_send->setText(streaming ? u"Stop"_s : u"Send"_s);
    m_send->setEnabled(canSend);
    // Send is the default button only when no turn streams.
    m_send->setDefault(!streaming);
    m_send->setToolTip(streaming ? u"Cancel the running turn — the engine ends it with a cancelled stop."_s
                                 : u"Send to the mentor."_s);
    QString look;
    if (streaming)
        look = u"color: %1; background: transparent; border: 1px solid %1;"_s.arg(Palette::accent().name());
    else if (canSend)
        look = u"color: %1; background: %2; border: none;"_s.arg(Palette::page().name(), Palette::accent().name());
    else
        look = u"color: %1; background: %2; border: 1px solid rgba(26, 25, 22, 43);"_s.arg(Palette::inkMuted().name(),
                                                                                           Palette::rule().name());
    m_send->setStyleSheet(u"QPushButton { %1 border-radius: 6px; padding: 0 14px; min-height: 36px; }"_s.arg(look));
    if (m_debug) {
        const bool on = m_debugBinding->value();
        m_debug->setStyleSheet(u"QPushButton { color: %1; border: none; background: transparent; }"_s.arg(
            (on ? Palette::accent() : Palette::inkMuted()).name()));
        m_debug->setAccessibleDescription(on ? u"on"_s : u"off"_s);
    }
    m_pill->setVisible(streaming);
    // While the pill shows, the column ends above it, so scrolled to the end
    // the last row is read whole.
    const int bottomPadding = rowsBottomPadding + (streaming ? pillLift : 0);
    if (bottomPadding != m_bottomPadding) {
        m_bottomPadding = bottomPadding;
        relayout();
    }
    if (streaming) {
        m_pill->raise();
        placePill();
    }
}

void SessionTranscriptView::placePill()
{
    m_pill->adjustSize();
    // Centred horizontally, its top pillLift (40) above the composer's top.
    m_pill->move((width() - m_pill->width()) / 2, m_composer->y() - pillLift);
}

void SessionTranscriptView::send()
{
    const QString text = engine::TranscriptRules::trimmedDraft(draft());
    if (text.isEmpty() || m_model.turns().isStreaming())
        return;
    // The field is cleared before sending; finishSend puts the words back if no user row came.
    m_field->setWholeText({}, 0);
    m_sending = true;
    m_sendAppendedUserRow = false;
    QCoro::Task<engine::TurnOutcome> sending = m_model.turns().send(text, std::nullopt);
    // The writer's row goes in before the turn's first wait; a refused prompt
    // (the read-only pass transcript) leaves none and keeps its words.
    m_sending = false;
    finishSend(m_sendAppendedUserRow, text);
    // The turn is awaited inside a coroutine that nothing keeps a handle to.
    QCoro::Task<void> detached = [](QCoro::Task<engine::TurnOutcome> turn) -> QCoro::Task<void> {
        co_await std::move(turn);
    }(std::move(sending));
}

void SessionTranscriptView::finishSend(bool appendedUserRow, const QString &sent)
{
    // The words come back only while the field is still empty, so nothing typed meanwhile is
    // overwritten.
    if (!appendedUserRow && draft().isEmpty())
        setDraft(sent);
}

bool SessionTranscriptView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // composerKey maps the key and modifiers to sending, a line feed at the end, or ordinary
        // typing.
        switch (engine::TranscriptRules::composerKey(key->key(), key->modifiers())) {
        case engine::TranscriptRules::ComposerKey::send: send(); return true;
        case engine::TranscriptRules::ComposerKey::appendLineFeed: {
            // Typed, not replaced: the undo history stays whole.
            m_field->setWholeSelection(m_field->wholeSize(), m_field->wholeSize());
            QTextCursor end(m_field->document());
            end.movePosition(QTextCursor::End);
            end.insertText(u"\n"_s);
            m_field->setTextCursor(end);
            return true;
        }
        case engine::TranscriptRules::ComposerKey::field: break;
        }
    }
    // A row whose content changed its height, or the viewport's new size.
    if (event->type() == QEvent::LayoutRequest && watched != m_field && watched != m_composer)
        remeasure(static_cast<QWidget *>(watched));
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        relayout();
    // The debug toggle shows only while the pointer is over the composer.
    if (watched == m_composer && m_debug) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter)
            m_debug->show();
        else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave)
            m_debug->hide();
    }
    return QWidget::eventFilter(watched, event);
}

void SessionTranscriptView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (TranscriptRowWidget *widget : std::as_const(m_rowWidgets))
        widget->setPaneWidth(width());
    // The writer's bubbles follow the pane's width: measure every row again.
    m_rowWidth = -1;
    // -1 differs from any real width, so placeRows measures every slot again.
    relayout();
    placePill();
}

// --- Keep ------------------------------------------------------------------------------

void SessionTranscriptView::keep(const QUuid &rowID, const ::review::ResearchCandidate &candidate)
{
    // Only one keep sheet at a time.
    if (m_keepSheet)
        return;
    // Without a Home the sheet has nothing to keep into.
    if (!m_notes.currentHome())
        return;
    m_keepSheet = new ResearchKeepSheet(m_model, rowID, candidate, m_notes, activeKey(), this);
    // Closing the sheet in any way clears the pending keep.
    connect(m_keepSheet, &QDialog::finished, this, [this, sheet = m_keepSheet] {
        // Cleared only if it still holds this sheet; the sheet itself is deleted later either way.
        if (m_keepSheet == sheet)
            m_keepSheet = nullptr;
        sheet->deleteLater();
    });
    m_keepSheet->open();
}

} // namespace ui::mentor
