/*
 * Builds the Fix Cards content from the posts model: a title and reminder line above a stacked
 * body that shows either a scrolled list of card rows or an empty state. Any change to the open
 * piece's cards, to its session or to the library's posts runs refresh, which rewrites the labels
 * and rebuilds every row from scratch while keeping the scroll position. A row's Done or Skip
 * closes its card through the model at once. Apply and Promote open a sheet, after closeSheets has
 * rejected any sheet already up; present then tracks the new sheet in a guarded slot that clears
 * when the sheet finishes.
 */
#include "ui/review/fixcardspalette.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/review/cardsheets.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::review {

using chrome::Palette;

// Shown only while the open piece has cards; refresh hides it otherwise.
const QString FixCardsPalette::reminder = u"apply = ask-before \u00b7 one card at a time"_s;

FixCardsPalette::FixCardsPalette(model::PostsModel &posts, QWidget *parent)
    : QWidget(parent), m_posts(posts), m_title(chrome::wrappedLabel({}, headlineFont(), Palette::ink())),
      m_reminder(chrome::plainLabel(reminder, monoFont(11), Palette::inkMuted())), m_body(new QStackedLayout),
      m_scroll(new QScrollArea), m_empty(new QWidget),
      m_emptyTitle(chrome::wrappedLabel(u"No piece open."_s, headlineFont(), Palette::ink())),
      m_emptyExplanation(
          chrome::wrappedLabel(u"Open a post \u2014 its fix cards collect here."_s, calloutFont(), Palette::inkMuted()))
{
    chrome::fillBackground(this, Palette::canvas());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_title->setObjectName(u"pieceTitle"_s);
    m_title->setContentsMargins(12, 12, 12, 4);
    column->addWidget(m_title);
    m_reminder->setObjectName(u"reminder"_s);
    m_reminder->setContentsMargins(12, 0, 12, 10);
    column->addWidget(m_reminder);
    // Stretch 1 gives the stacked body all the height left below the title and reminder.
    column->addLayout(m_body, 1);

    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // With resizing on and no horizontal bar, the list takes the viewport's width and nothing
    // scrolls sideways.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body->addWidget(m_scroll);

    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(12, 12, 12, 12);
    empty->setSpacing(6);
    m_emptyTitle->setObjectName(u"emptyTitle"_s);
    m_emptyExplanation->setObjectName(u"emptyExplanation"_s);
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyExplanation);
    empty->addStretch(1);
    m_body->addWidget(m_empty);

    // The title depends on the session and the library's posts, and the rows depend on the cards,
    // so a change to any of the three redraws everything.
    connect(&m_posts.cards(), &model::OpenPieceCards::openPieceCardsChanged, this, &FixCardsPalette::refresh);
    connect(&m_posts.piece(), &model::OpenPiece::sessionChanged, this, &FixCardsPalette::refresh);
    connect(&m_posts.library(), &model::PostsLibrary::postsChanged, this, &FixCardsPalette::refresh);
    // First fill, so the widget is right before any signal arrives.
    refresh();
}

std::optional<QString> FixCardsPalette::pieceTitle() const
{
    const model::EditorSession *session = m_posts.piece().session();
    // Only a post session counts as an open piece; no session, or any other target kind, gives no
    // title.
    if (!session || session->target().kind() != model::SessionTarget::Kind::post)
        return std::nullopt;
    // The open piece's own title, found by its folder.
    const std::optional<::library::Post> open = m_posts.piece().openPost();
    // Falls back to the session target's id when the library yields no open post.
    return open ? open->title : session->target().id();
}

bool FixCardsPalette::showsList() const
{
    return m_body->currentWidget() == m_scroll;
}

CardRow *FixCardsPalette::row(const QUuid &id) const
{
    for (CardRow *row : m_rows) {
        if (row->card().id == id)
            return row;
    }
    return nullptr;
}

