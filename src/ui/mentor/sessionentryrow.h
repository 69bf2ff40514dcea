#pragma once
// The roster column's rows: a list model over the mentor's roster, in its own
// order, and the delegate that draws each entry as its fitted name over the
// piece and date, with the hover and selection marks. Only rows near the
// visible part are drawn; the fitted names are kept per name and width, as
// the measuring font never changes.

#include "engine/mentorsessionmodel.h"

#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QStringList>
#include <QStyledItemDelegate>

#include <utility>

namespace ui::mentor {

class SessionRosterModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { selectedRole = Qt::UserRole + 1, subtitleRole };

    explicit SessionRosterModel(engine::MentorSessionModel &model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // The roster entry of a row.
    const engine::SessionEntry &entry(int row) const { return m_model.sessionRoster().entries().at(row); }
    // The row of the active entry; -1 without one in the roster.
    int selectedRow() const;

    // "<name>, <piece>" or "<name>, free-floating session".
    static QString accessibleText(const engine::SessionEntry &entry);

private:
    void rosterChanged();
    void activeChanged();

    engine::MentorSessionModel &m_model;
    qsizetype m_rows = 0;
    int m_selectedRow = -1;
};

class SessionEntryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int inset = 8;           // the row's padding in the column
    static constexpr int leadingPadding = 14; // the label's, inside the row
    static constexpr int trailingPadding = 10;
    static constexpr int verticalPadding = 10;
    static constexpr int lineSpacing = 5; // between title and subtitle
    static constexpr int rowGap = 4;
    static constexpr int maxTitleLines = 2;

    explicit SessionEntryRowDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The title's font and the one measure every row fits its name with.
    static QFont titleFont();
    static QFont subtitleFont();
    static qreal titleWidth(const QString &text);

    // The name as the row shows it at a label width, and its lines.
    struct FittedTitle {
        QString text;
        QStringList lines; // as drawn: at most two, the last cut with "…" when the text runs on
    };
    const FittedTitle &fitted(const QString &name, int labelWidth) const;
    // The name as a row of the list in option shows it.
    const FittedTitle &shownTitle(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The label's width in a row of that width.
    static int labelWidth(int rowWidth) { return rowWidth - 2 * inset - leadingPadding - trailingPadding; }

private:
    mutable QHash<std::pair<QString, int>, FittedTitle> m_fitted;
};

} // namespace ui::mentor
