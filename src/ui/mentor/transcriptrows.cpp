/*
 * Builds one widget per transcript row. makeRowWidget looks at which alternative the row's content
 * holds and, for text, at its speaker and notice kind, then constructs a private row class. Each
 * class lays out labels from textLabel inside RoundedPanels and overrides only the
 * TranscriptRowWidget hooks it needs: the user bubble resizes with the pane, a warning restyles
 * when its emphasis changes, a research note rebuilds on setRow, and thoughts and raw updates open
 * and close. The RowContext supplies pane width, emphasis, link opening and the Keep and Reject
 * callbacks; a research note keeps a copy for its later rebuilds.
 */
#include "ui/mentor/transcriptrows.h"

#include "engine/inlinemarkdown.h"
#include "engine/transcriptrules.h"
#include "ui/chrome/borderedsecondarybuttonstyle.h"
#include "ui/chrome/busyindicator.h"
#include "ui/chrome/elidedlabel.h"
#include "ui/chrome/palette.h"
#include "ui/mentor/researchnotecontent.h"
#include "ui/mentor/thinkingblock.h"
#include "ui/mentor/transcriptrows_p.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::mentor {

using chrome::Palette;
using Kind = engine::SessionRow::NoticeKind;
using Speaker = engine::SessionRow::Speaker;
using Disposition = ::review::ResearchCandidate::Disposition;

namespace TranscriptLook {

namespace {
// Resolves the family by name, falling back by style hint, then builds the font at the pixel size
// and weight; all three public faces below go through here.
QFont named(const char *name, QFont::StyleHint hint, int pixelSize, QFont::Weight weight)
{
    return chrome::Typeface::font(chrome::Typeface::resolve(QString::fromLatin1(name), hint), pixelSize, weight);
}
} // namespace

QFont valkyrie(int pixelSize)
{
    return named("ValkyrieOTBRegular", QFont::Serif, pixelSize, QFont::Normal);
}
QFont concourse(int pixelSize)
{
    return named("ConcourseOT3Book", QFont::SansSerif, pixelSize, QFont::Normal);
}
QFont mono(int pixelSize, QFont::Weight weight)
{
    return named("UbuntuMonoNFM", QFont::Monospace, pixelSize, weight);
}

} // namespace TranscriptLook

using namespace TranscriptLook;

namespace {

// One widget holding a single child, with top padding.
QVBoxLayout *rowLayout(QWidget *row)
{
    // Zero margins and spacing, so the row is exactly its child; a warning later sets its top
    // margin on this same layout.
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// A small painted mark: the warning triangle or the fix-card pencil.
class Mark : public QWidget {
public:
    enum class Kind { warning, card };
    // Fixed at 12 by 14 pixels; the paths below are drawn in that box's coordinates.
    Mark(Kind kind, QColor colour) : m_kind(kind), m_colour(colour) { setFixedSize(12, 14); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_colour, 1.2));
        // A triangle with its apex at the top centre, then a short vertical stroke and a dot
        // beneath it.
        if (m_kind == Kind::warning) {
            QPainterPath path;
            path.moveTo(6, 2);
            path.lineTo(11.5, 12);
            path.lineTo(0.5, 12);
            path.closeSubpath();
            p.drawPath(path);
            p.drawLine(QPointF(6, 5.5), QPointF(6, 8.5));
            p.drawPoint(QPointF(6, 10.3));
        } else {
            // Otherwise the card: a rounded rectangle crossed by a rising diagonal.
            p.drawRoundedRect(QRectF(0.5, 3.5, 11, 8), 1.5, 1.5);
            p.drawLine(QPointF(3, 9), QPointF(9, 6));
        }
    }

private:
    Kind m_kind;
    QColor m_colour;
};

class AgentReplyRow : public TranscriptRowWidget {
public:
    AgentReplyRow(const engine::SessionRow &row, const QString &text, const RowContext &context, QWidget *parent)
        : TranscriptRowWidget(row.id, parent)
    {
        // The text passes through shownText and is converted from inline Markdown to HTML, so the
        // label is rich; textLabel turns off external links, so a link only goes where openLink
        // sends it.
        QLabel *label = textLabel(engine::InlineMarkdown::html(engine::TranscriptRules::shownText(text)), valkyrie(15),
                                  Palette::ink(), true, 5);
        label->setObjectName(u"agentReply"_s);
        // Without an openLink callback, activated links do nothing.
        if (context.openLink)
            connect(label, &QLabel::linkActivated, this,
                    [open = context.openLink](const QString &link) { open(QUrl(link)); });
        rowLayout(this)->addWidget(label);
    }
};

