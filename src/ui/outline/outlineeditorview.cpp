/*
 * Shows an outline as a list of painted rows with a single live text editor over the focused one.
 * OutlineEditorState holds the rows, focus, folds, zoom, selection and drag; each user action here
 * calls into it and then refresh. refresh turns visibleRows into model items, patches or resets
 * the model, picks the list, empty or held page, and has syncEditor create, update or drop the
 * RowTextView. The delegate paints rows and measures them, memoising heights per row id, while the
 * list view forwards mouse events back here. Committed text goes to the session or the draft
 * callback, and a reload carries the writer's caret across the span the session replaced.
 */
#include "ui/outline/outlineeditorview.h"

#include "editor/prose/prosestyle.h"
#include "foundation/text.h"
#include "model/editorsession.h"
#include "ui/chrome/borderedsecondarybuttonstyle.h"
#include "ui/chrome/palette.h"
#include "ui/outline/outlineinline.h"
#include "ui/outline/rowtextview.h"

#include <QAbstractItemDelegate>
#include <QAbstractListModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace ui::outline {

using Row = ::editor::outline::OutlinePresenter::Row;
using namespace Qt::StringLiterals;

namespace {

// The interface mono face at a pixel size, used for fold counts, grips and header crumbs.
QFont monoFont(int pixelSize)
{
    return chrome::Typeface::font(chrome::Typeface::mono(), pixelSize);
}

// Whether a text surely fits on one line of the body face at a width, from
// the advances of its characters (no shaping), with a tenth to spare for
// kerning and bold; anything outside the common scripts is left to layout.
bool surelyOneLine(const QString &text, int width)
{
    // Both statics live for the whole process: the metrics of the body font, and an advance for
    // each UTF-16 unit below U+3000, filled on first use, where -1 means not yet measured.
    static const QFontMetrics metrics(::editor::ProsePresenter::bodyFont());
    static std::array<int, 0x3000> advances = [] {
        std::array<int, 0x3000> none;
        none.fill(-1);
        return none;
    }();
    qint64 sum = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // A unit at or above U+3000, surrogates included, is never judged here and sends the text
        // to full layout.
        if (unit >= advances.size())
            return false;
        int &advance = advances[unit];
        if (advance < 0)
            advance = metrics.horizontalAdvance(c);
        sum += advance;
    }
    // The sum may be at most nine tenths of the width: at 400 px, advances totalling 360 pass and
    // 361 do not. The qint64 keeps a long text's sum from overflowing.
    return sum * 10 <= qint64(width) * 9;
}

// What a row not being edited shows of its text: a row holding a whole
// pasted text shows its start, as much as its editor holds at once, since
// Qt lays out and shapes a line whole.
QString shownText(const QString &text)
{
    // Short texts come back whole. A longer one is cut at the last grapheme boundary no later than
    // kWindow units, so no cluster is split, and then gets an ellipsis.
    if (text.size() <= RowTextView::kWindow)
        return text;
    return text.left(foundation::text::graphemeFloor(text, RowTextView::kWindow)) + u"…"_s;
}

// The height of a text laid out in the body face at a width.
int laidOutHeight(const InlineText &text, int width)
{
    static const QFontMetrics metrics(::editor::ProsePresenter::bodyFont());
    // Fast path: unformatted text that fits the width unwrapped is one line high, with no layout
    // built.
    if (text.formats.isEmpty() && metrics.horizontalAdvance(text.text) <= width)
        return metrics.height();
    QTextLayout layout(text.text, ::editor::ProsePresenter::bodyFont());
    layout.setFormats(text.formats);
    QTextOption option;
    // Wraps at words, or anywhere when a word is wider than the line, just as paint does, so the
    // measured height matches the painted one.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    // At least one line high, so an empty layout still gets a line's room; a fractional height
    // rounds up.
    return std::max(metrics.height(), int(std::ceil(height)));
}

// A bullet-list symbol drawn in code: three dots, each with its line.
class ListSymbol : public QWidget {
public:
    // A 34 by 30 box: three rows of dot and line, 10 px apart and starting at y = 5.
    explicit ListSymbol(QWidget *parent) : QWidget(parent) { setFixedSize(34, 30); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor grey = chrome::Palette::inkMuted();
        for (int i = 0; i < 3; ++i) {
            const qreal y = 5 + i * 10;
            painter.setPen(Qt::NoPen);
            painter.setBrush(grey);
            painter.drawEllipse(QPointF(4, y), 2.6, 2.6);
            painter.setPen(QPen(grey, 2.4, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(11, y), QPointF(32, y));
        }
    }
};

QLabel *greyLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, chrome::Palette::inkMuted());
    label->setPalette(palette);
    return label;
}

// A flat, borderless button that never takes focus, so clicking a crumb leaves the keyboard where
// it was.
QPushButton *plainButton(const QString &text, const QColor &colour, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(monoFont(12));
    button->setStyleSheet(
        u"QPushButton { border: none; padding: 0; color: %1; background: transparent; }"_s.arg(colour.name()));
    return button;
}

} // namespace

// --- The rows -------------------------------------------------------------------

struct OutlineItem {
    // top and tail are padding items before and after the rows; title takes top's place when the
    // outline has a title; row carries one visible row.
    enum class Kind { top, title, row, tail };
    Kind kind = Kind::top;
    Row row;
    // Pixels of space above the row, from rowGaps; they count in the item's height and push its
    // hit rectangle down.
    int gap = 0;
    QString title;
    // Defaulted equality lets refresh skip the items that did not change.
    bool operator==(const OutlineItem &) const = default;
};

class OutlineRowModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // A flat list: a valid parent has no children.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(items.size()); }
    // What assistive tools read: a row's text, and what its bullet does.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= items.size())
            return {};
        const OutlineItem &item = items.at(index.row());
        // Only rows have text; padding and title items report nothing.
        if (item.kind != OutlineItem::Kind::row)
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return item.row.text;
        case Qt::AccessibleDescriptionRole:
            // A childless row's bullet only focuses the row, so there is nothing to describe.
            if (item.row.childCount == 0)
                return {};
            return (item.row.isFolded ? u"Unfold "_s : u"Fold "_s) + item.row.text;
        default: return {};
        }
    }

    // A full reset, used when rows were added, removed or reordered.
    void replaceAll(QList<OutlineItem> next)
    {
        beginResetModel();
        items = std::move(next);
        endResetModel();
    }
    // Tells the view that one item's data changed, so that item is repainted.
    void changed(int at) { emit dataChanged(index(at), index(at)); }

    QList<OutlineItem> items;
};

class OutlineRowDelegate : public QAbstractItemDelegate {
public:
    explicit OutlineRowDelegate(OutlineEditorView *view) : QAbstractItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // Every item is as wide as the viewport; heightOf gives its height at that width.
        const int width = m_view->listView()->viewport()->width();
        return {width, heightOf(m_view->m_model->items.at(index.row()), width)};
    }

    int heightOf(const OutlineItem &item, int width) const
    {
        // Padding and title items have fixed heights; the title's is the top room plus one
        // lead-font line plus the gap below it.
        switch (item.kind) {
        case OutlineItem::Kind::top: return OutlineEditorView::kTopRoom;
        case OutlineItem::Kind::tail: return OutlineEditorView::kBottomRoom;
        case OutlineItem::Kind::title:
            return OutlineEditorView::kTopRoom + QFontMetrics(::editor::ProsePresenter::leadFont()).height()
                   + OutlineEditorView::kTitleGap;
        case OutlineItem::Kind::row: break;
        }
        const int textWidth = textWidthOf(item.row, width);
        int textHeight = 0;
        // The row being edited is as tall as its editor, which may differ from the painted text;
        // other rows use the memoised height.
        if (m_view->m_editor && m_view->m_editorID == item.row.id)
            textHeight = m_view->m_editor->heightForWidth(textWidth);
        else
            textHeight = memoHeight(item.row, textWidth);
        // The gap sits on top; below it the row is at least one bullet high, or else its text
        // height plus the padding above and below.
        return item.gap + std::max(OutlineEditorView::kBulletHeight, textHeight + 2 * OutlineEditorView::kTextPad);
    }

    static int countWidth(const Row &row)
    {
        // Room for a fold count such as "⋯ 12": the gap before it plus its width in the 11 px mono
        // face, or 0 when the row shows no count.
        const QString count = OutlineEditorView::foldCountText(row);
        return count.isEmpty() ? 0 : OutlineEditorView::kCountGap + QFontMetrics(monoFont(11)).horizontalAdvance(count);
    }

    static int textLeft(const Row &row)
    {
        // The grip, then one indent per depth level, then the bullet: the text starts after all
        // three.
        return OutlineEditorView::kGripWidth + row.depth * OutlineEditorView::kIndent + OutlineEditorView::kBulletWidth;
    }

    static int textWidthOf(const Row &row, int width)
    {
        // Never under 40 px however deep or narrow the row, so the text always has room to wrap.
        return std::max(40, width - textLeft(row) - OutlineEditorView::kTrailing - countWidth(row));
    }

    static OutlineEditorView::RowParts partsOf(const OutlineItem &item, const QRect &rect)
    {
        OutlineEditorView::RowParts parts;
        // The row part leaves out the gap above it; every other part is measured from its top.
        parts.row = rect.adjusted(0, item.gap, 0, 0);
        const int left = rect.left();
        parts.grip = QRect(left, parts.row.top(), OutlineEditorView::kGripWidth, parts.row.height());
        const int bulletLeft = left + OutlineEditorView::kGripWidth + item.row.depth * OutlineEditorView::kIndent;
        parts.bullet =
            QRect(bulletLeft, parts.row.top(), OutlineEditorView::kBulletWidth, OutlineEditorView::kBulletHeight);
        const int textWidth = textWidthOf(item.row, rect.width());
        parts.text = QRect(left + textLeft(item.row), parts.row.top() + OutlineEditorView::kTextPad, textWidth,
                           parts.row.height() - 2 * OutlineEditorView::kTextPad);
        // The count sits just right of the text, 5 px below the row's top and one mono line high.
        if (const int count = countWidth(item.row); count > 0)
            parts.count = QRect(parts.text.right() + 1 + OutlineEditorView::kCountGap, parts.row.top() + 5,
                                count - OutlineEditorView::kCountGap, QFontMetrics(monoFont(11)).height());
        return parts;
    }

    const InlineText &inlineOf(const Row &row) const
    {
        // Memo entries are keyed by row id and created on first use; a changed source resets both
        // the rendered text and the measured width.
        Memo &memo = m_memo[row.id];
        if (memo.source != row.text) {
            memo.source = row.text;
            memo.width = -1;
            memo.rendered = false;
        }
        if (!memo.rendered) {
            // Renders inline markup for the shown start of the text only, so a long pasted row is
            // never formatted whole.
            memo.inlineText = renderInline(shownText(row.text));
            memo.rendered = true;
        }
        return memo.inlineText;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const OutlineItem &item = m_view->m_model->items.at(index.row());
        // The title item draws one elided line in the lead font, inside the grip, top and trailing
        // margins.
        if (item.kind == OutlineItem::Kind::title) {
            painter->setFont(::editor::ProsePresenter::leadFont());
            painter->setPen(chrome::Palette::ink());
            const QRect line = option.rect.adjusted(OutlineEditorView::kGripWidth, OutlineEditorView::kTopRoom,
                                                    -OutlineEditorView::kTrailing, -OutlineEditorView::kTitleGap);
            painter->drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                              painter->fontMetrics().elidedText(item.title, Qt::ElideRight, line.width()));
            return;
        }
        // Padding items paint nothing.
        if (item.kind != OutlineItem::Kind::row)
            return;
        const Row &row = item.row;
        const OutlineEditorView::RowParts parts = partsOf(item, option.rect);
        const ::editor::outline::OutlineEditorState &state = m_view->m_state;
        const std::optional<::editor::outline::DragInfo> &drag = state.drag();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Rows being dragged are drawn faint for as long as the drag lasts.
        if (drag && drag->moving.contains(row.id))
            painter->setOpacity(0.3);
        if (m_view->m_selected.contains(row.id))
            painter->fillRect(parts.row, chrome::Palette::faded(chrome::Palette::accent(), 0.08));
        // The guides run down from each ancestor's bullet.
        for (int level = 0; level < row.depth; ++level) {
            // One hairline per ancestor level, at the centre of that level's bullet column.
            const int x = parts.row.left() + OutlineEditorView::kGripWidth + level * OutlineEditorView::kIndent
                          + OutlineEditorView::kBulletWidth / 2;
            painter->fillRect(QRect(x, parts.row.top(), 1, parts.row.height()), chrome::Palette::rule());
        }
        // The grip's dots show only on the hovered row and only when no drag is on, centred in the
        // bullet-high top of the grip.
        if (state.hoverID() == row.id && !drag) {
            painter->setFont(monoFont(11));
            painter->setPen(chrome::Palette::faded(chrome::Palette::inkMuted(), 0.85));
            painter->drawText(parts.grip.adjusted(0, 0, 0, -(parts.grip.height() - OutlineEditorView::kBulletHeight)),
                              Qt::AlignCenter, u"⋮⋮"_s);
        }
        // Top-level bullets are drawn larger, and a folded row's bullet takes the accent colour.
        painter->setFont(chrome::Typeface::system(row.depth == 0 ? 10 : 7));
        painter->setPen(row.isFolded ? chrome::Palette::accent() : chrome::Palette::faded(chrome::Palette::ink(), 0.8));
        painter->drawText(parts.bullet, Qt::AlignCenter, u"●"_s);
        const bool editing = m_view->m_editor && m_view->m_editorID == row.id;
        // The edited row's text belongs to its editor widget on top, so the painter leaves it out.
        if (!editing) {
            // An empty row is a space in the hairline colour: a line's room, nothing seen.
            static const InlineText space{u" "_s, {}};
            const InlineText &text = row.text.isEmpty() ? space : inlineOf(row);
            // Laid out with the same wrap mode laidOutHeight uses, so the painted text fits the
            // height the delegate reported.
            QTextLayout layout(text.text, ::editor::ProsePresenter::bodyFont());
            layout.setFormats(text.formats);
            QTextOption textOption;
            textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(textOption);
            layout.beginLayout();
            qreal y = 0;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(parts.text.width());
                line.setPosition(QPointF(0, y));
                y += line.height();
            }
            layout.endLayout();
            painter->setPen(row.text.isEmpty() ? chrome::Palette::rule() : chrome::Palette::ink());
            layout.draw(painter, parts.text.topLeft());
        }
        if (!parts.count.isEmpty()) {
            painter->setFont(monoFont(11));
            painter->setPen(chrome::Palette::accent());
            painter->drawText(parts.count, Qt::AlignLeft | Qt::AlignTop, OutlineEditorView::foldCountText(row));
        }
        // Restored before the indicator, so the indicator is not drawn at the faint drag opacity.
        painter->restore();
        // Only the row the drag is aimed at gets the drop indicator.
        if (drag && drag->target && drag->target->id == row.id)
            paintIndicator(*painter, parts, row, *drag);
    }

    static void paintIndicator(QPainter &painter, const OutlineEditorView::RowParts &parts, const Row &row,
                               const ::editor::outline::DragInfo &drag)
    {
        using Kind = ::editor::outline::OutlinePresenter::DropTarget::Kind;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(drag.valid ? chrome::Palette::accent() : chrome::Palette::inkMuted(), 2);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        if (!drag.valid)
            pen.setDashPattern({2.5, 1.5}); // 5 px drawn, 3 px gap at width 2
        // The indicator starts under the centre of the target row's own bullet and runs to the
        // row's right edge.
        const qreal left = parts.row.left() + OutlineEditorView::kGripWidth + row.depth * OutlineEditorView::kIndent
                           + OutlineEditorView::kBulletWidth / 2.0;
        const qreal right = parts.row.right() + 1;
        // Dropping as last child outlines the whole row; before or after draws a line along the
        // row's top or bottom edge.
        if (drag.target->kind == Kind::lastChild) {
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(parts.row).adjusted(1, 1, -1, -1), 4, 4);
        } else {
            const qreal y = drag.target->kind == Kind::before ? parts.row.top() : parts.row.bottom() + 1;
            // A valid drop gets a solid 2 px bar centred on the edge, and an invalid one a dashed
            // line in the muted pen.
            if (drag.valid) {
                painter.fillRect(QRectF(left, y - 1, right - left, 2), chrome::Palette::accent());
            } else {
                painter.setPen(pen);
                painter.drawLine(QPointF(left, y), QPointF(right, y));
            }
        }
        painter.restore();
    }

    // Drops a row's memo, so its text and height are measured afresh next time.
    void forget(const QUuid &id) { m_memo.remove(id); }

