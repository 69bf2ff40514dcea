#pragma once

#include "ui/settings/elidedpathtext.h"

#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;

namespace ui::settings {

// Answers the folder the user chose, none when cancelled.
using FolderChooser = std::function<std::optional<QString>(QWidget *parent)>;

// The Home and the button that repoints it. It never moves or creates
// anything: it hands the chosen folder to setHome, which decides.
class ContentSettingsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kChooserMessage = "Choose the folder holding your posts. Pennora never moves content.";

    ContentSettingsPage(std::function<QString()> home, std::function<void(const QString &)> setHome,
                        FolderChooser chooseFolder, QWidget *parent = nullptr);

    // Runs the chooser and sets the Home to what it gives, unchecked.
    void chooseHome();
    // Shows the Home as it is now.
    void refreshHome();

    ElidedPathText *pathText() const { return m_path; }
    QPushButton *chooseButton() const { return m_choose; }

private:
    std::function<QString()> m_home;
    std::function<void(const QString &)> m_setHome;
    FolderChooser m_chooseFolder;
    ElidedPathText *m_path;
    QPushButton *m_choose;
};

} // namespace ui::settings
