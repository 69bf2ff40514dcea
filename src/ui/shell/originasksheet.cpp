/*
 * Asks whether the files being imported were written by the writer or with AI, using two exclusive
 * radio buttons. Each button's id in the group is its origin's value, which lets origin() and
 * setOrigin map between buttons and origins. The sheet opens on writer, and Import hands the
 * checked origin to the answer callback before the sheet accepts.
 */
#include "ui/shell/originasksheet.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/sheet.h"
#include "ui/chrome/workspacechrome.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ui::shell {

using ::library::Post;

// --- OriginAskSheet ----------------------------------------------------------------

QString OriginAskSheet::countText(int count)
{
    // One file gets the singular line; any other count, 0 included, uses the plural, so 3 gives
    // "Importing 3 files as Posts".
    if (count == 1)
        return QStringLiteral("Importing 1 file as a Post — the original is untouched.");
    return QStringLiteral("Importing %1 files as Posts — the originals are untouched.").arg(count);
}

OriginAskSheet::OriginAskSheet(int count, std::function<void(Post::Origin)> answer, QWidget *parent)
    : WorkspaceSheet(380, QStringLiteral("Who wrote this?"), parent), m_answer(std::move(answer)),
      m_choices(new QButtonGroup(this))
{
    addText(countText(count));
    auto *picker = new QWidget;
    picker->setAccessibleName(QStringLiteral("Origin"));
    auto *row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *label = new QLabel(QStringLiteral("Origin:"));
    label->setFont(chrome::Typeface::system(13));
    // Top alignment keeps the label level with the first radio button, not centred on both.
    row->addWidget(label, 0, Qt::AlignTop);
    auto *choices = new QVBoxLayout;
    choices->setSpacing(6);
    row->addLayout(choices);
    // The stretch keeps the label and choices packed to the left.
    row->addStretch(1);
    const std::pair<const char *, Post::Origin> options[] = {{"I wrote it (writer)", Post::Origin::writer},
                                                             {"AI-assisted (ai)", Post::Origin::ai}};
    for (const auto &[title, origin] : options) {
        auto *radio = new QRadioButton(QString::fromUtf8(title));
        radio->setObjectName(QString::fromUtf8(title));
        // The id is the origin's int value, so checkedId converts straight back in origin().
        m_choices->addButton(radio, int(origin));
        choices->addWidget(radio);
    }
    addControl(picker);
    // A choice is checked from the start, so Import always has an origin to report.
    setOrigin(Post::Origin::writer);
    addText(QStringLiteral("Origin is stamped once and never asked again — it decides whether the draft's stats can "
                           "measure you."),
            true);
    addButtons({QStringLiteral("Import")});
    connect(button(QStringLiteral("Import")), &QPushButton::clicked, this, [this] {
        // A missing callback still lets the sheet close.
        if (m_answer)
            m_answer(origin());
        accept();
    });
}

Post::Origin OriginAskSheet::origin() const
{
    return Post::Origin::Value(m_choices->checkedId());
}

void OriginAskSheet::setOrigin(Post::Origin origin)
{
    m_choices->button(int(origin))->setChecked(true);
}

} // namespace ui::shell
