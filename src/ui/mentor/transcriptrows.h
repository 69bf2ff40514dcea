#pragma once
// The look of each transcript row: the mentor's replies (inline Markdown),
// the writer's bubbles, notices and warnings, thinking blocks, fix-card
// events, research notes with Keep and Reject, and raw engine updates. A row
// widget belongs to one row id and keeps its own disclosure state.

#include "engine/sessionrow.h"
#include "ui/chrome/roundedpanel.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QUrl>
#include <QWidget>

#include <array>
#include <functional>

class QPushButton;
class QVBoxLayout;

namespace ui::mentor {

namespace TranscriptLook {
QFont valkyrie(int pixelSize);
QFont concourse(int pixelSize);
QFont mono(int pixelSize, QFont::Weight weight = QFont::Normal);
} // namespace TranscriptLook

// A word-wrapped label that remembers its height for the last widths asked.
// QLabel lays its whole text out again on every heightForWidth, and a layout
// pass asks every label of the transcript, so one streamed chunk would cost
// as much as laying out the whole transcript. Its size hints are its height
// at its width, where QLabel would lay the text out several times more to
// guess a pleasing shape.
class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedLabel(QWidget *parent = nullptr);
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Measured {
        int width = -1;
        int height = 0;
    };
    // The scroll area asks with and without its scroll bar: two widths.
    mutable std::array<Measured, 2> m_heights;
    mutable QString m_measuredText;
    mutable Qt::TextFormat m_measuredFormat = Qt::AutoText;
};

// The body of a research note: title, address, note and quote.
class ResearchNoteContent : public QWidget {
    Q_OBJECT
public:
    explicit ResearchNoteContent(const ::review::ResearchCandidate &candidate, QWidget *parent = nullptr);
};

// What a row needs from the transcript besides its row.
struct RowContext {
    bool emphasized = false;
    const engine::SessionRow *previous = nullptr;
    double paneWidth = 356;
    bool actions = false; // research notes offer Keep and Reject
    std::function<void()> keep;
    std::function<void()> reject;
    std::function<void(const QUrl &)> openLink;
};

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

TranscriptRowWidget *makeRowWidget(const engine::SessionRow &row, const RowContext &context, QWidget *parent = nullptr);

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