class UserMessageRow : public TranscriptRowWidget {
public:
    UserMessageRow(const engine::SessionRow &row, const QString &text, const RowContext &context, QWidget *parent)
        : TranscriptRowWidget(row.id, parent)
    {
        m_bubble = new chrome::RoundedPanel(12, Palette::faded(Palette::accent(), 0.14));
        m_bubble->setSharpBottomRight(2);
        // A plain-text label, so the writer's words are shown exactly as typed and never read as
        // HTML.
        m_label = textLabel(engine::TranscriptRules::shownText(text), concourse(14), Palette::ink(), false, 4);
        m_label->setObjectName(u"userMessage"_s);
        boxLayout(m_bubble, 16, 12)->addWidget(m_label);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The stretch pushes the bubble against the right edge.
        layout->addStretch(1);
        layout->addWidget(m_bubble);
        // Sizes the bubble for the context's pane width; later widths arrive through the override
        // below.
        setPaneWidth(context.paneWidth);
    }
    void setPaneWidth(double paneWidth) override
    {
        // As wide as its longest line, up to the bubble's limit; then it wraps.
        const QFontMetrics metrics(m_label->font());
        // The widest line, measured unwrapped in the label's font; the label holds plain text, so
        // splitting on newlines finds its lines.
        int longest = 0;
        for (const QString &line : m_label->text().split(u'\n'))
            longest = std::max(longest, metrics.horizontalAdvance(line));
        const int limit = int(engine::TranscriptRules::userBubbleMaxWidth(paneWidth));
        // The 32 matches the bubble's 16-pixel side margins, and two more are added. Example: a
        // longest line of 100 px under a 280 px limit gives a 134 px bubble; a 400 px line is held
        // to 280 px and wraps.
        m_bubble->setFixedWidth(std::min(limit, longest + 32 + 2));
    }

private:
    chrome::RoundedPanel *m_bubble;
    QLabel *m_label;
};

class NoticeRow : public TranscriptRowWidget {
public:
    NoticeRow(const engine::SessionRow &row, const QString &text, QWidget *parent) : TranscriptRowWidget(row.id, parent)
    {
        auto *box = new chrome::RoundedPanel(10, Palette::faded(Palette::ink(), 0.06));
        // Plain text: a notice is shown as given, never read as HTML.
        QLabel *label = textLabel(text, mono(11), Palette::inkMuted(), false, 5);
        label->setObjectName(u"notice"_s);
        boxLayout(box, 12, 10)->addWidget(label);
        rowLayout(this)->addWidget(box);
    }
};

class WarningRow : public TranscriptRowWidget {
public:
    WarningRow(const engine::SessionRow &row, const QString &text, const RowContext &context, QWidget *parent)
        : TranscriptRowWidget(row.id, parent)
    {
        // Splits the text into a headline and an optional detail; the detail label is added only
        // when a detail is present.
        const engine::TranscriptRules::Warning warning = engine::TranscriptRules::splitWarning(text);
        // Created with no fill; setEmphasized at the end of the constructor sets the fill, border
        // and top padding.
        m_box = new chrome::RoundedPanel(10, {});
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new Mark(Mark::Kind::warning, Palette::accent()), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        QLabel *headline = textLabel(warning.headline, mono(12, QFont::DemiBold), Palette::accent(), false, 0);
        headline->setObjectName(u"warningHeadline"_s);
        texts->addWidget(headline);
        if (warning.detail) {
            QLabel *detail = textLabel(*warning.detail, mono(12), Palette::inkMuted(), false, 0);
            detail->setObjectName(u"warningDetail"_s);
            texts->addWidget(detail);
        }
        line->addLayout(texts, 1);
        auto *inner = boxLayout(m_box, 12, 10);
        inner->addLayout(line);
        m_layout = rowLayout(this);
        m_layout->addWidget(m_box);
        // Assistive tools read the headline and detail as one string, joined by a space.
        setAccessibleName(warning.headline + (warning.detail ? u" "_s + *warning.detail : QString()));
        setEmphasized(context.emphasized, context.previous);
    }
    void setEmphasized(bool emphasized, const engine::SessionRow *previous) override
    {
        setProperty("emphasized", emphasized);
        // Emphasized gives a faded accent fill and an accent border; otherwise the neutral notice
        // fill and a default-constructed QColor for the border.
        m_box->setFill(emphasized ? Palette::faded(Palette::accent(), 0.09) : Palette::faded(Palette::ink(), 0.06));
        m_box->setBorder(emphasized ? Palette::accent() : QColor());
        // The top padding depends on the emphasis and on the row before, through noticeTopPadding;
        // a null previous is passed on unchanged.
        m_layout->setContentsMargins(0, engine::TranscriptRules::noticeTopPadding(emphasized, previous), 0, 0);
    }

private:
    chrome::RoundedPanel *m_box;
    QVBoxLayout *m_layout;
};

