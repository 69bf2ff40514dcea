/*
 * Asks for a new project's name and creates it through the Create callback. Create is enabled
 * while the field isn't blank. submit trims the name, calls the callback, and either shows the
 * returned failure under the field or accepts the sheet.
 */
#include "ui/shell/newprojectsheet.h"

#include "foundation/text.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ui::shell {

// --- NewProjectSheet ---------------------------------------------------------------

NewProjectSheet::NewProjectSheet(Create create, QWidget *parent)
    : WorkspaceSheet(360, QStringLiteral("New Project"), parent), m_create(std::move(create)), m_name(new QLineEdit)
{
    addText(QStringLiteral("Pieces land here when it's selected."));
    m_name->setObjectName(QStringLiteral("Name"));
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setFixedWidth(columnWidth());
    addControl(m_name);
    m_failureLabel = chrome::wrappedLabel(QString(), chrome::Typeface::font(chrome::Typeface::mono(), 11),
                                          chrome::Palette::accent());
    m_failureLabel->setObjectName(QStringLiteral("failure"));
    m_failureLabel->setFixedWidth(columnWidth());
    // Hidden until the first failure, so an untroubled sheet has no empty gap under the name.
    m_failureLabel->hide();
    addControl(m_failureLabel);
    addButtons({QStringLiteral("Create")});
    connect(button(QStringLiteral("Create")), &QPushButton::clicked, this, &NewProjectSheet::submit);
    connect(m_name, &QLineEdit::textChanged, this, &NewProjectSheet::updateCreate);
    // Run once here, so Create starts disabled over the empty field.
    updateCreate();
}

void NewProjectSheet::updateCreate()
{
    button(QStringLiteral("Create"))->setEnabled(!foundation::text::isBlank(m_name->text()));
}

void NewProjectSheet::submit()
{
    const QString name = foundation::text::trimSpacesAndNewlines(m_name->text());
    // Guards a direct submit() call; a name of spaces alone trims to empty and does nothing.
    if (name.isEmpty())
        return;
    // With no callback the sheet counts the project as made and accepts.
    const std::optional<QString> failure = m_create ? m_create(name) : std::nullopt;
    if (failure) {
        m_failure = failure;
        m_failureLabel->setText(*failure);
        m_failureLabel->show();
        // The label may wrap to several lines, so the sheet is refitted to show all of it; the
        // failure stays until another one replaces it.
        fitToContent();
        return;
    }
    accept();
}

} // namespace ui::shell
