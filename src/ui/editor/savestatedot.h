#pragma once

#include "model/editorsession.h"

#include <QHash>
#include <QStaticText>
#include <QWidget>

namespace ui::editor {

// The save state with its dot; a standing conflict shows as a state of its
// own, and a click on it asks again.
class SaveStateDot : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QString label;
        QColor colour;
        bool operator==(const Look &) const = default;
    };
    static Look lookOf(model::SaveState state, bool conflict);

    explicit SaveStateDot(QWidget *parent = nullptr);
    void setState(model::SaveState state, bool conflict);
    const Look &look() const { return m_look; }
    // The flat colour behind the dot where it stands: the dot then paints
    // it itself, and a flip while the writer types repaints the dot alone
    // rather than every widget down from the window.
    void setBackdrop(const QColor &colour);
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The dot, the gap and label.
    int labelWidth(const QString &label) const;

    Look m_look;
    QColor m_backdrop; // none: the widgets behind show through
    bool m_conflict = false;
    mutable int m_statesWidth = -1;
    QHash<QString, QStaticText> m_labels;
    QFont m_labelFont;
};

} // namespace ui::editor
