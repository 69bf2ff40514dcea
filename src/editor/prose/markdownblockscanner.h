#pragma once
// md4c's block state between the lines of a Markdown text, followed line by
// line: the open list items and quotes, the line that opened the block being
// built, and what that block needs. Rule for rule as md4c 0.4.8 (Debian 12's),
// its quirks included (an indented code block cannot follow a raw HTML line;
// a fence may open indented after a paragraph line; "<pre" opens raw HTML
// whatever follows; a closing fence at a list's margin closes the fence and
// the list), so that the reading markers go only where the bundled renderer
// reads the text as it would without them.
//
// Two of them need more than the lines. md4c takes link reference
// definitions out of a paragraph when it ends: an underline after nothing
// but definitions starts a paragraph instead of a heading, and a paragraph
// made only of them vanishes. And its rule that a list item begins with at
// most one blank line looks at the last thing in its buffer of blocks as a
// block: when that is a line of text, code or HTML, it reads the low byte of
// the line's offset (UTF-8 bytes into its input) as the block's type, so an
// item may end there or not by where the line stands. The scanner is given
// each line's offset and keeps the lines of a paragraph that may hold
// definitions.

#include "editor/prose/markdownline.h"

#include <QList>
#include <QStringView>

#include <memory>
#include <optional>

namespace editor::markdown {

class BlockScanner {
public:
    enum class Line : quint8 {
        blank,
        rule,
        atxHeading,
        setextUnderline,
        indentedCode,
        fencedCode,
        html,
        text,
        table,
        tableUnderline
    };
    struct Fed {
        Line type = Line::blank;
        // The line continues an open list item or quote by its indentation or
        // marks, or adds an item to an open list.
        bool continuesContainer = false;
        bool startedBlock = false;
        // md4c read the low byte of a line's offset as the type of a block
        // here, to tell whether an item began with two blank lines: that byte.
        // Text that moves the line changes what it reads.
        std::optional<quint8> readOffsetByte;
    };

    // md4c's type of a list item block, which a line's offset byte may match.
    static constexpr quint8 kItemType = 4;

    // Feeds one line of md4c's (its text without the line break; followed:
    // anything comes after it in the document) that starts offset UTF-8
    // bytes into md4c's input. The text must outlive the scanner and its
    // copies: the lines of a paragraph are kept as views.
    Fed feed(QStringView text, bool followed, qint64 offset);
    // Feeds one line of the text as cut at line feeds; md4c also ends a line
    // at a lone carriage return, and "\r\n" is one break. Answers the first
    // line's, with an offset byte read on any of them.
    Fed feedLine(QStringView piece, bool followed, qint64 offset);

    bool atTopLevel() const { return m_containers.isEmpty(); }
    bool insideRawHtml() const { return m_pivot == Line::html && m_htmlType > 0; }
    // Inside a block that keeps blank lines as its content.
    bool keepsBlankLines() const { return m_pivot == Line::fencedCode || insideRawHtml(); }

    // The same state, as far as anything after can tell.
    bool sameAs(const BlockScanner &other) const;

private:
    // Where the reading of one line stands: its offset and columns, and how
    // it relates to the open containers.
    struct Reading {
        qsizetype off = 0;
        // Where md4c takes the line's contents to begin.
        qsizetype beg = 0;
        int total = 0;
        int indent = 0;
        qsizetype parents = 0;
        int brothers = 0;
        int children = 0;
        Line pivot = Line::blank;
        std::optional<quint8> readOffsetByte;
    };
    // The last thing in md4c's buffer of blocks, as its check for an item
    // begun by two blank lines reads it: a block's type, or the low byte of
    // a line's offset.
    struct Top {
        quint8 type = 0;
        bool offset = false;
        bool operator==(const Top &) const = default;
    };
    // The lines of the paragraph being built while it may hold link
    // reference definitions; shared between copies of the scanner.
    struct ParagraphNode {
        ParagraphLine line;
        std::shared_ptr<const ParagraphNode> previous;
    };

    Reading matchParents(const LineView &line) const;
    Line classify(const LineView &line, Reading &r);
    bool addsItem(const LineView &line, Reading &r);
    bool opensContainer(const LineView &line, Reading &r);
    Line leafLine(const LineView &line, Reading &r);
    void takeTaskMark(const LineView &line, Reading &r) const;
    Fed settle(Line type, const Reading &r, bool byIndentation, const LineView &line, qint64 offset);
    void addLine(Line type, const Reading &r, const LineView &line, qint64 offset);
    void settleUnderline(const Reading &r, const LineView &line, qint64 offset);
    QList<ParagraphLine> paragraphLines() const;

    void endBlock();
    void startBlock();
    void leaveContainers(qsizetype keep);

    QList<Container> m_containers;
    // The type of the line that opened the block being built (blank when none).
    Line m_pivot = Line::blank;
    char16_t m_fenceMark = 0;
    qsizetype m_fenceLength = 0;
    int m_htmlType = 0;
    bool m_blockOpen = false;
    int m_blockLines = 0;
    Top m_top;
    // What was last before the block being built began.
    Top m_topBeforeBlock;
    std::shared_ptr<const ParagraphNode> m_paragraph;
    // "A list item can begin with at most one blank line": set by a second one.
    bool m_itemOpenedByTwoBlanks = false;
};

} // namespace editor::markdown
