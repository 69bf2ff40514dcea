/*
 * Declares the widget that shows one fix card. It holds its own copy of the card and exposes its
 * pattern label, meta label and buttons for lookup. Its three signals carry the card out to a
 * listener, which applies it, promotes it, or closes it with a status.
 */
#pragma once

#include "review/cardtexts.h"
#include "ui/review/applyasksheet.h"
#include "ui/review/promoteasksheet.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace ui::review {

class CardRow : public QWidget {
    Q_OBJECT
public:
    using Card = model::OpenPieceCards::Card;

    CardRow(const Card &card, QWidget *parent = nullptr);

    const Card &card() const { return m_card; }
    QLabel *patternLabel() const { return m_pattern; }
    QLabel *metaLabel() const { return m_meta; }
    // The row's buttons by title ("Apply", "Done", "Promote", "Skip"), left to right.
    QList<QPushButton *> buttons() const { return m_buttons; }
    QPushButton *button(const QString &title) const;
    qreal opacity() const;

signals:
    void applyRequested(const Card &card);
    void promoteRequested(const Card &card);
    void closeRequested(const Card &card, Card::Status status);

private:
    // Held by value, so the row keeps the card it was built with even after the model's list
    // changes.
    Card m_card;
    QLabel *m_pattern;
    QLabel *m_meta;
    QList<QPushButton *> m_buttons;
};

} // namespace ui::review
