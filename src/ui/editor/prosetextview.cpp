#include "ui/editor/prosetextview.h"

#include "editor/prose/prosedocumentlayout.h"
#include "editor/prose/prosehighlighter.h"
#include "editor/prose/prosepresenter.h"
#include "editor/prose/prosestyle.h"
#include "editor/prose/spellchecker.h"
#include "foundation/text.h"
#include "model/editorsession.h"
#include "ui/chrome/motion.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/quietscrollbar.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/editor/proselisttextview.h"
#include "ui/editor/texthandover.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace ui::editor {

namespace {

// The find field: Return finds on, Shift+Return back, Escape closes the bar.
class FindField : public QLineEdit {
public:
    std::function<void(bool backwards)> onFind;
    std::function<void()> onClose;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            onFind(event->modifiers() & Qt::ShiftModifier);
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            onClose();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// The load generation a view last showed, kept on the session: a view made
// later over the same generation is not the first to show that text.
constexpr char kShownGeneration[] = "pennoraShownLoadGeneration";

} // namespace

ProseTextView::ProseTextView(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_text = new ProseListTextView(this);
    m_handOver = std::make_unique<TextHandOver>(*m_text);
    m_text->setFrameStyle(QFrame::NoFrame);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setVerticalScrollBar(new chrome::QuietScrollBar(Qt::Vertical));
    m_text->setUndoRedoEnabled(true);
    QTextDocument *document = m_text->document();
    document->setDefaultFont(::editor::ProsePresenter::bodyFont());
    document->setDocumentMargin(0);
    m_layout = new ::editor::ProseDocumentLayout(document);
    m_layout->setCursorColour(chrome::Palette::accent());
    document->setDocumentLayout(m_layout);
    m_highlighter = new ::editor::ProseHighlighter(document);
    m_text->setCurrentCharFormat(::editor::ProsePresenter::bodyFormat());
    column->addWidget(m_text, 1);

    m_findBar = new QWidget(this);
    auto *findRow = new QHBoxLayout(m_findBar);
    findRow->setContentsMargins(24, 6, 24, 6);
    auto *field = new FindField;
    field->setPlaceholderText(QStringLiteral("Find"));
    field->onFind = [this, field](bool backwards) {
        const bool found = find(field->text(), backwards);
        m_findStatus->setText(found || field->text().isEmpty() ? QString() : QStringLiteral("Not found"));
    };
    field->onClose = [this] {
        m_findBar->hide();
        m_text->setFocus();
    };
    m_findField = field;
    m_findStatus = new QLabel(m_findBar);
    m_findStatus->setFont(chrome::Typeface::font(chrome::Typeface::mono(), 11));
    findRow->addWidget(m_findField, 1);
    findRow->addWidget(m_findStatus);
    m_findBar->hide();
    column->addWidget(m_findBar);

    auto *findAction = new QAction(this);
    findAction->setShortcut(QKeySequence::Find);
    findAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(findAction, &QAction::triggered, this, &ProseTextView::showFindBar);
    addAction(findAction);

    // The room is set from the visible area's own size, as the text view
    // takes it: on show this comes after this view's resize, and before the
    // first paint, so a piece opens with its room in place.
    m_text->onViewportResized = [this] { return applyInsets(); };
    applyInsets();
    connect(m_layout, &::editor::ProseDocumentLayout::estimateCorrected, this, &ProseTextView::holdWordsStill);

    connect(m_text, &QTextEdit::textChanged, this, &ProseTextView::userChanged);
    connect(m_text, &QTextEdit::cursorPositionChanged, this, &ProseTextView::recordCursor);
    connect(m_text, &QTextEdit::selectionChanged, this, &ProseTextView::recordCursor);
    applyBackground();
}

ProseTextView::~ProseTextView()
{
    m_text->onViewportResized = nullptr;
    // Scrolling alone records nothing; a view going away leaves where it
    // stood for the next view on the session.
    if (m_session && m_revealed && m_loadedGeneration == m_session->loadGeneration())
        recordCursor();
}

ProseTextView::Selection ProseTextView::restoredSelection(qsizetype length, const std::optional<StoredCursor> &stored,
                                                          std::optional<qsizetype> firstContentLine)
{
    const StoredCursor cursor = stored.value_or(StoredCursor{});
    Selection out;
    out.location = std::min<qsizetype>(length, std::max<qint64>(0, cursor.location));
    out.length = std::min<qsizetype>(length - out.location, std::max<qint64>(0, cursor.length));
    // A stored selection is never moved; a caret before the first content
    // line goes to its start.
    if (out.length == 0 && firstContentLine && *firstContentLine > out.location)
        out.location = *firstContentLine;
    out.scrollOffset = std::isfinite(cursor.scrollOffset) ? std::max(0.0, cursor.scrollOffset) : 0;
    return out;
}

qsizetype ProseTextView::hintCaret(qsizetype length, qsizetype location, std::optional<qsizetype> firstContentLine)
{
    qsizetype caret = std::max<qsizetype>(0, location);
    if (firstContentLine && *firstContentLine > caret)
        caret = *firstContentLine;
    return std::min(length, caret);
}

std::optional<int> ProseTextView::centringScroll(double caretMiddle, int scroll, int viewportHeight, int maximum)
{
    const double visibleMiddle = scroll + viewportHeight / 2.0;
    if (std::abs(caretMiddle - visibleMiddle) <= kTypewriterSlack)
        return std::nullopt;
    const double target = std::clamp(caretMiddle - viewportHeight / 2.0, 0.0, double(std::max(0, maximum)));
    if (std::abs(target - scroll) <= 0.5)
        return std::nullopt;
    return int(std::lround(target));
}

void ProseTextView::setSession(model::EditorSession *session)
{
    if (session == m_session)
        return;
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    m_loadedGeneration = -1;
    if (!session)
        return;
    connect(session, &model::EditorSession::loadGenerationChanged, this, [this] {
        // The text replaced under the writer (a reload, an applied card):
        // their place follows their words.
        if (m_session && m_session->loadGeneration() != m_loadedGeneration)
            load(writerPlace());
        applyCaretHint();
    });
    load();
    applyCaretHint();
}

void ProseTextView::setDraft(const std::optional<QString> &draft)
{
    m_draft = draft;
    if (m_session || !draft || *draft == m_handOver->text())
        return;
    // A draft equal to the view's text is left alone: the caret stays put
    // while the draft is typed.
    replaceViewText(*draft);
    m_text->refreshAfterTextChange();
}

void ProseTextView::setSpellChecking(bool on)
{
    m_spellChecking = on;
    m_highlighter->setSpellChecker(on ? &::editor::SpellChecker::english() : nullptr);
}

void ProseTextView::setFocused(bool focused)
{
    m_focused = focused;
    applyBackground();
}

void ProseTextView::applyBackground()
{
    QPalette palette = m_text->palette();
    const QColor paper = m_focused ? chrome::Palette::canvas() : chrome::Palette::page();
    palette.setColor(QPalette::Base, paper);
    palette.setColor(QPalette::Window, paper);
    palette.setColor(QPalette::Text, chrome::Palette::ink());
    m_text->setPalette(palette);
    m_text->viewport()->setAutoFillBackground(true);
    chrome::fillBackground(this, paper);
}

void ProseTextView::setCaretHint(const std::optional<CaretHint> &hint)
{
    m_caretHint = hint;
    applyCaretHint();
}

void ProseTextView::setIngestFolder(FileDropTextView::FindFolder findFolder)
{
    m_text->ingestFolder = std::move(findFolder);
}

FileDropTextView::FindFolder ProseTextView::followedFolder(model::EditorSession *session)
{
    return [session = QPointer<model::EditorSession>(session)]() -> std::optional<::library::PieceFolder> {
        return session ? session->locatePiece() : std::nullopt;
    };
}

void ProseTextView::setDropBridge(::editor::ProseDropBridge *bridge)
{
    if (m_dropBridge && m_dropBridge != bridge)
        m_dropBridge->clearTextView(m_text);
    m_dropBridge = bridge;
    // A text off screen (behind the page, on the shelf) takes no drops: it
    // is pointed at when it shows.
    if (bridge && isVisible())
        bridge->setTextView(m_text);
}

void ProseTextView::setRouteDrop(FileDrop route)
{
    m_text->onFileDrop = std::move(route);
}

void ProseTextView::replaceViewText(const QString &text)
{
    m_replacing = true;
    m_text->replaceText(text);
    m_text->setCurrentCharFormat(::editor::ProsePresenter::bodyFormat());
    m_handOver->loaded(m_session);
    m_replacing = false;
}

void ProseTextView::load(const std::optional<::editor::WriterPlace> &place)
{
    model::EditorSession *session = m_session;
    const qint64 generation = session->loadGeneration();
    const QVariant shown = session->property(kShownGeneration);
    // Another view showed this text already: the writer has been at work in
    // it, and the stored cursor is older than their caret.
    const bool live = shown.isValid() && shown.toLongLong() == generation;
    session->setProperty(kShownGeneration, generation);
    m_loadedGeneration = generation;
    m_revealed = false;
    // The session's text: the loaded one right after a load, and everything
    // typed since once a view has shown it.
    replaceViewText(session->text());
    m_text->refreshAfterTextChange();
    if (place) {
        takePlace(*place, session->replacedSpan(), session->replacement());
        return;
    }

    const QString text = m_text->rawText();
    std::optional<StoredCursor> stored;
    std::optional<qsizetype> firstContentLine = ::editor::ProsePresenter::firstContentLineRange(text);
    if (live) {
        const model::EditorSession::CursorState &current = session->cursor();
        stored = StoredCursor{current.selectionLocation, current.selectionLength, current.scrollOffset};
        // The writer's own caret stays where they left it.
        firstContentLine = std::nullopt;
    } else if (const auto &restore = session->restoreCursor()) {
        stored = StoredCursor{restore->selectionLocation, restore->selectionLength, restore->scrollOffset};
    }
    const Selection selection = restoredSelection(text.size(), stored, firstContentLine);
    // A stored caret may come from another text: never between the halves
    // of a pair or inside a cluster.
    const qsizetype start = foundation::text::graphemeFloor(text, selection.location);
    const qsizetype end = foundation::text::graphemeFloor(text, selection.location + selection.length);
    QTextCursor cursor(m_text->document());
    cursor.setPosition(int(start));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    m_text->setTextCursor(cursor);
    revealLater(selection.scrollOffset);
    session->setCursor({start, end - start, selection.scrollOffset});
}

void ProseTextView::applyCaretHint()
{
    if (!m_caretHint || m_caretHint->token == m_appliedCaretToken)
        return;
    m_appliedCaretToken = m_caretHint->token;
    const QString text = m_text->rawText();
    const qsizetype caret = foundation::text::graphemeFloor(
        text, hintCaret(text.size(), m_caretHint->location, ::editor::ProsePresenter::firstContentLineRange(text)));
    QTextCursor cursor(m_text->document());
    cursor.setPosition(int(caret));
    m_text->setTextCursor(cursor);
    revealLater(std::nullopt);
    recordCursor();
}

void ProseTextView::revealLater(std::optional<double> scrollOffset)
{
    // After the current update has laid everything out.
    QTimer::singleShot(0, m_text, [this, text = m_text, scrollOffset] {
        if (scrollOffset)
            text->verticalScrollBar()->setValue(int(std::lround(*scrollOffset)));
        else
            text->ensureCursorVisible();
        m_revealed = true;
        focusText();
    });
}

::editor::WriterPlace ProseTextView::writerPlace() const
{
    const QTextCursor cursor = m_text->textCursor();
    ::editor::WriterPlace place;
    place.text = m_text->rawText();
    place.selection = {cursor.anchor(), cursor.position()};
    place.caretTop = m_text->cursorRect().top();
    return place;
}

void ProseTextView::takePlace(const ::editor::WriterPlace &place, const std::optional<foundation::text::Change> &edit,
                              const foundation::text::TextDiff *made)
{
    const ::editor::WriterPlace::Selection selection = place.in(m_text->rawText(), edit, made);
    QTextCursor cursor(m_text->document());
    cursor.setPosition(int(selection.anchor));
    cursor.setPosition(int(selection.position), QTextCursor::KeepAnchor);
    m_text->setTextCursor(cursor);
    recordCursor();
    keepCaretAtLater(place.caretTop);
}

void ProseTextView::keepCaretAtLater(int caretTop)
{
    QTimer::singleShot(0, m_text, [this, text = m_text, caretTop] {
        // Measured where the writer will see it: in the view as laid out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar *bar = text->verticalScrollBar();
        scrollWithin(bar->value() + text->cursorRect().top() - caretTop);
        m_revealed = true;
        recordCursor();
        focusText();
    });
}

void ProseTextView::focusText()
{
    // A view just put into a shown pane shows a moment after this.
    if (m_text->isVisible())
        m_text->setFocus();
    else
        m_focusOnShow = true;
}

void ProseTextView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_dropBridge)
        m_dropBridge->setTextView(m_text);
    if (m_focusOnShow) {
        m_focusOnShow = false;
        m_text->setFocus();
    }
}