private:
    // Per row: the source text both caches were made from, its rendered inline text, and its
    // height at one width.
    struct Memo {
        QString source;
        InlineText inlineText;
        bool rendered = false;
        int width = -1;
        int height = 0;
    };

    int memoHeight(const Row &row, int width) const
    {
        Memo &memo = m_memo[row.id];
        // A changed source invalidates the rendered text too, just as inlineOf does.
        if (memo.source != row.text)
            memo.rendered = false;
        if (memo.width == width && memo.source == row.text)
            return memo.height;
        memo.source = row.text;
        memo.width = width;
        // Markers only take room away, so a source that fits on one line is
        // one line shown; code, in its wider face, is laid out.
        static const QFontMetrics metrics(::editor::ProsePresenter::bodyFont());
        // The fast path applies only to text within the shown window, with no backticks, that
        // surelyOneLine accepts; anything else is rendered and laid out.
        if (row.text.size() <= RowTextView::kWindow && !row.text.contains(u'`') && surelyOneLine(row.text, width))
            memo.height = metrics.height();
        else
            memo.height = laidOutHeight(inlineOf(row), width);
        return memo.height;
    }

    OutlineEditorView *m_view;
    mutable QHash<QUuid, Memo> m_memo;
};

// The list's mouse events are the rows' catchers.
class OutlineListView : public QListView {
public:
    // The OutlineEditorView holds all the behaviour; this view only forwards input to it and keeps
    // the editor in place.
    OutlineListView(OutlineEditorView *view, QWidget *parent) : QListView(parent), m_view(view)
    {
        setFrameShape(QFrame::NoFrame);
        // The list has no selection or item editing of its own; selection lives in the outline
        // state.
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        // A press on a row never takes the keyboard from the row editor.
        setFocusPolicy(Qt::NoFocus);
        // Per-pixel scrolling suits rows of very different heights.
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setResizeMode(QListView::Adjust);
        // Rows differ in height, so each item's size is asked for separately.
        setUniformItemSizes(false);
        // Tracking with no button pressed feeds the hover state and the grip cursor.
        setMouseTracking(true);
        viewport()->setMouseTracking(true);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        QPalette palette = this->palette();
        // A transparent base and background let whatever lies behind the list show through.
        palette.setColor(QPalette::Base, Qt::transparent);
        setPalette(palette);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Only left presses reach the outline view; the base handler is never called, so QListView
        // sets no current index of its own.
        if (event->button() == Qt::LeftButton)
            m_view->pressAt(event->position().toPoint(), event->modifiers());
        event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_view->doubleClickAt(event->position().toPoint());
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        m_view->moveAt(event->position().toPoint());
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_view->releaseAt(event->position().toPoint());
        event->accept();
    }
    bool viewportEvent(QEvent *event) override
    {
        // Only tooltip events are handled here; the tip is hidden when helpAt has nothing for that
        // point.
        if (event->type() != QEvent::ToolTip)
            return QListView::viewportEvent(event);
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = m_view->helpAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    void leaveEvent(QEvent *event) override
    {
        // Leaving the list clears the hover, so no grip stays shown.
        m_view->hoverAt(std::nullopt);
        QListView::leaveEvent(event);
    }
    void updateGeometries() override
    {
        QListView::updateGeometries();
        // After the list recomputes its geometry or scrolls, the editor is moved to follow its
        // row.
        m_view->placeEditor();
    }
    void scrollContentsBy(int dx, int dy) override
    {
        QListView::scrollContentsBy(dx, dy);
        m_view->placeEditor();
    }

private:
    OutlineEditorView *m_view;
};

// --- The editor -------------------------------------------------------------------

OutlineEditorView::OutlineEditorView(Inputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_session(m_inputs.session)
{
    // Text the state commits comes back through commitText, which passes it to the session or the
    // draft callback.
    m_state.setCommitSink([this](const QString &text) { commitText(text); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setToolTip(u"double-click a bullet zooms in · Esc zooms out one level"_s);
    m_headerRow = new QHBoxLayout(m_header);
    m_headerRow->setContentsMargins(20, 12, 20, 4);
    m_headerRow->setSpacing(4);
    // The breadcrumb header stays hidden until rebuildHeader finds a zoom.
    m_header->hide();
    column->addWidget(m_header);

    // Three pages: the row list, an empty-outline notice and a held notice; refresh picks one.
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    m_list = new OutlineListView(this, m_stack);
    // The model and delegate are children of this view and read its items and state directly.
    m_model = new OutlineRowModel(this);
    m_delegate = new OutlineRowDelegate(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_stack->addWidget(m_list);

    m_empty = new QWidget(m_stack);
    {
        auto *layout = new QVBoxLayout(m_empty);
        layout->setSpacing(10);
        layout->addStretch(1);
        layout->addWidget(new ListSymbol(m_empty), 0, Qt::AlignHCenter);
        auto *text = greyLabel(emptyText, chrome::Typeface::system(15), m_empty);
        text->setAlignment(Qt::AlignHCenter);
        layout->addWidget(text, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }
    m_stack->addWidget(m_empty);

    m_held = new QWidget(m_stack);
    {
        auto *layout = new QVBoxLayout(m_held);
        layout->setContentsMargins(48, 48, 48, 48);
        layout->setSpacing(10);
        layout->addStretch(1);
        layout->addWidget(new ListSymbol(m_held), 0, Qt::AlignHCenter);
        auto *title = new QLabel(heldTitle, m_held);
        title->setTextFormat(Qt::PlainText);
        title->setFont(chrome::Typeface::font(chrome::Typeface::serif(), 17, QFont::DemiBold));
        title->setAlignment(Qt::AlignHCenter);
        title->setWordWrap(true);
        layout->addWidget(title);
        auto *text = greyLabel(heldText, chrome::Typeface::font(chrome::Typeface::serif(), 13), m_held);
        text->setAlignment(Qt::AlignHCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
        auto *open = new QPushButton(openInProseLabel, m_held);
        open->setObjectName(u"openInProse"_s);
        // Never the keyboard's next stop when the rows go: a typed space
        // must not press it.
        open->setFocusPolicy(Qt::NoFocus);
        chrome::BorderedSecondaryButtonStyle::apply(open, 28);
        connect(open, &QPushButton::clicked, this, [this] {
            if (m_inputs.openInProse)
                m_inputs.openInProse();
        });
        // Shown only when an openInProse callback is given.
        open->setVisible(bool(m_inputs.openInProse));
        layout->addSpacing(6);
        layout->addWidget(open, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }
    m_stack->addWidget(m_held);

    // Each new load generation of the session rebuilds everything; without a session, the draft
    // text is loaded once.
    if (m_session)
        connect(m_session, &model::EditorSession::loadGenerationChanged, this, &OutlineEditorView::reload);
    reload();
}

OutlineEditorView::~OutlineEditorView()
{
    // Removes the application-wide filter installed in showEvent if it is still on.
    if (m_filtering)
        qApp->removeEventFilter(this);
    // The editor's callbacks point here.
    if (m_editor) {
        m_editor->onEdit = {};
        m_editor->onStructure = {};
    }
}

void OutlineEditorView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Focus given to the view passes on to the row editor with the original reason.
    if (m_editor && m_editor->isVisible())
        m_editor->setFocus(event->reason());
}

QListView *OutlineEditorView::listView() const
{
    return m_list;
}

void OutlineEditorView::reload()
{
    std::optional<::editor::WriterPlace> place;
    // The writer's place is kept only when this state already loaded an older generation of the
    // session, so a first load records none.
    if (m_session && m_state.loadedGeneration() >= 0 && m_state.loadedGeneration() != m_session->loadGeneration())
        place = writerPlace();
    m_fileText = m_session ? m_session->text() : m_inputs.draftText.value_or(QString());
    if (m_session)
        m_state.reloadFromSession(m_session->loadGeneration(), m_fileText, m_inputs.lossChosen);
    else
        m_state.loadDraft(m_fileText);
    // Every row is new: the old editor goes.
    dropEditor();
    refresh();
    // Maps the old place through the span the session replaced, so the caret follows its text.
    if (place)
        placeWriter(*place, m_session->replacedSpan(), m_session->replacement());
}

std::optional<::editor::WriterPlace> OutlineEditorView::writerPlace() const
{
    const std::optional<QUuid> focused = m_state.focusedID();
    const std::optional<qsizetype> start = focused ? m_state.textOffset(*focused) : std::nullopt;
    // No place without a focused row that has an offset, nor while the outline is held.
    if (!start || m_state.isHeld())
        return std::nullopt;
    // Found in the rows' own text, measured in the file's.
    ::editor::WriterPlace inRows;
    inRows.text = m_state.outlineText();
    // Only the edited row has a selection to read; otherwise the caret sits at the row's start.
    if (m_editor && m_editorID == *focused) {
        const auto [anchor, position] = m_editor->wholeSelection();
        // Editor offsets count from the row's start; adding that start gives offsets in
        // outlineText. Example: a row starting at 120 with a selection from 3 to 7 gives 123 to
        // 127.
        inRows.selection = {*start + anchor, *start + position};
    } else {
        inRows.selection = {*start, *start};
    }
    ::editor::WriterPlace place;
    place.text = m_fileText;
    // Translated from the outline's text into the file's text by WriterPlace::in.
    place.selection = inRows.in(m_fileText);
    const int at = indexOfRow(*focused);
    // caretTop is the row's top in viewport coordinates, or 0 when the row is not listed.
    place.caretTop = at >= 0 ? m_list->visualRect(m_model->index(at)).top() : 0;
    return place;
}

void OutlineEditorView::takePlace(const ::editor::WriterPlace &place)
{
    // No edit lies between the two texts, so the place is mapped directly.
    placeWriter(place, std::nullopt, nullptr);
}

void OutlineEditorView::placeWriter(const ::editor::WriterPlace &place,
                                    const std::optional<foundation::text::Change> &edit,
                                    const foundation::text::TextDiff *made)
{
    using Spot = ::editor::outline::OutlineEditorState::Spot;
    // Into the file's text, where edit was made, and from there into the
    // rows' own.
    ::editor::WriterPlace inFile;
    inFile.text = m_fileText;
    inFile.selection = place.in(m_fileText, edit, made);
    const ::editor::WriterPlace::Selection selection = inFile.in(m_state.outlineText());
    // The position in the rows' text names a row and a column; nothing happens when it falls
    // outside the listed rows or while the outline is held.
    const std::optional<Spot> spot = m_state.spotAt(selection.position);
    const int at = spot ? indexOfRow(spot->id) : -1;
    if (at < 0 || m_state.isHeld())
        return;
    const QString rowText = m_model->items.at(at).row.text;
    // The column is converted to a grapheme count within that row's text before focusing.
    m_state.focusRowAt(spot->id, ::editor::outline::caretGraphemes(rowText, spot->column));
    // refresh creates the editor for that row, so the selection can only be set after it.
    refresh();
    if (m_editor && m_editorID == spot->id) {
        const std::optional<Spot> anchor = m_state.spotAt(selection.anchor);
        // The anchor is kept only if it lies in the same row; otherwise the selection collapses to
        // the caret.
        m_editor->setWholeSelection(anchor && anchor->id == spot->id ? anchor->column : spot->column, spot->column);
    }
    // Runs once control returns to the event loop, and finds the row again by id when it fires.
    QTimer::singleShot(0, this, [this, id = spot->id, caretTop = place.caretTop] {
        // Measured where the writer will see it: in the list as laid out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int row = indexOfRow(id);
        if (row < 0)
            return;
        QScrollBar *bar = m_list->verticalScrollBar();
        // Scrolls so the row's top lands where the caret was before: a row at 300 with a caretTop
        // of 120 scrolls down by 180.
        bar->setValue(bar->value() + m_list->visualRect(m_model->index(row)).top() - caretTop);
        if (m_editor && m_editorID == id && m_editor->isVisible())
            m_editor->setFocus(Qt::OtherFocusReason);
    });
}

void OutlineEditorView::commitText(const QString &text)
{
    m_fileText = text;
    // With a session the text goes to it; without one, to onDraftEdit when that is set.
    if (m_session)
        m_session->textDidChange(text);
    else if (!m_inputs.session && m_inputs.onDraftEdit)
        m_inputs.onDraftEdit(text);
}

QString OutlineEditorView::foldCountText(const Row &row)
{
    // Only a folded row with at least one hidden descendant shows a count, such as "⋯ 3".
    if (!row.isFolded || row.foldedDescendantCount <= 0)
        return {};
    return u"⋯ "_s + QString::number(row.foldedDescendantCount);
}

int OutlineEditorView::indexOfRow(const QUuid &id) const
{
    // A linear scan of the model's items that skips padding and title; returns -1 when the row is
    // not listed.
    const QList<OutlineItem> &items = m_model->items;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).kind == OutlineItem::Kind::row && items.at(i).row.id == id)
            return int(i);
    }
    return -1;
}

std::optional<OutlineEditorView::RowParts> OutlineEditorView::partsOf(const QUuid &id) const
{
    const int at = indexOfRow(id);
    if (at < 0)
        return std::nullopt;
    // Parts in viewport coordinates, from the same geometry the delegate paints with.
    return OutlineRowDelegate::partsOf(m_model->items.at(at), m_list->visualRect(m_model->index(at)));
}

void OutlineEditorView::refresh()
{
    const QList<Row> rows = m_state.visibleRows();
    QList<OutlineItem> items;
    // Room for the rows plus the leading and trailing padding items.
    items.reserve(rows.size() + 2);
    const std::optional<QString> title = m_state.outlineTitle();
    if (title)
        items.append({OutlineItem::Kind::title, {}, 0, *title});
    else
        items.append({OutlineItem::Kind::top, {}, 0, {}});
    // Gaps come as reals and are truncated to whole pixels.
    const QHash<QUuid, qreal> gaps = ::editor::outline::OutlineEditorState::rowGaps(rows);
    for (const Row &row : rows)
        items.append({OutlineItem::Kind::row, row, int(gaps.value(row.id)), {}});
    items.append({OutlineItem::Kind::tail, {}, 0, {}});

    const QList<OutlineItem> &old = m_model->items;
    // The same kinds and ids at every position means only the rows' contents changed.
    bool sameRows = old.size() == items.size();
    for (qsizetype i = 0; sameRows && i < items.size(); ++i)
        sameRows = old.at(i).kind == items.at(i).kind && old.at(i).row.id == items.at(i).row.id;
    if (sameRows) {
        // Same rows in the same order (an edit, an indent, a fold count):
        // only what changed is drawn again.
        bool relayout = false;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (old.at(i) == items.at(i))
                continue;
            // Copied, since the model's item is overwritten on the next line.
            const OutlineItem before = old.at(i);
            m_model->items[i] = items.at(i);
            const int width = m_list->viewport()->width();
            // A full item layout runs only if some item's height changed at the viewport width.
            relayout = relayout || m_delegate->heightOf(before, width) != m_delegate->heightOf(items.at(i), width);
            m_model->changed(int(i));
        }
        if (relayout)
            m_list->doItemsLayout();
    } else {
        m_model->replaceAll(std::move(items));
        m_list->doItemsLayout();
    }

    // The selection spans from its anchor to the focused row, or covers only the anchor when
    // nothing is focused.
    const std::optional<QList<QUuid>> selection =
        m_state.selectionAnchor() ? m_state.selectionRange(*m_state.selectionAnchor(),
                                                           m_state.focusedID().value_or(*m_state.selectionAnchor()))
                                  : std::nullopt;
    m_selected = selection ? QSet<QUuid>(selection->begin(), selection->end()) : QSet<QUuid>();

    rebuildHeader();
    // Held wins over empty; an outline with rows shows the list.
    QWidget *page = m_state.isHeld() ? m_held : rows.isEmpty() ? m_empty : static_cast<QWidget *>(m_list);
    if (m_stack->currentWidget() != page)
        m_stack->setCurrentWidget(page);
    // focusMoved is true when an editor exists for a row other than the focused one.
    syncEditor(m_editor && m_state.focusedID() != m_editorID);
    // Repaints the viewport in every case, since the selection is painted from m_selected and not
    // from model data.
    m_list->viewport()->update();
}

void OutlineEditorView::rebuildHeader()
{
    QStringList labels;
    const QList<QUuid> &stack = m_state.zoomStack();
    // Labels for the zoom-out button, "outline" and one crumb per zoom level; they are compared
    // with the previous ones so an unchanged header is not rebuilt.
    if (!stack.isEmpty()) {
        labels << zoomOutLabel << u"/"_s << u"outline"_s;
        for (qsizetype level = 0; level < stack.size(); ++level)
            labels << u"/"_s << m_state.crumbTitle(level);
    }
    if (labels == m_headerLabels)
        return;
    m_headerLabels = labels;
    while (QLayoutItem *item = m_headerRow->takeAt(0)) {
        // Uses deleteLater because the crumb whose click led here is still inside its clicked
        // signal.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    m_header->setVisible(!stack.isEmpty());
    if (stack.isEmpty())
        return;
    const QColor grey = chrome::Palette::inkMuted();
    const QColor red = chrome::Palette::accent();
    auto slash = [&] { m_headerRow->addWidget(greyLabel(u"/"_s, monoFont(12), m_header)); };
    auto *zoomOut = plainButton(zoomOutLabel, red, m_header);
    // The zoom-out button and "outline" both zoom to the top.
    connect(zoomOut, &QPushButton::clicked, this, [this] {
        m_state.zoomToTop();
        refresh();
    });
    m_headerRow->addWidget(zoomOut);
    slash();
    auto *top = plainButton(u"outline"_s, grey, m_header);
    connect(top, &QPushButton::clicked, this, [this] {
        m_state.zoomToTop();
        refresh();
    });
    m_headerRow->addWidget(top);
    for (qsizetype level = 0; level < stack.size(); ++level) {
        slash();
        const QString crumb = m_state.crumbTitle(level);
        // The current level is a red label, not a button; each earlier level is a button that
        // zooms to that level.
        if (level + 1 == stack.size()) {
            auto *last = greyLabel(crumb, monoFont(12), m_header);
            QPalette palette = last->palette();
            palette.setColor(QPalette::WindowText, red);
            last->setPalette(palette);
            m_headerRow->addWidget(last);
        } else {
            auto *button = plainButton(crumb, grey, m_header);
            connect(button, &QPushButton::clicked, this, [this, level] {
                m_state.zoomToLevel(level);
                refresh();
            });
            m_headerRow->addWidget(button);
        }
    }
    m_headerRow->addStretch(1);
}

QStringList OutlineEditorView::headerLabels() const
{
    return m_headerLabels;
}

// --- The focused row's editor -------------------------------------------------------

void OutlineEditorView::syncEditor(bool focusMoved)
{
    const std::optional<QUuid> focused = m_state.focusedID();
    const int at = focused ? indexOfRow(*focused) : -1;
    // Read before any drop, so a new editor can take the keyboard back from the old one.
    const bool hadKeyboard = m_editor && m_editor->hasFocus();
    // The editor is dropped when no row is focused, when the focused row is not listed, or when
    // focus moved to another row.
    if (m_editor && (at < 0 || m_editorID != *focused))
        dropEditor();
    if (at < 0)
        return;
    const Row &row = m_model->items.at(at).row;
    if (!m_editor) {
        // A child of the viewport, placed over the row's text rectangle, starting at the state's
        // pending caret.
        auto *editor = new RowTextView(row.text, m_state.pendingCaret(), m_list->viewport());
        const QUuid id = row.id;
        // The callbacks carry this row's id; dropEditor clears them before the editor goes.
        editor->onEdit = [this, id](const QString &text) { rowEdited(id, text); };
        editor->onStructure = [this](const ::editor::outline::StructureOp &op) { structure(op); };
        m_editor = editor;
        m_editorID = id;
        placeEditor();
        editor->show();
        if (hadKeyboard || focusMoved)
            editor->setFocus(Qt::OtherFocusReason);
        // Its height may differ from the painted row's.
        m_list->doItemsLayout();
        if (m_list->isVisible())
            m_list->scrollTo(m_model->index(at));
    } else {
        // Same row: the existing editor only takes the current text.
        m_editor->updateText(row.text);
    }
}

void OutlineEditorView::dropEditor()
{
    if (!m_editor)
        return;
    // The editor may be running its own key handler: it goes once that is
    // through, never inside it.
    RowTextView *editor = m_editor;
    m_editor = nullptr;
    editor->onEdit = {};
    editor->onStructure = {};
    // Hidden at once, so it neither paints nor takes input before deleteLater runs.
    editor->hide();
    editor->deleteLater();
}

void OutlineEditorView::placeEditor()
{
    if (!m_editor)
        return;
    const std::optional<RowParts> parts = partsOf(m_editorID);
    if (!parts)
        return;
    QRect text = parts->text;
    // The editor's height is its own for the text width, not the painted row's.
    text.setHeight(m_editor->heightForWidth(text.width()));
    // Geometry is set only on a change, since this runs on every scroll and layout pass.
    if (m_editor->geometry() != text)
        m_editor->setGeometry(text);
}

void OutlineEditorView::rowEdited(const QUuid &id, const QString &text)
{
    const bool hadSelection = !m_selected.isEmpty();
    m_state.editRowText(id, text);
    // Typing into a row clears the painted multi-row selection.
    if (hadSelection) {
        m_selected.clear();
        m_list->viewport()->update();
    }
    updateRow(id);
}

void OutlineEditorView::updateRow(const QUuid &id)
{
    const int at = indexOfRow(id);
    // The text is read back from the state's node, as editRowText left it.
    const std::optional<::editor::outline::IndexPath> path =
        ::editor::outline::OutlinePresenter::path(id, m_state.nodes());
    const std::optional<::editor::outline::OutlineNode> node =
        path ? ::editor::outline::OutlinePresenter::node(*path, m_state.nodes()) : std::nullopt;
    if (at < 0 || !node)
        return;
    OutlineItem &item = m_model->items[at];
    const int width = m_list->viewport()->width();
    const int before = m_delegate->heightOf(item, width);
    item.row.text = node->text;
    if (m_editor && m_editorID == id)
        m_editor->updateText(node->text);
    // A changed height needs the list laid out again; otherwise repainting the one item is enough.
    if (m_delegate->heightOf(item, width) != before)
        m_list->doItemsLayout();
    else
        m_model->changed(at);
}

void OutlineEditorView::structure(const ::editor::outline::StructureOp &op)
{
    const std::optional<QUuid> focusedBefore = m_state.focusedID();
    m_state.handleStructure(op);
    refresh();
    // Scrolls only when the operation moved focus to another row.
    if (m_state.focusedID() != focusedBefore) {
        if (const int at = m_state.focusedID() ? indexOfRow(*m_state.focusedID()) : -1; at >= 0)
            m_list->scrollTo(m_model->index(at));
    }
}

// --- Mouse: the rows' catchers --------------------------------------------------------

::editor::outline::OutlineEditorState::RowFrames OutlineEditorView::rowFrames() const
{
    ::editor::outline::OutlineEditorState::RowFrames frames;
    const QList<OutlineItem> &items = m_model->items;
    frames.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).kind != OutlineItem::Kind::row)
            continue;
        const QRect rect = m_list->visualRect(m_model->index(int(i)));
        // Frames leave out each row's gap, matching the row part the delegate paints.
        frames.insert(items.at(i).row.id, QRectF(rect.adjusted(0, items.at(i).gap, 0, 0)));
    }
    return frames;
}

void OutlineEditorView::pressAt(const QPoint &pos, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex index = m_list->indexAt(pos);
    if (!index.isValid() || m_model->items.at(index.row()).kind != OutlineItem::Kind::row)
        return;
    const OutlineItem &item = m_model->items.at(index.row());
    const RowParts parts = OutlineRowDelegate::partsOf(item, m_list->visualRect(index));
    const QUuid id = item.row.id;
    // On the bullet: folds or unfolds a row that has children, and otherwise focuses the row.
    if (parts.bullet.contains(pos)) {
        if (item.row.childCount > 0)
            m_state.toggleFold(id);
        else
            m_state.focusRow(id);
        refresh();
        return;
    }
    if (parts.grip.contains(pos)) {
        // On the grip: tracking starts, and a drag begins only once the pointer moves past
        // kDragThreshold.
        m_tracker = Tracker{id, pos, false};
        return;
    }
    if (!parts.row.contains(pos))
        return;
    if (modifiers & Qt::ShiftModifier) {
        m_state.extendSelection(id);
        refresh();
    } else if (m_selected.contains(id)) {
        m_tracker = Tracker{id, pos, false};
    } else {
        m_state.focusRow(id);
        refresh();
    }
}

QString OutlineEditorView::helpAt(const QPoint &pos) const
{
    const QModelIndex index = m_list->indexAt(pos);
    if (!index.isValid() || m_model->items.at(index.row()).kind != OutlineItem::Kind::row)
        return {};
    const OutlineItem &item = m_model->items.at(index.row());
    // Tips show only on a row's bullet, and the fold shortcut is named only for rows that have
    // children.
    if (!OutlineRowDelegate::partsOf(item, m_list->visualRect(index)).bullet.contains(pos))
        return {};
    return item.row.childCount > 0 ? u"fold/unfold (Ctrl+↑ / Ctrl+↓) · double-click: zoom in"_s
                                   : u"double-click: zoom in"_s;
}

void OutlineEditorView::doubleClickAt(const QPoint &pos)
{
    const QModelIndex index = m_list->indexAt(pos);
    if (!index.isValid() || m_model->items.at(index.row()).kind != OutlineItem::Kind::row)
        return;
    const OutlineItem item = m_model->items.at(index.row());
    // Off the bullet, a double click counts as one more press.
    if (!OutlineRowDelegate::partsOf(item, m_list->visualRect(index)).bullet.contains(pos)) {
        pressAt(pos, Qt::NoModifier);
        return;
    }
    // The first click of the pair folded or unfolded the row: undone, since
    // the pair means zoom.
    if (item.row.childCount > 0)
        m_state.toggleFold(item.row.id);
    m_state.zoomIn(item.row.id);
    refresh();
}

void OutlineEditorView::moveAt(const QPoint &pos)
{
    if (!m_tracker) {
        hoverAt(pos);
        return;
    }
    if (!m_tracker->active) {
        // Nothing happens until the pointer has moved kDragThreshold pixels in a straight line
        // from the press.
        if (std::hypot(pos.x() - m_tracker->start.x(), pos.y() - m_tracker->start.y()) < kDragThreshold)
            return;
        const QList<QUuid> payload = m_state.dragPayload(m_tracker->rowID);
        // An empty payload ends tracking without starting a drag.
        if (payload.isEmpty()) {
            endTracking(std::nullopt);
            return;
        }
        m_state.beginDrag(payload);
        m_tracker->active = true;
        m_list->viewport()->setCursor(Qt::ClosedHandCursor);
    }
    // Near an edge the list scrolls along.
    const int edge = 24;
    QScrollBar *bar = m_list->verticalScrollBar();
    // Scrolls by how far the pointer sits inside the 24 px band: at y = 10 the list moves up 14
    // px, and 10 px above the bottom of a 500 px viewport it moves down 14 px.
    if (pos.y() < edge)
        bar->setValue(bar->value() - (edge - pos.y()));
    else if (pos.y() > m_list->viewport()->height() - edge)
        bar->setValue(bar->value() + (pos.y() - m_list->viewport()->height() + edge));
    // Frames are taken after scrolling, so the target is judged against the rows' current
    // positions.
    m_state.dragMoved(pos, rowFrames());
    m_list->viewport()->update();
}

void OutlineEditorView::releaseAt(const QPoint &pos)
{
    if (!m_tracker)
        return;
    if (m_tracker->active) {
        endTracking(pos);
        return;
    }
    // A press and release without travel is a click.
    const QUuid id = m_tracker->rowID;
    endTracking(std::nullopt);
    // Tracking is cleared first, then the pressed row is focused.
    m_state.focusRow(id);
    refresh();
}

void OutlineEditorView::endTracking(const std::optional<QPoint> &pos)
{
    // Read before the reset; a tracker that never became a drag only clears the cursor.
    const bool wasActive = m_tracker && m_tracker->active;
    m_tracker.reset();
    m_list->viewport()->unsetCursor();
    if (!wasActive)
        return;
    // With a point, the drop is judged against the current frames; without one, as from Esc, the
    // drag ends with no point and no frames.
    const bool moved = pos ? m_state.dragEnded(QPointF(*pos), rowFrames()) : m_state.dragEnded(std::nullopt, {});
    // A drag that moved rows drops the editor, whose row may have moved.
    if (moved)
        dropEditor();
    refresh();
}

void OutlineEditorView::hoverAt(const std::optional<QPoint> &pos)
{
    std::optional<QUuid> id;
    if (pos) {
        const QModelIndex index = m_list->indexAt(*pos);
        if (index.isValid() && m_model->items.at(index.row()).kind == OutlineItem::Kind::row)
            id = m_model->items.at(index.row()).row.id;
    }
    const std::optional<QUuid> before = m_state.hoverID();
    // The hover flags, cursor and repaint are updated only when the hovered row changes.
    if (before == id)
        return;
    if (before)
        m_state.setHover(*before, false);
    if (id)
        m_state.setHover(*id, true);
    bool overGrip = false;
    // The open-hand cursor shows only while the pointer is over the hovered row's grip.
    if (id && pos)
        overGrip = partsOf(*id) && partsOf(*id)->grip.contains(*pos);
    if (overGrip)
        m_list->viewport()->setCursor(Qt::OpenHandCursor);
    else
        m_list->viewport()->unsetCursor();
    m_list->viewport()->update();
}

// --- Escape and the view's life -------------------------------------------------------

bool OutlineEditorView::handleEscKey(const QKeyEvent &event)
{
    if (event.key() != Qt::Key_Escape)
        return false;
    // Esc first cancels a drag in progress.
    if (dragging()) {
        endTracking(std::nullopt);
        return true;
    }
    // Beyond that, Esc is handled only while a row editor has the keyboard; elsewhere it is left
    // alone.
    if (!qobject_cast<RowTextView *>(QApplication::focusWidget()))
        return false;
    // The state deselects or zooms out one level; when it does neither, the key is not consumed.
    if (!m_state.deselectOrZoomOut())
        return false;
    refresh();
    return true;
}

bool OutlineEditorView::eventFilter(QObject *watched, QEvent *event)
{
    // Sees key presses for the whole application, so Esc reaches here whichever widget has focus.
    if (event->type() == QEvent::KeyPress && handleEscKey(*static_cast<QKeyEvent *>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

void OutlineEditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Installed only while shown, and only once, guarded by m_filtering.
    if (!m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
}

void OutlineEditorView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
}

void OutlineEditorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The viewport width may have changed, so the editor is placed again.
    placeEditor();
}

} // namespace ui::outline
