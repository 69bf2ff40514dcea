/*
 * Backs the mentor's session list. SessionRosterModel exposes the roster's entries as rows, with
 * the name, an accessible text, whether the row holds the active session, and a subtitle.
 * SessionEntryRowDelegate paints each row as a card, with the fitted name over one subtitle line.
 * The model keeps its own row count and selected row: it resets on roster changes and signals only
 * the affected rows' selectedRole when the active entry changes. The delegate caches fitted titles
 * per name and label width, so sizeHint and paint share one fit.
 */
#include "ui/mentor/sessionentryrow.h"

#include "engine/sessiontitle.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/textlines.h"
#include "ui/mentor/transcriptrows.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace ui::mentor {

using chrome::Palette;
using chrome::Typeface;

namespace {

// Square on the leading side, rounded 8 on the trailing one.
QPainterPath rowShape(const QRectF &r)
{
    constexpr qreal radius = 8;
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - radius, r.top());
    // Top-trailing corner: the arc starts at 90° and sweeps −90° to end on the right edge.
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right(), r.bottom() - radius);
    // Bottom-trailing corner, from 0° sweeping −90° to end on the bottom edge; both leading
    // corners stay square.
    path.arcTo(QRectF(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius, 2 * radius), 0, -90);
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    return path;
}

// Rows are laid out on the list's whole width, whatever rect the view hands
// in: a scroll bar showing lies in the row's trailing padding, never over
// the label, and the names keep their width.
int rowWidth(const QStyleOptionViewItem &option)
{
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        return view->width();
    return option.rect.width();
}

} // namespace

SessionRosterModel::SessionRosterModel(engine::MentorSessionModel &model, QObject *parent)
    : QAbstractListModel(parent), m_model(model), m_rows(model.sessionRoster().entries().size()),
      m_selectedRow(selectedRow())
{
    connect(&m_model.sessionRoster(), &engine::MentorRoster::rosterChanged, this, &SessionRosterModel::rosterChanged);
    connect(&m_model.turns(), &engine::MentorTurns::activeEntryChanged, this, &SessionRosterModel::activeChanged);
}

int SessionRosterModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_rows);
}

QVariant SessionRosterModel::data(const QModelIndex &index, int role) const
{
    // Checked against the live roster, not m_rows, so a row asked for between a roster change and
    // its reset yields nothing instead of reading past the end.
    if (!index.isValid() || index.row() >= m_model.sessionRoster().entries().size())
        return {};
    const engine::SessionEntry &e = entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return e.name;
    case Qt::AccessibleTextRole: return accessibleText(e);
    // Compares with the cached m_selectedRow rather than searching the roster on every paint.
    case selectedRole: return index.row() == m_selectedRow;
    case subtitleRole: return sessionSubtitle(e);
    default: return {};
    }
}

int SessionRosterModel::selectedRow() const
{
    // Gives -1 when no session is active or the active one isn't in the roster; entries match by
    // sessionID, and the first match wins.
    const std::optional<engine::SessionEntry> &active = m_model.turns().activeEntry();
    if (!active)
        return -1;
    const QList<engine::SessionEntry> &roster = m_model.sessionRoster().entries();
    for (qsizetype i = 0; i < roster.size(); ++i) {
        if (roster[i].sessionID == active->sessionID)
            return int(i);
    }
    return -1;
}

QString SessionRosterModel::accessibleText(const engine::SessionEntry &entry)
{
    // An entry named "Draft 3" with no piece title reads "Draft 3, free-floating session".
    return entry.name + u", "_s + entry.pieceTitle.value_or(u"free-floating session"_s);
}

void SessionRosterModel::rosterChanged()
{
    // The count and the selection are recomputed between begin and end, so the view never sees
    // them change outside a reset.
    beginResetModel();
    m_rows = m_model.sessionRoster().entries().size();
    m_selectedRow = selectedRow();
    endResetModel();
}

void SessionRosterModel::activeChanged()
{
    const int before = m_selectedRow;
    m_selectedRow = selectedRow();
    if (before == m_selectedRow)
        return;
    // Both the row losing the selection and the one gaining it repaint; -1 and rows past m_rows
    // are skipped, so a move from -1 to 2 signals row 2 alone.
    for (const int row : {before, m_selectedRow}) {
        if (row >= 0 && row < m_rows)
            emit dataChanged(index(row), index(row), {selectedRole});
    }
}

SessionEntryRowDelegate::SessionEntryRowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QFont SessionEntryRowDelegate::titleFont()
{
    // The fonts and title metrics are built once and shared by every delegate.
    static const QFont font = Typeface::font(Typeface::serif(), 13, QFont::DemiBold);
    return font;
}

QFont SessionEntryRowDelegate::subtitleFont()
{
    static const QFont font = Typeface::font(Typeface::mono(), 11);
    return font;
}

