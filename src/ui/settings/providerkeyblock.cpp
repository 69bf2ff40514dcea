/*
 * Builds one provider's card: a title row, the endpoint field, the API key field with a show/hide
 * toggle and an empty-key note, notes for particular providers, and a connection test row. Edits
 * go straight to the model's setters. The model's keysChanged and testStatesChanged signals drive
 * refreshKey and refreshTest, which redraw the fields and the test area from the model. The test
 * area's widgets are deleted and rebuilt on every test change, so m_testing and m_result only ever
 * point at the latest state's widgets.
 */
#include "ui/settings/providerkeyblock.h"

#include "profiles/settingsmodel.h"
#include "profiles/settingspages.h"
#include "ui/chrome/palette.h"
#include "ui/settings/settingsfieldlabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui::settings {

using chrome::Palette;
using chrome::Typeface;

namespace {

QLabel *note(const char16_t *text)
{
    return chrome::wrappedLabel(QString::fromUtf16(text), defaultDesign(12), Palette::inkMuted());
}

QPushButton *smallMonoButton(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setFont(Typeface::font(Typeface::mono(), 11));
    setTextColour(button, Palette::ink());
    return button;
}

QLineEdit *monoField(const QString &placeholder)
{
    auto *field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setFont(Typeface::font(Typeface::mono(), 12));
    return field;
}

// The caller adds the field below the caption, 4 px apart.
QVBoxLayout *captionColumn(const QString &caption)
{
    QVBoxLayout *column = bareColumn(nullptr, 4);
    column->addWidget(new SettingsFieldLabel(caption));
    return column;
}

} // namespace

// ProviderKeyBlock

ProviderKeyBlock::ProviderKeyBlock(std::shared_ptr<profiles::SettingsModel> model, profiles::ModelProvider provider,
                                   QWidget *parent)
    : chrome::RoundedPanel(10, Palette::page(), Palette::rule(), parent), m_model(std::move(model)),
      m_provider(provider)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    m_title = plainLabel(provider.label(), Typeface::font(Typeface::serif(), 14, QFont::DemiBold), Palette::ink());
    titleRow->addWidget(m_title);
    titleRow->addSpacing(12);
    titleRow->addStretch(1);
    // Only the zai provider gets the key type segment; for other providers m_segment stays null
    // and the title row ends in its stretch.
    if (provider == profiles::ModelProvider::zai) {
        m_segment = new KeyTypeSegment(m_model);
        titleRow->addWidget(m_segment);
    }
    column->addLayout(titleRow);

    QVBoxLayout *endpoint = captionColumn(QStringLiteral("Endpoint (Base URL)"));
    m_endpoint = monoField(QStringLiteral("Endpoint"));
    m_endpoint->setAccessibleName(QStringLiteral("Endpoint"));
    endpoint->addWidget(m_endpoint);
    column->addLayout(endpoint);

    QVBoxLayout *key = captionColumn(QStringLiteral("API Key"));
    auto *keyRow = new QHBoxLayout;
    keyRow->setSpacing(6);
    m_key = monoField(QStringLiteral("API key"));
    // Named, never described: the key itself must not reach accessibility.
    m_key->setAccessibleName(QStringLiteral("API key"));
    keyRow->addWidget(m_key, 1);
    m_reveal = smallMonoButton(QStringLiteral("show"));
    keyRow->addWidget(m_reveal);
    key->addLayout(keyRow);
    m_emptyKeyNote = note(profiles::settingstext::kEmptyKeyNote);
    key->addWidget(m_emptyKeyNote);
    column->addLayout(key);

    if (provider == profiles::ModelProvider::zai) {
        m_keyTypeNote = note(profiles::settingstext::kZaiKeyTypeNote);
        column->addWidget(m_keyTypeNote);
    }
    if (provider == profiles::ModelProvider::nous) {
        m_portalNote = note(profiles::settingstext::kNousNote);
        column->addWidget(m_portalNote);
    }

    auto *testRow = new QHBoxLayout;
    testRow->setSpacing(8);
    m_test = smallMonoButton(QStringLiteral("Test Connection"));
    testRow->addWidget(m_test);
    // Holds the spinner and label or the result; refreshTest empties and refills its layout.
    m_testState = new QWidget;
    auto *stateLayout = new QHBoxLayout(m_testState);
    stateLayout->setContentsMargins(0, 0, 0, 0);
    stateLayout->setSpacing(4);
    testRow->addWidget(m_testState, 1);
    column->addLayout(testRow);

    // Sets Password echo and the "show" label before any key text is filled in, so a key is never
    // drawn in clear at first.
    setRevealed(false);

    // The fields pass on every edit untouched; the model trims and checks.
    connect(m_endpoint, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model->setEndpoint(text, m_provider); });
    // The note follows the typed text at once instead of waiting for keysChanged.
    connect(m_key, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_model->setAPIKey(text, m_provider);
        m_emptyKeyNote->setVisible(text.isEmpty());
    });
    connect(m_reveal, &QPushButton::clicked, this, [this] { setRevealed(!m_revealed); });
    // Nothing is awaited here; progress and outcome reach the card only through testStatesChanged
    // and refreshTest.
    connect(m_test, &QPushButton::clicked, this,
            [this] { QCoro::Task<void> testing = m_model->testConnection(m_provider); });
    connect(m_model.get(), &profiles::SettingsModel::keysChanged, this, &ProviderKeyBlock::refreshKey);
    connect(m_model.get(), &profiles::SettingsModel::testStatesChanged, this, &ProviderKeyBlock::refreshTest);
    // Fills the fields and test row from the model's current state before any signal arrives.
    refreshKey();
    refreshTest();
}

