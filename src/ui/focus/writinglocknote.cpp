/*
 * Builds the note capsule: an accent dot followed by a muted label in capitals, and the whole
 * capsule ignores the mouse.
 */
#include "ui/focus/writinglocknote.h"

#include "ui/chrome/motion.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/focus/writinglockviews_p.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace ui::focus {

using chrome::Palette;

WritingLockNote::WritingLockNote(QWidget *parent)
    : WritingLockCapsule(parent), m_text(chrome::plainLabel(QString(), monoFont(11, 0.88, true), Palette::inkMuted()))
{
    // Clicks pass through to the writing beneath the note.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    // The dot is a fixed glyph; only the label beside it changes, through setText.
    row->addWidget(chrome::plainLabel(u"●"_s, monoFont(11, 0.88), Palette::accent()));
    row->addWidget(m_text);
}

void WritingLockNote::setText(const QString &text)
{
    m_text->setText(text);
}

} // namespace ui::focus