void FixCardsPalette::refresh()
{
    const std::optional<QString> title = pieceTitle();
    m_title->setText(title.value_or(QString()));
    m_title->setVisible(title.has_value());
    const QList<Card> &cards = m_posts.cards().openPieceCards();
    m_reminder->setVisible(!cards.isEmpty());
    if (cards.isEmpty()) {
        // An empty list tears down the old rows and leaves m_header null.
        rebuildRows({});
        // The wording depends on whether a piece is open: "No fix cards yet." when there is a
        // title, "No piece open." when there is none.
        m_emptyTitle->setText(title ? u"No fix cards yet."_s : u"No piece open."_s);
        m_emptyExplanation->setText(title ? u"Run a pass \u2014 cards land here as the mentor files them."_s
                                          : u"Open a post \u2014 its fix cards collect here."_s);
        m_body->setCurrentWidget(m_empty);
        return;
    }
    // The rows follow the order CardTexts gives, not the model's order.
    rebuildRows(::review::CardTexts::orderedCards(cards));
    // m_header is the label that rebuildRows just created, so this line must come after that call.
    m_header->setText(::review::CardTexts::listHeader(cards));
    m_body->setCurrentWidget(m_scroll);
}

void FixCardsPalette::rebuildRows(const QList<Card> &ordered)
{
    // Rows are cheap and redrawn whole; the reading place is kept.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // The pointers are dropped before the old list goes; the rows are children of that list and go
    // with it.
    m_rows.clear();
    m_header = nullptr;
    // Deferring the deletion keeps the old rows alive until control returns to the event loop.
    // This matters when a row's own closeRequested, through the model's change signal, started
    // this rebuild.
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    if (ordered.isEmpty())
        return;
    auto *list = new QWidget;
    chrome::fillBackground(list, Palette::canvas());
    auto *stack = new QVBoxLayout(list);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    m_header = chrome::plainLabel({}, monoFont(11), Palette::inkMuted());
    m_header->setObjectName(u"listHeader"_s);
    stack->addWidget(m_header);
    for (const Card &card : ordered) {
        auto *row = new CardRow(card);
        connect(row, &CardRow::applyRequested, this, &FixCardsPalette::askToApply);
        connect(row, &CardRow::promoteRequested, this, &FixCardsPalette::askToPromote);
        connect(row, &CardRow::closeRequested, this,
                [this](const Card &c, Card::Status status) { m_posts.cards().closeCard(c, status); });
        stack->addWidget(row);
        m_rows.append(row);
    }
    stack->addStretch(1);
    m_scroll->setWidget(list);
    // Restored once the new list is set, so the reader keeps their place across a rebuild.
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

void FixCardsPalette::closeSheets()
{
    // reject runs QDialog's finished path, which clears the matching slot through the handler that
    // present installs.
    if (m_applySheet)
        m_applySheet->reject();
    if (m_promoteSheet)
        m_promoteSheet->reject();
}

template<typename Sheet>
void FixCardsPalette::present(Sheet *sheet, QPointer<Sheet> &slot)
{
    // The sheet is deleted once it closes, and the QPointer slot then reads null.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Dismissed is gone for the row, though the sheet is deleted later.
    connect(sheet, &QDialog::finished, this, [sheet, &slot] {
        // Clears the slot only if it still names this sheet, so a finishing sheet cannot null out
        // a newer one held in the same slot.
        if (slot == sheet)
            slot = nullptr;
    });
    slot = sheet;
    // open shows the sheet window-modal and returns at once.
    sheet->open();
}

void FixCardsPalette::askToApply(const Card &card)
{
    // Rejecting first means asking about another card drops any question already up.
    closeSheets();
    present(new ApplyAskSheet(card, m_posts, this), m_applySheet);
}

void FixCardsPalette::askToPromote(const Card &card)
{
    closeSheets();
    present(new PromoteAskSheet(card, m_posts, this), m_promoteSheet);
}

} // namespace ui::review
