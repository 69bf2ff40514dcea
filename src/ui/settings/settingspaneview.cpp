/*
 * Lays out the settings pane: a 190 px sidebar with one button per SettingsPage, a hairline, and a
 * column with the error line above the current page. setModel swaps the model; it commits any open
 * model field, deletes the page, drops the old model's connections, then builds the content page.
 * setPage deletes and rebuilds the page on every switch, committing first through finishEditing.
 * The error line follows lastWriteErrorChanged, and each non-spontaneous show asks the model to
 * load again.
 */
#include "ui/settings/settingspaneview.h"

#include "profiles/settingsmodel.h"
#include "ui/chrome/borderedsecondarybuttonstyle.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/paneheader.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/settings/contentsettingspage.h"
#include "ui/settings/modelcombobox.h"
#include "ui/settings/providerkeyspage.h"
#include "ui/settings/settingswidgets.h"
#include "ui/settings/surfacesettingspage.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>
#include <utility>

namespace ui::settings {

using chrome::Palette;
using chrome::Typeface;

// SettingsPaneView

SettingsPaneView::SettingsPaneView(std::shared_ptr<profiles::SettingsModel> model, std::function<QString()> home,
                                   std::function<void(const QString &)> setHome, FolderChooser chooseFolder,
                                   QWidget *parent)
    : QWidget(parent), m_home(std::move(home)), m_setHome(std::move(setHome)),
      m_chooseFolder(chooseFolder ? std::move(chooseFolder) : systemFolderChooser())
{
    fillBackground(this, Palette::canvas());

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *sidebar = new QWidget;
    sidebar->setFixedWidth(190);
    QVBoxLayout *sidebarColumn = bareColumn(sidebar, 0);
    sidebarColumn->addWidget(new chrome::PaneHeader(QStringLiteral("Settings"), 24, std::nullopt, nullptr));
    auto *list = new QVBoxLayout;
    list->setContentsMargins(8, 14, 8, 14);
    list->setSpacing(2);
    for (const profiles::SettingsPage page : profiles::SettingsPage::allCases()) {
        auto *button = new SettingsSidebarButton(page);
        // The page is captured by value, so each button always asks for its own page.
        connect(button, &QAbstractButton::clicked, this, [this, page] { setPage(page); });
        list->addWidget(button);
        m_rows << button;
    }
    list->addStretch(1);
    sidebarColumn->addLayout(list, 1);
    row->addWidget(sidebar);

    row->addWidget(chrome::hairline(Qt::Vertical));

    m_pageColumn = new QWidget;
    QVBoxLayout *column = bareColumn(m_pageColumn, 0);
    // Starts empty; refreshError sets its text and hides it while the model has no error.
    m_error = plainLabel(QString(), Typeface::font(Typeface::mono(), 11), Palette::systemOrange());
    m_error->setWordWrap(true);
    m_error->setContentsMargins(24, 4, 24, 4);
    // Selectable so the message can be copied.
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_error);
    row->addWidget(m_pageColumn, 1);

    // m_model is null here, so a null model returns early at the equality check and no page is
    // built; m_current stays null.
    setModel(std::move(model));
}

void SettingsPaneView::setModel(std::shared_ptr<profiles::SettingsModel> model)
{
    if (model == m_model)
        return;
    // Commits against the old model before its page is deleted and the model replaced.
    finishEditing();
    // Clearing m_current makes the later setPage rebuild even when the content page was already
    // the current one.
    delete std::exchange(m_current, nullptr);
    if (m_model)
        disconnect(m_model.get(), nullptr, this, nullptr);
    m_model = std::move(model);
    // With no model, the pane has no page and its error line keeps its last text.
    if (!m_model)
        return;
    connect(m_model.get(), &profiles::SettingsModel::lastWriteErrorChanged, this, &SettingsPaneView::refreshError);
    refreshError();
    setPage(profiles::SettingsPage::content);
}

SettingsPaneView::~SettingsPaneView()
{
    // Commits any open model field before the child widgets are destroyed.
    finishEditing();
}

// Only a SurfaceSettingsPage has a model field; for other pages, or with no page, the cast answers
// null and nothing is committed.
void SettingsPaneView::finishEditing()
{
    // Leaving a model field by leaving its page ends the edit as leaving the
    // field would.
    if (auto *surface = qobject_cast<SurfaceSettingsPage *>(m_current))
        surface->modelField()->commit();
}

FolderChooser SettingsPaneView::systemFolderChooser()
{
    return [](QWidget *parent) -> std::optional<QString> {
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        // The dialog has no message area; its title carries the message.
        dialog.setWindowTitle(QString::fromUtf8(ContentSettingsPage::kChooserMessage));
        // Cancelling and accepting with nothing selected both answer none; otherwise the first
        // selected path is used.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    };
}

void SettingsPaneView::setPage(profiles::SettingsPage page)
{
    // Skips only when a page exists and is the same one. The first call, and a call after setModel
    // cleared m_current, always build.
    if (m_current && page == m_page)
        return;
    m_page = page;
    for (SettingsSidebarButton *row : std::as_const(m_rows))
        row->setSelected(row->page() == page);
    // A page is built anew each time it is shown, so keys start hidden again.
    finishEditing();
    // Deleting the old page also takes it out of the column's layout.
    delete m_current;
    m_current = buildPage(page);
    // Stretch 1 lets the page take the height left under the error line.
    static_cast<QVBoxLayout *>(m_pageColumn->layout())->addWidget(m_current, 1);
}

void SettingsPaneView::refreshHome()
{
    // Only the content page shows the Home; on other pages there is nothing to refresh.
    if (auto *content = qobject_cast<ContentSettingsPage *>(m_current))
        content->refreshHome();
}

SettingsSidebarButton *SettingsPaneView::sidebarButton(profiles::SettingsPage page) const
{
    for (SettingsSidebarButton *row : m_rows) {
        if (row->page() == page)
            return row;
    }
    return nullptr;
}

QWidget *SettingsPaneView::buildPage(profiles::SettingsPage page)
{
    // A page tied to a surface gets a SurfaceSettingsPage, keys gets the provider keys page, and
    // any other page falls back to the content page.
    if (const std::optional<profiles::ProfileSurface> surface = page.surface())
        return new SurfaceSettingsPage(m_model, *surface);
    if (page == profiles::SettingsPage::keys)
        return new ProviderKeysPage(m_model);
    return new ContentSettingsPage(m_home, m_setHome, m_chooseFolder);
}

void SettingsPaneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shows that come from the window system, such as restoring a minimised window, do not reload;
    // nor does a pane without a model.
    if (event->spontaneous() || !m_model)
        return;
    // Every appearance reads the profiles again; edits of this stay win.
    QCoro::Task<void> loading = m_model->load();
}

void SettingsPaneView::refreshError()
{
    const std::optional<QString> &error = m_model->lastWriteError();
    m_error->setText(error.value_or(QString()));
    // Hidden whenever the model has no error, even though the label keeps an empty text.
    m_error->setVisible(error.has_value());
}

} // namespace ui::settings
