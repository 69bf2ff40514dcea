#pragma once

#include <QWidget>

class QPushButton;

namespace ui::editor {

// "File on Disk changed": Reload or Keep Local, neither of them the default
// and neither holding the keyboard when it shows. Escape on it closes it
// without an answer.
class ConflictAlert : public QWidget {
    Q_OBJECT
public:
    ConflictAlert(const QString &message, QWidget *parent);
    QPushButton *reloadButton() const { return m_reload; }
    QPushButton *keepLocalButton() const { return m_keepLocal; }
    // Closes it without an answer (once; later calls do nothing).
    void dismiss() { finish(); }

signals:
    void reloadChosen();
    void keepLocalChosen();
    // Closed, answered or not; hadKeyboard when the writer had moved the
    // keyboard onto it.
    void finished(bool hadKeyboard);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void finish();

    QPushButton *m_reload;
    QPushButton *m_keepLocal;
    bool m_finished = false;
};

} // namespace ui::editor
