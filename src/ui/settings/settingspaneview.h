#pragma once
// The settings pane: a sidebar of five pages beside the selected page, the
// last write error above it, and the Content page that shows the Home and
// repoints it. The pane has its settings model load the profiles each time
// it comes on screen.
//
// The pane knows nothing of the library: the workspace hands in the Home,
// what repoints it and the folder chooser.

#include "profiles/settingspages.h"
#include "ui/settings/settingssidebarbutton.h"

#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace profiles {

class SettingsModel;

} // namespace profiles

namespace ui::settings {

// Answers the folder the user chose, none when cancelled.
using FolderChooser = std::function<std::optional<QString>(QWidget *parent)>;

class SettingsPaneView : public QWidget {
    Q_OBJECT
public:
    // model: a fresh model for this stay. home: reads the Home folder's path.
    // setHome: repoints the Home (guard, alert, storing are its own).
    // chooseFolder: the folder panel; systemFolderChooser() when none.
    SettingsPaneView(std::shared_ptr<profiles::SettingsModel> model, std::function<QString()> home,
                     std::function<void(const QString &)> setHome, FolderChooser chooseFolder = {},
                     QWidget *parent = nullptr);
    ~SettingsPaneView() override;

    // A modal folder dialog, folders only, new folders allowed.
    static FolderChooser systemFolderChooser();

    profiles::SettingsPage page() const { return m_page; }
    void setPage(profiles::SettingsPage page);
    const std::shared_ptr<profiles::SettingsModel> &model() const { return m_model; }
    // The model of a new stay in settings, shown from the content page; none
    // when the writer leaves, which drops the last one.
    void setModel(std::shared_ptr<profiles::SettingsModel> model);
    // The workspace repointed the Home by other means.
    void refreshHome();

    SettingsSidebarButton *sidebarButton(profiles::SettingsPage page) const;
    // The page shown now (rebuilt on every switch).
    QWidget *currentPage() const { return m_current; }
    // The write error line; hidden while the model has none.
    QLabel *errorLine() const { return m_error; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshError();
    void finishEditing();
    QWidget *buildPage(profiles::SettingsPage page);

    std::shared_ptr<profiles::SettingsModel> m_model;
    std::function<QString()> m_home;
    std::function<void(const QString &)> m_setHome;
    FolderChooser m_chooseFolder;
    profiles::SettingsPage m_page = profiles::SettingsPage::content;
    QList<SettingsSidebarButton *> m_rows;
    QLabel *m_error;
    QWidget *m_pageColumn;
    QWidget *m_current = nullptr;
};

} // namespace ui::settings
