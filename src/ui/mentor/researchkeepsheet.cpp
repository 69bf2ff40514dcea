/*
 * Builds the sheet that asks before a research note is written into a piece, and writes it on
 * Keep. The constructor lays out title, explanation and a preview of the candidate. When a Home is
 * known, offerChoices asks review::ResearchNotes where the note would go, and either states that
 * folder or fills m_choices with radio buttons. keep refuses while choices are offered and none is
 * picked. Otherwise it writes through ResearchNotes::keep with the chosen folder, records the row
 * as kept in the model's turns and closes. A foundation::Error stays on the sheet as a refusal.
 */
#include "ui/mentor/researchkeepsheet.h"

#include "foundation/error.h"
#include "library/piececontents.h"
#include "library/poststore.h"
#include "review/researchnotes.h"
#include "ui/chrome/elidedradiobutton.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/roundedpanel.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/mentor/researchnotecontent.h"
#include "ui/mentor/transcriptrows.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::mentor {

using chrome::Palette;

const QString ResearchKeepSheet::noChoiceMessage =
    u"Choose the piece above that this note belongs to — nothing was kept."_s;

ResearchKeepSheet::ResearchKeepSheet(engine::MentorSessionModel &model, const QUuid &rowID,
                                     ::review::ResearchCandidate candidate, NoteHome notes, QString key,
                                     QWidget *parent)
    : chrome::Sheet(
        u"Keep this research note?"_s,
        // At most 560 high in all: the column scrolls above that.
        {.width = 320, .inset = 16, .maxColumnHeight = 480, .cancelFirst = false, .borderedCancelHeight = 28}, parent),
      m_model(model), m_rowID(rowID), m_candidate(std::move(candidate)), m_notes(std::move(notes)),
      m_key(std::move(key)), m_keep(new QPushButton(u"Keep"_s))
{
    addTitle(u"Keep this research note?"_s, chrome::sheetTitleFont());
    addText(u"Plain markdown into the piece's research/ folder — nothing saves until you keep it."_s,
            TranscriptLook::concourse(13), Palette::ink());
    // The preview's ground is the muted ink faded to 0.3 × 0.25 = 0.075.
    auto *preview = new chrome::RoundedPanel(6, Palette::faded(Palette::inkMuted(), 0.3 * 0.25));
    auto *previewLayout = new QVBoxLayout(preview);
    previewLayout->setContentsMargins(8, 8, 8, 8);
    previewLayout->addWidget(new ResearchNoteContent(m_candidate));
    addControl(preview);
    // Without a current Home no destination line and no choices show; Keep then refuses with
    // "piece not found".
    if (const std::optional<QString> home = m_notes.currentHome())
        offerChoices(*home);
    setRefusalFont(TranscriptLook::concourse(13));
    chrome::tintProminent(m_keep);
    addButtons({m_keep}, nullptr);
    connect(m_keep, &QPushButton::clicked, this, &ResearchKeepSheet::keep);
}

namespace {

// How the sheet names a piece's folder: its project and folder name.
QString folderLabel(const QString &path, const QString &home)
{
    // Falls back to the raw path when PostStore can't place it in the Home; an archived post in
    // project "Essays" with id "p1" reads "Essays / p1 (archived)".
    const std::optional<::library::Post> place = ::library::PostStore::placeOf(path, home);
    QString label = place ? place->project + u" / "_s + place->id : path;
    if (place && place->isArchived)
        label += u" (archived)"_s;
    return label;
}

QString quotedTitle(const QString &title)
{
    return u"“"_s + title + u"”"_s;
}

QString questionText(::review::ResearchNotes::Destination::Question question)
{
    using Question = ::review::ResearchNotes::Destination::Question;
    // sharedTitle breaks out to the final return, which also answers any value the switch doesn't
    // list.
    switch (question) {
    case Question::pathRetitled:
        return u"The piece this note names carries another title now — choose the one to keep the note in:"_s;
    case Question::pathRenamed: return u"The piece this note names was renamed — choose the one to keep the note in:"_s;
    case Question::pathAnother:
        return u"This note names another piece than the one its session was made on — choose the one to keep the note in:"_s;
    case Question::pieceMissing:
        return u"The piece this session was made on wasn’t found — choose the one to keep the note in:"_s;
    case Question::sharedTitle: break;
    }
    return u"More than one piece carries this session's title — choose the one to keep the note in:"_s;
}

} // namespace

