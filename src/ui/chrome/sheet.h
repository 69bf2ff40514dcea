#pragma once
// The one sheet under every question the application puts in a window-modal
// dialog: a title, the texts under it, the sheet's own controls, a refusal
// line in orange, and a trailing row of buttons with "Cancel" (Escape) and
// the sheet's actions. The column scrolls inside the sheet once it is taller
// than the sheet may grow, so a long list or refusal never pushes the buttons
// off the screen.

#include <QDialog>
#include <QFont>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ui::chrome {

class Sheet : public QDialog {
    Q_OBJECT
public:
    struct Look {
        int width = 360;
        int inset = 20;
        // The column's height before it scrolls.
        int maxColumnHeight = 480;
        // Cancel leads the row, the actions follow; else the reverse.
        bool cancelFirst = true;
        // Above 0, Cancel takes the quiet bordered look at this height.
        int borderedCancelHeight = 0;
    };

    QPushButton *button(const QString &title) const;
    QPushButton *cancelButton() const { return m_cancel; }
    // The texts added under the title, in order.
    QStringList explanatoryTexts() const;
    // The refusal shown, empty while none is.
    QString refusal() const;

protected:
    Sheet(const QString &title, Look look, QWidget *parent);

    int columnWidth() const { return m_columnWidth; }
    QVBoxLayout *column() const { return m_column; }
    // The title heads the column; a sheet whose Part draws its title in
    // another face gives it here.
    void addTitle(const QString &title, const QFont &font);
    QLabel *addText(const QString &text, const QFont &font, const QColor &colour);
    void addControl(QWidget *control, Qt::Alignment alignment = {});
    // Ends the column with the refusal line and the button row. Each action
    // is named by its title; defaultAction, when given, is the one Return
    // presses (a question no stray key may answer has none).
    void addButtons(const QList<QPushButton *> &actions, QPushButton *defaultAction);
    void setRefusalFont(const QFont &font);
    void showRefusal(const QString &text);
    void hideRefusal();
    // The part that asks (column and buttons), for a sheet that swaps it for
    // another face of itself.
    QWidget *askingPart() const { return m_asking; }
    // Sizes the column to its content, scrolling above the maximum.
    void fitToContent();
    // A sheet that asks for words takes the keyboard in its first text
    // field as it opens, what the field holds selected so that typing
    // replaces it; a field that shows later (once an answer came) takes it
    // then, unless the writer has put it somewhere in the sheet meanwhile.
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void giveKeys(QLineEdit *field);

    Look m_look;
    int m_columnWidth;
    QWidget *m_asking;
    QScrollArea *m_scroll;
    QWidget *m_body;
    QVBoxLayout *m_column;
    QLabel *m_refusal;
    QPushButton *m_cancel;
    QList<QLabel *> m_texts;
    // The writer moved the keyboard in the sheet since it opened (a click,
    // Tab), or it is in a field already.
    bool m_keysPlaced = false;
};

} // namespace ui::chrome
