/*
 * Sizes and paints the list's three kinds of item, the group header, the caption and the piece
 * row, reading kind, selection and folded state from the model's roles. Heights are fixed paddings
 * plus font metrics, measured once, plus a gap below each item. While a group folds, its captions
 * and rows shrink to their share of the fold and are painted whole but faded and clipped, and the
 * header's chevron turns. A row is a shape rounded on the right with an optional tint and a cached
 * strip pixmap, under two elided lines of text.
 */
#include "libraryitemdelegate.h"

#include "panes/library/librarycolumnitems.h"
#include "panes/library/librarypostrow.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/selectedrowstrip.h"
#include "ui/library/groupfolding.h"
#include "ui/library/librarycolumnmodel.h"
#include "ui/library/libraryglyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace ui::library {

using chrome::Palette;
using chrome::Typeface;
using Kind = panes::LibraryColumnItem::Kind;

namespace {

// Paddings above and below a header's name line; heights() and paintHeader both use them, so the
// two must agree.
constexpr int headerTop = 16;
constexpr int headerBottom = 6;
constexpr int chevronFrame = 14;
constexpr int captionBottom = 1;
// 28 is the header's 14-pixel inset plus the 14-pixel chevron frame, so caption text starts where
// a group name does.
constexpr int captionLeading = 28;
// A row's padding above the title and below the origin line, and at the sides of its text.
constexpr int rowVertical = 10;
constexpr int rowHorizontal = 12;
constexpr int rowLineGap = 5;
constexpr qreal rowCorner = 8;

} // namespace

// captionTop is the room above a caption's text; it enters both the caption's height and its
// painting.
LibraryItemDelegate::LibraryItemDelegate(int captionTop, QObject *parent)
    : QStyledItemDelegate(parent), m_captionTop(captionTop),
      m_headerFont(Typeface::font(Typeface::serif(), 15, QFont::DemiBold)),
      m_countFont(Typeface::font(Typeface::mono(), 11)),
      m_captionFont(Typeface::font(Typeface::mono(), 11, QFont::Medium)),
      m_titleFont(Typeface::font(Typeface::serif(), 13, QFont::DemiBold)),
      m_originFont(Typeface::font(Typeface::mono(), 11)), m_strip(std::make_unique<chrome::SelectedRowStrip>())
{
    m_captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
}

const LibraryItemDelegate::Heights &LibraryItemDelegate::heights() const
{
    // Measured on first call and reused afterwards, so the fonts must be final before the first
    // layout. For example, a row is 10 + title line + 5 + origin line + 10, which is 56 with 17-
    // and 14-pixel lines.
    if (!m_heights) {
        m_heights = Heights{headerTop + QFontMetrics(m_headerFont).height() + headerBottom,
                            m_captionTop + QFontMetrics(m_captionFont).height() + captionBottom,
                            2 * rowVertical + QFontMetrics(m_titleFont).height() + rowLineGap
                                + QFontMetrics(m_originFont).height()};
    }
    return *m_heights;
}

LibraryItemDelegate::~LibraryItemDelegate() = default;

int LibraryItemDelegate::fullHeight(const QModelIndex &index) const
{
    const Heights &measured = heights();
    int height = measured.row;
    switch (Kind(index.data(LibraryColumnModel::KindRole).toInt())) {
    case Kind::groupHeader: height = measured.header; break;
    case Kind::caption: height = measured.caption; break;
    case Kind::row: break;
    }
    // Below the last item of the list comes bottomPadding; below every other item comes spacing.
    return height + roomBelow(index);
}

qreal LibraryItemDelegate::openness(const QModelIndex &index) const
{
    // Without a folding object every item is drawn fully open.
    if (!m_folding)
        return 1;
    // A header asks by its project, falling back to its folded state; captions and rows go by the
    // row map that GroupFolding::items built.
    if (Kind(index.data(LibraryColumnModel::KindRole).toInt()) == Kind::groupHeader) {
        const auto *model = qobject_cast<const LibraryColumnModel *>(index.model());
        return model ? m_folding->openness(model->item(index.row()).project,
                                           index.data(LibraryColumnModel::CollapsedRole).toBool())
                     : 1;
    }
    return m_folding->rowOpenness(index.row());
}

