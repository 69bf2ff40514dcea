#include "ui/editor/posteditorview.h"

#include "library/piecefolder.h"
#include "model/openpiece.h"
#include "ui/chrome/animatedvalue.h"
#include "ui/chrome/borderedsecondarybuttonstyle.h"
#include "ui/chrome/elidedlabel.h"
#include "ui/chrome/motion.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/paneheader.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/editor/posteditorview_p.h"
#include "ui/editor/proselisttextview.h"
#include "ui/editor/prosetextview.h"
#include "ui/editor/writerplacekeeper.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace ui::editor {

using model::SaveState;
using namespace Qt::StringLiterals;

namespace {

const QString kDraftLocation = u"unsaved draft — no folder until first save"_s;
// A draft has no folder to autosave into: only a save makes one.
const QString kDraftHint = u"Ctrl+S saves"_s;

QFont labelFont()
{
    return chrome::Typeface::font(chrome::Typeface::mono(), 11);
}

// The focus-mode notice: a rounded, nearly opaque page-coloured card.
class Notice : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = chrome::Palette::page();
        fill.setAlphaF(0.96f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, fill);
    }
};

} // namespace

// --- PostEditorView -------------------------------------------------------------

PostEditorView::PostEditorView(Inputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_session(m_inputs.session)
{
    m_draftMirror = m_inputs.draftText.value_or(QString());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header: location, space, Publish, the save state or the hint.
    m_header = new QWidget(this);
    auto *headerColumn = new QVBoxLayout(m_header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(0);
    auto *rowWidget = new QWidget(m_header);
    rowWidget->setMinimumHeight(chrome::PaneHeader::minRowHeight);
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    // "Read" and "Edit" are as wide in the mono face the style sizes by.
    m_readButton = new QPushButton(u"Read"_s, rowWidget);
    chrome::BorderedSecondaryButtonStyle::apply(m_readButton, 28);
    m_readButton->setFocusPolicy(Qt::NoFocus);
    connect(m_readButton, &QPushButton::clicked, this, &PostEditorView::toggleReading);
    row->addWidget(m_readButton);
    updateReadButton();
    // Cut at the head when too long: the end of a path says the most.
    auto *location = new chrome::ElidedLabel(Qt::ElideLeft);
    location->setMinimumWidth(40);
    location->setFullText(locationLabel(m_session));
    m_location = location;
    m_location->setFont(labelFont());
    QPalette muted = m_location->palette();
    muted.setColor(QPalette::WindowText, chrome::Palette::inkMuted());
    m_location->setPalette(muted);
    row->addWidget(m_location, 1);
    if (m_inputs.publish) {
        m_publish = new QPushButton(u"Publish"_s, rowWidget);
        m_publish->setToolTip(u"Send to Micro.blog — draft first, then publish"_s);
        chrome::BorderedSecondaryButtonStyle::apply(m_publish, 28);
        connect(m_publish, &QPushButton::clicked, this, [this] { m_inputs.publish(); });
        row->addWidget(m_publish);
    }
    if (m_session) {
        m_dot = new SaveStateDot(rowWidget);
        // The header shows only out of focus mode, over the page's fill.
        m_dot->setBackdrop(chrome::Palette::page());
        connect(m_dot, &SaveStateDot::clicked, this, &PostEditorView::showConflictAlert);
        row->addWidget(m_dot);
    } else {
        m_draftHint = new QLabel(kDraftHint, rowWidget);
        m_draftHint->setFont(labelFont());
        m_draftHint->setPalette(muted);
        row->addWidget(m_draftHint);
    }
    headerColumn->addWidget(rowWidget);
    headerColumn->addWidget(chrome::hairline());
    column->addWidget(m_header);

    // Why the page did not show, over the text it left the writer in.
    auto *readingNotice = new chrome::ElidedLabel(Qt::ElideRight, this);
    readingNotice->setObjectName(u"readingNotice"_s);
    readingNotice->setFont(labelFont());
    QPalette accent = readingNotice->palette();
    accent.setColor(QPalette::WindowText, chrome::Palette::accent());
    readingNotice->setPalette(accent);
    readingNotice->setContentsMargins(16, 6, 16, 6);
    readingNotice->hide();
    m_readingNotice = readingNotice;
    column->addWidget(m_readingNotice);

    if (m_inputs.outlineEditor) {
        m_outline = m_inputs.outlineEditor(m_session, m_session ? std::nullopt : m_inputs.draftText,
                                           [this](const QString &text) { draftDidEdit(text); });
        m_outline->setParent(this);
        column->addWidget(m_outline, 1);
        // A new draft is there to be written, as a new post's text is: the
        // keys the writer typed on behind the command come to its row, not
        // to wherever the keyboard was.
        m_focusOutlineWhenShown = !m_session;
    } else {
        buildProse(column);
    }

    // The focus-mode notice over the top of the text.
    m_notice = new Notice;
    m_notice->setParent(this);
    auto *noticeRow = new QHBoxLayout(m_notice);
    noticeRow->setContentsMargins(14, 7, 14, 7);
    m_noticeDot = new SaveStateDot(m_notice);
    m_noticeDot->setState(SaveState::failed, false);
    m_noticeHint = new QLabel(kDraftHint, m_notice);
    m_noticeHint->setFont(labelFont());
    m_noticeHint->setPalette(muted);
    noticeRow->addWidget(m_noticeDot);
    noticeRow->addWidget(m_noticeHint);
    m_notice->hide();
    m_noticePresence = new chrome::Motion::AnimatedValue(0, this);
    connect(m_noticePresence, &chrome::Motion::AnimatedValue::valueChanged, this, &PostEditorView::placeNotice);
    connect(m_noticePresence, &chrome::Motion::AnimatedValue::settled, this, &PostEditorView::placeNotice);

    // A page loaded from disk anew while reading is painted again.
    if (m_session)
        connect(m_session, &model::EditorSession::loadGenerationChanged, this, [this] {
            if (m_reading)
                feedReadingSurface();
        });

    auto *save = new QAction(this);
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    save->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(save, &QAction::triggered, this, &PostEditorView::saveNow);
    addAction(save);

    if (m_session) {
        // The piece's folder renamed, moved or made again: its place follows
        // it.
        connect(m_session, &model::EditorSession::folderPathChanged, this,
                [this, location] { location->setFullText(locationLabel(m_session)); });
        connect(m_session, &model::EditorSession::saveStateChanged, this, &PostEditorView::updateSaveState);
        connect(m_session, &model::EditorSession::conflictAlertChanged, this, &PostEditorView::conflictChanged);
        updateSaveState();
        // A conflict that stands already is asked about once the screen shows.
        if (m_session->conflictAlert())
            QMetaObject::invokeMethod(this, &PostEditorView::showConflictAlert, Qt::QueuedConnection);
    }
    qApp->installEventFilter(this);
    setFocused(false);
}

void PostEditorView::buildProse(QVBoxLayout *column)
{
    // The prose view spans the screen, so its scroll bar sits at the edge;
    // its layout keeps the text in a column no wider than the measure,
    // centred.
    m_prose = new ProseTextView(this);
    m_prose->setRouteDrop(m_inputs.routeDrop);
    m_prose->setDropBridge(m_inputs.dropBridge);
    m_prose->setOnTextChange([this](const std::function<const QString &()> &text) {
        if (m_inputs.onTextChange)
            m_inputs.onTextChange(text);
        updateNotice();
    });
    if (m_session) {
        if (m_session->target().kind() == model::SessionTarget::Kind::post)
            m_prose->setIngestFolder(ProseTextView::followedFolder(m_session));
        m_prose->setSession(m_session);
    } else {
        m_prose->setOnEdit([this](const QString &text) { draftDidEdit(text); });
        m_prose->setDraft(m_draftMirror);
        // An untouched new post's caret waits on the empty line under its
        // title, where the writing starts: at the top, typing went in front
        // of the "#" and made it part of the title.
        if (m_draftMirror == model::PostDraft::initialText(::library::Post::ContentType::post))
            m_prose->setCaretHint(ProseTextView::CaretHint{m_draftMirror.size(), ++m_flipToken});
        // A new draft is there to be written: its text takes the keyboard.
        m_prose->focusText();
    }
    column->addWidget(m_prose, 1);
}

PostEditorView::~PostEditorView()
{
    qApp->removeEventFilter(this);
}

QString PostEditorView::locationLabel(const model::EditorSession *session)
{
    if (!session)
        return kDraftLocation;
    if (session->target().kind() == model::SessionTarget::Kind::externalFile)
        return QFileInfo(session->target().filePath()).fileName();
    const QStringList parts = session->folderPath().split(u'/', Qt::SkipEmptyParts);
    return parts.mid(std::max<qsizetype>(0, parts.size() - 4)).join(u" / "_s);
}

QString PostEditorView::conflictMessage(const model::EditorSession &session, bool reloadFailed)
{
    const QString name = session.target().kind() == model::SessionTarget::Kind::externalFile
                             ? QFileInfo(session.target().filePath()).fileName()
                             : library::PieceFolder::postFileName;
    if (session.diskNotUtf8()) {
        const QString keep =
            u"Keep Local keeps that file beside it under a new name and saves your text in its place."_s;
        if (reloadFailed)
            return u"Reload could not read "_s + name + u": the file on disk is not UTF-8 text. "_s + keep;
        return name + u" changed outside Pennora: the file on disk is not UTF-8 text, so it cannot be reloaded. "_s
               + keep;
    }
    // Another program wrote into this save's own file while it had the name:
    // its words are kept beside it, and the writer is told where.
    const QString kept = session.keptCopy().isEmpty()
                             ? QString()
                             : u" Another program also wrote into the file Pennora had just saved; that file is "
                               u"kept as "_s
                                   + QFileInfo(session.keptCopy()).fileName() + u"."_s;
    return name + u" changed outside Pennora."_s + kept
           + u" Reload discards your unsaved edits; Keep Local overwrites the file on the next save."_s;
}

std::optional<::editor::WriterPlace> PostEditorView::writerPlace() const
{
    if (m_prose)
        return m_prose->writerPlace();
    if (const auto *keeper = dynamic_cast<const WriterPlaceKeeper *>(m_outline))
        return keeper->writerPlace();
    return std::nullopt;
}

void PostEditorView::takeWriterPlace(const ::editor::WriterPlace &place)
{
    if (m_prose)
        m_prose->takePlace(place);
    else if (auto *keeper = dynamic_cast<WriterPlaceKeeper *>(m_outline))
        keeper->takePlace(place);
}

void PostEditorView::setSpellChecking(bool on)
{
    if (m_prose)
        m_prose->setSpellChecking(on);
}

void PostEditorView::setFocused(bool focused)
{
    m_focused = focused;
    m_header->setVisible(!focused);
    if (m_prose)
        m_prose->setFocused(focused);
    updateNotice();
    placeAlert();
    update();
}

void PostEditorView::saveNow()
{
    if (m_session) {
        // Ctrl+S never overwrites an outside change: it asks instead.
        if (m_session->conflictAlert()) {
            showConflictAlert();
            return;
        }
        if (m_session->diskChangedUnderneath())
            return;
        m_session->flush();
        return;
    }
    if (m_inputs.draftSave)
        m_inputs.draftSave();
}

void PostEditorView::draftDidEdit(const QString &text)
{
    m_draftMirror = text;
    if (m_inputs.draftEdited)
        m_inputs.draftEdited(text);
    updateNotice();
}

void PostEditorView::updateSaveState()
{
    if (m_dot && m_session)
        m_dot->setState(m_session->saveState(), m_session->conflictAlert());
    updateNotice();
}

void PostEditorView::conflictChanged()
{
    updateSaveState();
    if (!m_session)
        return;
    if (m_session->conflictAlert()) {
        m_alertDismissed = false;
        showConflictAlert();
    } else if (m_alert) {
        // Settled elsewhere: nothing left to ask, once this change is through.
        QMetaObject::invokeMethod(m_alert, &ConflictAlert::dismiss, Qt::QueuedConnection);
    }
}

void PostEditorView::showConflictAlert()
{
    if (!m_session || !m_session->conflictAlert())
        return;
    if (!isVisible()) {
        m_askWhenShown = true;
        return;
    }
    if (m_alert) {
        placeAlert();
        return;
    }
    m_alertDismissed = false;
    auto *alert = new ConflictAlert(conflictMessage(*m_session), this);
    m_alert = alert;
    // An answer acts while the conflict still stands.
    // An answer that could not settle it (a file that cannot be read, a
    // write that failed) leaves the alert up, saying why.
    connect(alert, &ConflictAlert::reloadChosen, this, [this, alert] {
        if (!m_session)
            return;
        m_session->reloadFromDisk();
        if (m_session->conflictAlert()) {
            alert->setMessage(conflictMessage(*m_session, true));
            stayAsked(alert);
        }
    });
    connect(alert, &ConflictAlert::keepLocalChosen, this, [this, alert] {
        if (!m_session)
            return;
        m_session->keepLocal();
        if (m_session->conflictAlert()) {
            alert->setMessage(conflictMessage(*m_session));
            stayAsked(alert);
        }
    });
    // What the question stands on may change while it is up.
    connect(m_session, &model::EditorSession::diskNotUtf8Changed, alert,
            [this, alert] { alert->setMessage(conflictMessage(*m_session)); });
    connect(m_session, &model::EditorSession::keptCopyChanged, alert, [this, alert] {
        if (m_session->conflictAlert())
            alert->setMessage(conflictMessage(*m_session));
    });
    // It keeps out of the caret's way while the writer types on.
    if (m_prose) {
        ProseListTextView *text = m_prose->textView();
        connect(text, &QTextEdit::cursorPositionChanged, alert, [this] { placeAlert(); });
        connect(text->verticalScrollBar(), &QScrollBar::valueChanged, alert, [this] { placeAlert(); });
    }
    connect(alert, &ConflictAlert::finished, this, [this, alert](bool hadKeyboard) {
        if (m_session && m_session->conflictAlert())
            m_alertDismissed = true;
        alert->deleteLater();
        m_alert = nullptr;
        updateSaveState();
        // The keyboard the writer moved onto the alert goes back to the text;
        // anywhere else it stays where it is.
        if (hadKeyboard)
            focusWriting();
    });
    placeAlert();
}

void PostEditorView::stayAsked(ConflictAlert *alert)
{
    alert->stayOpen();
    placeAlert();
    // A click gave a button the keyboard: the next keys are the writer's
    // words, not presses of it.
    if (alert->isAncestorOf(QApplication::focusWidget()))
        focusWriting();
}

void PostEditorView::focusWriting()
{
    if (m_reading)
        m_surface->setFocus();
    else if (m_prose)
        m_prose->focusText();
    else if (m_outline)
        m_outline->setFocus();
}

void PostEditorView::placeAlert()
{
    if (!m_alert)
        return;
    // As wide as its message reads well in, never wider than the screen.
    const int w = std::max(0, std::min(440 + 2 * kShadow, width() - 16));
    const int h = m_alert->hasHeightForWidth() ? m_alert->heightForWidth(w) : m_alert->sizeHint().height();
    const int x = (width() - w) / 2;
    // Low on the screen, clear of the line being written (centring keeps it
    // near the middle); under the header when the caret is down there.
    QRect place(x, height() - h, w, h);
    if (m_prose && !m_reading) {
        ProseListTextView *text = m_prose->textView();
        const QRect caret = text->cursorRect().translated(text->viewport()->mapTo(this, QPoint(0, 0)));
        if (caret.intersects(place)) {
            int top = m_header->isVisible() ? m_header->geometry().bottom() + 1 : 0;
            if (m_notice && m_notice->isVisible())
                top = std::max(top, m_notice->geometry().bottom() + 1);
            place.moveTop(top);
        }
    }
    m_alert->setGeometry(place);
    m_alert->show();
    m_alert->raise();
}

namespace {

ReadingViewFactory &readingViewFactory()
{
    static ReadingViewFactory factory = [](QWidget *parent) { return loadReadingView(parent); };
    return factory;
}

} // namespace

void PostEditorView::setReadingViewFactory(ReadingViewFactory factory)
{
    readingViewFactory() = std::move(factory);
}

void PostEditorView::setReadingRunner(::editor::ReadingPresenter::Runner runner)
{
    m_readingRunner = runner;
    if (m_surface)
        m_surface->setRunner(std::move(runner));
}

void PostEditorView::toggleReading()
{
    if (m_reading) {
        returnToEditing();
        return;
    }
    // The live caret of the prose editor (the session's record of it, and a
    // draft's too); the session's for any other editor.
    if (m_prose)
        m_readingState.entryLocation = m_prose->textView()->textCursor().selectionStart();
    else
        m_readingState.entryLocation =
            m_session ? std::optional<qint64>(m_session->cursor().selectionLocation) : std::nullopt;
    m_readingNotice->hide();
    auto *column = static_cast<QVBoxLayout *>(layout());
    if (!m_surface) {
        // The web engine starts here, with the first page, and may end the
        // process as it does: what was typed goes to disk first.
        flushOpenTexts();
        m_surface = readingViewFactory()(this);
        if (!m_surface) {
            showReadingFailure(u"the web engine could not be loaded"_s);
            return;
        }
        if (m_readingRunner)
            m_surface->setRunner(m_readingRunner);
        column->addWidget(m_surface, 1);
    }
    m_reading = true;
    // Only what the writer does in this reading moves the caret when they
    // come back.
    m_readingState.topSourceLocation.reset();
    feedReadingSurface(true);
    // The editor steps aside, as it is.
    m_hiddenForReading.clear();
    for (int i = 0; i < column->count(); ++i) {
        QWidget *widget = column->itemAt(i)->widget();
        if (widget && widget != m_header && widget != m_surface && !widget->isHidden()) {
            m_hiddenForReading.append(widget);
            widget->hide();
        }
    }
    m_surface->show();
    m_surface->setFocus();
    updateReadButton();
}

void PostEditorView::flushOpenTexts()
{
    QList<model::EditorSession *> sessions{m_session};
    if (model::OpenPiece *open = m_inputs.openTexts)
        sessions << open->session() << open->externalSession();
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        model::EditorSession *session = sessions[i];
        if (!session || sessions.indexOf(session) != i)
            continue;
        // Nobody asked for this write: an outside change is asked about,
        // never overwritten.
        if (!session->diskChangedUnderneath())
            session->flush();
    }
}

void PostEditorView::readingFailed(ReadingView *surface, const QString &reason)
{
    if (surface != m_surface)
        return;
    // The next flip starts with a page of its own.
    const bool wasReading = m_reading;
    if (wasReading) {
        // Back where the writer was, their selection too.
        m_readingState.topSourceLocation.reset();
        returnToEditing();
    }
    m_surface = nullptr;
    surface->hide();
    surface->deleteLater();
    if (wasReading)
        showReadingFailure(reason);
}

void PostEditorView::showReadingFailure(const QString &reason)
{
    static_cast<chrome::ElidedLabel *>(m_readingNotice)
        ->setFullText(u"Could not show the reading view: "_s + reason + u". Your text is as it was."_s);
    m_readingNotice->show();
    if (m_prose)
        m_prose->focusText();
}

void PostEditorView::feedReadingSurface(bool entering)
{
    ReadingInputs inputs;
    inputs.entering = entering;
    inputs.text = m_session ? m_session->text() : m_draftMirror;
    inputs.generation = m_session ? m_session->loadGeneration() : 0;
    if (m_session)
        inputs.postFolder = m_session->folderPath();
    inputs.entryCaretLocation = m_readingState.entryLocation;
    inputs.onEditIntent = [this](qint64 location) {
        // After the page's message has been handled.
        QMetaObject::invokeMethod(
            this, [this, location] { returnToEditing(location); }, Qt::QueuedConnection);
    };
    inputs.stateBox = &m_readingState;
    inputs.onFailure = [this, surface = QPointer<ReadingView>(m_surface)](const QString &reason) {
        // Out of the web engine's own call first.
        QMetaObject::invokeMethod(
            this,
            [this, surface, reason] {
                if (surface)
                    readingFailed(surface, reason);
            },
            Qt::QueuedConnection);
    };
    m_surface->setInputs(std::move(inputs));
}

void PostEditorView::returnToEditing(std::optional<qint64> location)
{
    if (!m_reading)
        return;
    // A click in the page, or the block the writer scrolled to the top;
    // with neither, the text's caret and selection stay as they were.
    const std::optional<qint64> caret = location ? location : m_readingState.topSourceLocation;
    m_reading = false;
    m_surface->hide();
    for (const QPointer<QWidget> &widget : std::exchange(m_hiddenForReading, {})) {
        if (widget)
            widget->show();
    }
    if (m_prose) {
        if (caret)
            m_prose->setCaretHint(ProseTextView::CaretHint{qsizetype(*caret), ++m_flipToken});
        m_prose->focusText();
    } else if (m_outline) {
        m_outline->setFocus(Qt::OtherFocusReason);
    }
    updateReadButton();
}

void PostEditorView::updateReadButton()
{
    m_readButton->setText(m_reading ? u"Edit"_s : u"Read"_s);
    m_readButton->setToolTip(m_reading ? u"Return to editing (Ctrl+R)"_s : u"Render this post (Ctrl+R)"_s);
}

void PostEditorView::updateNotice()
{
    if (!m_notice)
        return;
    const bool failed = m_session && m_session->saveState() == SaveState::failed;
    const bool draftEdited = !m_session && m_draftMirror != m_inputs.draftText.value_or(QString());
    const bool shown = m_focused && (failed || draftEdited);
    // Gone and staying gone: every key comes by here.
    if (!shown && m_notice->isHidden() && m_noticePresence->target() <= 0 && !m_noticePresence->isAnimating())
        return;
    // On its way out the notice keeps what it said and lets clicks through
    // to the text.
    if (shown) {
        m_noticeDot->setVisible(failed);
        m_noticeHint->setVisible(!failed);
    }
    m_notice->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    if (isVisible())
        m_noticePresence->animateTo(shown ? 1 : 0, chrome::Motion::standard());
    else
        m_noticePresence->setValue(shown ? 1 : 0);
    placeNotice();
}

void PostEditorView::placeNotice()
{
    if (!m_noticePresence)
        return;
    if (m_noticePresence->target() <= 0 && !m_noticePresence->isAnimating()) {
        m_notice->hide();
        chrome::Motion::fade(m_notice, 1);
        return;
    }
    const qreal presence = m_noticePresence->value();
    m_notice->adjustSize();
    const int travel = noticeTop + m_notice->height();
    m_notice->move((width() - m_notice->width()) / 2, noticeTop - int(std::lround((1 - presence) * travel)));
    chrome::Motion::fade(m_notice, presence);
    m_notice->show();
    m_notice->raise();
}

QAbstractAnimation *PostEditorView::noticeMotion() const
{
    return m_noticePresence->animation();
}

qreal PostEditorView::noticePresence() const
{
    return m_noticePresence->value();
}

void PostEditorView::flushForClose()
{
    if (!m_session)
        return;
    // The writer did not ask for this write: an outside change is asked
    // about, never overwritten.
    if (m_session->diskChangedUnderneath())
        return;
    m_session->flush();
}

bool PostEditorView::inReadingView(const QObject *object) const
{
    for (; object; object = object->parent()) {
        if (object == m_surface)
            return true;
    }
    return false;
}

bool PostEditorView::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+R on its way to the page: no command took it, and the page
    // would swallow it. Decided by where the key goes, not by the
    // application's focus widget: keys reach the window's own focus widget
    // while the application counts none (on X without a window manager).
    // (By its objects, not its widgets: the page's own may be in the
    // middle of going.)
    if (event->type() == QEvent::KeyPress && m_reading && m_surface) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_R && key->modifiers() == Qt::ControlModifier && inReadingView(watched)) {
            returnToEditing();
            return true;
        }
    }
    if (event->type() == QEvent::Close && watched->isWidgetType()) {
        const auto *widget = static_cast<QWidget *>(watched);
        const Qt::WindowType type = widget->windowType();
        if (widget->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet))
            flushForClose();
    }
    return QWidget::eventFilter(watched, event);
}

void PostEditorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_focused ? chrome::Palette::canvas() : chrome::Palette::page());
}

void PostEditorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeNotice();
    placeAlert();
}

void PostEditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (std::exchange(m_askWhenShown, false))
        QMetaObject::invokeMethod(this, &PostEditorView::showConflictAlert, Qt::QueuedConnection);
    if (std::exchange(m_focusOutlineWhenShown, false) && m_outline)
        m_outline->setFocus(Qt::OtherFocusReason);
}

} // namespace ui::editor
