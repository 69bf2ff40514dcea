#pragma once

#include "ui/chrome/sheet.h"

#include <functional>

class QLineEdit;
class QPushButton;

namespace ui::library {

class RenamePostSheet : public chrome::Sheet {
    Q_OBJECT
public:
    using Rename = std::function<void(const QString &title)>;

    RenamePostSheet(const QString &title, Rename rename, QWidget *parent = nullptr);

    // Calls rename with the trimmed title and closes; an empty title does
    // nothing. The unchanged title is renamed all the same.
    void submit();

    QLineEdit *titleField() const { return m_title; }
    QPushButton *renameButton() const { return m_rename; }

private:
    Rename m_action;
    QLineEdit *m_title;
    QPushButton *m_rename;
};

} // namespace ui::library
