/*
 * Builds the sheet that asks which project a piece moves into: one exclusive radio button per
 * offered project, each keeping its raw name in a dynamic property, inside a scroll area. m_target
 * starts at the piece's current project and changes only through choose, used both by the radios
 * and by outside callers. updateMoveButton keeps Move enabled only while the target differs from
 * the current project. confirm calls the move action once with the target and accepts the sheet;
 * with the target unchanged it does nothing.
 */
#include "ui/library/movetoprojectsheet.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/library/librarysheets_p.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::library {

using chrome::Palette;

namespace {

// The property keeps the name unescaped, since the button's text doubles its ampersands.
constexpr const char *projectProperty = "project";

} // namespace

MoveToProjectSheet::MoveToProjectSheet(const ::library::Post &post, const QStringList &projects, Move move,
                                       QWidget *parent)
    : chrome::Sheet(u"Move to Project"_s, look, parent), m_post(post), m_action(std::move(move)),
      m_target(post.project), m_choices(new QButtonGroup(this)), m_move(new QPushButton(u"Move"_s))
{
    addTitle(u"Move to Project"_s, chrome::sheetTitleFont());
    addText(u"\u201c"_s + post.title + u"\u201d moves into the chosen project. The file stays post.md."_s,
            calloutFont(), Palette::inkMuted());
    addControl(new QLabel(u"Project"_s));
    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(6);
    m_choices->setExclusive(true);
    for (const QString &project : projects) {
        // Names are shown as typed: an ampersand is no mnemonic.
        auto *button = new QRadioButton(QString(project).replace(u'&', u"&&"_s));
        button->setProperty(projectProperty, project);
        // The piece's current project starts checked; if it is not among the offered names, no
        // button is checked and checkedProject returns an empty string.
        button->setChecked(project == m_target);
        m_choices->addButton(button);
        listLayout->addWidget(button);
        // Only the button turned on calls choose; the one turned off by exclusivity emits false
        // and is ignored.
        connect(button, &QRadioButton::toggled, this, [this, button, project](bool on) {
            if (on)
                choose(project);
        });
    }
    // A long list of projects scrolls rather than growing the sheet past the window.
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    // The list's natural height up to 260: a short list shows whole, a longer one stops at 260 and
    // scrolls.
    scroll->setFixedHeight(std::min(list->sizeHint().height(), 260));
    scroll->setAccessibleName(u"Project"_s);
    addControl(scroll);
    addButtons({m_move}, m_move);
    connect(m_move, &QPushButton::clicked, this, &MoveToProjectSheet::confirm);
    updateMoveButton();
}

void MoveToProjectSheet::choose(const QString &project)
{
    m_target = project;
    // Checking the matching button fires its toggled handler, which calls choose again; on that
    // call the button is already checked, so the guard ends the recursion after one step.
    for (QAbstractButton *button : m_choices->buttons()) {
        if (button->property(projectProperty).toString() == project && !button->isChecked())
            button->setChecked(true);
    }
    updateMoveButton();
}

void MoveToProjectSheet::updateMoveButton()
{
    m_move->setEnabled(m_target != m_post.project);
}

void MoveToProjectSheet::confirm()
{
    // Guards direct calls that bypass the disabled button.
    if (m_target == m_post.project)
        return;
    m_action(m_target);
    accept();
}

QStringList MoveToProjectSheet::offeredProjects() const
{
    QStringList names;
    for (QAbstractButton *button : m_choices->buttons())
        names.append(button->property(projectProperty).toString());
    return names;
}

QString MoveToProjectSheet::checkedProject() const
{
    QAbstractButton *checked = m_choices->checkedButton();
    return checked ? checked->property(projectProperty).toString() : QString();
}

} // namespace ui::library