class ThoughtRow : public TranscriptRowWidget {
public:
    ThoughtRow(const engine::SessionRow &row, const QString &text, const RowContext &context, QWidget *parent)
        : TranscriptRowWidget(row.id, parent)
    {
        // A stored thought: not live, so it has a chevron and no spinner, and it starts collapsed.
        m_block = new ThinkingBlock(false, false);
        // Rendered as inline-Markdown HTML; its links reach openLink through the block's body
        // label.
        m_block->setRichText(engine::InlineMarkdown::html(text));
        if (context.openLink)
            connect(m_block->body(), &QLabel::linkActivated, this,
                    [open = context.openLink](const QString &link) { open(QUrl(link)); });
        rowLayout(this)->addWidget(m_block);
    }
    // Both forward to the block, whose own header click toggles the same state.
    bool isExpanded() const override { return m_block->isExpanded(); }
    void setExpanded(bool expanded) override { m_block->setExpanded(expanded); }

private:
    ThinkingBlock *m_block;
};

class FixCardEventRow : public TranscriptRowWidget {
public:
    FixCardEventRow(const engine::SessionRow &row, const QString &pattern, QWidget *parent)
        : TranscriptRowWidget(row.id, parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        // The mark is aligned to the top, so it stays beside the first line when the pattern
        // wraps.
        layout->addWidget(new Mark(Mark::Kind::card, Palette::inkMuted()), 0, Qt::AlignTop);
        QLabel *label = textLabel(pattern, mono(11), Palette::inkMuted(), false, 0);
        label->setObjectName(u"fixCard"_s);
        layout->addWidget(label, 1);
    }
};

class ResearchNoteRow : public TranscriptRowWidget {
public:
    ResearchNoteRow(const engine::SessionRow &row, const RowContext &context, QWidget *parent)
        : TranscriptRowWidget(row.id, parent), m_context(context)
    {
        m_box = new chrome::RoundedPanel(10, Palette::faded(Palette::ink(), 0.06));
        // Six pixels between the note's content and its buttons or status line.
        m_inner = boxLayout(m_box, 14, 12, 6);
        rowLayout(this)->addWidget(m_box);
        // The opacity effect dims a decided note; a pending note stays fully opaque.
        m_opacity = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_opacity);
        // Fills the panel through the same path that a later disposition change takes.
        setRow(row);
    }
    void setRow(const engine::SessionRow &row) override
    {
        // The row must hold a ResearchCandidate; std::get throws otherwise.
        const auto &candidate = std::get<::review::ResearchCandidate>(row.content);
        // Takes out and deletes every widget the previous call added, so each call starts from an
        // empty panel.
        while (QLayoutItem *item = m_inner->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        m_inner->addWidget(new ResearchNoteContent(candidate));
        const Disposition &disposition = candidate.disposition;
        m_opacity->setOpacity(disposition.kind == Disposition::Kind::pending ? 1.0 : 0.75);
        // Pending: Keep and Reject buttons are added only when the context allows actions;
        // otherwise the content stands alone.
        if (disposition.kind == Disposition::Kind::pending) {
            if (!m_context.actions)
                return;
            auto *buttons = new QWidget;
            auto *line = new QHBoxLayout(buttons);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            // Builds one button, named after its lowercased title and styled at a height of 24; a
            // click runs the given action only if one is set, so an empty callback makes the
            // button do nothing.
            const auto button = [&](const QString &title, const QString &help, const std::function<void()> &action) {
                auto *b = new QPushButton(title);
                b->setObjectName(title.toLower());
                b->setFont(mono(11));
                b->setToolTip(help);
                chrome::BorderedSecondaryButtonStyle::apply(b, 24);
                connect(b, &QPushButton::clicked, this, [action] {
                    if (action)
                        action();
                });
                line->addWidget(b);
            };
            button(u"Keep"_s, u"Land this note in the piece's research/ folder"_s, m_context.keep);
            button(u"Reject"_s, u"Vanish the candidate — nothing is recorded"_s, m_context.reject);
            line->addStretch(1);
            m_inner->addWidget(buttons);
            return;
        }
        // Decided: one status line, either "rejected" or "kept · research/" followed by the kept
        // file's name.
        const QString status = disposition.kind == Disposition::Kind::rejected
                                   ? u"rejected"_s
                                   : u"kept · research/"_s + disposition.fileName;
        QLabel *label = textLabel(status, mono(11), Palette::inkMuted(), false, 0);
        label->setObjectName(u"noteStatus"_s);
        m_inner->addWidget(label);
    }

private:
    RowContext m_context;
    chrome::RoundedPanel *m_box;
    QVBoxLayout *m_inner;
    QGraphicsOpacityEffect *m_opacity;
};

