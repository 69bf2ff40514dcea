#pragma once

#include "ui/chrome/roundedpanel.h"

#include <QLabel>
#include <QWidget>

class QPushButton;

namespace ui::mentor {

// The live thinking block under the last row: spinner, open at first, its
// text shown as plain text.
class ThinkingBlock : public QWidget {
    Q_OBJECT
public:
    ThinkingBlock(bool live, bool expanded, QWidget *parent = nullptr);
    // Rich text of the thought (a stored thought) or plain (the live one).
    void setRichText(const QString &html);
    void setPlainText(const QString &text);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QPushButton *header() const { return m_header; }
    QLabel *body() const { return m_text; }

private:
    bool m_live;
    bool m_expanded;
    QPushButton *m_header;
    chrome::RoundedPanel *m_box;
    QLabel *m_text;
};

} // namespace ui::mentor