qreal SessionEntryRowDelegate::titleWidth(const QString &text)
{
    // Static, so it can be handed to fitSessionTitle as a plain function that measures in the
    // title font.
    static const QFontMetricsF metrics(titleFont());
    return metrics.horizontalAdvance(text);
}

const SessionEntryRowDelegate::FittedTitle &SessionEntryRowDelegate::fitted(const QString &name, int labelWidth) const
{
    // Keyed by name and label width: a resize fits again, while an unchanged row reuses its lines.
    const std::pair<QString, int> key(name, labelWidth);
    auto found = m_fitted.find(key);
    if (found == m_fitted.end()) {
        FittedTitle title;
        title.text = engine::fitSessionTitle(name, maxTitleLines, labelWidth, &SessionEntryRowDelegate::titleWidth);
        title.lines = chrome::wrappedLines(title.text, titleFont(), labelWidth, maxTitleLines);
        // An empty wrap still gives one blank line, so the row keeps one title line's height.
        if (title.lines.isEmpty())
            title.lines << QString();
        found = m_fitted.insert(key, title);
    }
    return *found;
}

const SessionEntryRowDelegate::FittedTitle &SessionEntryRowDelegate::shownTitle(const QStyleOptionViewItem &option,
                                                                                const QModelIndex &index) const
{
    // Measured from the list's width through rowWidth, so sizeHint and paint fit the same text.
    return fitted(index.data(Qt::DisplayRole).toString(), labelWidth(rowWidth(option)));
}

QSize SessionEntryRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const FittedTitle &title = shownTitle(option, index);
    // Line spacing times the line count, rounded up once over the total: two lines of 17.4 give
    // 35.
    const int titleHeight = int(std::ceil(QFontMetricsF(titleFont()).lineSpacing() * qreal(title.lines.size())));
    const int subtitleHeight = int(std::ceil(QFontMetricsF(subtitleFont()).lineSpacing()));
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // The hinted width is the viewport's, while painting spans the view's whole width through
    // rowWidth.
    return {view ? view->viewport()->width() : option.rect.width(),
            2 * verticalPadding + titleHeight + lineSpacing + subtitleHeight + rowGap};
}

void SessionEntryRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Inset on both sides, with rowGap cut off the bottom as the space between cards.
    const QRectF row = QRectF(option.rect.left(), option.rect.top(), rowWidth(option), option.rect.height())
                           .adjusted(inset, 0, -inset, -rowGap);
    const bool selected = index.data(SessionRosterModel::selectedRole).toBool();
    const bool hovered = option.state & QStyle::State_MouseOver;
    const QPainterPath shape = rowShape(row);
    if (selected) {
        painter->fillPath(shape, Palette::page());
        // A 1-point border inside the shape.
        painter->setPen(QPen(Palette::faded(Palette::ink(), 0.17), 1));
        painter->setBrush(Qt::NoBrush);
        // Stroked half a point inside the card, so the 1-wide pen falls wholly within the fill.
        painter->drawPath(rowShape(row.adjusted(0.5, 0.5, -0.5, -0.5)));
        painter->setPen(Qt::NoPen);
        painter->setBrush(Palette::accent());
        // A 2-wide accent bar on the leading edge, 7 clear of top and bottom; a row under 14 high
        // gets a zero-height bar.
        painter->drawRoundedRect(QRectF(row.left(), row.top() + 7, 2, std::max<qreal>(0, row.height() - 14)), 1, 1);
    } else if (hovered) {
        painter->fillPath(shape, Palette::faded(Palette::ink(), 0.06));
    }
    // Clipped to the card, so no text spills past its rounded edge.
    painter->setClipPath(shape);

    const qreal left = row.left() + leadingPadding;
    const qreal width = row.width() - leadingPadding - trailingPadding;
    const FittedTitle &title = shownTitle(option, index);
    const QFontMetricsF titleMetrics(titleFont());
    qreal y = row.top() + verticalPadding;
    painter->setFont(titleFont());
    painter->setPen(Palette::ink());
    for (const QString &line : title.lines) {
        // Baseline at y plus the ascent; each line then steps down by the font's line spacing.
        painter->drawText(QPointF(left, y + titleMetrics.ascent()), line);
        y += titleMetrics.lineSpacing();
    }
    y += lineSpacing;
    const QFontMetricsF subtitleMetrics(subtitleFont());
    painter->setFont(subtitleFont());
    painter->setPen(Palette::inkMuted());
    painter->drawText(
        QPointF(left, y + subtitleMetrics.ascent()),
        subtitleMetrics.elidedText(index.data(SessionRosterModel::subtitleRole).toString(), Qt::ElideRight, width));
    painter->restore();
}

} // namespace ui::mentor
