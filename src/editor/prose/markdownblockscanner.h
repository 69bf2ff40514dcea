#pragma once
// md4c's block state between the lines of a Markdown text, followed line by
// line: the open list items and quotes, the line that opened the block being
// built, and what that block needs. Rule for rule as md4c 0.4.8 (Debian 12's),
// its quirks included (an indented code block cannot follow a raw HTML line;
// a fence may open indented after a paragraph line; "<pre" opens raw HTML
// whatever follows; a closing fence at a list's margin closes the fence and
// the list), so that the reading markers go only where the bundled renderer
// reads the text as it would without them. Not followed: md4c drops a
// paragraph made only of link reference definitions, which can leave a list
// item empty for its rule that an item begins with at most one blank line.

#include "editor/prose/markdownline.h"

#include <QList>
#include <QStringView>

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
    };

    // Feeds one line of md4c's (its text without the line break; followed:
    // anything comes after it in the document).
    Fed feed(QStringView text, bool followed);
    // Feeds one line of the text as cut at line feeds; md4c also ends a line
    // at a lone carriage return, and "\r\n" is one break. Answers the first
    // line's.
    Fed feedLine(QStringView piece, bool followed);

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
        int total = 0;
        int indent = 0;
        qsizetype parents = 0;
        int brothers = 0;
        int children = 0;
        Line pivot = Line::blank;
    };

    Reading matchParents(const LineView &line) const;
    Line classify(const LineView &line, Reading &r);
    bool addsItem(const LineView &line, Reading &r);
    bool opensContainer(const LineView &line, Reading &r);
    Line leafLine(const LineView &line, Reading &r);
    Fed settle(Line type, const Reading &r, bool byIndentation);

    void endBlock()
    {
        m_blockOpen = false;
        m_blockLines = 0;
    }
    void startBlock()
    {
        m_blockOpen = true;
        m_blockLines = 0;
        m_topIsItem = false;
    }
    void leaveContainers(qsizetype keep)
    {
        if (m_containers.size() <= keep)
            return;
        m_containers.resize(keep);
        endBlock();
        m_topIsItem = false;
    }

    QList<Container> m_containers;
    // The type of the line that opened the block being built (blank when none).
    Line m_pivot = Line::blank;
    char16_t m_fenceMark = 0;
    qsizetype m_fenceLength = 0;
    int m_htmlType = 0;
    bool m_blockOpen = false;
    int m_blockLines = 0;
    // The last thing opened is a list item with nothing in it yet.
    bool m_topIsItem = false;
    // "A list item can begin with at most one blank line": set by a second one.
    bool m_itemOpenedByTwoBlanks = false;
};

} // namespace editor::markdown
