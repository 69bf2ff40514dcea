/*
 * Builds the four question sheets on a shared base that titles them, sets their text and turns
 * button titles into buttons. Each sheet reports its answer through the callback it was built
 * with; the origin sheet and the new-project sheet close themselves on success, while the
 * outline-guard and convert sheets only call back. Origin radios carry origin values as their
 * group ids, so the checked id reads straight back as an origin.
 */
#include "ui/shell/workspacesheets.h"

#include "foundation/text.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ui::shell {

using ::library::Post;

namespace {

// The application font resized to a pixel size, so the sheets follow the platform typeface at
// fixed sizes.
QFont systemFont(int pixelSize)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

// --- WorkspaceSheet ----------------------------------------------------------------

WorkspaceSheet::WorkspaceSheet(int width, const QString &title, QWidget *parent)
    : chrome::Sheet(title, {.width = width}, parent)
{
    addTitle(title, chrome::sheetTitleFont());
}

void WorkspaceSheet::addText(const QString &text, bool caption)
{
    chrome::Sheet::addText(text, systemFont(caption ? 11 : 12), chrome::Palette::inkMuted());
}

void WorkspaceSheet::addButtons(const QStringList &titles)
{
    QList<QPushButton *> buttons;
    for (const QString &title : titles)
        buttons << new QPushButton(title);
    chrome::Sheet::addButtons(buttons, buttons.last());
}

// --- OriginAskSheet ----------------------------------------------------------------

QString OriginAskSheet::countText(int count)
{
    // One file takes the singular sentence; any other count, zero included, takes the plural, e.g.
    // 3 gives "Importing 3 files as Posts".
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
    label->setFont(systemFont(13));
    row->addWidget(label, 0, Qt::AlignTop);
    auto *choices = new QVBoxLayout;
    choices->setSpacing(6);
    row->addLayout(choices);
    row->addStretch(1);
    // Each title doubles as the radio's object name, so a radio can be found by its visible text.
    const std::pair<const char *, Post::Origin> options[] = {{"I wrote it (writer)", Post::Origin::writer},
                                                             {"AI-assisted (ai)", Post::Origin::ai}};
    for (const auto &[title, origin] : options) {
        auto *radio = new QRadioButton(QString::fromUtf8(title));
        radio->setObjectName(QString::fromUtf8(title));
        // The group id is the origin's value, which origin() turns back with Value(checkedId()).
        m_choices->addButton(radio, int(origin));
        choices->addWidget(radio);
    }
    addControl(picker);
    // Writer starts checked, so Import reads a chosen origin even if the writer touches nothing.
    setOrigin(Post::Origin::writer);
    addText(QStringLiteral("Origin is stamped once and never asked again — it decides whether the draft's stats can "
                           "measure you."),
            true);
    addButtons({QStringLiteral("Import")});
    connect(button(QStringLiteral("Import")), &QPushButton::clicked, this, [this] {
        // The answer may be empty; the sheet accepts and closes either way.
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
    // The origin must be one of the two offered; any other id finds no button in the group.
    m_choices->button(int(origin))->setChecked(true);
}

// --- NewProjectSheet ---------------------------------------------------------------

NewProjectSheet::NewProjectSheet(Create create, QWidget *parent)
    : WorkspaceSheet(360, QStringLiteral("New Project"), parent), m_create(std::move(create)), m_name(new QLineEdit)
{
    addText(QStringLiteral("Pieces land here when it's selected."));
    m_name->setObjectName(QStringLiteral("Name"));
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    // The field and the failure label share the sheet's column width, so both line up in one
    // column.
    m_name->setFixedWidth(columnWidth());
    addControl(m_name);
    m_failureLabel = chrome::wrappedLabel(QString(), chrome::Typeface::font(chrome::Typeface::mono(), 11),
                                          chrome::Palette::accent());
    m_failureLabel->setObjectName(QStringLiteral("failure"));
    m_failureLabel->setFixedWidth(columnWidth());
    // Hidden until a create call fails; submit then shows it and refits the sheet.
    m_failureLabel->hide();
    addControl(m_failureLabel);
    addButtons({QStringLiteral("Create")});
    connect(button(QStringLiteral("Create")), &QPushButton::clicked, this, &NewProjectSheet::submit);
    connect(m_name, &QLineEdit::textChanged, this, &NewProjectSheet::updateCreate);
    // Runs once so Create's enabled state matches the field before any typing.
    updateCreate();
}

void NewProjectSheet::updateCreate()
{
    button(QStringLiteral("Create"))->setEnabled(!foundation::text::isBlank(m_name->text()));
}

void NewProjectSheet::submit()
{
    // Trimmed here as well, since submit is public and may be called directly; e.g. "  Essays \n"
    // becomes "Essays", and a name of only spaces stops at the empty check.
    const QString name = foundation::text::trimSpacesAndNewlines(m_name->text());
    if (name.isEmpty())
        return;
    // With no create callback the result counts as success and the sheet closes.
    const std::optional<QString> failure = m_create ? m_create(name) : std::nullopt;
    if (failure) {
        m_failure = failure;
        m_failureLabel->setText(*failure);
        m_failureLabel->show();
        // The sheet grows to fit the newly shown message; the message is also kept for failure().
        fitToContent();
        return;
    }
    accept();
}

// --- OutlineGuardSheet -------------------------------------------------------------

OutlineGuardSheet::OutlineGuardSheet(std::function<void()> openInProse, std::function<void()> openAsOutline,
                                     QWidget *parent)
    : WorkspaceSheet(420, QStringLiteral("Open as outline or prose?"), parent)
{
    addText(QStringLiteral("This outline has paragraph lines between its bullets. The outliner can't show them — "
                           "opening as an outline drops them on the next save. Prose mode shows everything."));
    addText(QStringLiteral("Outline mode keeps its bullets, indentation, and folding. You can convert or clean up "
                           "later."));
    // Open in Prose is listed last, so it is the Return default.
    addButtons({QStringLiteral("Open as Outline"), QStringLiteral("Open in Prose")});
    connect(button(QStringLiteral("Open as Outline")), &QPushButton::clicked, this, std::move(openAsOutline));
    connect(button(QStringLiteral("Open in Prose")), &QPushButton::clicked, this, std::move(openInProse));
}

// --- ConvertSheet ------------------------------------------------------------------

ConvertSheet::ConvertSheet(bool lossy, std::function<void(bool)> convert, QWidget *parent)
    : WorkspaceSheet(440, QStringLiteral("Convert to Post"), parent)
{
    addText(QStringLiteral("The piece keeps its name, project, and Pass State — it becomes a prose post. How should "
                           "the outline body read?"));
    // The warning about dropped paragraph lines appears only for a lossy outline.
    if (lossy)
        addText(QStringLiteral("This outline has paragraph lines between its bullets. The headings ladder drops "
                               "them; verbatim keeps every line."));
    addText(QStringLiteral("Verbatim keeps the bullets as they are; Headings turns top-level blocks into section "
                           "headings, deeper levels step down."));
    // Verbatim Bullets comes last and so is the Return default; each button passes its choice to
    // convert, and the sheet does not close itself.
    addButtons({QStringLiteral("Headings"), QStringLiteral("Verbatim Bullets")});
    connect(button(QStringLiteral("Headings")), &QPushButton::clicked, this, [convert] { convert(true); });
    connect(button(QStringLiteral("Verbatim Bullets")), &QPushButton::clicked, this, [convert] { convert(false); });
}

} // namespace ui::shell
