/*
 * Paints the archive list. Ordinary rows go to an inner LibraryItemDelegate, with a bottom
 * hairline added here. Group headers are drawn here as a chevron, the project name and a count,
 * leaving room on the right for an Unarchive button that is placed as the row's editor. headerLine
 * works out the header's rectangles from the item rect. paint, toggleArea and updateEditorGeometry
 * all start from headerContent, so the painted text, the click area and the button line up, and
 * every row is clamped to maxWidth.
 */
#include "archiveitemdelegate.h"

#include "panes/library/librarycolumnitems.h"
#include "panes/library/librarygroups.h"
#include "ui/chrome/borderedsecondarybuttonstyle.h"
#include "ui/chrome/palette.h"
#include "ui/library/groupfolding.h"
#include "ui/library/librarycolumnmodel.h"
#include "ui/library/libraryglyphs.h"
#include "ui/library/libraryitemdelegate.h"

#include <QPainter>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace ui::library {

using chrome::Palette;
using chrome::Typeface;
using Kind = panes::LibraryColumnItem::Kind;

namespace {

// The name starts after the 14-wide chevron frame; the chevron glyph itself is 10 square.
constexpr int chevronFrame = 14;
constexpr int chevronSize = 10;
constexpr int countGap = 8;
constexpr int minSpacer = 8;

// KindRole carries the item kind as an int.
Kind kindOf(const QModelIndex &index)
{
    return Kind(index.data(LibraryColumnModel::KindRole).toInt());
}

QRect inColumn(const QRect &rect)
{
    // A row wider than maxWidth keeps its left edge and is cut to maxWidth; a narrower row is
    // unchanged.
    return QRect(rect.left(), rect.top(), std::min(rect.width(), ArchiveItemDelegate::maxWidth), rect.height());
}

} // namespace

ArchiveItemDelegate::ArchiveItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent), m_rows(new LibraryItemDelegate(10, this)),
      m_nameFont(Typeface::font(Typeface::mono(), 11, QFont::Medium)), m_countFont(Typeface::font(Typeface::mono(), 11))
{
    // Only the name font gets 0.6 of letter spacing; the count font keeps the default.
    m_nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
}

ArchiveItemDelegate::~ArchiveItemDelegate() = default;

void ArchiveItemDelegate::setFolding(const GroupFolding *folding)
{
    // Only the inner delegate holds the folding; openness() below reads it from there as well.
    m_rows->setFolding(folding);
}

qreal ArchiveItemDelegate::openness(const QModelIndex &index) const
{
    return m_rows->openness(index);
}

QPushButton *ArchiveItemDelegate::makeUnarchiveButton(const QString &project)
{
    auto *button = new QPushButton(u"Unarchive Group"_s);
    button->setToolTip(u"Move the whole project back to projects/"_s);
    button->setAccessibleName(panes::ArchivePaneState::unarchiveAccessibilityLabel(project));
    // NoFocus keeps clicks on the button from taking keyboard focus.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    chrome::BorderedSecondaryButtonStyle::apply(button, buttonMinHeight);
    return button;
}

int ArchiveItemDelegate::buttonWidth() const
{
    // Measured once from a button like the ones the pane places.
    if (m_buttonWidth < 0) {
        const std::unique_ptr<QPushButton> probe(makeUnarchiveButton(QString()));
        m_buttonWidth = probe->width();
    }
    return m_buttonWidth;
}

QSize ArchiveItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Rows that are not headers take their size from the inner delegate.
    if (kindOf(index) != Kind::groupHeader)
        return m_rows->sizeHint(option, index);
    // The line is the taller of the button's minimum height and the name font; header padding and
    // the room below the group are added to it.
    const int line = std::max(buttonMinHeight, QFontMetrics(m_nameFont).height());
    // The width falls back to maxWidth while the view gives no width yet.
    return QSize(option.rect.width() > 0 ? option.rect.width() : maxWidth,
                 headerTop + line + headerBottom + LibraryItemDelegate::roomBelow(index));
}

QRect ArchiveItemDelegate::headerContent(const QRect &itemRect)
{
    const QRect column = inColumn(itemRect);
    // The line is what remains after the top and bottom header padding, and never goes below zero.
    const int line = itemRect.height() - headerTop - headerBottom;
    return QRect(column.left() + headerInset, column.top() + headerTop, column.width() - 2 * headerInset,
                 std::max(0, line));
}

