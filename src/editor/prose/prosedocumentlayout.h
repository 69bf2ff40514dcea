#pragma once
// A document layout for the prose editor that reads each block's metrics
// (line height multiple, space before and after, first and hanging indents)
// from what the highlighter left on the block, and adds the column, its side
// padding and the typewriter insets. Nothing of the look is written into the
// document, so none of it reaches the undo stack. Hidden blocks (folds) take
// no room.
//
// Blocks are laid out again only where the document reports a change; the
// blocks below are moved, not laid out. A whole layout (a new text, a new
// width) lays out the first screens at once and estimates the rest, which is
// laid out in chunks after the current turn of the event loop, or at once
// where it is drawn, hit or asked for. Each chunk is bounded in blocks and
// in time, and starts where the last one stopped.

#include "editor/prose/proselist.h"
#include "editor/prose/prosestyle.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QTextBlockUserData>
#include <QTextCursor>

class QTextLayout;

namespace editor {

// A laid-out line as it stood: where its text starts, how long it is and
// where it sits in its block.
struct ProseLineSlot {
    int start = 0;
    int length = 0;
    qreal y = 0;
    qreal height = 0;
    bool operator==(const ProseLineSlot &) const = default;
    static QList<ProseLineSlot> linesOf(const QTextLayout &layout);
};

// The metrics of one block, kept on the block by the highlighter; and its
// lines as the list scan sees them, so the fold hints of an edit are read
// from the blocks near it instead of a scan of the whole text.
class ProseBlockData : public QTextBlockUserData {
public:
    explicit ProseBlockData(const ProsePresenter::BlockMetrics &metrics) : metrics(metrics) {}
    ProsePresenter::BlockMetrics metrics;
    QList<ProseList::BlockLine> listLines;
    // From where in the block the looks may have changed since it was last
    // laid out (the highlighter's finding; 0 for anywhere). The layout
    // repaints from there and takes it back to 0.
    int firstChange = 0;
    // Up to where (exclusive) the text or its looks may differ; what follows
    // is what was there before, moved by the edit. -1 for to the block's end.
    int lastChange = -1;
    // The block's lines before the edit (new looks clear them): those after
    // the change that stay as they stood need no paint.
    QList<ProseLineSlot> linesBefore;
};

class ProseDocumentLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    explicit ProseDocumentLayout(QTextDocument *document);

    // Room above the first and below the last line, so the caret line can sit
    // in the middle of the view.
    void setTypewriterInsets(qreal top, qreal bottom);
    // The caret's ink; the text's when invalid.
    void setCursorColour(const QColor &colour) { m_cursorColour = colour; }
    static constexpr qreal kSidePadding = 24;
    // The text column: the prose measure less the side padding, narrower
    // when the page is.
    qreal columnWidth() const;
    qreal columnLeft() const;
    // Blocks laid out by the last change (what an edit cost).
    int lastLaidOutBlocks() const { return m_lastLaidOut; }
    // Blocks whose height is still an estimate.
    int estimatedBlocks() const { return m_estimated; }
    // How far below the top a whole layout lays out at once, and how many
    // blocks (for how many milliseconds at most) each later chunk lays out.
    static constexpr qreal kEagerHeight = 3000;
    static constexpr int kChunkBlocks = 200;
    static constexpr int kChunkMs = 2;

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    // Where a block is also lays out the estimated blocks up to
    // kEagerHeight above it: a view placed by that block (the caret's) sees
    // exact heights between its top and the block, which no later layout
    // moves.
    QRectF blockBoundingRect(const QTextBlock &block) const override;

signals:
    // A block whose height was an estimate has been laid out and found
    // taller or shorter: everything below oldBottom (where it ended, in the
    // places as they stood just before) moved down by delta. Emitted in
    // order, once the blocks are placed; a view whose top lies below keeps
    // the words it shows still by scrolling as much.
    void estimateCorrected(qreal oldBottom, qreal delta);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    qreal layoutBlock(const QTextBlock &block);
    // Reckons the tops from block number fromIndex on. A block's layout is
    // moved to its top only when it is drawn, hit or asked for (place): a
    // line more in one paragraph must not touch every paragraph below it.
    void placeBlocks(int fromIndex);
    void place(int index, const QTextBlock &block) const;
    int blockIndexAt(qreal y) const;
    void drawCaret(QPainter *painter, QTextLayout &layout, int position) const;
    // Whether block index lies within a view's height of the caret's block
    // (the typewriter room tells that height): what shows on screen while
    // the writer writes.
    bool nearCaret(int index, int caretIndex) const;
    // Lets the blocks that kept their glyphs and are no longer near the
    // caret (caretIndex) go, with painter drawing none of their lines.
    void releaseGlyphs(QPainter *painter, int caretIndex);
    qreal estimateBlock(const QTextBlock &block);
    // One line of the body face as a layout makes it (rounded up, leading
    // included): a one-line body block's estimate is its height.
    static qreal bodyLineHeight();
    void ensureExact(int index);
    // Lays out the estimated blocks from block number from to block number
    // to, or as far as a chunk's limits allow when chunk is set, and places
    // the blocks below once. Answers where heights changed, for deliver.
    struct Corrections {
        int firstChanged = -1;
        QList<QPointF> moves; // old bottom, delta
    };
    Corrections layOutEstimated(int from, int to, bool chunk);
    void deliver(const Corrections &corrections);
    void layOutNextChunk();
    void postChunk();
    void sizeChangedLater();
    // The parts of block index that an edit which kept every height changed.
    QList<QRectF> changedParts(int index, const QTextBlock &block) const;

    QList<qreal> m_heights; // by block number
    QList<qreal> m_tops;
    QList<bool> m_exact; // laid out, not estimated
    int m_estimated = 0;
    // Where the next chunk starts: every block before it is laid out.
    int m_nextChunk = 0;
    bool m_chunkPosted = false;
    bool m_sizePosted = false;
    qreal m_insetTop = 0;
    qreal m_insetBottom = 0;
    qreal m_laidOutWidth = -1;
    int m_lastLaidOut = 0;
    // Where the caret was last drawn.
    int m_caretAt = -1;
    // The blocks near the caret holding their shaped glyphs, followed
    // through edits.
    QList<QTextCursor> m_glyphKeepers;
    QColor m_cursorColour;
};

} // namespace editor
