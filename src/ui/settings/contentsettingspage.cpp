/*
 * Settings page that shows the current Home path in an ElidedPathText beside a Choose button. The
 * page holds three callbacks: one reads the Home, one sets it, and one runs a folder chooser.
 * chooseHome runs the chooser, passes its answer to setHome, then redisplays the Home by reading
 * it back. Any callback may be empty; the page then skips that step or shows an empty path.
 */
#include "ui/settings/contentsettingspage.h"

#include "ui/chrome/borderedsecondarybuttonstyle.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/roundedpanel.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/settings/settingsfieldlabel.h"
#include "ui/settings/settingswidgets.h"
#include "ui/settings/surfacesettingspage.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace ui::settings {

using chrome::Palette;

// ContentSettingsPage

ContentSettingsPage::ContentSettingsPage(std::function<QString()> home, std::function<void(const QString &)> setHome,
                                         FolderChooser chooseFolder, QWidget *parent)
    : QWidget(parent), m_home(std::move(home)), m_setHome(std::move(setHome)), m_chooseFolder(std::move(chooseFolder))
{
    QVBoxLayout *page = titledPage(this, QStringLiteral("Content"), QStringLiteral("Where the corpus lives."), 0);
    page->addSpacing(12);

    auto *block = new QWidget;
    block->setMaximumWidth(480);
    QVBoxLayout *column = bareColumn(block, 6);
    column->addWidget(new SettingsFieldLabel(QStringLiteral("Pennora Home")));
    auto *box = new chrome::RoundedPanel(10, Palette::page(), Palette::rule());
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    m_path = new ElidedPathText;
    row->addWidget(m_path, 1, Qt::AlignVCenter);
    m_choose = new QPushButton(QStringLiteral("Choose…"));
    m_choose->setToolTip(QStringLiteral("Pick the folder holding your posts"));
    chrome::BorderedSecondaryButtonStyle::apply(m_choose, 28);
    row->addWidget(m_choose, 0, Qt::AlignVCenter);
    column->addWidget(box);
    column->addSpacing(2);
    column->addWidget(plainLabel(QStringLiteral("Repoint-only: Pennora never moves content."), defaultDesign(12),
                                 Palette::inkMuted()));
    page->addWidget(block);
    page->addStretch(1);

    connect(m_choose, &QPushButton::clicked, this, &ContentSettingsPage::chooseHome);
    // The Home is shown as soon as the page is built.
    refreshHome();
}

void ContentSettingsPage::chooseHome()
{
    // Without a chooser, the button does nothing.
    if (!m_chooseFolder)
        return;
    // The chooser may run a modal loop during which this page is destroyed. QPointer lets the code
    // check for that before touching members.
    const QPointer<ContentSettingsPage> self(this);
    const std::optional<QString> folder = m_chooseFolder(this);
    // A cancelled chooser leaves everything as it was.
    if (!self || !folder)
        return;
    // The same folder is set too: the workspace decides what a repoint means.
    if (m_setHome)
        m_setHome(*folder);
    // This is checked again because setHome runs outside code that may also destroy the page.
    if (self)
        refreshHome();
}

void ContentSettingsPage::refreshHome()
{
    // The path is read back from the Home callback, so it shows what setHome actually kept rather
    // than what was chosen.
    m_path->setPath(m_home ? m_home() : QString());
}

} // namespace ui::settings
