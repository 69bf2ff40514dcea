/*
 * A settings page for one profile surface, with provider, model and effort pickers, the model and
 * profile lines, and a restore button. The constructor builds the layout and connects the
 * controls. Each user choice goes to the shared settings model. The model's surfacesChanged signal
 * then calls refresh, which brings every control back in line with the model's current config, so
 * the controls only show what the model holds.
 */
#include "surfacesettingspage.h"

#include "profiles/settingsmodel.h"
#include "profiles/settingspages.h"
#include "ui/chrome/palette.h"
#include "ui/settings/modelcombobox.h"
#include "ui/settings/settingsfieldlabel.h"
#include "ui/settings/settingspicker.h"
#include "ui/settings/settingswidgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui::settings {

using chrome::Palette;
using chrome::Typeface;

namespace {

// A caption over its control, 4 apart.
QWidget *captioned(const QString &caption, QWidget *control)
{
    auto *box = new QWidget;
    QVBoxLayout *column = bareColumn(box, 4);
    column->addWidget(new SettingsFieldLabel(caption));
    // Left alignment keeps each fixed-width control at its own width instead of stretching it
    // across the 480-wide column.
    column->addWidget(control, 0, Qt::AlignLeft);
    return box;
}

} // namespace

SurfaceSettingsPage::SurfaceSettingsPage(std::shared_ptr<profiles::SettingsModel> model,
                                         profiles::ProfileSurface surface, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_surface(surface)
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(24, 17, 24, 0);
    page->setSpacing(24);

    // Header: title with "Restore Defaults", the model line, the profile line.
    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    m_title = pageTitle(surface.title());
    titleRow->addWidget(m_title);
    titleRow->addSpacing(12);
    titleRow->addStretch(1);
    m_restore = new QPushButton(QStringLiteral("Restore Defaults"));
    m_restore->setFont(defaultDesign(11));
    titleRow->addWidget(m_restore);
    header->addLayout(titleRow);
    m_modelLine = plainLabel(QString(), Typeface::font(Typeface::mono(), 13), Palette::accent());
    m_modelLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(m_modelLine);
    m_profileLine =
        plainLabel(profiles::profileLine(surface), Typeface::font(Typeface::mono(), 11), Palette::inkMuted());
    m_profileLine->setWordWrap(true);
    header->addWidget(m_profileLine);
    page->addLayout(header);

    // Fields, at most 480 wide.
    auto *fields = new QWidget;
    fields->setMaximumWidth(480);
    QVBoxLayout *column = bareColumn(fields, 14);

    m_provider = new SettingsPicker;
    m_provider->setAccessibleName(QStringLiteral("Provider"));
    m_provider->setFixedWidth(200);
    for (const profiles::ModelProvider provider : profiles::ModelProvider::allCases())
        m_provider->addItem(provider.label());
    column->addWidget(captioned(QStringLiteral("Provider"), m_provider));

    // This config only seeds the model field. refresh reads the config again at the end of the
    // constructor and after every change.
    const profiles::SurfaceModelConfig config = m_model->surfaceConfig(surface);
    auto *modelRow = new QWidget;
    auto *modelLayout = new QHBoxLayout(modelRow);
    modelLayout->setContentsMargins(0, 0, 0, 0);
    modelLayout->setSpacing(8);
    // The empty callback is replaced on the first refresh, which passes one that writes the chosen
    // name back to the model for this surface.
    m_modelField = new ModelComboBox(config.model, m_model->registry().modelsFor(config.provider), {});
    m_modelField->setFixedWidth(240);
    modelLayout->addWidget(m_modelField);
    m_custom = plainLabel(QString::fromUtf16(profiles::settingstext::kCustomModel),
                          Typeface::font(Typeface::mono(), 11), Palette::inkMuted());
    modelLayout->addWidget(m_custom);
    modelLayout->addStretch(1);
    auto *modelBox = captioned(QStringLiteral("Model"), modelRow);
    // The model row's alignment is cleared so that it spans the column. Its inner stretch then
    // keeps the custom-model note right after the fixed 240-wide field.
    modelBox->layout()->setAlignment(modelRow, Qt::Alignment());
    column->addWidget(modelBox);

    m_effort = new SettingsPicker;
    m_effort->setAccessibleName(QStringLiteral("Reasoning Effort"));
    m_effort->setFixedWidth(200);
    column->addWidget(captioned(QStringLiteral("Reasoning Effort"), m_effort));

    auto *budget =
        plainLabel(QString::fromUtf16(profiles::settingstext::kOutputBudget), defaultDesign(12), Palette::inkMuted());
    column->addWidget(budget);
    page->addWidget(fields);
    page->addStretch(1);

    // Only the user's own choices reach the model.
    connect(m_restore, &QPushButton::clicked, this, [this] { m_model->restoreDefaults(m_surface); });
    // activated fires only on user choices, not on the setCurrentIndex calls in refresh, so
    // refreshing never writes back into the model. Rows match allCases order because the items
    // were added in that order.
    connect(m_provider, &QComboBox::activated, this,
            [this](int row) { m_model->setProvider(profiles::ModelProvider::allCases().at(row), m_surface); });
    connect(m_effort, &QComboBox::activated, this, [this](int row) {
        // The effort list depends on the provider, so the rows are rebuilt from the current
        // config. Any row outside them is ignored.
        const QList<profiles::EffortRow> rows = effortRows(m_model->surfaceConfig(m_surface).provider);
        if (row >= 0 && row < rows.size())
            m_model->setEffort(rows.at(row).effort, m_surface);
    });
    // After this connection, one refresh fills the controls before the model changes for the first
    // time.
    connect(m_model.get(), &profiles::SettingsModel::surfacesChanged, this, &SurfaceSettingsPage::refresh);
    refresh();
}

void SurfaceSettingsPage::refresh()
{
    const profiles::SurfaceModelConfig config = m_model->surfaceConfig(m_surface);
    const profiles::ModelRegistry &registry = m_model->registry();

    // When the config can't be restored, the button is both disabled and drawn in the muted ink.
    const bool restorable = canRestoreDefaults(config);
    m_restore->setEnabled(restorable);
    setTextColour(m_restore, restorable ? Palette::ink() : Palette::inkMuted());
    m_modelLine->setText(profiles::modelLine(config, registry));
    m_custom->setVisible(isCustomModel(config, registry));

    // If the provider is not in allCases, indexOf gives -1 and the picker shows no selection.
    m_provider->setCurrentIndex(int(profiles::ModelProvider::allCases().indexOf(config.provider)));
    m_modelField->refresh(
        config.model, registry.modelsFor(config.provider),
        [model = m_model.get(), surface = m_surface](const QString &name) { model->setModel(name, surface); });

    QStringList labels;
    for (const profiles::EffortRow &row : effortRows(config.provider))
        labels << row.label;
    QStringList shown;
    for (int row = 0; row < m_effort->count(); ++row)
        shown << m_effort->itemText(row);
    // The items are replaced only when the labels differ. A refresh for the same provider
    // therefore keeps the list and only moves the selection.
    if (shown != labels) {
        m_effort->clear();
        m_effort->addItems(labels);
    }
    // The row for the stored effort is selected, looked up by effortRowIndex for this provider.
    m_effort->setCurrentIndex(int(effortRowIndex(config.provider, config.effort)));
}

} // namespace ui::settings
