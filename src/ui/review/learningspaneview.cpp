/*
 * Shows the Learnings pane: a header, an orange error line, and a stacked body holding either an
 * empty state or a flat list of the pane state's groups. LearningsListModel flattens the groups
 * into one line per section head, followed by one line per entry, and indexes back into the group
 * list it is given by pointer. LearningsListDelegate measures and paints every line itself and
 * hit-tests a painted Dismiss button; a click on that button goes to the pane state through a
 * callback the view installs. The state's signals drive showGroups and showError, and only
 * non-spontaneous show and hide events are passed on to the state. The id lookups walk the
 * flattened lines one by one.
 */
#include "ui/review/learningspaneview.h"

#include "review/learningcaption.h"
#include "ui/chrome/elidedlabel.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/paneemptystate.h"
#include "ui/chrome/paneheader.h"
#include "ui/chrome/textlines.h"
#include "ui/chrome/workspacechrome.h"

#include <QAbstractListModel>
#include <QHelpEvent>
#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

namespace ui::review {

using namespace Qt::StringLiterals;
using chrome::Palette;
using chrome::Typeface;

namespace {

// contentWidth clamps the viewport width to this, so rows never grow wider than 720.
constexpr int listMaxWidth = 720;
constexpr int leadingInset = 26;
constexpr int trailingInset = 14;
constexpr int stackSpacing = 4; // between sections, and between a section's parts
constexpr int rowPadding = 10;
constexpr int lineSpacing = 5;
constexpr int listBottom = 12;
// Applied to rows whose entry has resurfacesIn set; paint's restore undoes it for the next line.
constexpr qreal dismissedOpacity = 0.85;

const QString dismissTitle = u"Dismiss"_s;
const QString dismissHelp = u"Hide this learning from passes until it resurfaces"_s;

// Members are built in declaration order, so each metrics object sees its font already
// initialised.
struct Fonts {
    QFont head = Typeface::font(Typeface::mono(), 11, QFont::Medium);
    QFont count = Typeface::font(Typeface::mono(), 11);
    QFont pattern = Typeface::font(Typeface::serif(), 13, QFont::DemiBold);
    QFont problem = Typeface::system(13);
    QFont caption = Typeface::font(Typeface::mono(), 10);
    QFont button = Typeface::font(Typeface::mono(), 11);
    // Measured once: the list asks every row for its height.
    QFontMetrics headMetrics{head};
    QFontMetrics countMetrics{count};
    QFontMetrics patternMetrics{pattern};
    QFontMetrics problemMetrics{problem};
    QFontMetrics captionMetrics{caption};
    QFontMetrics buttonMetrics{button};
    Fonts()
    {
        // The spacing changes head after headMetrics was built from it, so the metrics are
        // rebuilt; otherwise head widths and elision would measure the unspaced font.
        head.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        headMetrics = QFontMetrics(head);
    }
};

const Fonts &fonts()
{
    // A function-local static: built once on first use and shared by every measurement and paint.
    static const Fonts shared;
    return shared;
}

} // namespace

// One line of the list: a section's head, or one of its Learnings.
struct LearningsItem {
    enum class Kind { head, row } kind;
    // Index into the group list that the model points at.
    qsizetype group;
    qsizetype entry;   // -1 for a head
    bool last = false; // the list's last line, which keeps room below it
};

class LearningsListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Keeps the pointer, not a copy, so the list must stay alive and unchanged until the next
    // call. The reset makes views drop every old index. Example: group A with 2 entries and group
    // B with 1 gives head A, A0, A1, head B, B0, with last set on B0.
    void setGroups(const QList<::review::LearningsIndex::Group> *groups)
    {
        beginResetModel();
        m_groups = groups;
        m_items.clear();
        for (qsizetype g = 0; g < groups->size(); ++g) {
            m_items.append({LearningsItem::Kind::head, g, -1});
            for (qsizetype e = 0; e < (*groups)[g].entries.size(); ++e)
                m_items.append({LearningsItem::Kind::row, g, e});
        }
        // Only the final line is marked, which is where sizeHint adds listBottom.
        if (!m_items.isEmpty())
            m_items.back().last = true;
        endResetModel();
    }

