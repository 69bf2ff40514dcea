#include "ui/mentor/researchkeepsheet.h"

#include "foundation/error.h"
#include "library/piececontents.h"
#include "review/researchnotes.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/roundedpanel.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/mentor/researchnotecontent.h"
#include "ui/mentor/transcriptrows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::mentor {

using chrome::Palette;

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
    auto *preview = new chrome::RoundedPanel(6, Palette::faded(Palette::inkMuted(), 0.3 * 0.25));
    auto *previewLayout = new QVBoxLayout(preview);
    previewLayout->setContentsMargins(8, 8, 8, 8);
    previewLayout->addWidget(new ResearchNoteContent(m_candidate));
    addControl(preview);
    setRefusalFont(TranscriptLook::concourse(13));
    chrome::tintProminent(m_keep);
    addButtons({m_keep}, nullptr);
    connect(m_keep, &QPushButton::clicked, this, &ResearchKeepSheet::keep);
}

void ResearchKeepSheet::keep()
{
    // The Home and the open piece as they are now. A note the piece keeps
    // already (this row offered again, or another row of the same note) is
    // marked kept under that name: no second copy.
    QString fileName;
    try {
        const std::optional<QString> home = m_notes.currentHome();
        if (!home)
            throw ::library::PostStore::ResearchNoteError(u"piece not found: "_s + m_candidate.piecePath);
        fileName = ::review::ResearchNotes::keep(m_candidate, *home, m_notes.folderFor(m_key, true));
    } catch (const foundation::Error &error) {
        // Under the preview: the sheet makes room for it, or scrolls to it.
        showRefusal(error.message());
        return;
    }
    m_model.turns().setDisposition(m_rowID, ::review::ResearchCandidate::Disposition::kept(fileName));
    accept();
}

} // namespace ui::mentor