class RawUpdateRow : public TranscriptRowWidget {
public:
    RawUpdateRow(const engine::SessionRow &row, const engine::SessionRow::Raw &raw, QWidget *parent)
        : TranscriptRowWidget(row.id, parent)
    {
        auto *layout = rowLayout(this);
        m_header = new QPushButton;
        m_header->setFlat(true);
        m_header->setFont(mono(11));
        m_header->setStyleSheet(u"QPushButton { color: %1; text-align: left; border: none; padding: 0; }"_s.arg(
            Palette::inkMuted().name()));
        // The raw update's kind follows the chevron in the header.
        m_kind = raw.kind;
        layout->addWidget(m_header, 0, Qt::AlignLeft);
        // The JSON is plain text in the smaller mono face, hidden until the header is clicked.
        m_json = textLabel(raw.json, mono(10), Palette::ink(), false, 0);
        m_json->setObjectName(u"rawJson"_s);
        layout->addWidget(m_json);
        connect(m_header, &QPushButton::clicked, this, [this] { setExpanded(!isExpanded()); });
        // Starts collapsed; setExpanded also writes the header's first text.
        setExpanded(false);
    }
    bool isExpanded() const override { return m_expanded; }
    void setExpanded(bool expanded) override
    {
        // m_expanded is the only state kept; the chevron and the JSON's visibility are derived
        // from it.
        m_expanded = expanded;
        m_header->setText((expanded ? u"▾ "_s : u"▸ "_s) + m_kind);
        m_json->setVisible(expanded);
    }

private:
    QPushButton *m_header;
    QLabel *m_json;
    QString m_kind;
    bool m_expanded = false;
};

} // namespace

// --- Rows --------------------------------------------------------------------------

TranscriptRowWidget *makeRowWidget(const engine::SessionRow &row, const RowContext &context, QWidget *parent)
{
    // Text rows are chosen by speaker: agent, then user, then by notice kind for the rest.
    if (const auto *text = std::get_if<engine::SessionRow::Text>(&row.content)) {
        if (text->speaker == Speaker::agent)
            return new AgentReplyRow(row, text->text, context, parent);
        if (text->speaker == Speaker::user)
            return new UserMessageRow(row, text->text, context, parent);
        // Any other speaker is a notice: a warning kind gets the warning row, a kickoff is shown
        // by its kickoffTitle, and the rest by their text.
        if (engine::TranscriptRules::isWarning(text->notice))
            return new WarningRow(row, text->text, context, parent);
        return new NoticeRow(
            row, text->notice == Kind::kickoff ? engine::TranscriptRules::kickoffTitle(text->text) : text->text,
            parent);
    }
    if (const auto *thought = std::get_if<engine::SessionRow::Thought>(&row.content))
        return new ThoughtRow(row, thought->text, context, parent);
    if (const auto *card = std::get_if<::review::FixCard>(&row.content))
        return new FixCardEventRow(row, card->pattern, parent);
    // A research note reads its candidate from the row itself, so no text is passed here.
    if (std::holds_alternative<::review::ResearchCandidate>(row.content))
        return new ResearchNoteRow(row, context, parent);
    // Anything else must be Raw; std::get throws if the content holds some other alternative.
    return new RawUpdateRow(row, std::get<engine::SessionRow::Raw>(row.content), parent);
}

} // namespace ui::mentor
