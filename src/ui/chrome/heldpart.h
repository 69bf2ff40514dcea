#pragma once
// A plain text field that stays quick with a line of megabytes in it. Qt
// lays out and shapes a paragraph whole, on every edit, width and caret
// paint, so a pasted line of 10 MB holds the window for seconds each time.
// While the text has a line longer than kWindow, the field holds at most
// kWindow units around the caret, the rest kept beside it unchanged, and
// moves that part along when the caret comes near its edge; any other text
// it holds whole. Offsets in and out are the whole text's, and the field's
// own toPlainText, setPlainText and clear see its part only: its owner goes
// through wholeText and setWholeText.
//
// A selection may reach past the part (Select All, Shift+Ctrl+Home, a
// selection carried as the part moves): its anchor is kept outside, and
// what it copies, cuts or replaces is all of it.

#include "ui/chrome/plaintextpaste.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QSignalBlocker>
#include <QString>
#include <QStringView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

namespace ui::chrome {

// The breaks that end a paragraph of a text document.
bool isParagraphBreak(QChar c);
// Whether text has a paragraph longer than limit units.
bool hasLineLongerThan(QStringView text, qsizetype limit);
// Where a part of at most window units of text around caret starts and
// ends, on grapheme boundaries, the caret inside it.
std::pair<qsizetype, qsizetype> partAround(const QString &text, qsizetype caret, qsizetype window);

template<class Base>
class HeldPart : public Base {
public:
    // The most UTF-16 units of one line the field lays out at once, and how
    // near its part's edge the caret comes before the part moves.
    static constexpr qsizetype kWindow = 50000;
    static constexpr qsizetype kEdge = 1000;

    template<class... Args>
    explicit HeldPart(Args &&...args) : Base(std::forward<Args>(args)...)
    {
        QObject::connect(this, &Base::cursorPositionChanged, this, [this] { caretMoved(); });
        QObject::connect(this->document(), &QTextDocument::contentsChange, this,
                         [this](int from, int removed, int added) { partEdited(from, removed, added); });
    }

    QString wholeText() const { return m_before + this->toPlainText() + m_after; }
    qsizetype wholeSize() const { return m_before.size() + partSize() + m_after.size(); }
    bool holdsPart() const { return !m_before.isEmpty() || !m_after.isEmpty(); }
    // Where the part the field lays out starts in the whole text.
    qsizetype partStart() const { return m_before.size(); }

    // Replaces the whole text, the caret at caret (clamped); one textChanged.
    void setWholeText(const QString &text, qsizetype caret)
    {
        hold(text, caret);
        Q_EMIT this->textChanged();
    }

    // The selection's anchor and the caret, as offsets of the whole text.
    std::pair<qsizetype, qsizetype> wholeSelection() const
    {
        const QTextCursor cursor = this->textCursor();
        const qsizetype position = m_before.size() + cursor.position();
        if (const std::optional<qsizetype> outside = outsideAnchor())
            return {*outside, position};
        return {m_before.size() + cursor.anchor(), position};
    }
    // Selects from anchor to position (offsets of the whole text); the part
    // moves there first when the caret lies outside it.
    void setWholeSelection(qsizetype anchor, qsizetype position)
    {
        position = std::clamp<qsizetype>(position, 0, wholeSize());
        anchor = std::clamp<qsizetype>(anchor, 0, wholeSize());
        if (position < m_before.size() || position > m_before.size() + partSize())
            hold(wholeText(), position);
        const qsizetype start = m_before.size();
        const qsizetype length = partSize();
        const qsizetype shownAnchor = std::clamp<qsizetype>(anchor - start, 0, length);
        m_outsideAnchor.reset();
        m_holding = true;
        QTextCursor cursor = this->textCursor();
        cursor.setPosition(int(shownAnchor));
        cursor.setPosition(int(position - start), QTextCursor::KeepAnchor);
        this->setTextCursor(cursor);
        m_holding = false;
        if (shownAnchor != anchor - start && cursor.hasSelection())
            m_outsideAnchor = anchor;
        caretMoved();
    }

protected:
    // A paste that would leave a line too long to lay out goes into the whole
    // text, the field then holding the part after it.
    void insertPaste(const QString &text) override
    {
        const QTextCursor cursor = this->textCursor();
        const qsizetype selected = cursor.selectionEnd() - cursor.selectionStart();
        if (!outsideAnchor() && partSize() - selected + text.size() <= kWindow) {
            Base::insertPaste(text);
            return;
        }
        const QString whole = wholeText();
        const auto [anchor, position] = wholeSelection();
        const qsizetype start = std::min(anchor, position);
        const qsizetype end = std::max(anchor, position);
        QString pasted = whole.left(start) + text + whole.mid(end);
        if (!holdsPart() && !hasLineLongerThan(pasted, kWindow)) {
            Base::insertPaste(text);
            return;
        }
        const qsizetype caret = start + text.size();
        setWholeText(std::move(pasted), caret);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (!holdsPart()) {
            Base::keyPressEvent(event);
            return;
        }
        if (event->matches(QKeySequence::SelectAll)) {
            setWholeSelection(0, wholeSize());
            event->accept();
            return;
        }
        // The whole text's ends, not the part's.
        const bool toStart =
            event->matches(QKeySequence::MoveToStartOfDocument) || event->matches(QKeySequence::SelectStartOfDocument);
        const bool toEnd =
            event->matches(QKeySequence::MoveToEndOfDocument) || event->matches(QKeySequence::SelectEndOfDocument);
        if (toStart || toEnd) {
            const bool selecting = event->matches(QKeySequence::SelectStartOfDocument)
                                   || event->matches(QKeySequence::SelectEndOfDocument);
            const qsizetype to = toStart ? 0 : wholeSize();
            setWholeSelection(selecting ? wholeSelection().first : to, to);
            event->accept();
            return;
        }
        Base::keyPressEvent(event);
    }