QSize LibraryItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    int height = fullHeight(index);
    // A moving group's captions and rows take the part of their height its
    // fold has reached; its header stays whole.
    if (Kind(index.data(LibraryColumnModel::KindRole).toInt()) != Kind::groupHeader) {
        // For example, a 60-pixel row at openness 0.25 gets height 15; at 0 it takes no room.
        if (const qreal open = openness(index); open < 1)
            height = int(std::lround(height * open));
    }
    // Until the view gives a width, 232 is assumed.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 232, height);
}

bool LibraryItemDelegate::isLast(const QModelIndex &index)
{
    return index.row() == index.model()->rowCount() - 1;
}

int LibraryItemDelegate::roomBelow(const QModelIndex &index)
{
    return isLast(index) ? bottomPadding : spacing;
}

QRect LibraryItemDelegate::rowShape(const QRect &itemRect, bool last)
{
    // Inset by rowInset on both sides and clear of the gap below, so neighbouring rows never
    // touch.
    return itemRect.adjusted(rowInset, 0, -rowInset, -(last ? bottomPadding : spacing));
}

void LibraryItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const Kind kind = Kind(index.data(LibraryColumnModel::KindRole).toInt());
    QRect item = option.rect;
    if (kind != Kind::groupHeader) {
        // On its way in or out the item is drawn whole, faded, and cut to
        // the height it has now.
        if (const qreal open = openness(index); open < 1) {
            // The clip keeps the full-height drawing inside the shrunken rect, and the opacity
            // fades it in step with its height.
            painter->setClipRect(option.rect);
            painter->setOpacity(open);
            // Drawing at full height keeps the text where it rests, so it is not squeezed.
            item.setHeight(fullHeight(index));
        }
    }
    // Headers and captions paint in the item minus its gap; a row takes its shape from the whole
    // item.
    const QRect rect = item.adjusted(0, 0, 0, -roomBelow(index));
    switch (kind) {
    case Kind::groupHeader: paintHeader(*painter, rect, index); break;
    case Kind::caption: paintCaption(*painter, rect, index); break;
    case Kind::row:
        paintRow(*painter, rowShape(item, isLast(index)), index, option.state & QStyle::State_MouseOver);
        break;
    }
    painter->restore();
}

void LibraryItemDelegate::paintHeader(QPainter &painter, const QRect &rect, const QModelIndex &index) const
{
    const QRect content = rect.adjusted(14, headerTop, -14, -headerBottom);
    const QFontMetrics nameMetrics(m_headerFont);
    const QFontMetrics countMetrics(m_countFont);
    // Text is placed by baseline, so the top of the name sits at the content's top.
    const int baseline = content.top() + nameMetrics.ascent();
    // The chevron sits at the frame's leading edge, on the middle of the
    // lower-case letters, turned to point right while the group is folded.
    const QRectF chevron(content.left() - 1, baseline - nameMetrics.xHeight() / 2.0 - 6, 12, 12);
    painter.save();
    // The painter moves to the chevron's centre and the glyph is drawn in a box centred on the
    // origin, so it turns in place; openness 0.5 turns it -45 degrees.
    painter.translate(chevron.center());
    painter.rotate(GroupFolding::chevronAngle(openness(index)));
    paintLibraryGlyph(painter, LibraryGlyph::chevronDown, chevron.translated(-chevron.center()), Palette::inkMuted());
    painter.restore();

    const auto *model = qobject_cast<const LibraryColumnModel *>(index.model());
    const QString count = panes::LibraryGroups::countText(model ? model->item(index.row()).count : 0);
    const int countWidth = countMetrics.horizontalAdvance(count);
    const int nameLeft = content.left() + chevronFrame;
    // The name gets what the count leaves, never below 0, so a long name is elided while its count
    // stays visible.
    const int nameRoom = std::max(0, content.right() - nameLeft - countWidth);
    const QString name = nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRoom);
    painter.setFont(m_headerFont);
    painter.setPen(Palette::ink());
    painter.drawText(QPoint(nameLeft, baseline), name);
    painter.setFont(m_countFont);
    painter.setPen(Palette::inkMuted());
    // The count follows the elided name directly, on the same baseline.
    painter.drawText(QPoint(nameLeft + nameMetrics.horizontalAdvance(name), baseline), count);
}

void LibraryItemDelegate::paintCaption(QPainter &painter, const QRect &rect, const QModelIndex &index) const
{
    const QFontMetrics metrics(m_captionFont);
    painter.setFont(m_captionFont);
    painter.setPen(Palette::inkMuted());
    const QRect text = rect.adjusted(captionLeading, m_captionTop, -14, -captionBottom);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
}

