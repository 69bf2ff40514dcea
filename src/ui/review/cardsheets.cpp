#include "ui/review/cardsheets.h"

#include "review/cardtexts.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/roundedpanel.h"
#include "ui/chrome/workspacechrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::review {

using chrome::Palette;
using chrome::Typeface;

namespace {

// Taller content scrolls inside the sheet; Cancel follows the action.
constexpr chrome::Sheet::Look look{
    .width = 320, .inset = 16, .maxColumnHeight = 380, .cancelFirst = false, .borderedCancelHeight = 24};

// A caption over a selectable block of monospaced text.
QWidget *monoBlock(const QString &caption, const QString &text)
{
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(chrome::plainLabel(caption, monoFont(11), Palette::inkMuted()));
    auto *box = new chrome::RoundedPanel(6, blockFill());
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    QLabel *body = chrome::wrappedLabel(text, monoFont(12), Palette::ink());
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    boxLayout->addWidget(body);
    column->addWidget(box);
    return block;
}

QHBoxLayout *trailingRow()
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    return row;
}

} // namespace

QFont headlineFont()
{
    return Typeface::font(QFont().family(), 14, QFont::DemiBold);
}

QFont calloutFont(QFont::Weight weight)
{
    return Typeface::font(QFont().family(), 13, weight);
}

QFont monoFont(int pixelSize)
{
    return Typeface::font(Typeface::mono(), pixelSize);
}

QColor orange()
{
    return Palette::systemOrange();
}

QColor blockFill()
{
    return Palette::faded(Palette::inkMuted(), 0.09);
}

CardSheet::CardSheet(const Card &card, model::PostsModel &posts, const QString &actionTitle, QWidget *parent)
    : chrome::Sheet(QString(), look, parent), m_card(card), m_posts(posts),
      m_action(chrome::prominentButton(actionTitle))
{
    setRefusalFont(calloutFont());
    // The window is apart from the piece: once the open piece's cards no
    // longer hold this card, there is nothing left to ask about.
    connect(&m_posts.cards(), &model::OpenPieceCards::openPieceCardsChanged, this, [this] {
        const QList<Card> &cards = m_posts.cards().openPieceCards();
        if (std::none_of(cards.begin(), cards.end(), [this](const Card &c) { return c.id == m_card.id; }))
            reject();
    });
}

void CardSheet::finishContent()
{
    addButtons({m_action}, nullptr);
}

const QString ApplyAskSheet::staleMessage =
    u"The text changed since this card was issued \u2014 nothing was selected or changed."_s;

ApplyAskSheet::ApplyAskSheet(const Card &card, model::PostsModel &posts, QWidget *parent)
    : CardSheet(card, posts, u"Apply"_s, parent), m_stalePart(new QWidget), m_close(new QPushButton(u"Close"_s))
{
    setWindowTitle(u"Apply Fix"_s);
    column()->addWidget(chrome::wrappedLabel(card.pattern, headlineFont(), Palette::ink()));
    column()->addWidget(monoBlock(::review::CardTexts::anchorCaption(card.anchor.occurrence), card.anchor.quote));
    if (card.anchor.context)
        column()->addWidget(chrome::wrappedLabel(*card.anchor.context, monoFont(11), Palette::inkMuted()));
    column()->addWidget(monoBlock(u"Replacement"_s, ::review::CardTexts::replacementText(card.fix)));
    column()->addWidget(chrome::wrappedLabel(u"Apply writes this edit to the piece \u00b7 ask-before"_s, monoFont(11),
                                             Palette::inkMuted()));
    finishContent();

    auto *stale = new QVBoxLayout(m_stalePart);
    stale->setContentsMargins(0, 0, 0, 0);
    stale->setSpacing(12);
    QLabel *message = chrome::wrappedLabel(staleMessage, calloutFont(), Palette::ink());
    message->setObjectName(u"staleMessage"_s);
    message->setFixedWidth(columnWidth);
    stale->addWidget(message);
    QHBoxLayout *closeRow = trailingRow();
    m_close->setAutoDefault(false);
    closeRow->addWidget(m_close);
    stale->addLayout(closeRow);
    layout()->addWidget(m_stalePart);
    m_stalePart->hide();

    connect(applyButton(), &QPushButton::clicked, this, &ApplyAskSheet::applyCard);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

void ApplyAskSheet::applyCard()
{
    using Case = model::OpenPieceCards::ApplyOutcome::Case;
    const model::OpenPieceCards::ApplyOutcome outcome = posts().cards().applyCard(card());
    switch (outcome.which) {
    case Case::applied: accept(); return;
    case Case::wentStale:
        m_wentStale = true;
        askingPart()->hide();
        m_stalePart->show();
        return;
    case Case::refused: showRefusal(outcome.message); return;
    }
}

PromoteAskSheet::PromoteAskSheet(const Card &card, model::PostsModel &posts, QWidget *parent)
    : CardSheet(card, posts, u"Promote"_s, parent)
{
    setWindowTitle(u"Promote to Learnings"_s);
    column()->addWidget(chrome::wrappedLabel(u"Promote to Learnings?"_s, headlineFont(), Palette::ink()));
    column()->addWidget(chrome::wrappedLabel(u"This pattern will be consulted on future Passes for "_s
                                                 + kindLabel(posts) + u". "_s
                                                 + u"Pennora will write one plain markdown Learning."_s,
                                             calloutFont(), Palette::ink()));

    auto *box = new chrome::RoundedPanel(6, blockFill());
    box->setObjectName(u"cardBox"_s);
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(8, 8, 8, 8);
    boxColumn->setSpacing(6);
    boxColumn->addWidget(chrome::wrappedLabel(card.pattern, calloutFont(QFont::DemiBold), Palette::ink()));
    if (!card.problem.isEmpty())
        boxColumn->addWidget(chrome::wrappedLabel(card.problem, calloutFont(), Palette::ink()));
    if (!card.diagnosticQuestion.isEmpty())
        boxColumn->addWidget(chrome::wrappedLabel(card.diagnosticQuestion, calloutFont(), Palette::ink()));
    if (card.lane == Card::Lane::demonstration && !card.fix.isEmpty())
        boxColumn->addWidget(chrome::wrappedLabel(u"Example: "_s + card.fix, calloutFont(), Palette::ink()));
    const QString provenance = ::review::CardTexts::provenanceLine(
        card, [&posts](const QString &id) { return posts.library().displayTitle(id); });
    if (!provenance.isEmpty())
        boxColumn->addWidget(chrome::wrappedLabel(provenance, monoFont(11), Palette::inkMuted()));
    column()->addWidget(box);
    finishContent();

    connect(promoteButton(), &QPushButton::clicked, this, &PromoteAskSheet::promote);
}

QString PromoteAskSheet::kindLabel(const model::PostsModel &posts)
{
    std::optional<::library::Post::ContentType> type;
    const model::EditorSession *session = posts.piece().session();
    if (session && session->target().kind() == model::SessionTarget::Kind::post) {
        const QString id = session->target().id();
        for (const ::library::Post &post : posts.library().posts()) {
            if (post.id == id) {
                type = post.type;
                break;
            }
        }
    }
    return ::review::CardTexts::kindLabel(type);
}

void PromoteAskSheet::promote()
{
    if (const std::optional<QString> refusal = posts().cards().promoteCard(card()))
        showRefusal(*refusal);
    else
        accept();
}

} // namespace ui::review