void ProseTextView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hidden with its pane, the screen or the window alike: a drop the
    // writer cannot see land must not land here.
    if (m_dropBridge)
        m_dropBridge->clearTextView(m_text);
}

void ProseTextView::userChanged()
{
    // A restyle notice carries no new text.
    if (m_replacing || !m_handOver->handOver(m_session))
        return;
    centreCaret();
    if (!m_session && m_onEdit)
        m_onEdit(m_handOver->text());
    if (m_onTextChange)
        m_onTextChange([this]() -> const QString & { return m_handOver->text(); });
    m_text->refreshAfterTextChange();
}

void ProseTextView::recordCursor()
{
    if (m_replacing || !m_session)
        return;
    const QTextCursor cursor = m_text->textCursor();
    m_session->setCursor({cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(),
                          double(m_text->verticalScrollBar()->value())});
}

bool ProseTextView::applyInsets()
{
    const qreal half = m_text->viewport()->height() / 2.0;
    if (half == m_room)
        return false;
    m_room = half;
    m_layout->setTypewriterInsets(half, half);
    return true;
}

void ProseTextView::centreCaret()
{
    if (!m_text->isVisible())
        return;
    // A new room moves the text: the caret is brought back into view.
    if (applyInsets())
        m_text->ensureCursorVisible();
    if (!m_centringOn || m_text->textCursor().hasSelection())
        return;
    QScrollBar *bar = m_text->verticalScrollBar();
    // From where the scroll stands now, mid-glide too; a caret near enough
    // the middle leaves a glide under way to finish.
    const double middle = m_text->cursorRect().center().y() + bar->value();
    const std::optional<int> target =
        centringScroll(middle, bar->value(), m_text->viewport()->height(), bar->maximum());
    if (!target)
        return;
    chrome::Motion::animateTo(bar, "value", *target, centringTiming());
}

