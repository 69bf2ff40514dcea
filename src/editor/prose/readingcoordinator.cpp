/*
 * Holds the reading view's decisions that need no web view: the ReadingPage checks on navigation,
 * links and line attributes, the entry scroll script, and ReadingCoordinator's paint state. A
 * paint starts with beginPaint, which stores the text's key, text, blocks and the line to scroll
 * to. loadFinished hands that line over once per paint, and reenter either answers it at once or
 * leaves it pending for the load. message maps the page's posts onto Effects, using the blocks and
 * text kept from the last paint.
 */
#include "editor/prose/readingcoordinator.h"

#include "foundation/textdiff.h"

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace editor {

namespace ReadingPage {

bool allowsNavigation(const QUrl &url, bool mainFrame, const QUrl &ownPage)
{
    // ownPage must be valid and non-empty, so an invalid or empty url can never pass by equalling
    // an equally empty ownPage.
    return mainFrame && ownPage.isValid() && !ownPage.isEmpty() && url == ownPage;
}

bool opensLink(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    // mailto has no host, so it needs a non-empty path, the address, instead.
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

std::optional<qint64> parseLine(QStringView text)
{
    QStringView digits = text;
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.sliced(1);
    if (digits.isEmpty())
        return std::nullopt;
    // Checking every character first rejects what toLongLong alone would accept, such as
    // surrounding spaces: "+12" gives 12, while "-", " 12" and "1e3" give none.
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // ok is false when the digits overflow qint64, so a 20-digit line is refused rather than
    // wrapped.
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString entryScrollScript(qint64 line)
{
    // Subtracting 24 from the element's document top leaves it 24 px below the viewport's top. For
    // example, an element 300 px down the viewport with 1000 px scrolled lands at scrollY 1276,
    // and that value is stored on window.
    return u"(function(line){"
           "var all = document.querySelectorAll('[data-source-line]');"
           "for (var i = 0; i < all.length; i++) {"
           "if (parseInt(all[i].getAttribute('data-source-line'), 10) === line) {"
           "window.scrollTo(window.scrollX, all[i].getBoundingClientRect().top + window.scrollY - 24);"
           "window.pennoraEntryScrollY = window.scrollY;"
           "return;"
           "}"
           "}"
           "})("_s
           + QString::number(line) + u");"_s;
}

} // namespace ReadingPage

std::optional<qint64> ReadingCoordinator::sourceLineForCaret(const QList<ReadingPresenter::Block> &blocks,
                                                             std::optional<qint64> caret)
{
    if (!caret || blocks.isEmpty())
        return std::nullopt;
    // Blocks are in text order, so the first whose range ends at or after caret either holds it or
    // follows it.
    for (const ReadingPresenter::Block &block : blocks) {
        if (*caret <= block.sourceRange.end())
            return block.sourceLine;
    }
    // At the very end of the text, after trailing blank lines: the writer
    // is still at the last block.
    return blocks.last().sourceLine;
}

bool ReadingCoordinator::needsPaint(qint64 generation, const QString &text) const
{
    return ReadingPresenter::repaintKey(generation, text) != m_loadedKey;
}

QString ReadingCoordinator::beginPaint(qint64 generation, const QString &text, std::optional<qint64> entryCaret)
{
    // The key is stored before the page loads, so needsPaint turns false for this text at once and
    // a repeated request does not start a second paint.
    m_loadedKey = ReadingPresenter::repaintKey(generation, text);
    m_text = text;
    // Clearing painted lets the next loadFinished deliver this paint's entry line, which is
    // computed from the new blocks.
    m_painted = false;
    m_blocks = ReadingPresenter::blocks(text);
    m_pendingEntryScrollLine = sourceLineForCaret(m_blocks, entryCaret);
    return m_loadedKey;
}

std::optional<qint64> ReadingCoordinator::loadFinished()
{
    if (m_painted)
        return std::nullopt;
    m_painted = true;
    // exchange also empties the pending line, so a later load of the same paint has nothing left
    // to scroll to.
    return std::exchange(m_pendingEntryScrollLine, std::nullopt);
}

std::optional<qint64> ReadingCoordinator::reenter(std::optional<qint64> entryCaret)
{
    const std::optional<qint64> line = sourceLineForCaret(m_blocks, entryCaret);
    // After the load the view can scroll now; before it, this line replaces any pending one, so
    // the coming load scrolls to the newest caret.
    if (m_painted)
        return line;
    m_pendingEntryScrollLine = line;
    return std::nullopt;
}

ReadingCoordinator::Effect ReadingCoordinator::message(const QString &name, const QJsonValue &body) const
{
    // A non-string body is refused for every name, openLink included.
    if (!body.isString())
        return {};
    if (name == u"openLink") {
        // StrictMode fails on malformed input instead of repairing it, and opensLink then refuses
        // the invalid url.
        const QUrl url(body.toString(), QUrl::StrictMode);
        if (!ReadingPage::opensLink(url))
            return {};
        return {Effect::Kind::open, 0, url};
    }
    const bool click = name == u"sourceClick";
    if (!click && name != u"sourceScroll")
        return {};
    const std::optional<qint64> line = ReadingPage::parseLine(body.toString());
    if (!line)
        return {};
    // The first block carrying the line wins, and its place is where its words start, found by
    // wordsStart from the block's range start.
    for (const ReadingPresenter::Block &block : m_blocks) {
        if (block.sourceLine == *line)
            return {click ? Effect::Kind::editAt : Effect::Kind::topAt,
                    foundation::text::wordsStart(m_text, block.sourceRange.start), QUrl()};
    }
    return {};
}

} // namespace editor