void ResearchKeepSheet::offerChoices(const QString &home)
{
    ::review::ResearchNotes::Destination to;
    try {
        // Resolved against the pieces known for this transcript's key; a throw leaves the sheet
        // with neither a destination line nor choices.
        to = ::review::ResearchNotes::destination(m_candidate.piecePath, home, m_notes.piecesFor(m_key));
    } catch (const foundation::Error &) {
        // Keep shows why.
        return;
    }
    // One settled folder needs no pick: m_choices stays empty and no group is made, so chosen()
    // gives nullopt.
    if (to.folder) {
        // Where Keep writes, before it does.
        QString label = folderLabel(to.folder->path(), home);
        if (const std::optional<QString> title = ::library::PostStore::readTitleIn(to.folder->path()))
            label += u" — "_s + quotedTitle(*title);
        QLabel *where = addText(u"Goes into "_s + label + u"."_s, TranscriptLook::concourse(13), Palette::inkMuted());
        where->setObjectName(u"destination"_s);
        where->setToolTip(to.folder->path());
        return;
    }
    m_choices = to.choices;
    // With no folder and no choices nothing is shown, and keep won't ask for a pick.
    if (m_choices.isEmpty())
        return;
    addText(questionText(to.question), TranscriptLook::concourse(13), Palette::ink())->setObjectName(u"question"_s);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    // Button ids are the indexes into m_choices; chosen() and choiceButton() rely on that.
    m_choiceGroup = new QButtonGroup(this);
    for (qsizetype i = 0; i < m_choices.size(); ++i) {
        // The folder on the first line, the title it carries on the
        // second, each cut in its middle only when it alone is too wide.
        const QString &path = m_choices.at(i).path();
        QStringList lines{folderLabel(path, home)};
        QString tip = path;
        if (const std::optional<QString> title = ::library::PostStore::readTitleIn(m_choices.at(i))) {
            lines.append(quotedTitle(*title));
            tip += u'\n' + quotedTitle(*title);
        }
        auto *choice = new chrome::ElidedRadioButton(lines);
        choice->setObjectName(u"pieceChoice"_s);
        choice->setFont(TranscriptLook::concourse(13));
        choice->setToolTip(tip);
        m_choiceGroup->addButton(choice, int(i));
        rows->addWidget(choice);
    }
    // Asked to choose, the writer chose: the request is answered.
    connect(m_choiceGroup, &QButtonGroup::idClicked, this, [this] {
        // Only the no-choice refusal is cleared by a click; a refusal from a failed write stays
        // up.
        if (refusal() == noChoiceMessage)
            hideRefusal();
    });
    addControl(list);
}

QRadioButton *ResearchKeepSheet::choiceButton(qsizetype index) const
{
    // Null before offerChoices has made a group, or for an index with no button.
    return m_choiceGroup ? qobject_cast<QRadioButton *>(m_choiceGroup->button(int(index))) : nullptr;
}

std::optional<::library::PieceFolder> ResearchKeepSheet::chosen() const
{
    // checkedId is -1 while nothing is checked; the range check guards the lookup back into
    // m_choices.
    const int id = m_choiceGroup ? m_choiceGroup->checkedId() : -1;
    return id >= 0 && id < m_choices.size() ? std::optional(m_choices.at(id)) : std::nullopt;
}

void ResearchKeepSheet::keep()
{
    // The Home and its pieces as they are now. A note the piece keeps
    // already (this row offered again, or another row of the same note) is
    // marked kept under that name: no second copy.
    QString fileName;
    // Nothing is kept until the writer says where.
    if (!m_choices.isEmpty() && !chosen()) {
        showRefusal(noChoiceMessage);
        return;
    }
    try {
        // The Home is read again here rather than taken from construction time, so a Home gone
        // since is refused.
        const std::optional<QString> home = m_notes.currentHome();
        if (!home)
            throw ::library::PostStore::ResearchNoteError(u"piece not found: "_s + m_candidate.piecePath);
        // chosen() is nullopt when no choices were offered, which leaves the destination to
        // ResearchNotes.
        fileName = ::review::ResearchNotes::keep(m_candidate, *home, m_notes.piecesFor(m_key), chosen());
    } catch (const foundation::Error &error) {
        // Under the preview: the sheet makes room for it, or scrolls to it.
        showRefusal(error.message());
        return;
    }
    // The row is marked kept only after a write succeeded; on any refusal the row is left as it
    // was and the sheet stays open.
    m_model.turns().setDisposition(m_rowID, ::review::ResearchCandidate::Disposition::kept(fileName));
    accept();
}

} // namespace ui::mentor
