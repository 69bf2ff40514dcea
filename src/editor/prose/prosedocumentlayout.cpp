#include "editor/prose/prosedocumentlayout.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace editor {

using ProsePresenter::BlockMetrics;

namespace {

BlockMetrics metricsOf(const QTextBlock &block)
{
    const auto *data = dynamic_cast<const ProseBlockData *>(block.userData());
    BlockMetrics metrics = data ? data->metrics : ProsePresenter::paragraphStyle(ProsePresenter::LineKind::body);
    // The first paragraph has no space before it, as in the platform's text
    // system: the room above the text is the typewriter's, so a title at the
    // top opens with its line in the middle of the view.
    if (!block.previous().isValid())
        metrics.spaceBefore = 0;
    return metrics;
}

bool hasRightToLeft(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI: return true;
        default: break;
        }
    }
    return false;
}

// A block laid out again is repainted from where its change began, once.
void forgetChange(const QTextBlock &block)
{
    if (auto *data = dynamic_cast<ProseBlockData *>(block.userData())) {
        data->firstChange = 0;
        data->lastChange = -1;
        data->linesBefore.clear();
    }
}

} // namespace

ProseDocumentLayout::ProseDocumentLayout(QTextDocument *document) : QAbstractTextDocumentLayout(document) {}

void ProseDocumentLayout::setTypewriterInsets(qreal top, qreal bottom)
{
    if (top == m_insetTop && bottom == m_insetBottom)
        return;
    m_insetTop = top;
    m_insetBottom = bottom;
    placeBlocks(0);
    emit documentSizeChanged(documentSize());
    emit update();
}

qreal ProseDocumentLayout::columnWidth() const
{
    const qreal page = document()->pageSize().width();
    // The measure holds the padding on both sides.
    if (page <= 0)
        return ProsePresenter::measure() - 2 * kSidePadding;
    return std::max<qreal>(1, std::min(ProsePresenter::measure(), page) - 2 * kSidePadding);
}

qreal ProseDocumentLayout::columnLeft() const
{
    const qreal page = document()->pageSize().width();
    if (page <= 0)
        return kSidePadding;
    return std::max(kSidePadding, (page - columnWidth()) / 2);
}

qreal ProseDocumentLayout::layoutBlock(const QTextBlock &block)
{
    QTextLayout *layout = block.layout();
    if (!block.isVisible()) {
        layout->clearLayout();
        return 0;
    }
    const BlockMetrics metrics = metricsOf(block);
    const qreal width = columnWidth();
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    qreal y = metrics.spaceBefore;
    bool first = true;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        const qreal indent = first ? metrics.firstLineIndent : metrics.headIndent;
        line.setLineWidth(std::max<qreal>(1, width - indent));
        // The natural height the multiples are computed from includes leading.
        line.setLeadingIncluded(true);
        const qreal natural = line.height();
        const qreal height = natural * metrics.lineHeightMultiple;
        // The added height goes above the glyphs, as on the platform the
        // metrics come from.
        line.setPosition(QPointF(indent, y + height - natural));
        y += height;
        first = false;
    }
    layout->endLayout();
    ++m_lastLaidOut;
    return y + metrics.spaceAfter;
}

void ProseDocumentLayout::placeBlocks(int fromIndex)
{
    const int count = int(m_heights.size());
    m_tops.resize(count);
    if (fromIndex >= count)
        return;
    qreal top = fromIndex == 0 ? m_insetTop : m_tops[fromIndex - 1] + m_heights[fromIndex - 1];
    for (int i = fromIndex; i < count; ++i) {
        m_tops[i] = top;
        top += m_heights[i];
    }
}

void ProseDocumentLayout::place(int index, const QTextBlock &block) const
{
    if (index >= 0 && index < m_tops.size())
        block.layout()->setPosition(QPointF(columnLeft(), m_tops[index]));
}