    // A flat list: a valid parent has no children.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(m_items.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        // The accessible description is answered before the text roles because it only applies to
        // rows that show the button.
        const LearningsItem &item = m_items[index.row()];
        // The painted Dismiss button's name for assistive tools.
        if (role == Qt::AccessibleDescriptionRole)
            return offersDismiss(item) ? QVariant(u"Dismiss "_s + entry(item).pattern) : QVariant();
        // Display and accessible text get the same lines, so assistive tools read what is painted.
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
            return {};
        if (item.kind == LearningsItem::Kind::head)
            return headText(item);
        const ::review::LearningsIndex::Entry &e = entry(item);
        // The lines are the pattern, then the problem if there is one, then the caption, joined by
        // newlines.
        QStringList lines = {e.pattern};
        if (e.problem)
            lines.append(*e.problem);
        lines.append(::review::LearningRow::caption(e));
        return lines.join(u'\n');
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Enabled but neither selectable nor focusable, matching the view's NoSelection setting.
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

    const LearningsItem &item(int row) const { return m_items[row]; }
    const ::review::LearningsIndex::Group &group(const LearningsItem &item) const { return (*m_groups)[item.group]; }
    const ::review::LearningsIndex::Entry &entry(const LearningsItem &item) const
    {
        return (*m_groups)[item.group].entries[item.entry];
    }
    bool offersDismiss(const LearningsItem &item) const
    {
        return item.kind == LearningsItem::Kind::row
               && ::review::LearningRow::offersDismiss(group(item).type, entry(item));
    }
    QString headText(const LearningsItem &item) const
    {
        const ::review::LearningsIndex::Group &g = group(item);
        // A type "style" with 3 entries reads "STYLE · 3".
        return g.type.toUpper() + u" · "_s + QString::number(g.entries.size());
    }

private:
    const QList<::review::LearningsIndex::Group> *m_groups = nullptr;
    QList<LearningsItem> m_items;
};

// Paints the heads and rows, and plays a row's Dismiss button: its place,
// its click and its tool tip.
class LearningsListDelegate : public QStyledItemDelegate {
public:
    LearningsListDelegate(QListView *view, LearningsListModel *model)
        : QStyledItemDelegate(view), m_view(view), m_model(model)
    {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const LearningsItem &item = m_model->item(index.row());
        // A head is its top gap, plus the head font's height, plus 2. A row is stackSpacing, plus
        // the content from rowHeight, plus rowPadding above and below. Example: the first head is
        // 24 + h + 2.
        int height = item.kind == LearningsItem::Kind::head ? headTextTop(item) + headHeight() + 2
                                                            : stackSpacing + rowHeight(item) + 2 * rowPadding;
        if (item.last)
            height += listBottom;
        // The width follows the viewport, clamped to listMaxWidth, so heights must be recomputed
        // whenever the width changes.
        return {contentWidth(), height};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const LearningsItem &item = m_model->item(index.row());
        // save and restore undo the clip and any dimming opacity, so nothing leaks into the next
        // line.
        painter->save();
        // Elided text and the divider cannot spill outside this line's rect.
        painter->setClipRect(option.rect);
        if (item.kind == LearningsItem::Kind::head)
            paintHead(painter, option.rect.topLeft(), item);
        else
            paintRow(painter, option.rect.topLeft(), item);
        painter->restore();
    }

    // The Dismiss button of a row that offers it, relative to the row's top
    // left.
    QRect buttonRect() const
    {
        const QFontMetrics &metrics = fonts().buttonMetrics;
        const int width = metrics.horizontalAdvance(dismissTitle) + 8;
        // The width is the title's advance plus 8 and the height is the font height plus 4. The
        // button ends trailingInset short of the content's right edge, and its top sits 2 above
        // where the row's text starts.
        return {contentWidth() - trailingInset - width, stackSpacing + rowPadding - 2, width, metrics.height() + 4};
    }