    QMimeData *createMimeDataFromSelection() const override
    {
        if (!outsideAnchor())
            return Base::createMimeDataFromSelection();
        const auto [anchor, position] = wholeSelection();
        auto *data = new QMimeData;
        data->setText(wholeText().mid(std::min(anchor, position), std::abs(position - anchor)));
        return data;
    }

private:
    qsizetype partSize() const { return this->document()->characterCount() - 1; }

    // The selection's anchor where it lies outside the part: kept while the
    // part's own selection still starts at the part's edge toward it.
    std::optional<qsizetype> outsideAnchor() const
    {
        if (!m_outsideAnchor)
            return std::nullopt;
        const QTextCursor cursor = this->textCursor();
        const qsizetype edge = *m_outsideAnchor < m_before.size() ? 0 : partSize();
        if (!cursor.hasSelection() || cursor.anchor() != edge)
            return std::nullopt;
        return m_outsideAnchor;
    }

    // Holds text with the part around caret (an offset of text), the caret
    // put there, and tells of the move but not of a change.
    void hold(const QString &text, qsizetype caret)
    {
        caret = std::clamp<qsizetype>(caret, 0, text.size());
        qsizetype start = 0;
        qsizetype end = text.size();
        if (hasLineLongerThan(text, kWindow))
            std::tie(start, end) = partAround(text, caret, kWindow);
        m_holding = true;
        m_outsideAnchor.reset();
        m_before = text.left(start);
        m_after = text.mid(end);
        {
            const QSignalBlocker quiet(this);
            this->setPlainText(text.mid(start, end - start));
            QTextCursor cursor(this->document());
            cursor.setPosition(int(caret - start));
            this->setTextCursor(cursor);
        }
        Q_EMIT this->cursorPositionChanged();
        m_holding = false;
    }

    void caretMoved()
    {
        if (m_holding)
            return;
        const QTextCursor cursor = this->textCursor();
        if (!outsideAnchor())
            m_outsideAnchor.reset();
        m_shown = {cursor.anchor(), cursor.position()};
        if (m_followPosted || !holdsPart())
            return;
        const qsizetype caret = cursor.position();
        if (!(caret < kEdge && !m_before.isEmpty()) && !(partSize() - caret < kEdge && !m_after.isEmpty()))
            return;
        // Not inside the key or the edit that moved the caret.
        m_followPosted = true;
        QTimer::singleShot(0, this, [this] {
            m_followPosted = false;
            if (!holdsPart())
                return;
            const auto [anchor, position] = wholeSelection();
            hold(wholeText(), position);
            setWholeSelection(anchor, position);
        });
    }

    // An edit that took the part's side of a selection reaching outside
    // takes the rest of it too. The undo history then cannot give the whole
    // back, so it starts afresh rather than give back a part.
    void partEdited(int from, int removed, int added)
    {
        if (m_holding || !m_outsideAnchor)
            return;
        const auto [shownAnchor, shownPosition] = m_shown;
        const qsizetype selected = std::abs(shownPosition - shownAnchor);
        if (selected == 0 || from != std::min(shownAnchor, shownPosition) || removed < selected)
            return;
        const qsizetype outside = *m_outsideAnchor;
        m_outsideAnchor.reset();
        if (outside < m_before.size()) {
            m_before.truncate(outside);
        } else {
            const qsizetype partEnd = m_before.size() + partSize() + removed - added;
            m_after.remove(0, outside - partEnd);
        }
        this->document()->clearUndoRedoStacks();
    }

    QString m_before;
    QString m_after;
    bool m_holding = false;
    bool m_followPosted = false;
    std::optional<qsizetype> m_outsideAnchor;
    // The part's selection as last seen: anchor and caret.
    std::pair<qsizetype, qsizetype> m_shown;
};

using HeldPlainTextField = HeldPart<PlainTextField>;

} // namespace ui::chrome
