/*
 * Routes drags over the text view by what they carry. URL drags go to the onFileDrop callback and
 * text drags to QTextEdit's own handling, with the kind classified when the drag enters and reused
 * through its moves and its drop. While a URL drop is handed to onFileDrop, the drop's height is
 * kept, so an ingestImages call made from there places links at the drop rather than at the mouse.
 * ingestImages checks the URLs, finds the folder and copies every image before it inserts all the
 * links in one edit block. Refusals appear on one lazily built notice label that a single-shot
 * timer hides.
 */
#include "ui/editor/filedroptextview.h"

#include "foundation/error.h"
#include "library/micropubchecks.h"
#include "library/piececontents.h"
#include "ui/chrome/palette.h"

#include <QAbstractTextDocumentLayout>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace ui::editor {

namespace {

using namespace Qt::StringLiterals;

// Closes an insertion's undo step, so that a letter typed next is not
// merged into it: one undo takes the insertion alone.
class UndoBoundary : public QAbstractUndoItem {
public:
    void undo() override {}
    void redo() override {}
};

} // namespace

FileDropTextView::FileDropTextView(QWidget *parent) : ui::chrome::TextField(parent) {}

FileDropTextView::DropKind FileDropTextView::classify(const QMimeData &data)
{
    // URLs are checked before text, so a drag carrying both counts as urls.
    if (const QList<QUrl> urls = data.urls(); !urls.isEmpty())
        return {DropKind::Kind::urls, urls};
    if (data.hasText())
        return {DropKind::Kind::text, {}};
    // The default is Kind::none with an empty URL list.
    return {};
}

FileDropTextView::DropKind FileDropTextView::dropKind(const QMimeData &data, bool newDrag)
{
    // A drag keeps its data from entering to dropping; the many moves between
    // need not read it again.
    if (newDrag || !m_dropProbe || m_probedData != &data) {
        // Only the QMimeData's address is compared, so a new drag that reuses an address is still
        // caught through newDrag.
        m_dropProbe = classify(data);
        m_probedData = &data;
    }
    return *m_dropProbe;
}

void FileDropTextView::dragEnterEvent(QDragEnterEvent *event)
{
    offerDrag(event, true);
}

void FileDropTextView::dragMoveEvent(QDragMoveEvent *event)
{
    offerDrag(event, false);
}