    // Installed by the view before any click can arrive; it receives the model row of the clicked
    // line.
    std::function<void(int row)> dismissClicked;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        // Both press and release inside the button are claimed, so the view never acts on the
        // press; only the release dismisses.
        if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonPress)
            return false;
        const LearningsItem &item = m_model->item(index.row());
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Any other button, a line without Dismiss, or a point outside the button is left to the
        // view.
        if (mouse->button() != Qt::LeftButton || !m_model->offersDismiss(item)
            || !buttonRect().translated(option.rect.topLeft()).contains(mouse->position().toPoint()))
            return false;
        if (event->type() == QEvent::MouseButtonRelease)
            dismissClicked(index.row());
        return true;
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        const LearningsItem &item = m_model->item(index.row());
        if (event->type() == QEvent::ToolTip && m_model->offersDismiss(item)
            && buttonRect().translated(option.rect.topLeft()).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), dismissHelp, view);
            return true;
        }
        // Outside the button, any tip shown earlier is hidden and the event is still claimed, so
        // no other tip appears.
        QToolTip::hideText();
        return true;
    }

private:
    int contentWidth() const { return std::min(m_view->viewport()->width(), listMaxWidth); }
    static int headHeight() { return fonts().headMetrics.height(); }
    static int headTextTop(const LearningsItem &item)
    {
        // Later sections: the space between sections, their own 8 above,
        // the divider, and 14 above the head.
        return item.group == 0 ? 24 : stackSpacing + 8 + 1 + stackSpacing + 14;
    }
    int textWidth(const LearningsItem &item) const
    {
        int width = contentWidth() - leadingInset - trailingInset;
        if (m_model->offersDismiss(item))
            width -= buttonRect().width() + 6;
        return std::max(width, 10);
    }
    int problemLines(const LearningsItem &item) const
    {
        const auto &problem = m_model->entry(item).problem;
        if (!problem)
            return 0;
        // The problem counts as 2 lines whenever its single-line width exceeds the text width.
        // paintProblem is drawn with this same count, so measured and painted heights agree.
        return fonts().problemMetrics.horizontalAdvance(*problem) > textWidth(item) ? 2 : 1;
    }
    int rowHeight(const LearningsItem &item) const
    {
        int height = fonts().patternMetrics.height();
        if (const int lines = problemLines(item))
            height += lineSpacing + lines * fonts().problemMetrics.lineSpacing();
        // The pattern, then lineSpacing and the problem's lines if there are any, then two
        // lineSpacings and the caption; paintRow steps y through the same sequence.
        return height + 2 * lineSpacing + fonts().captionMetrics.height();
    }

    void paintHead(QPainter *painter, QPoint origin, const LearningsItem &item) const
    {
        if (item.group > 0) {
            // A 1-high divider above every section but the first, placed stackSpacing + 8 below
            // the line's top and running from leadingInset to the content's right edge.
            painter->fillRect(
                QRect(origin.x() + leadingInset, origin.y() + stackSpacing + 8, contentWidth() - leadingInset, 1),
                Palette::rule());
        }
        const ::review::LearningsIndex::Group &group = m_model->group(item);
        const int top = origin.y() + headTextTop(item);
        const int x = origin.x() + leadingInset;
        const int room = contentWidth() - 2 * leadingInset;
        const QString count = u"· "_s + QString::number(group.entries.size());
        const QFontMetrics &countMetrics = fonts().countMetrics;
        const QFontMetrics &typeMetrics = fonts().headMetrics;
        // The type is elided to leave room for the count and its 8 gap, so the count always shows
        // in full.
        const QString type = typeMetrics.elidedText(group.type.toUpper(), Qt::ElideRight,
                                                    room - countMetrics.horizontalAdvance(count) - 8);
        painter->setPen(Palette::inkMuted());
        painter->setFont(fonts().head);
        painter->drawText(x, top + typeMetrics.ascent(), type);
        painter->setFont(fonts().count);
        // The count is drawn at the head font's baseline, so both texts share one baseline even
        // though their fonts differ.
        painter->drawText(x + typeMetrics.horizontalAdvance(type) + 8, top + typeMetrics.ascent(), count);
    }

    void paintRow(QPainter *painter, QPoint origin, const LearningsItem &item) const
    {
        const ::review::LearningsIndex::Entry &entry = m_model->entry(item);
        if (entry.resurfacesIn)
            painter->setOpacity(dismissedOpacity);
        const int x = origin.x() + leadingInset;
        const int width = textWidth(item);
        // The offsets mirror sizeHint, so the painted content fills exactly the height measured
        // for it.
        int y = origin.y() + stackSpacing + rowPadding;

        const QFontMetrics &patternMetrics = fonts().patternMetrics;
        painter->setFont(fonts().pattern);
        painter->setPen(Palette::ink());
        painter->drawText(x, y + patternMetrics.ascent(),
                          patternMetrics.elidedText(entry.pattern, Qt::ElideRight, width));
        y += patternMetrics.height();

        if (const int lines = problemLines(item)) {
            y += lineSpacing;
            painter->setPen(Palette::inkMuted());
            y += paintProblem(painter, QPoint(x, y), *entry.problem, width, lines);
        }

        y += 2 * lineSpacing;
        const QFontMetrics &captionMetrics = fonts().captionMetrics;
        painter->setFont(fonts().caption);
        painter->setPen(Palette::inkMuted());
        painter->drawText(x, y + captionMetrics.ascent(),
                          captionMetrics.elidedText(::review::LearningRow::caption(entry), Qt::ElideRight, width));

        // Only the label is drawn, centred in the same rect that editorEvent and helpEvent test.
        if (m_model->offersDismiss(item)) {
            const QRect button = buttonRect().translated(origin);
            painter->setFont(fonts().button);
            painter->drawText(button, Qt::AlignCenter, dismissTitle);
        }
    }

    // At most two lines wrapped at words, the second cut at the tail; answers
    // the height used.
    static int paintProblem(QPainter *painter, QPoint at, const QString &text, int width, int lines)
    {
        const QFontMetrics &metrics = fonts().problemMetrics;
        painter->setFont(fonts().problem);
        // wrappedLines gives at most the requested number of lines.
        const QStringList shown = chrome::wrappedLines(text, fonts().problem, width, lines);
        for (qsizetype i = 0; i < shown.size(); ++i)
            painter->drawText(at.x(), at.y() + int(i) * metrics.lineSpacing() + metrics.ascent(), shown[i]);
        // Answers the full height for the requested lines even if fewer came back, matching
        // rowHeight.
        return lines * metrics.lineSpacing();
    }

    QListView *m_view;
    LearningsListModel *m_model;
};

