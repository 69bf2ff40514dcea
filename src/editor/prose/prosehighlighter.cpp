#include "editor/prose/prosehighlighter.h"

#include "editor/prose/prosedocumentlayout.h"
#include "editor/prose/prosestyle.h"
#include "editor/prose/spellchecker.h"

#include <QTextDocument>
#include <QTextLayout>

namespace editor {

using namespace ProsePresenter;

namespace {

quint32 keyOf(const Look &look)
{
    return quint32(look.face) | quint32(look.ink) << 8 | quint32(look.codeBackground) << 16 | quint32(look.link) << 17;
}

// Whether a character's look as last laid out (its format range, -1 for
// none) equals its new one. The layout holds copies of the formats, compared
// property by property: a run under one range with one new format is
// compared once.
class LookComparer {
public:
    explicit LookComparer(const QList<QTextLayout::FormatRange> &old) : m_old(old) {}

    bool same(qsizetype range, const QTextCharFormat &now)
    {
        if (range == m_range && now == m_now)
            return true;
        if ((range >= 0 ? m_old[range].format : QTextCharFormat()) != now)
            return false;
        m_range = range;
        m_now = now;
        return true;
    }

private:
    const QList<QTextLayout::FormatRange> &m_old;
    qsizetype m_range = -2;
    QTextCharFormat m_now;
};

BlockState stateBefore(const QTextBlock &block)
{
    const QTextBlock previous = block.previous();
    return previous.isValid() ? BlockState::fromInt(previous.userState()) : BlockState{};
}

} // namespace

ProseHighlighter::ProseHighlighter(QTextDocument *document) : QSyntaxHighlighter(static_cast<QObject *>(document))
{
    // Heard before the base class restyles what the edit touched.
    m_editWatch = connect(document, &QTextDocument::contentsChange, this, [this](int from, int removed, int added) {
        m_editAt = from;
        m_editRemoved = removed;
        m_editAdded = added;
    });
    m_editDone = connect(document, &QTextDocument::contentsChanged, this, [this] { m_editAt = -1; });
    setDocument(document);
}

ProseHighlighter::~ProseHighlighter()
{
    // The base class takes its formats off the document as it goes.
    disconnect(m_editWatch);
    disconnect(m_editDone);
}

int ProseHighlighter::firstChangeIn(const QTextBlock &block) const
{
    // The characters before the edit are those last laid out; their looks
    // are compared with the new ones. A block the edit is not in (restyled
    // because the state before it changed) may differ anywhere.
    const int edit = m_editAt - block.position();
    if (m_editAt < 0 || edit <= 0 || edit >= block.length())
        return 0;
    const QList<QTextLayout::FormatRange> old = block.layout()->formats();
    if (m_setRunsExact)
        return firstChangeInRuns(old, edit);
    LookComparer looks(old);
    qsizetype range = 0;
    for (int i = 0; i < edit; ++i) {
        while (range < old.size() && old[range].start + old[range].length <= i)
            ++range;
        if (!looks.same(range < old.size() && old[range].start <= i ? range : -1, format(i)))
            return i;
    }
    return edit;
}

int ProseHighlighter::firstChangeInRuns(const QList<QTextLayout::FormatRange> &old, int edit) const
{
    // A key at the end of a long paragraph compares the spans of one look
    // on either side, not each character before it.
    const QTextCharFormat none;
    qsizetype was = 0;
    qsizetype now = 0;
    int i = 0;
    while (i < edit) {
        while (was < old.size() && old[was].start + old[was].length <= i)
            ++was;
        while (now < m_setRuns.size() && m_setRuns[now].end <= i)
            ++now;
        const bool inOld = was < old.size() && old[was].start <= i;
        const bool inNew = now < m_setRuns.size() && m_setRuns[now].start <= i;
        if ((inOld ? old[was].format : none) != (inNew ? m_setRuns[now].format : none))
            return i;
        const int oldEnd = was < old.size() ? old[was].start + (inOld ? old[was].length : 0) : edit;
        const int newEnd = now < m_setRuns.size() ? (inNew ? m_setRuns[now].end : m_setRuns[now].start) : edit;
        i = std::min({oldEnd, newEnd, edit});
    }
    return edit;
}

int ProseHighlighter::lastChangeIn(const QTextBlock &block) const
{
    // The characters after the edit were laid out where they stood before
    // it; their looks there are compared with the new ones, from the end.
    const int edit = m_editAt - block.position();
    const int end = edit + m_editAdded;
    const int length = block.length() - 1;
    if (m_editAt < 0 || edit < 0 || end > length)
        return -1;
    const int shift = m_editAdded - m_editRemoved;
    const QList<QTextLayout::FormatRange> old = block.layout()->formats();
    LookComparer looks(old);
    qsizetype range = old.size() - 1;
    for (int i = length - 1; i >= end; --i) {
        const int was = i - shift;
        while (range >= 0 && old[range].start > was)
            --range;
        if (!looks.same(range >= 0 && was < old[range].start + old[range].length ? range : -1, format(i)))
            return i + 1;
    }
    return end;
}

StyledBlock ProseHighlighter::styledBlock(const QTextBlock &block) const
{
    return ProsePresenter::styleBlock(block.text(), stateBefore(block));
}

const QTextCharFormat &ProseHighlighter::formatOf(const Look &look)
{
    const quint32 key = keyOf(look);
    auto it = m_formats.find(key);
    if (it == m_formats.end())
        it = m_formats.insert(key, charFormat(look));
    return it.value();
}

void ProseHighlighter::setSpellChecker(SpellChecker *checker)
{
    if (checker == m_spellChecker)
        return;
    m_spellChecker = checker;
    rehighlight();
}

bool ProseHighlighter::underlineMisspellings(const QString &text, const StyledBlock &styled)
{
    bool underlined = false;
    for (const StyledLine &line : styled.lines) {
        if (line.kind == LineKind::code || line.kind == LineKind::fence)
            continue;
        const qsizetype offset = line.line.start;
        for (const foundation::text::Range &word : m_spellChecker->misspellings(line.line.text)) {
            // Code spans and link targets are not prose.
            const std::optional<Look> look = line.lookAt(offset + word.start);
            if (!look || look->face == Face::mono || look->link)
                continue;
            for (qsizetype i = offset + word.start; i < offset + word.end() && i < text.size(); ++i) {
                QTextCharFormat format = this->format(int(i));
                format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
                format.setUnderlineColor(misspellingColour());
                setFormat(int(i), 1, format);
                underlined = true;
            }
        }
    }
    return underlined;
}

void ProseHighlighter::highlightBlock(const QString &text)
{
    ++m_highlighted;
    const StyledBlock styled = ProsePresenter::styleBlock(text, BlockState::fromInt(previousBlockState()));
    m_setRuns.clear();
    m_setRunsExact = true;
    for (const StyledLine &line : styled.lines) {
        for (const Run &run : line.runs) {
            // The block's text has no paragraph separator: runs stop at its end.
            const qsizetype length = std::min(run.length, text.size() - run.start);
            if (length <= 0)
                continue;
            const QTextCharFormat &format = formatOf(run.look);
            setFormat(int(run.start), int(length), format);
            // A run over an earlier one leaves characters of both looks.
            if (!m_setRuns.isEmpty() && run.start < m_setRuns.last().end)
                m_setRunsExact = false;
            m_setRuns.append({int(run.start), int(run.start + length), format});
        }
    }
    if (m_spellChecker && underlineMisspellings(text, styled))
        m_setRunsExact = false;
    setCurrentBlockState(styled.after.toInt());

    // The block's metrics for the document layout. A block whose formats
    // changed is laid out again anyway; one whose metrics alone changed (or an
    // empty block, which has no formats) is marked here.
    const BlockMetrics metrics =
        styled.lines.isEmpty() ? paragraphStyle(LineKind::blank) : blockMetrics(styled.lines.first());
    const QTextBlock block = currentBlock();
    auto *data = dynamic_cast<ProseBlockData *>(currentBlockUserData());
    const bool had = data != nullptr;
    const bool same = had && data->metrics == metrics;
    if (!had) {
        data = new ProseBlockData(metrics);
        setCurrentBlockUserData(data);
    }
    data->metrics = metrics;
    data->firstChange = same ? firstChangeIn(block) : 0;
    data->lastChange = same ? lastChangeIn(block) : -1;
    // Read before the new looks reach the layout, which drops its lines.
    data->linesBefore = data->lastChange >= 0 ? ProseLineSlot::linesOf(*block.layout()) : QList<ProseLineSlot>{};
    data->listLines =
        ProseList::linesOfBlock(text, !block.next().isValid(), BlockState::fromInt(previousBlockState()).insideFence);
    if (!same && (had || text.isEmpty()))
        document()->markContentsDirty(block.position(), block.length());
}

} // namespace editor
