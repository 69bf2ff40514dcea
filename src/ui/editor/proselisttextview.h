#pragma once
// The prose editor's text view: list keys over the pure list operations, each
// applied as one undoable change; plain-text pastes and text drops; the text
// read back exactly as the writer typed it; and the note of the last edit
// that stayed within one line, for the bookkeeping that follows each change.
//
// Folds: a folded list item's nested lines are hidden blocks (the layout is
// told; no format, no undo step, no character changes). The chevrons and
// badges are painted over the viewport for the items on screen, at the places
// the layout gives when painting, so they follow scrolling and resizing. The
// hints of those items (and of each fold's item after a change) are read
// from the lines the blocks keep, so a keystroke costs what its neighbourhood
// does, never a scan of the whole text. The caret never rests in a hidden
// line, and a change that meets a folded scope unfolds it.

#include "editor/prose/prosedropbridge.h"
#include "editor/prose/prosefolds.h"
#include "editor/prose/proselist.h"
#include "ui/editor/filedroptextview.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>

#include <functional>
#include <optional>

namespace ui::editor {

class ProseListTextView : public FileDropTextView, public ::editor::ProseDropTarget {
    Q_OBJECT
public:
    // The last accepted edit within one line: the replaced range and the
    // replacement's length minus the range's.
    struct PlainEdit {
        ::editor::ProseList::Range range;
        qsizetype delta = 0;
        bool operator==(const PlainEdit &) const = default;
    };

    explicit ProseListTextView(QWidget *parent = nullptr);
    ~ProseListTextView() override;

    // The text as the writer has it: QTextDocument keeps block ends as
    // U+2029, which go back to line feeds; NBSP and U+2028 stay (toPlainText
    // would turn them into a space and a line feed).
    QString rawText() const;
    static QString rawTextOf(const QTextDocument &document);
    // The raw text of [position, position + length), as rawText has it.
    QString rawTextIn(qsizetype position, qsizetype length) const;

    // What the changes since the last take (or since the text was put in)
    // did to the raw text: the range [position, position + removed) of the
    // text as it was then is now [position, position + inserted.size()).
    // Several changes come as one range around them all; changes that do
    // not add up come as the whole text replaced. A restyle comes as its
    // characters, unchanged. None when no change came.
    struct TextChange {
        qsizetype position = 0;
        qsizetype removed = 0;
        QString inserted;
        bool operator==(const TextChange &) const = default;
    };
    std::optional<TextChange> takeChange();

    // Applies a list edit as one undoable change and puts the caret at its
    // caret, clamped to the text. False when nothing changed.
    bool applyEdit(const ::editor::ProseList::Edit &edit);

    const std::optional<PlainEdit> &pendingPlainEdit() const { return m_pendingPlainEdit; }
    // After each change and each load: the folds are kept in step with the
    // edit (by arithmetic after a change within one line, else re-found in a
    // fresh scan) and the chrome is refreshed.
    void refreshAfterTextChange();
    // Puts a new text in from code (a load): folds whose item line is still
    // found stay folded.
    void replaceText(const QString &text);

    // Folds.
    const QList<::editor::ProseFolds::Fold> &folds() const { return m_folds; }
    // Folds hint's item when open, unfolds it when folded.
    void toggleFold(const ::editor::ProseList::ParentHint &hint);
    // Unfolds every fold whose hidden lines range meets (a find hit).
    void unfoldAround(::editor::ProseList::Range range);
    // The parent hints of the whole text as it is now (computed once per
    // change, when asked: a rescan, a test).
    const QList<::editor::ProseList::ParentHint> &parentHints();
    // The hint of the item whose line starts at markerStart, if it has one.
    std::optional<::editor::ProseList::ParentHint> hintAt(qsizetype markerStart);
    // The typewriter's glide while it runs, or null.
    QPropertyAnimation *runningGlide() const;
    // How many times the folds were re-found in a fresh scan.
    int foldRescans() const { return m_foldRescans; }

    // The chevrons of the whole text as they stand (computed when asked),
    // and how many times the chevrons on screen were laid out anew.
    const QList<::editor::ProseFolds::ChromeHint> &chromeHints();
    int chromeLayouts() const { return m_chromeLayouts; }
    // Where the chevron and the badge of an item are drawn (viewport
    // coordinates), or none when not shown.
    std::optional<QRectF> chevronRect(qsizetype markerStart);
    std::optional<QRectF> badgeRect(qsizetype markerStart);
    static constexpr qreal kGlyphWidth = 64;
    static constexpr qreal kGlyphHeight = 17.6;

    // Finds the piece folder dropped images go into (only while it is that
    // folder); empty for a draft or an outside file.
    FindFolder ingestFolder;
    // Dropped files that the app routes back here: images go into
    // ingestFolder's assets/ and are linked in the text.
    bool ingestDrop(const QList<QUrl> &urls) override;
    // On each resize of the visible area, before the scroll range is worked
    // out for it (before the first paint on show, and on every resize after);
    // answers whether the room around the text changed, which brings the
    // caret into view.
    std::function<bool()> onViewportResized;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Moves what the view shows as it is where no other widget lies over
    // it (the typewriter's glide scrolls at every frame), and paints anew
    // only what comes into view and what lies under another widget.
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    QString fittedPaste(QString text) const override;
    void revealInserted(::editor::ProseList::Range range) override;

private:
    void noteChange(int position, int removed, int added);
    // Adds a change to the one takeChange answers next.
    void composeChange(int position, int removed, int added);
    // Tab, Shift+Tab, Alt+Up and Alt+Down on a list line; false when the key
    // is not one of them there.
    bool listKey(QKeyEvent *event);

