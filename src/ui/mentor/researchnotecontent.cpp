/*
 * Stacks a research candidate's parts in a column, six apart: the title, then the address in small
 * monospace cut in its middle, then the note and the quote only when each is non-empty. The quote
 * is italic and muted, set between curly quotes.
 */
#include "ui/mentor/researchnotecontent.h"

#include "ui/chrome/elidedlabel.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/roundedpanel.h"
#include "ui/mentor/transcriptrows.h"
#include "ui/mentor/transcriptrows_p.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::mentor {

using chrome::Palette;
using namespace TranscriptLook;

ResearchNoteContent::ResearchNoteContent(const ::review::ResearchCandidate &candidate, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel *title = textLabel(candidate.title, valkyrie(13), Palette::ink(), false, 0);
    title->setObjectName(u"noteTitle"_s);
    layout->addWidget(title);
    // Cut in the middle to the width there is (the keep sheet's preview is
    // narrower than a transcript row).
    auto *url = new chrome::ElidedLabel(Qt::ElideMiddle);
    url->setObjectName(u"noteURL"_s);
    url->setFont(mono(11));
    // Plain text, so an address is never read as rich-text markup.
    url->setTextFormat(Qt::PlainText);
    // The colour comes through a style sheet built from the palette's muted ink name.
    url->setStyleSheet(u"color: %1"_s.arg(Palette::inkMuted().name()));
    url->setFullText(candidate.url);
    layout->addWidget(url);
    // An empty note or quote adds no widget, so no spacing is left for it in the column.
    if (!candidate.note.isEmpty()) {
        QLabel *note = textLabel(candidate.note, valkyrie(13), Palette::ink(), false, 0);
        note->setObjectName(u"noteText"_s);
        layout->addWidget(note);
    }
    if (!candidate.quote.isEmpty()) {
        QFont italic = valkyrie(13);
        italic.setItalic(true);
        QLabel *quote = textLabel(u"“"_s + candidate.quote + u"”"_s, italic, Palette::inkMuted(), false, 0);
        quote->setObjectName(u"noteQuote"_s);
        layout->addWidget(quote);
    }
}

} // namespace ui::mentor