void FileDropTextView::offerDrag(QDragMoveEvent *event, bool entering)
{
    // An enter always classifies anew; a move reads the stored kind.
    switch (dropKind(*event->mimeData(), entering).kind) {
    case DropKind::Kind::text:
        // Only dragEnterEvent passes entering as true, and it passes a QDragEnterEvent, so the
        // cast on the enter branch holds.
        if (entering)
            QTextEdit::dragEnterEvent(static_cast<QDragEnterEvent *>(event));
        else
            QTextEdit::dragMoveEvent(event);
        return;
    case DropKind::Kind::none: event->ignore(); return;
    case DropKind::Kind::urls:
        // A URL drag is accepted, as a copy, only when some callback can take it. Without one it
        // is ignored, and the text system never sees it.
        if (onFileDrop) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
}

void FileDropTextView::dropEvent(QDropEvent *event)
{
    // The kind stored by the enter and moves of this same drag.
    const DropKind kind = dropKind(*event->mimeData(), false);
    switch (kind.kind) {
    case DropKind::Kind::text: QTextEdit::dropEvent(event); return;
    case DropKind::Kind::none: event->ignore(); return;
    case DropKind::Kind::urls: {
        // Where the links go is read from the drop itself while it is handed on.
        m_dropY = event->position().y();
        // onFileDrop may call ingestImages, whose pointerY reads m_dropY. It is set only for the
        // length of this call; after it, pointerY follows the mouse again.
        const bool taken = onFileDrop && onFileDrop(kind.urls);
        m_dropY.reset();
        if (taken) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    }
}

double FileDropTextView::pointerY() const
{
    if (m_dropY)
        return *m_dropY;
    // Converts the mouse from screen coordinates to the viewport's.
    return viewport()->mapFromGlobal(QCursor::pos()).y();
}

QList<::editor::ImageDrop::Line> FileDropTextView::visibleLines() const
{
    QList<::editor::ImageDrop::Line> lines;
    const QTextDocument *text = document();
    // characterCount counts the final paragraph separator. For "ab" then an empty line it is 4, so
    // length is 3, and the empty block at position 3 is skipped by the loop test.
    const qsizetype length = text->characterCount() - 1;
    // The scroll bar's value is the document y shown at the viewport's top, used to turn layout
    // positions into viewport coordinates.
    const double top = verticalScrollBar()->value();
    const double height = viewport()->height();
    QAbstractTextDocumentLayout *layout = text->documentLayout();
    // The walk starts at the block under the viewport's top-left corner rather than at the
    // document's first block.
    for (QTextBlock block = cursorForPosition(QPoint(0, 0)).block(); block.isValid() && block.position() < length;
         block = block.next()) {
        if (!block.isVisible())
            continue;
        // Asking for the box lays the block out where that is done lazily.
        if (layout->blockBoundingRect(block).top() - top > height)
            break;
        const QTextLayout *lineLayout = block.layout();
        const double blockTop = lineLayout->position().y() - top;
        // The block's last character position, not counting its separator. The min below keeps a
        // line's end from reaching past it.
        const qsizetype blockEnd = block.position() + block.length() - 1;
        for (int i = 0; i < lineLayout->lineCount(); ++i) {
            const QTextLine line = lineLayout->lineAt(i);
            const double middle = blockTop + line.y() + line.height() / 2;
            // A line cut by the top or bottom edge is kept only when its middle is inside.
            if (middle < 0 || middle > height)
                continue;
            const qsizetype start = block.position() + line.textStart();
            lines.append({start, std::min(blockEnd, start + line.textLength()), middle});
        }
    }
    return lines;
}

bool FileDropTextView::ingestImages(const QList<QUrl> &urls, const FindFolder &findFolder)
{
    // No URLs: refused without a notice.
    if (urls.isEmpty())
        return false;
    // Without a folder finder there is nowhere to copy to, so the drop is refused and the notice
    // says why.
    if (!findFolder) {
        showDropNotice(u"Illustrations only land in a saved post's prose editor."_s);
        return false;
    }
    // Every URL must be a local file whose name gives a MIME type. A single other URL refuses the
    // whole drop, and nothing is copied.
    const bool allImages = std::all_of(urls.cbegin(), urls.cend(), [](const QUrl &url) {
        return url.isLocalFile() && ::library::Micropub::mimeType(url.fileName());
    });
    if (!allImages) {
        showDropNotice(u"Drop images (PNG, JPEG, GIF, WebP, SVG) or markdown — one kind at a time."_s);
        return false;
    }
    // Another program may have renamed or moved the piece's folder since it
    // was last looked at: the piece is followed first.
    const std::optional<::library::PieceFolder> folder = findFolder();
    const QString couldNot = u"Couldn't ingest the image — "_s;
    if (!folder) {
        showDropNotice(couldNot + ::library::PostStore::IngestError::folderLeft());
        return false;
    }

    const QString text = document()->toRawText();
    // An empty text takes the links at 0. Otherwise the line boundary nearest the pointer's height
    // is found among the visible lines, then moved by pastWord.
    const qsizetype position =
        text.isEmpty()
            ? 0
            : ::editor::ImageDrop::pastWord(text, ::editor::ImageDrop::boundaryNear(visibleLines(), pointerY()));

    QStringList paths;
    // Copies go in drop order. The first exception stops the loop, and the images copied before it
    // stay in the folder.
    for (const QUrl &url : urls) {
        try {
            paths << ::library::PostStore::ingestImage(url, *folder);
        } catch (const std::exception &error) {
            showDropNotice(couldNot + foundation::describe(error));
            return false;
        }
    }
    // Checked only after the copies: a read-only view keeps them, inserts nothing and shows no
    // notice.
    if (isReadOnly())
        return false;

    const ::editor::ImageDrop::Insertion insertion = ::editor::ImageDrop::insertion(text, position, paths);
    QTextCursor cursor(document());
    // The insertion position is computed from the raw text read before the copies.
    cursor.setPosition(int(insertion.position));
    cursor.beginEditBlock();
    cursor.insertText(insertion.text);
    // Appended right after the inserted text, inside the same edit block.
    document()->appendUndoItem(new UndoBoundary);
    // "alt" is selected before the change is announced: the host then sees
    // a selection, and keeps the text where it is rather than centring it.
    QTextCursor alt(document());
    // Anchor at the selection's start and position at its end, so the alt text is selected
    // forwards.
    alt.setPosition(int(insertion.selection.start));
    alt.setPosition(int(insertion.selection.end()), QTextCursor::KeepAnchor);
    setTextCursor(alt);
    cursor.endEditBlock();
    // The range starts at the insertion position and spans the whole inserted text.
    revealInserted({insertion.position, insertion.text.size()});
    // Again: hidden lines around it may have moved the selection meanwhile.
    setTextCursor(alt);
    ensureCursorVisible();
    return true;
}

void FileDropTextView::revealInserted(::editor::ImageDrop::Range range)
{
    // The base view hides no lines, so there is nothing to reveal.
    Q_UNUSED(range);
}

void FileDropTextView::showDropNotice(const QString &message)
{
    // Recorded before the label is built or shown, including for a notice that ends up elided.
    m_lastNotice = message;
    // Built on the first notice only; later notices reuse the label and its timer.
    if (!m_notice) {
        m_notice = new QLabel(this);
        m_notice->setObjectName(u"dropNotice"_s);
        m_notice->setFont(chrome::Typeface::font(chrome::Typeface::mono(), 11));
        m_notice->setAlignment(Qt::AlignCenter);
        m_notice->setTextFormat(Qt::PlainText);
        const QColor paper = chrome::Palette::page();
        m_notice->setStyleSheet(u"QLabel#dropNotice { color: %1; background: rgba(%2, %3, %4, 0.96);"
                                " border-radius: 10px; }"_s.arg(chrome::Palette::accent().name())
                                    .arg(paper.red())
                                    .arg(paper.green())
                                    .arg(paper.blue()));
        m_noticeTimer = new QTimer(this);
        m_noticeTimer->setSingleShot(true);
        m_noticeTimer->setInterval(kNoticeDuration);
        // The single-shot timer hides the label when it fires; each start resets it.
        connect(m_noticeTimer, &QTimer::timeout, m_notice, &QWidget::hide);
    }
    // Over the top of the visible area, where it stays while the text scrolls.
    const int hostWidth = width();
    // Rounded up, so a text that fits is never elided.
    const int fitted = int(std::ceil(QFontMetricsF(m_notice->font()).horizontalAdvance(message))) + 1;
    // The label is the text plus 28 of padding, leaving at least 12 at each side of the host. With
    // a host 400 wide and text of 150, w is 178. With a host 100 wide, w is 76 and the text is
    // elided to 48.
    const int w = std::max(0, std::min(hostWidth - 24, fitted + 28));
    // Elided in the middle to the width inside the padding; the tooltip keeps the whole message.
    m_notice->setText(m_notice->fontMetrics().elidedText(message, Qt::ElideMiddle, std::max(0, w - 28)));
    m_notice->setToolTip(message);
    // Centred across the view, 10 from the top and 26 high.
    m_notice->setGeometry((hostWidth - w) / 2, 10, w, 26);
    m_notice->show();
    // Raised over the viewport, so scrolling text never draws over it.
    m_notice->raise();
    // Restarted, so each notice stays up for kNoticeDuration from the moment it was shown.
    m_noticeTimer->start();
}

} // namespace ui::editor