ArchiveItemDelegate::HeaderLine ArchiveItemDelegate::headerLine(const QRect &itemRect, const QModelIndex &index) const
{
    const int lineHeight = std::max(buttonMinHeight, QFontMetrics(m_nameFont).height());
    QRect content = headerContent(itemRect);
    // Fixed to the line height, so the header lays out the same whatever the item's height.
    content.setHeight(lineHeight);
    const QFontMetrics nameMetrics(m_nameFont);
    const QFontMetrics countMetrics(m_countFont);
    const auto *model = qobject_cast<const LibraryColumnModel *>(index.model());
    // Without a LibraryColumnModel the header gets an empty project name and a count of zero.
    const panes::LibraryColumnItem *item = model ? &model->item(index.row()) : nullptr;

    HeaderLine line;
    // On the baseline of the button's centred label.
    line.baseline = content.top() + (content.height() - nameMetrics.height()) / 2 + nameMetrics.ascent();
    line.chevron = QRect(content.left(), content.top(), chevronFrame, content.height());
    const QString count = panes::LibraryGroups::countText(item ? item->count : 0);
    const int countWidth = countMetrics.horizontalAdvance(count);
    const int nameLeft = content.left() + chevronFrame;
    // The name gets what is left after the button, the spacer, the count and its gap: with
    // content.right() 399, button 120, count 20 and the name at 30, that is 400 - 120 - 8 - 20 - 8
    // - 30 = 214.
    const int nameRoom =
        std::max(0, content.right() + 1 - buttonWidth() - minSpacer - countWidth - countGap - nameLeft);
    line.nameText = nameMetrics.elidedText(panes::ArchivePaneState::headerName(item ? item->project : QString()),
                                           Qt::ElideRight, nameRoom);
    const int nameWidth = nameMetrics.horizontalAdvance(line.nameText);
    line.name = QRect(nameLeft, content.top(), nameWidth, content.height());
    // The count follows the elided name's real width, not the room the name was given.
    line.count = QRect(nameLeft + nameWidth + countGap, content.top(), countWidth, content.height());
    return line;
}

QRect ArchiveItemDelegate::toggleArea(const QRect &itemRect, const QModelIndex &index) const
{
    if (!index.isValid() || kindOf(index) != Kind::groupHeader)
        return {};
    const HeaderLine line = headerLine(itemRect, index);
    // The union of the chevron and the name; the count and the right-hand button lie outside it.
    return line.chevron.united(line.name);
}

void ArchiveItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem column = option;
    // Both kinds of row are painted inside the clamped column.
    column.rect = inColumn(option.rect);
    if (kindOf(index) != Kind::groupHeader) {
        m_rows->paint(painter, column, index);
        // The hairline along the row's bottom edge, as wide as its shape,
        // fading with a row on its way in or out.
        const QRect shape = LibraryItemDelegate::rowShape(column.rect, LibraryItemDelegate::isLast(index));
        // save and restore keep the hairline's opacity from reaching later painting.
        painter->save();
        painter->setOpacity(openness(index));
        painter->fillRect(QRect(shape.left(), shape.bottom(), shape.width(), 1), Palette::rule());
        painter->restore();
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    // The header is laid out in the rect above the room below the group, the same rect
    // updateEditorGeometry uses.
    paintHeader(*painter, column.rect.adjusted(0, 0, 0, -LibraryItemDelegate::roomBelow(index)), index);
    painter->restore();
}

void ArchiveItemDelegate::paintHeader(QPainter &painter, const QRect &rect, const QModelIndex &index) const
{
    const HeaderLine line = headerLine(rect, index);
    const QFontMetrics nameMetrics(m_nameFont);
    // At the frame's leading edge, on the middle of the capitals, turned to
    // point right while the group is folded.
    const QRectF chevron(line.chevron.left(), line.baseline - nameMetrics.capHeight() / 2.0 - chevronSize / 2.0,
                         chevronSize, chevronSize);
    painter.save();
    // Moved to the glyph's centre and drawn around the origin, so the rotation turns it in place.
    painter.translate(chevron.center());
    painter.rotate(GroupFolding::chevronAngle(openness(index)));
    paintLibraryGlyph(painter, LibraryGlyph::chevronDown, chevron.translated(-chevron.center()), Palette::inkMuted());
    painter.restore();

    const auto *model = qobject_cast<const LibraryColumnModel *>(index.model());
    painter.setPen(Palette::inkMuted());
    painter.setFont(m_nameFont);
    painter.drawText(QPoint(line.name.left(), line.baseline), line.nameText);
    painter.setFont(m_countFont);
    // The count text is built again here, because headerLine keeps only its rectangle.
    painter.drawText(QPoint(line.count.left(), line.baseline),
                     panes::LibraryGroups::countText(model ? model->item(index.row()).count : 0));
}

void ArchiveItemDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const
{
    const QRect content = headerContent(option.rect.adjusted(0, 0, 0, -LibraryItemDelegate::roomBelow(index)));
    const QSize size = editor->size();
    // The editor keeps its own size and is aligned to the right and top of the header content, the
    // room headerLine leaves for it.
    editor->setGeometry(QRect(QPoint(content.right() + 1 - size.width(), content.top()), size));
}

} // namespace ui::library
