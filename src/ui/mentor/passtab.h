#pragma once

#include "engine/passbarrules.h"

#include <QAbstractButton>

namespace ui::mentor {

// One Pass tab: its label upper-cased, an accent bar under the chosen one.
class PassTab : public QAbstractButton {
    Q_OBJECT
public:
    PassTab(engine::PassKind kind, QWidget *parent = nullptr);
    engine::PassKind kind() const { return m_kind; }
    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    engine::PassKind m_kind;
    bool m_chosen = false;
};

} // namespace ui::mentor