qreal ProseDocumentLayout::estimateBlock(const QTextBlock &block)
{
    // A stale layout from another width or text must not be drawn.
    block.layout()->clearLayout();
    if (!block.isVisible())
        return 0;
    static const QFontMetricsF body(ProsePresenter::bodyFont());
    const BlockMetrics metrics = metricsOf(block);
    const qreal perLine = std::max<qreal>(1, columnWidth() / body.averageCharWidth());
    const qreal lines = std::max<qreal>(1, std::ceil(qreal(block.length()) / perLine));
    return metrics.spaceBefore + lines * bodyLineHeight() * metrics.lineHeightMultiple + metrics.spaceAfter;
}

qreal ProseDocumentLayout::bodyLineHeight()
{
    // QTextLine's height with its leading: the sum rounded up to a pixel.
    static const qreal height = [] {
        const QFontMetricsF body(ProsePresenter::bodyFont());
        return std::ceil(body.ascent() + body.descent() + std::max<qreal>(0, body.leading()));
    }();
    return height;
}

void ProseDocumentLayout::ensureExact(int index)
{
    if (index < 0 || index >= m_exact.size() || m_exact[index])
        return;
    const Corrections corrections = layOutEstimated(index, index, false);
    if (corrections.firstChanged >= 0) {
        // Asked while painting, too: the scroll range follows a turn later.
        sizeChangedLater();
        deliver(corrections);
    }
}

ProseDocumentLayout::Corrections ProseDocumentLayout::layOutEstimated(int from, int to, bool chunk)
{
    Corrections out;
    int laidOut = 0;
    qreal moved = 0;
    // A chunk also stops after a few milliseconds: a keystroke that comes
    // meanwhile waits for one chunk at most.
    QElapsedTimer spent;
    spent.start();
    QTextBlock block = document()->findBlockByNumber(from);
    int i = from;
    for (; i <= to && i < m_exact.size() && block.isValid(); ++i, block = block.next()) {
        if (chunk && (laidOut >= kChunkBlocks || spent.elapsed() >= kChunkMs))
            break;
        if (m_exact[i])
            continue;
        const qreal height = layoutBlock(block);
        m_exact[i] = true;
        --m_estimated;
        ++laidOut;
        if (height != m_heights[i]) {
            out.moves.append(QPointF(m_tops[i] + moved + m_heights[i], height - m_heights[i]));
            moved += height - m_heights[i];
            m_heights[i] = height;
            if (out.firstChanged < 0)
                out.firstChanged = i;
        }
    }
    if (chunk)
        m_nextChunk = i;
    if (out.firstChanged >= 0)
        placeBlocks(out.firstChanged);
    return out;
}

void ProseDocumentLayout::deliver(const Corrections &corrections)
{
    for (const QPointF &move : corrections.moves)
        emit estimateCorrected(move.x(), move.y());
}

void ProseDocumentLayout::sizeChangedLater()
{
    if (m_sizePosted)
        return;
    m_sizePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_sizePosted = false;
            emit documentSizeChanged(documentSize());
        },
        Qt::QueuedConnection);
}

void ProseDocumentLayout::layOutNextChunk()
{
    m_chunkPosted = false;
    if (m_estimated <= 0)
        return;
    const Corrections corrections = layOutEstimated(m_nextChunk, int(m_exact.size()) - 1, true);
    if (corrections.firstChanged >= 0) {
        // The moves first: a view that scrolls along does so before the
        // new size cuts its scroll range, which would otherwise take the
        // value down with it near the end and move the words on screen.
        deliver(corrections);
        emit documentSizeChanged(documentSize());
        emit update(QRectF(0, m_tops[corrections.firstChanged], 1e9, 1e9));
    }
    postChunk();
}

void ProseDocumentLayout::postChunk()
{
    if (m_chunkPosted || m_estimated <= 0)
        return;
    m_chunkPosted = true;
    QMetaObject::invokeMethod(this, &ProseDocumentLayout::layOutNextChunk, Qt::QueuedConnection);
}