    // The single-line path; false when a scope is no longer hidden as
    // expected (the rescan then sets things right).
    bool applyPlainEditToFolds();
    // folding: the item of a fold just made, the one fold that may hide
    // the caret's line (the caret then goes to the end of the item's line).
    void rescanFolds(std::optional<qsizetype> folding = std::nullopt);
    // Shows and hides the blocks of ranges (all of them when none) by the
    // folds, telling the layout of each block that changed.
    void applyVisibility(std::optional<QList<::editor::ProseList::Range>> ranges = std::nullopt);
    void keepCaretOutside();
    void scheduleChromeRefresh(std::optional<::editor::ProseList::Range> edited);
    void layoutChrome();
    // The chevrons of the items whose line starts in [first, last] and is
    // shown.
    QList<::editor::ProseFolds::ChromeHint> chromeIn(qsizetype first, qsizetype last);
    // Whether the highlighter has styled the whole text as it is now.
    bool indexed() const;
    // The chevron of one item, when it is a parent whose line is shown.
    std::optional<::editor::ProseFolds::ChromeHint> chromeAt(qsizetype markerStart);
    // Where a chevron and a badge go (viewport coordinates).
    std::optional<QRectF> chevronPlace(const ::editor::ProseFolds::ChromeHint &hint) const;
    std::optional<QRectF> badgePlace(const ::editor::ProseFolds::ChromeHint &hint) const;
    // The caret's rectangle at position, in viewport coordinates.
    std::optional<QRectF> caretRect(qsizetype position) const;
    ::editor::ProseFolds::TextEnd textEnd() const;
    // The text positions the viewport shows.
    std::pair<qsizetype, qsizetype> shownRange() const;
    // The parts of the viewport that no widget above it covers, as
    // columns: a vertical scroll moves each one's content within it.
    QList<QRect> uncoveredColumns() const;
    // The text's own repaints (contents coordinates). While the typewriter's
    // glide runs, they wait for its next frame, which paints the text anew
    // where it moved anyway: one paint for both, none between two frames.
    Q_SLOT void repaintContents(const QRectF &rect);
    // Paints the repaints held for the glide, where the text stands now.
    void releaseHeldRepaint();
    void updateContents(const QRectF &rect);
    const QPixmap &glyph(const QString &text, bool folded);
    // The chevrons on screen, moved with the changes made since.
    QList<::editor::ProseFolds::ChromeHint> drawnChromeMoved() const;
    void keepChrome(QList<::editor::ProseFolds::ChromeHint> now, std::pair<qsizetype, qsizetype> range);
    // The chevron hit by a click at point, if any.
    std::optional<::editor::ProseList::ParentHint> chevronAt(const QPointF &point);

    std::optional<PlainEdit> m_pendingPlainEdit;
    QRectF m_heldRepaint;
    QMetaObject::Connection m_heldRelease;
    int m_blockCount = 1;
    int m_changesSinceRefresh = 0;
    bool m_replacing = false;
    bool m_listEditing = false;
    bool m_foldsNeedRescan = false;
    bool m_snapping = false;
    bool m_arrowing = false;
    QList<::editor::ProseList::Range> m_reveal;
    std::optional<::editor::ProseList::Range> m_lastEdit;
    int m_foldRescans = 0;

    QList<::editor::ProseFolds::Fold> m_folds;
    quint64 m_textRevision = 0;
    mutable quint64 m_rawRevision = ~quint64(0);
    mutable QString m_raw;
    // The changes since the last take, as one range; the raw text's length
    // after them by their own count; whether they did not add up.
    struct PendingChange {
        qsizetype position = 0;
        qsizetype removed = 0;
        qsizetype added = 0;
    };
    std::optional<PendingChange> m_pendingChange;
    qsizetype m_changedLength = 0;
    qsizetype m_takenLength = 0; // when last taken
    bool m_changesAddUp = true;
    quint64 m_hintsRevision = ~quint64(0);
    mutable quint64 m_indexedRevision = ~quint64(0);
    mutable QPointer<QPropertyAnimation> m_glide;
    QList<::editor::ProseList::ParentHint> m_hints;
    qsizetype m_lastCaret = 0;

    quint64 m_allChromeRevision = ~quint64(0);
    QList<::editor::ProseFolds::Fold> m_allChromeFolds;
    QList<::editor::ProseFolds::ChromeHint> m_allChrome;
    // The chevrons on screen, for the text revision, folds and shown range
    // they were computed for.
    QList<::editor::ProseFolds::ChromeHint> m_chrome;
    quint64 m_chromeRevision = ~quint64(0);
    QList<::editor::ProseFolds::Fold> m_chromeFolds;
    std::pair<qsizetype, qsizetype> m_chromeRange{-1, -1};
    bool m_chromePosted = false;
    bool m_chromeFull = false;
    std::optional<::editor::ProseList::Range> m_chromeEdited;
    // The changes since the chevrons on screen were found, each the range it
    // replaced and how far it moved what follows; whether all were kept.
    struct ChromeEdit {
        ::editor::ProseList::Range edited;
        qsizetype delta = 0;
    };
    QList<ChromeEdit> m_chromeEdits;
    bool m_chromeEditsKept = true;
    int m_chromeLayouts = 0;
    QHash<QString, QPixmap> m_glyphs;
    qreal m_glyphRatio = 0;
};

} // namespace ui::editor