void ProseTextView::holdWordsStill(qreal oldBottom, qreal delta)
{
    QScrollBar *bar = m_text->verticalScrollBar();
    if (oldBottom > bar->value())
        return;
    const qreal shift = m_heldShift + delta;
    const int step = int(std::lround(shift));
    m_heldShift = shift - step;
    if (step == 0)
        return;
    scrollWithin(bar->value() + step);
    // A glide under way ends on the same words.
    if (QPropertyAnimation *glide = centringGlide()) {
        glide->setStartValue(glide->startValue().toInt() + step);
        glide->setEndValue(glide->endValue().toInt() + step);
    }
}

void ProseTextView::scrollWithin(int value)
{
    QScrollBar *bar = m_text->verticalScrollBar();
    // A new height (a text just replaced, a block laid out) may reach the
    // scroll range only a turn later: the range takes it now, so the value
    // is not cut short.
    if (value > bar->maximum()) {
        const int needed = int(std::ceil(m_layout->documentSize().height())) - m_text->viewport()->height();
        bar->setMaximum(std::max(bar->maximum(), std::min(value, needed)));
    }
    bar->setValue(value);
}

chrome::Motion::Timing ProseTextView::centringTiming()
{
    return chrome::Motion::easeInOut(kCentringMs);
}

QPropertyAnimation *ProseTextView::centringGlide() const
{
    return m_text->runningGlide();
}

void ProseTextView::showFindBar()
{
    m_findBar->show();
    m_findField->setFocus();
    m_findField->selectAll();
}

bool ProseTextView::find(const QString &text, bool backwards)
{
    if (text.isEmpty())
        return false;
    QTextDocument *document = m_text->document();
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor found = document->find(text, m_text->textCursor(), flags);
    if (found.isNull()) {
        QTextCursor wrap(document);
        if (backwards)
            wrap.movePosition(QTextCursor::End);
        found = document->find(text, wrap, flags);
    }
    if (found.isNull())
        return false;
    // A hit in folded lines is shown, never selected unseen.
    m_text->unfoldAround({found.selectionStart(), found.selectionEnd() - found.selectionStart()});
    m_text->setTextCursor(found);
    m_text->ensureCursorVisible();
    return true;
}

} // namespace ui::editor