const QPixmap &LibraryItemDelegate::stripPixmap(int height, qreal ratio) const
{
    // The shared strip widget drawn once per row height, then reused.
    const QSize size = QSize(m_strip->width(), height) * ratio;
    if (size.isEmpty()) {
        // Nothing to draw on; rendering into an empty pixmap only complains.
        m_stripPixmap = QPixmap();
        return m_stripPixmap;
    }
    // Redrawn only when the size in device pixels or the ratio changes; one pixmap is kept, so a
    // 56-pixel row at ratio 2 needs one 112 device pixels high.
    if (m_stripPixmap.size() != size || m_stripPixmap.devicePixelRatio() != ratio) {
        // The strip widget takes the row's height before it renders.
        m_strip->resize(m_strip->width(), height);
        m_stripPixmap = QPixmap(size);
        m_stripPixmap.setDevicePixelRatio(ratio);
        // Cleared first so that what the strip leaves unpainted stays transparent.
        m_stripPixmap.fill(Qt::transparent);
        m_strip->render(&m_stripPixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    return m_stripPixmap;
}

void LibraryItemDelegate::paintRow(QPainter &painter, const QRect &shape, const QModelIndex &index, bool hovered) const
{
    const auto *model = qobject_cast<const LibraryColumnModel *>(index.model());
    // A list mid-way through a layout can hand a row no room at all.
    if (!model || shape.isEmpty())
        return;
    const panes::LibraryPostRow row{model->item(index.row()).post,
                                    index.data(LibraryColumnModel::SelectedRole).toBool(), hovered};
    // Square on the left, rounded on the right.
    QPainterPath path;
    // Clockwise from the top left, each right corner is a quadratic curve with the corner as its
    // control point, cut rowCorner pixels each way.
    const QRectF r(shape);
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - rowCorner, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + rowCorner));
    path.lineTo(r.right(), r.bottom() - rowCorner);
    path.quadTo(r.bottomRight(), QPointF(r.right() - rowCorner, r.bottom()));
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    // The row decides the tint from selection and hover, fading the ink colour to that amount.
    if (const std::optional<double> tint = row.rowTint())
        painter.fillPath(path, Palette::faded(Palette::ink(), *tint));
    if (row.stripOpacity() > 0) {
        painter.save();
        painter.setOpacity(row.stripOpacity());
        // Rendered at the device's own ratio, so it stays sharp on dense screens.
        painter.drawPixmap(shape.topLeft(), stripPixmap(shape.height(), painter.device()->devicePixelRatioF()));
        painter.restore();
    }
    // Text starts past the strip and the padding; the width is what remains before the right
    // padding, never negative.
    const int left = shape.left() + m_strip->width() + rowHorizontal;
    const int width = std::max(0, shape.right() - rowHorizontal - left);
    const QFontMetrics titleMetrics(m_titleFont);
    const QFontMetrics originMetrics(m_originFont);
    const int titleBaseline = shape.top() + rowVertical + titleMetrics.ascent();
    const bool outline = row.post.type == ::library::Post::ContentType::outline;
    // An outline's mark follows its title, so the title is elided to leave room for the mark.
    const int markWidth = outline ? titleMetrics.horizontalAdvance(panes::LibraryPostRow::outlineMark) : 0;
    const QString title = titleMetrics.elidedText(row.post.title, Qt::ElideRight, std::max(0, width - markWidth));
    painter.setFont(m_titleFont);
    painter.setPen(Palette::ink());
    painter.drawText(QPoint(left, titleBaseline), title);
    if (outline) {
        painter.setPen(Palette::inkMuted());
        painter.drawText(QPoint(left + titleMetrics.horizontalAdvance(title), titleBaseline),
                         panes::LibraryPostRow::outlineMark);
    }
    painter.setFont(m_originFont);
    painter.setPen(Palette::inkMuted());
    // The origin line sits a gap below the title's full line height, which matches the row height
    // measured in heights().
    const int originBaseline = shape.top() + rowVertical + titleMetrics.height() + rowLineGap + originMetrics.ascent();
    painter.drawText(QPoint(left, originBaseline), originMetrics.elidedText(row.originText(), Qt::ElideRight, width));
}

} // namespace ui::library
