#pragma once
// The editor of the focused outline row: plain text on one logical line that
// wraps and grows with its text. Every change the writer makes goes to onEdit
// as the whole text; the structure keys (arrows with modifiers, Tab, Return,
// Escape) go to onStructure and never edit the text. Text put in from code
// is not reported.
//
// A row may hold a whole pasted text on its one line, and Qt lays out and
// shapes a line whole, on every edit, width and caret paint: the editor
// holds at most kWindow units of the row around the caret, the rest kept
// beside it unchanged, and moves that part along when the caret comes near
// its edge. Offsets in and out are the whole row's.

#include "editor/outline/structureop.h"
#include "ui/editor/filedroptextview.h"

#include <QTimer>

#include <functional>
#include <optional>

namespace ui::outline {

class RowTextView : public ui::editor::FileDropTextView {
    Q_OBJECT
public:
    using EditAction = std::function<void(const QString &text)>;
    using StructureAction = std::function<void(const ::editor::outline::StructureOp &op)>;

    // The height never goes below one comfortable line.
    static constexpr int kMinimumHeight = 21;
    // The most UTF-16 units the editor lays out at once, and how near its
    // edge the caret comes before the part moves.
    static constexpr qsizetype kWindow = 50000;
    static constexpr qsizetype kEdge = 1000;

    // The caret in grapheme clusters; none puts it at the end. The view takes
    // the keyboard once it is in a window, after the current event.
    RowTextView(const QString &text, std::optional<qsizetype> caret, QWidget *parent = nullptr);

    EditAction onEdit;
    StructureAction onStructure;

    // The row's text as the editor now holds it: replaced (caret at the end)
    // only when it differs from what the view last set or the writer typed.
    void updateText(const QString &text);
    const QString &lastLocalText() const { return m_lastLocalText; }
    QString rowText() const { return m_before + toPlainText() + m_after; }
    // The caret in grapheme clusters.
    qsizetype caretGraphemes() const;
    // The selection's anchor and the caret, in UTF-16 offsets of the row.
    std::pair<qsizetype, qsizetype> rowSelection() const;
    // Selects from anchor to position (offsets of the row); the editor moves
    // its part of the row there when the caret lies outside it.
    void setRowSelection(qsizetype anchor, qsizetype position);
    // Where the editor's part of the row starts.
    qsizetype windowStart() const { return m_before.size(); }

    // The height the text takes at a width (at least kMinimumHeight).
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    // Line ends come in as spaces: a paste never splits the row.
    QString fittedPaste(QString text) const override;
    void insertPaste(const QString &text) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Holds text, the editor's part of it around caret (an offset of text),
    // the caret put there; not reported.
    void holdText(const QString &text, qsizetype caret);
    // Moves the part along, after the current event, when the caret came
    // near an edge with more of the row beyond it.
    void followCaret();
    void writerChanged();
    // Shows the caret afresh while focused, as a move or a key does.
    void restartBlink();

    QString m_lastLocalText;
    // The row's text before and after the editor's part.
    QString m_before;
    QString m_after;
    bool m_settingText = false;
    bool m_followPosted = false;
    QTimer m_blink;
    bool m_caretOn = false;
};

} // namespace ui::outline