void ProseDocumentLayout::documentChanged(int from, int /*charsRemoved*/, int charsAdded)
{
    QTextDocument *doc = document();
    const int count = doc->blockCount();
    // The blocks are found from the document, never from the lengths: typing
    // over a selected line break keeps the length and removes a block.
    m_lastLaidOut = 0;

    int firstIndex = 0;
    const qreal width = columnWidth();
    QTextBlock first = doc->findBlock(from);
    QTextBlock last = doc->findBlock(from + charsAdded);
    if (!first.isValid())
        first = doc->lastBlock();
    if (!last.isValid())
        last = doc->lastBlock();
    // A restyled block is reported with its break, which ends where the
    // next block starts: with as many blocks as before, that block is the
    // same as it was.
    if (charsAdded > 0 && last != first && last.position() == from + charsAdded && count == m_heights.size())
        last = last.previous();
    const int delta = count - int(m_heights.size());
    const int oldLast = last.blockNumber() - delta;
    const bool whole = width != m_laidOutWidth || m_heights.isEmpty() || oldLast < first.blockNumber() - 1
                       || oldLast >= m_heights.size();
    // Where the repaint starts within the first block: its top unless found.
    std::optional<QRectF> repaintFrom;
    if (whole) {
        // What the first screens need is laid out now; the rest is estimated
        // and laid out in chunks after this turn, or when it is asked for.
        m_laidOutWidth = width;
        m_heights.clear();
        m_heights.reserve(count);
        m_exact.clear();
        m_exact.reserve(count);
        m_estimated = 0;
        qreal top = m_insetTop;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            forgetChange(block);
            const bool now = top < m_insetTop + kEagerHeight;
            const qreal height = now ? layoutBlock(block) : estimateBlock(block);
            m_heights.append(height);
            m_exact.append(now);
            m_estimated += now ? 0 : 1;
            top += height;
        }
        m_nextChunk = m_estimated > 0 ? int(m_exact.indexOf(false)) : count;
    } else {
        // Blocks already laid out are laid out again; estimated ones stay so.
        firstIndex = first.blockNumber();
        const bool exact = firstIndex < m_exact.size() && m_exact[firstIndex];
        for (int i = firstIndex; i <= oldLast; ++i)
            m_estimated -= m_exact[i] ? 0 : 1;
        const QList<qreal> old = m_heights.mid(firstIndex, oldLast - firstIndex + 1);
        m_heights.remove(firstIndex, oldLast - firstIndex + 1);
        m_exact.remove(firstIndex, oldLast - firstIndex + 1);
        // A long change (a whole new text, a big paste) is laid out for a
        // screenful or so, like a whole layout.
        QList<qreal> fresh;
        QList<bool> freshExact;
        qreal laidOut = 0;
        for (QTextBlock block = first; block.isValid(); block = block.next()) {
            const bool now = exact && laidOut < kEagerHeight;
            fresh.append(now ? layoutBlock(block) : estimateBlock(block));
            freshExact.append(now);
            m_estimated += now ? 0 : 1;
            laidOut += fresh.last();
            if (block == last)
                break;
        }
        m_heights.insert(firstIndex, fresh.size(), 0);
        std::copy(fresh.cbegin(), fresh.cend(), m_heights.begin() + firstIndex);
        m_exact.insert(firstIndex, freshExact.size(), false);
        std::copy(freshExact.cbegin(), freshExact.cend(), m_exact.begin() + firstIndex);
        // The chunks go on from the same block; one the change left
        // estimated is taken up from the change.
        if (m_nextChunk > oldLast && !freshExact.contains(false))
            m_nextChunk += int(fresh.size()) - (oldLast - firstIndex + 1);
        else
            m_nextChunk = std::min(m_nextChunk, firstIndex);
        if (fresh == old) {
            // Same heights (a restyle, or typing within a line): nothing
            // below moves, and only what changed is painted again.
            QTextBlock block = first;
            QList<QRectF> changed;
            for (int i = firstIndex; i < firstIndex + fresh.size() && block.isValid(); ++i, block = block.next()) {
                changed += fresh.size() == 1 ? changedParts(i, block)
                                             : QList<QRectF>{QRectF(0, m_tops[i], 1e9, m_heights[i] + 1)};
                forgetChange(block);
            }
            postChunk();
            for (const QRectF &rect : changed)
                emit update(rect);
            return;
        }
        // Heights moved: all below the change is painted again. A paragraph
        // that took or gave up a line keeps the lines before the change
        // that hold what they held, in the same place: a wrap repaints from
        // the caret's line down, not the screen above it too.
        if (fresh.size() == 1 && old.size() == 1)
            repaintFrom = changedParts(firstIndex, first).constFirst();
        for (QTextBlock block = first; block.isValid(); block = block.next()) {
            forgetChange(block);
            if (block == last)
                break;
        }
    }
    placeBlocks(firstIndex);
    postChunk();
    emit documentSizeChanged(documentSize());
    if (repaintFrom) {
        emit update(*repaintFrom);
        emit update(QRectF(0, repaintFrom->bottom() - 1, 1e9, 1e9));
        return;
    }
    const qreal top = firstIndex < m_tops.size() ? m_tops[firstIndex] : 0;
    emit update(QRectF(0, top, 1e9, 1e9));
}