LearningsPaneView::LearningsPaneView(const QString &home, QWidget *parent)
    : QWidget(parent), m_state(new ::review::LearningsPaneState(home, this)),
      m_error(new chrome::ElidedLabel(Qt::ElideRight)), m_body(new QStackedLayout),
      m_empty(new chrome::PaneEmptyState(u"No learnings yet."_s,
                                         u"Promoting a fix card writes one plain markdown Learning here."_s)),
      m_list(new QListView), m_model(new LearningsListModel(this)),
      m_delegate(new LearningsListDelegate(m_list, m_model))
{
    chrome::fillBackground(this, Palette::canvas());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new chrome::PaneHeader(u"Learnings"_s, 26, listMaxWidth, nullptr));

    m_error->setTextFormat(Qt::PlainText);
    m_error->setFont(Typeface::font(Typeface::mono(), 11));
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, Palette::systemOrange());
    m_error->setPalette(errorPalette);
    m_error->setContentsMargins(14, 0, 14, 6);
    m_error->hide();
    column->addWidget(m_error);

    // The model points at the state's own group list; showGroups points it there again after every
    // change.
    m_model->setGroups(&m_state->groups());
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    // Adjust lays items out again on resize, which is needed because each row's height depends on
    // the viewport width.
    m_list->setResizeMode(QListView::Adjust);
    // Thousands of rows are laid out a batch at a time between events, the
    // first batch painted at once.
    m_list->setLayoutMode(QListView::Batched);
    // Batched layout at 200 lines per pass.
    m_list->setBatchSize(200);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With the bar always shown, the viewport width that sets every row's height does not change
    // with the list's length.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Base, Palette::canvas());
    m_list->setPalette(listPalette);
    // Maps the clicked line back to its entry and to its section's type for the state.
    m_delegate->dismissClicked = [this](int row) {
        const LearningsItem &item = m_model->item(row);
        m_state->dismiss(m_model->entry(item), m_model->group(item).type);
    };

    auto *body = new QWidget;
    body->setLayout(m_body);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_list);
    column->addWidget(body, 1);
    // The model and view follow the state only through these two signals.
    connect(m_state, &::review::LearningsPaneState::groupsChanged, this, &LearningsPaneView::showGroups);
    connect(m_state, &::review::LearningsPaneState::lastErrorChanged, this, &LearningsPaneView::showError);
}

