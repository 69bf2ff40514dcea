#pragma once

#include "engine/sessionrow.h"

#include <QUuid>
#include <QWidget>

namespace ui::mentor {

class TranscriptRowWidget : public QWidget {
    Q_OBJECT
public:
    const QUuid &rowID() const { return m_id; }
    // A warning's emphasis follows the transcript's last row.
    virtual void setEmphasized(bool emphasized, const engine::SessionRow *previous);
    // A research note's disposition changed.
    virtual void setRow(const engine::SessionRow &row);
    virtual void setPaneWidth(double paneWidth);
    // Thinking blocks and raw updates open and close.
    virtual bool isExpanded() const { return false; }
    virtual void setExpanded(bool) {}

protected:
    TranscriptRowWidget(const QUuid &id, QWidget *parent);

private:
    QUuid m_id;
};

} // namespace ui::mentor
