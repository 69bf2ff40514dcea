#pragma once

#include <QWidget>

class QLabel;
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
    QString message() const;
    void setMessage(const QString &message);
    // Called while an answer is handled: the answer settled nothing, and
    // the alert stays up instead of closing.
    void stayOpen() { m_stay = true; }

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
    // Emits the answer, then closes unless it was told to stay.
    void answer(void (ConflictAlert::*chosen)());

    QPushButton *m_reload;
    QPushButton *m_keepLocal;
    QLabel *m_text;
    bool m_finished = false;
    bool m_stay = false;
};

} // namespace ui::editor