LearningsPaneView::~LearningsPaneView() = default;

// A window coming back from the task bar, or going there, is no new
// appearance and no leaving.
void LearningsPaneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_state->shown();
}

void LearningsPaneView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_state->hidden();
}

void LearningsPaneView::showGroups()
{
    // The model is reset even when the pointer is unchanged, because the list's contents have
    // changed.
    m_model->setGroups(&m_state->groups());
    // The empty state shows exactly when the state has no groups.
    m_body->setCurrentWidget(m_state->groups().isEmpty() ? static_cast<QWidget *>(m_empty) : m_list);
}

void LearningsPaneView::showError()
{
    const std::optional<QString> &message = m_state->lastError();
    // A missing error hides the line and leaves it blank.
    m_error->setFullText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

bool LearningsPaneView::showsList() const
{
    return m_body->currentWidget() == m_list;
}

QModelIndex LearningsPaneView::rowIndex(const QString &id) const
{
    // Linear scan; heads are skipped, since only rows carry an entry id.
    for (int row = 0; row < m_model->rowCount({}); ++row) {
        const LearningsItem &item = m_model->item(row);
        if (item.kind == LearningsItem::Kind::row && m_model->entry(item).id == id)
            return m_model->index(row);
    }
    return {};
}

QString LearningsPaneView::rowCaption(const QString &id) const
{
    const QModelIndex index = rowIndex(id);
    return index.isValid() ? ::review::LearningRow::caption(m_model->entry(m_model->item(index.row()))) : QString();
}

bool LearningsPaneView::rowOffersDismiss(const QString &id) const
{
    const QModelIndex index = rowIndex(id);
    return index.isValid() && m_model->offersDismiss(m_model->item(index.row()));
}

bool LearningsPaneView::rowDimmed(const QString &id) const
{
    const QModelIndex index = rowIndex(id);
    // Dimmed means resurfacesIn is set, the same test paintRow uses before lowering the opacity.
    return index.isValid() && m_model->entry(m_model->item(index.row())).resurfacesIn.has_value();
}

QRect LearningsPaneView::dismissButtonRect(const QString &id) const
{
    const QModelIndex index = rowIndex(id);
    if (!index.isValid() || !m_model->offersDismiss(m_model->item(index.row())))
        return {};
    // The row-relative button rect is moved to the row's visual rect, giving list-viewport
    // coordinates; an empty rect is returned when the row is absent or has no button.
    return m_delegate->buttonRect().translated(m_list->visualRect(index).topLeft());
}

QStringList LearningsPaneView::sectionHeads() const
{
    QStringList heads;
    // Heads come out in list order, each in the same text that data returns for it.
    for (int row = 0; row < m_model->rowCount({}); ++row) {
        const LearningsItem &item = m_model->item(row);
        if (item.kind == LearningsItem::Kind::head)
            heads.append(m_model->headText(item));
    }
    return heads;
}

} // namespace ui::review
