/*
 * Asks for a post's new title in a sheet with one field and a Rename button, which is the default
 * button. The button is enabled only while the trimmed field is non-empty, and submit hands the
 * trimmed title to the rename callback before accepting the sheet.
 */
#include "ui/library/renamepostsheet.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/library/librarysheets_p.h"

#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace ui::library {

using chrome::Palette;

RenamePostSheet::RenamePostSheet(const QString &title, Rename rename, QWidget *parent)
    : chrome::Sheet(u"Rename Post"_s, look, parent), m_action(std::move(rename)), m_title(new QLineEdit(title)),
      m_rename(new QPushButton(u"Rename"_s))
{
    addTitle(u"Rename Post"_s, chrome::sheetTitleFont());
    addText(u"The folder moves to match the new Title. The file stays post.md."_s, calloutFont(), Palette::inkMuted());
    m_title->setAccessibleName(u"Title"_s);
    m_title->setPlaceholderText(u"Title"_s);
    addControl(m_title);
    addButtons({m_rename}, m_rename);
    connect(m_rename, &QPushButton::clicked, this, &RenamePostSheet::submit);
    const auto update = [this] { m_rename->setEnabled(!m_title->text().trimmed().isEmpty()); };
    connect(m_title, &QLineEdit::textChanged, this, update);
    // Run once so a sheet opened with a blank title starts with Rename disabled.
    update();
}

void RenamePostSheet::submit()
{
    const QString title = m_title->text().trimmed();
    // Checked again, since submit is public and may run with the button disabled.
    if (title.isEmpty())
        return;
    m_action(title);
    accept();
}

} // namespace ui::library
