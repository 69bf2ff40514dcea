/*
 * Builds the sheet that turns a session reply into a new post: a framed plain-text editor seeded
 * with the draft, and a Create Post button enabled only while the draft holds text other than
 * white space. Each edit re-checks the button and passes the text to the draft-edited callback.
 * Create Post runs the create action and shows its refusal, or hides an earlier one.
 */
#include "ui/mentor/newpostfromsessionsheet.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/roundedpanel.h"
#include "ui/chrome/workspacechrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ui::mentor {

using chrome::Palette;
using chrome::Typeface;

namespace {

constexpr int editorWidth = 380;
constexpr int editorHeight = 160;

} // namespace

NewPostFromSessionSheet::NewPostFromSessionSheet(const QString &draft, DraftEdited draftEdited, Create create,
                                                 QWidget *parent)
    : chrome::Sheet(u"New Post from Session"_s, {.width = editorWidth + 2 * 20}, parent),
      m_draftEdited(std::move(draftEdited)), m_createAction(std::move(create)),
      m_editor(new chrome::HeldPlainTextField), m_create(new QPushButton(u"Create Post"_s))
{
    addTitle(u"New Post from Session"_s, chrome::sheetTitleFont());
    addText(u"The draft starts from the session's last mentor reply. It lands in your library stamped origin: ai "
            u"\u2014 never counted as your writing."_s,
            Typeface::system(13), Palette::inkMuted());

    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(Typeface::font(Typeface::serif(), 13));
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAccessibleName(u"Draft"_s);
    m_editor->setWholeText(draft, 0);
    // The draft's field: a page-coloured rounded box with a hairline edge.
    auto *box = new chrome::RoundedPanel(10, Palette::page(), Palette::rule());
    box->setFixedSize(editorWidth, editorHeight);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(6, 6, 6, 6);
    boxLayout->addWidget(m_editor);
    addControl(box, Qt::AlignHCenter);

    setRefusalFont(Typeface::font(Typeface::mono(), 11));
    addButtons({m_create}, m_create);
    connect(m_create, &QPushButton::clicked, this, &NewPostFromSessionSheet::createPost);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // Read once: a draft may hold megabytes.
        const QString text = this->draft();
        updateCreate(text);
        if (m_draftEdited)
            m_draftEdited(text);
    });
    // The seed went in before the textChanged connection, so the button's first state is set here;
    // an empty or all-space seed starts disabled.
    updateCreate(this->draft());
}

QString NewPostFromSessionSheet::draft() const
{
    return m_editor->wholeText();
}

void NewPostFromSessionSheet::setDraft(const QString &draft)
{
    m_editor->setWholeText(draft, 0);
}

void NewPostFromSessionSheet::createPost()
{
    if (!m_create->isEnabled())
        return;
    // If the create action destroys the sheet, the QPointer becomes null and no member is touched
    // afterwards.
    const QPointer<NewPostFromSessionSheet> self(this);
    const std::optional<QString> error = m_createAction();
    if (!self)
        return;
    // A returned message shows as the refusal and the sheet keeps its draft; none clears any
    // earlier refusal.
    if (error)
        showRefusal(*error);
    else
        hideRefusal();
}

void NewPostFromSessionSheet::updateCreate(const QString &text)
{
    // Any character that is not white space enables the button: "  \n" disables it and " a"
    // enables it, as does any text with a letter; an empty draft disables it.
    m_create->setEnabled(std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); }));
}

} // namespace ui::mentor