QList<ProseLineSlot> ProseLineSlot::linesOf(const QTextLayout &layout)
{
    QList<ProseLineSlot> lines;
    lines.reserve(layout.lineCount());
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        lines.append({line.textStart(), line.textLength(), line.y(), line.height()});
    }
    return lines;
}

QList<QRectF> ProseDocumentLayout::changedParts(int index, const QTextBlock &block) const
{
    const QList<QRectF> whole{QRectF(0, m_tops[index], 1e9, m_heights[index] + 1)};
    const auto *data = dynamic_cast<const ProseBlockData *>(block.userData());
    const int from = data ? data->firstChange : 0;
    place(index, block);
    const QTextLayout *layout = block.layout();
    if (from <= 0 || layout->lineCount() == 0)
        return whole;
    const QTextLine line = layout->lineForTextPosition(from);
    if (!line.isValid())
        return whole;
    // In right-to-left text what is typed lands left of what came before.
    const QString text = block.text();
    if (hasRightToLeft(text))
        return whole;
    // From the character before the change (its shape may join the new
    // one), with room for a slanted glyph's overhang, over the line's whole
    // slot; the lines below in full, as the words after the change may have
    // moved between them. The lines before the change's that hold what they
    // held before it, in the same place, are left alone; from the first one
    // that does not, whole lines are painted again: a word cut short or split
    // may have moved up onto it, or onto the change's own line. Without the
    // lines as they stood before the change, the whole paragraph.
    constexpr qreal overhang = 8;
    const QPointF origin = layout->position();
    const int start = line.textStart();
    const int number = line.lineNumber();
    const int until = data->lastChange;
    const QList<ProseLineSlot> &before = data->linesBefore;
    if (until < 0 || before.isEmpty())
        return whole;
    const auto slotOf = [](const QTextLine &l) {
        return ProseLineSlot{l.textStart(), l.textLength(), l.y(), l.height()};
    };
    // A word typed past the line's end may have gone down onto a new line:
    // the change's line is then one the paragraph did not have.
    int firstLine = 0;
    while (firstLine < std::min(number, int(before.size())) && before[firstLine] == slotOf(layout->lineAt(firstLine)))
        ++firstLine;
    // The change's line (which starts where it did when the lines before it
    // are kept) held the characters before the change already.
    const bool lineKept =
        firstLine == number && number < before.size() && before[number].start + before[number].length >= from;
    const qreal x =
        lineKept ? std::max<qreal>(0, origin.x() + line.cursorToX(std::max(from - 1, start)) - overhang) : 0;
    const qreal top = firstLine == 0 ? m_tops[index] : origin.y() + layout->lineAt(firstLine - 1).rect().bottom();
    const qreal bottom = m_tops[index] + m_heights[index] + 1;
    // The lines after the change's end that hold the same words in the same
    // place as before are left as they stand: a key mid-paragraph repaints
    // its line, not the paragraph below it.
    int lastChanged = layout->lineCount() - 1;
    if (before.size() == layout->lineCount()) {
        const int shift = int(text.size()) - (before.last().start + before.last().length);
        for (; lastChanged > number; --lastChanged) {
            const QTextLine now = layout->lineAt(lastChanged);
            ProseLineSlot was = before[lastChanged];
            was.start += shift;
            if (now.textStart() < until || !(was == slotOf(now)))
                break;
        }
    }
    const bool toTheEnd = lastChanged == layout->lineCount() - 1;
    if (line.lineNumber() == lastChanged) {
        const qreal lineBottom = toTheEnd ? bottom : origin.y() + line.rect().bottom() + 1;
        return {QRectF(x, top, 1e9, lineBottom - top)};
    }
    const qreal below = origin.y() + line.rect().bottom();
    const qreal end = toTheEnd ? bottom : origin.y() + layout->lineAt(lastChanged).rect().bottom() + 1;
    return {QRectF(x, top, 1e9, below - top + 1), QRectF(0, below, 1e9, end - below)};
}

