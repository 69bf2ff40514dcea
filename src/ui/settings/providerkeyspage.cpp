/*
 * Builds a scrolling page that holds one ProviderKeyBlock per provider, in ModelProvider::allCases
 * order, all sharing one model. block() finds a card by a linear search over m_blocks and answers
 * null when none matches.
 */
#include "ui/settings/providerkeyspage.h"

#include "profiles/settingsmodel.h"
#include "profiles/settingspages.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ui::settings {

// ProviderKeysPage

ProviderKeysPage::ProviderKeysPage(std::shared_ptr<profiles::SettingsModel> model, QWidget *parent) : QWidget(parent)
{
    QVBoxLayout *outer = bareColumn(this, 0);
    // Four cards outgrow a short window; the page scrolls rather than clip.
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content is resized to the viewport's width and the horizontal bar is turned off, so the
    // cards wrap to fit rather than scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    // Neither the content nor the viewport paints a background, so whatever lies behind the page
    // shows through.
    scroll->viewport()->setAutoFillBackground(false);
    QVBoxLayout *page =
        titledPage(content, QStringLiteral("Provider Keys"), QString::fromUtf16(profiles::settingstext::kKeysNote), 17);
    page->addSpacing(20);
    auto *blocks = new QWidget;
    // Caps the cards at 540 px however wide the window gets.
    blocks->setMaximumWidth(540);
    QVBoxLayout *column = bareColumn(blocks, 10);
    for (const profiles::ModelProvider provider : profiles::ModelProvider::allCases()) {
        auto *block = new ProviderKeyBlock(model, provider);
        column->addWidget(block);
        m_blocks << block;
    }
    // In a row, so the wrapped notes are measured at the cards' own width.
    auto *row = new QHBoxLayout;
    row->addWidget(blocks, 1);
    // The zero-stretch item keeps the cards at the left edge while they take any width up to their
    // 540 px cap.
    row->addStretch(0);
    page->addLayout(row);
    page->addStretch(1);
    scroll->setWidget(content);
}

ProviderKeyBlock *ProviderKeysPage::block(profiles::ModelProvider provider) const
{
    for (ProviderKeyBlock *block : m_blocks) {
        if (block->provider() == provider)
            return block;
    }
    return nullptr;
}

} // namespace ui::settings