void ProviderKeyBlock::setRevealed(bool revealed)
{
    m_revealed = revealed;
    // Only the echo changes; the field's text is the same in both modes.
    m_key->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    m_reveal->setText(revealed ? QStringLiteral("hide") : QStringLiteral("show"));
}

void ProviderKeyBlock::refreshKey()
{
    const profiles::ProviderKeyConfig config = m_model->keyConfig(m_provider);
    // Equal text is left alone, so the caret of a field being typed in stays.
    if (m_endpoint->text() != config.endpoint)
        m_endpoint->setText(config.endpoint);
    if (m_key->text() != config.apiKey)
        m_key->setText(config.apiKey);
    // Reads the field after any update, so the note matches whatever text is now shown.
    m_emptyKeyNote->setVisible(m_key->text().isEmpty());
}

void ProviderKeyBlock::refreshTest()
{
    // A provider missing from testStates has never been tested: the button is enabled and the
    // state area is left empty.
    const auto state = m_model->testStates().constFind(m_provider);
    const bool running =
        state != m_model->testStates().constEnd() && state->which == profiles::SettingsModel::TestState::Case::running;
    // Disabling the button while running keeps a second test from starting for this provider.
    m_test->setEnabled(!running);
    setTextColour(m_test, running ? Palette::inkMuted() : Palette::ink());

    QLayout *layout = m_testState->layout();
    // takeAt(0) until it answers null empties the layout. The stretch item has no widget, so
    // deleting its null widget does nothing.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Both pointers referred to widgets just deleted above.
    m_testing = nullptr;
    m_result = nullptr;
    if (state == m_model->testStates().constEnd())
        return;
    if (running) {
        auto *spinner = new QProgressBar;
        // A range of 0 to 0 makes QProgressBar show a busy indicator with no percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(40, 6);
        layout->addWidget(spinner);
        m_testing = plainLabel(QString::fromUtf16(profiles::settingstext::kTesting),
                               Typeface::font(Typeface::mono(), 11), Palette::inkMuted());
        layout->addWidget(m_testing);
        // The cast holds because m_testState was given a QHBoxLayout at construction. The stretch
        // keeps the spinner and label to the left.
        static_cast<QHBoxLayout *>(layout)->addStretch(1);
        return;
    }
    // Any state other than running is shown as its stored outcome.
    m_result = new TestConnectionResult(state->outcome);
    layout->addWidget(m_result);
}

} // namespace ui::settings