int ProseDocumentLayout::blockIndexAt(qreal y) const
{
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend(), y);
    return std::max(0, int(it - m_tops.cbegin()) - 1);
}

void ProseDocumentLayout::draw(QPainter *painter, const PaintContext &context)
{
    if (m_tops.isEmpty())
        return;
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(0, 0, 1e9, 1e9);
    painter->setPen(context.palette.color(QPalette::Text));
    // A blink's dark half paints with no caret; its paragraph is still the
    // caret's, whose place the next blink asks for.
    if (context.cursorPosition >= 0)
        m_caretAt = context.cursorPosition;
    const int caret = m_caretAt;
    const int caretIndex = caret >= 0 ? document()->findBlock(caret).blockNumber() : -1;
    releaseGlyphs(painter, caretIndex);
    int i = blockIndexAt(clip.top());
    for (QTextBlock block = document()->findBlockByNumber(i); block.isValid() && i < m_tops.size();
         block = block.next(), ++i) {
        if (m_tops[i] > clip.bottom())
            break;
        ensureExact(i);
        if (m_heights[i] <= 0 || !block.isVisible())
            continue;
        const int position = block.position();
        const int length = block.length();
        QList<QTextLayout::FormatRange> selections;
        for (const Selection &selection : context.selections) {
            const int start = selection.cursor.selectionStart() - position;
            const int end = selection.cursor.selectionEnd() - position;
            if (end <= 0 || start >= length || start == end)
                continue;
            QTextLayout::FormatRange range;
            range.start = std::max(0, start);
            range.length = std::min(length, end) - range.start;
            range.format = selection.format;
            selections.append(range);
        }
        place(i, block);
        QTextLayout *layout = block.layout();
        const bool caretHere = caret >= position && caret < position + length;
        // The caret's paragraph keeps its shaped glyphs: it is laid out and
        // drawn again at every keystroke and every blink, caret included. So
        // do the paragraphs on screen around it, which every glide frame and
        // every paint reaching under a card over the text draws again. Any
        // other lets them go once drawn, so a long piece holds no glyphs.
        const bool keep = caretHere || nearCaret(i, caretIndex);
        if (layout->cacheEnabled() != keep) {
            layout->setCacheEnabled(keep);
            if (keep)
                m_glyphKeepers.append(QTextCursor(block));
        }
        layout->draw(painter, QPointF(), selections, clip);
        if (caretHere && context.cursorPosition >= 0)
            drawCaret(painter, *layout, context.cursorPosition - position);
    }
}

bool ProseDocumentLayout::nearCaret(int index, int caretIndex) const
{
    if (caretIndex < 0 || caretIndex >= m_tops.size() || index < 0 || index >= m_tops.size())
        return false;
    const qreal reach = 2 * std::max(m_insetTop, m_insetBottom);
    return m_tops[index] < m_tops[caretIndex] + m_heights[caretIndex] + reach
           && m_tops[index] + m_heights[index] > m_tops[caretIndex] - reach;
}

