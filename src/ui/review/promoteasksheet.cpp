/*
 * Asks whether to promote a review card to a Learning. The sheet shows a headline, a sentence
 * naming the kind of piece whose Passes will consult the Learning, and a boxed copy of the card's
 * pattern, problem, question, example and provenance. The Promote button runs promote, which asks
 * the posts model's cards to promote the card and then either closes the sheet or shows the
 * refusal text.
 */
#include "ui/review/promoteasksheet.h"

#include "review/cardtexts.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/roundedpanel.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/review/cardsheets.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::review {

using chrome::Palette;

PromoteAskSheet::PromoteAskSheet(const Card &card, model::PostsModel &posts, QWidget *parent)
    : CardSheet(card, posts, u"Promote"_s, parent)
{
    setWindowTitle(u"Promote to Learnings"_s);
    column()->addWidget(chrome::wrappedLabel(u"Promote to Learnings?"_s, headlineFont(), Palette::ink()));
    // The kind comes from the open piece, so the sentence names the piece type the Learning will
    // serve.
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
    // Optional parts are added only when they are non-empty, so the box has no blank rows.
    if (!card.problem.isEmpty())
        boxColumn->addWidget(chrome::wrappedLabel(card.problem, calloutFont(), Palette::ink()));
    if (!card.diagnosticQuestion.isEmpty())
        boxColumn->addWidget(chrome::wrappedLabel(card.diagnosticQuestion, calloutFont(), Palette::ink()));
    // The fix is shown, as an example, only for the demonstration lane.
    if (card.lane == Card::Lane::demonstration && !card.fix.isEmpty())
        boxColumn->addWidget(chrome::wrappedLabel(u"Example: "_s + card.fix, calloutFont(), Palette::ink()));
    // The card is the open piece's: its own title, as its folder has it, not
    // that of a piece of the same name listed first.
    const std::optional<::library::Post> open = posts.piece().openPost();
    // The resolver maps a post id to a title. It uses the open post's own title when the id
    // matches, otherwise the library's display title for that id.
    const QString provenance = ::review::CardTexts::provenanceLine(card, [&posts, &open](const QString &id) {
        return open && open->id == id ? open->title : posts.library().displayTitle(id);
    });
    // provenanceLine can return an empty string; then no provenance row is added.
    if (!provenance.isEmpty())
        boxColumn->addWidget(chrome::wrappedLabel(provenance, monoFont(11), Palette::inkMuted()));
    column()->addWidget(box);
    finishContent();

    connect(promoteButton(), &QPushButton::clicked, this, &PromoteAskSheet::promote);
}

QString PromoteAskSheet::kindLabel(const model::PostsModel &posts)
{
    // The open piece found by its folder, never a piece of the same name.
    const std::optional<::library::Post> open = posts.piece().openPost();
    // With no open post, the kind label is requested with nullopt instead of a type.
    return ::review::CardTexts::kindLabel(open ? std::optional(open->type) : std::nullopt);
}

void PromoteAskSheet::promote()
{
    // promoteCard returns a refusal string on failure and nothing on success. On a refusal the
    // sheet stays open and shows it.
    if (const std::optional<QString> refusal = posts().cards().promoteCard(card()))
        showRefusal(*refusal);
    else
        accept();
}

} // namespace ui::review
