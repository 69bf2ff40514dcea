#pragma once
// The editor of the focused outline row: plain text on one logical line that
// wraps and grows with its text. Every change the writer makes goes to onEdit
// as the whole text; the structure keys (arrows with modifiers, Tab, Return,
// Escape) go to onStructure and never edit the text. Text put in from code
// is not reported. A row may hold a whole pasted text on its one line: the
// editor then holds a part of it around the caret (offsets in and out are
// the whole row's).

#include "editor/outline/structureop.h"
#include "ui/chrome/heldpart.h"
#include "ui/editor/filedroptextview.h"

#include <QTimer>

#include <functional>
#include <optional>

namespace ui::outline {

class RowTextView : public ui::chrome::HeldPart<ui::editor::FileDropTextView> {
    Q_OBJECT
public:
    using EditAction = std::function<void(const QString &text)>;
    using StructureAction = std::function<void(const ::editor::outline::StructureOp &op)>;

    // The height never goes below one comfortable line.
    static constexpr int kMinimumHeight = 21;

    // The caret in grapheme clusters; none puts it at the end. The view takes
    // the keyboard once it is in a window, after the current event.
    RowTextView(const QString &text, std::optional<qsizetype> caret, QWidget *parent = nullptr);

    EditAction onEdit;
    StructureAction onStructure;

    // The row's text as the editor now holds it: replaced (caret at the end)
    // only when it differs from what the view last set or the writer typed.
    void updateText(const QString &text);
    const QString &lastLocalText() const { return m_lastLocalText; }
    // The caret in grapheme clusters.
    qsizetype caretGraphemes() const;

    // The height the text takes at a width (at least kMinimumHeight).
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    // Line ends come in as spaces: a paste never splits the row.
    QString fittedPaste(QString text) const override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Puts text in from code, the caret at caret (an offset); not reported.
    void putText(const QString &text, qsizetype caret);
    void writerChanged();
    // Shows the caret afresh while focused, as a move or a key does.
    void restartBlink();

    QString m_lastLocalText;
    bool m_settingText = false;
    QTimer m_blink;
    bool m_caretOn = false;
};

} // namespace ui::outline