void ProseDocumentLayout::releaseGlyphs(QPainter *painter, int caretIndex)
{
    m_glyphKeepers.removeIf([&](const QTextCursor &keeper) {
        const QTextBlock block = keeper.block();
        if (!block.isValid())
            return true;
        const int index = block.blockNumber();
        const bool caretHere = index == caretIndex;
        if (caretHere || nearCaret(index, caretIndex))
            return false;
        QTextLayout *layout = block.layout();
        if (layout->cacheEnabled()) {
            layout->setCacheEnabled(false);
            // A layout lets its glyphs go at the end of a draw; this one
            // reaches none of its lines.
            layout->draw(painter, QPointF(), {}, QRectF(0, layout->position().y() - 1e6, 1, 1));
        }
        return true;
    });
}

void ProseDocumentLayout::drawCaret(QPainter *painter, QTextLayout &layout, int position) const
{
    if (!m_cursorColour.isValid()) {
        layout.drawCursor(painter, QPointF(), position, 1);
        return;
    }
    // QTextLayout inverts what lies under its caret; this one has its own ink.
    QTextLine line = layout.lineForTextPosition(position);
    if (!line.isValid() && layout.lineCount() > 0)
        line = layout.lineAt(layout.lineCount() - 1);
    if (!line.isValid())
        return;
    const QPointF origin = layout.position();
    painter->fillRect(QRectF(origin.x() + line.cursorToX(position), origin.y() + line.y(), 1.5, line.height()),
                      m_cursorColour);
}

int ProseDocumentLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    if (m_tops.isEmpty())
        return -1;
    auto *self = const_cast<ProseDocumentLayout *>(this);
    int i = blockIndexAt(point.y());
    QTextBlock block = document()->findBlockByNumber(i);
    self->ensureExact(i);
    // Hidden blocks take no room: the hit belongs to the next shown one.
    while (block.isValid() && (m_heights[i] <= 0 || !block.isVisible()) && block.next().isValid()) {
        block = block.next();
        ++i;
        self->ensureExact(i);
    }
    place(i, block);
    const QTextLayout *layout = block.layout();
    const QPointF local = point - layout->position();
    if (layout->lineCount() == 0)
        return accuracy == Qt::ExactHit ? -1 : block.position();
    for (int l = 0; l < layout->lineCount(); ++l) {
        const QTextLine line = layout->lineAt(l);
        const bool lastLine = l + 1 == layout->lineCount();
        if (local.y() < line.y() + line.height() || lastLine) {
            if (accuracy == Qt::ExactHit && !line.naturalTextRect().contains(local))
                return -1;
            return block.position() + line.xToCursor(local.x());
        }
    }
    return -1;
}

QSizeF ProseDocumentLayout::documentSize() const
{
    const qreal height = m_tops.isEmpty() ? m_insetTop : m_tops.last() + m_heights.last();
    const qreal page = document()->pageSize().width();
    const qreal width = page > 0 ? page : columnWidth() + 2 * kSidePadding;
    return QSizeF(width, height + m_insetBottom);
}

QRectF ProseDocumentLayout::frameBoundingRect(QTextFrame *) const
{
    return QRectF(QPointF(0, 0), documentSize());
}

QRectF ProseDocumentLayout::blockBoundingRect(const QTextBlock &block) const
{
    const int i = block.blockNumber();
    if (i < 0 || i >= m_tops.size())
        return QRectF();
    // Whoever asks where a block is (the caret, a scroll) gets it laid out,
    // with the screens above it.
    auto *self = const_cast<ProseDocumentLayout *>(this);
    if (m_estimated > 0 && !m_exact[i]) {
        const Corrections corrections = self->layOutEstimated(blockIndexAt(m_tops[i] - kEagerHeight), i, false);
        if (corrections.firstChanged >= 0) {
            self->sizeChangedLater();
            self->deliver(corrections);
        }
    }
    // Asked for its place, it stands there: callers read its lines next.
    place(i, block);
    return QRectF(columnLeft(), m_tops[i], columnWidth(), m_heights[i]);
}

} // namespace editor
