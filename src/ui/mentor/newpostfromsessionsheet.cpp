#include "ui/mentor/newpostfromsessionsheet.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::mentor {

using chrome::Palette;
using chrome::Typeface;

namespace {

constexpr int editorWidth = 380;
constexpr int editorHeight = 160;

// The draft's field: a page-coloured rounded box with a hairline edge.
class DraftBox : public QWidget {
public:
    explicit DraftBox(QWidget *content)
    {
        setFixedSize(editorWidth, editorHeight);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Palette::rule(), 1));
        painter.setBrush(Palette::page());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

} // namespace

NewPostFromSessionSheet::NewPostFromSessionSheet(const QString &draft, DraftEdited draftEdited, Create create,
                                                 QWidget *parent)
    : QDialog(parent), m_draftEdited(std::move(draftEdited)), m_createAction(std::move(create)),
      m_editor(new QPlainTextEdit), m_error(new QLabel), m_cancel(new QPushButton(u"Cancel"_s)),
      m_create(new QPushButton(u"Create Post"_s))
{
    setWindowTitle(u"New Post from Session"_s);
    chrome::fillBackground(this, Palette::canvas());
    QVBoxLayout *column = chrome::sheetColumn(*this);
    column->addWidget(chrome::plainLabel(u"New Post from Session"_s, chrome::sheetTitleFont(), Palette::ink()));
    QLabel *explain = chrome::plainLabel(u"The draft starts from the session's last mentor reply. It lands in your "
                                         u"library stamped origin: ai \u2014 never counted as your writing."_s,
                                         Typeface::font(QFont().family(), 13), Palette::inkMuted());
    explain->setWordWrap(true);
    explain->setFixedWidth(editorWidth);
    column->addWidget(explain);

    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(Typeface::font(Typeface::serif(), 13));
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAccessibleName(u"Draft"_s);
    m_editor->setPlainText(draft);
    column->addWidget(new DraftBox(m_editor), 0, Qt::AlignHCenter);

    m_error->setObjectName(u"createError"_s);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFixedWidth(editorWidth);
    m_error->setFont(Typeface::font(Typeface::mono(), 11));
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, Palette::systemOrange());
    m_error->setPalette(errorPalette);
    m_error->hide();
    column->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    column->addLayout(buttons);
    m_cancel->setAutoDefault(false);
    m_create->setAutoDefault(false);
    m_create->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_create, &QPushButton::clicked, this, &NewPostFromSessionSheet::createPost);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        updateCreate();
        if (m_draftEdited)
            m_draftEdited(this->draft());
    });
    updateCreate();
}

QString NewPostFromSessionSheet::draft() const
{
    return m_editor->toPlainText();
}

void NewPostFromSessionSheet::setDraft(const QString &draft)
{
    m_editor->setPlainText(draft);
}

void NewPostFromSessionSheet::createPost()
{
    if (!m_create->isEnabled())
        return;
    const QPointer<NewPostFromSessionSheet> self(this);
    const std::optional<QString> error = m_createAction();
    if (!self)
        return;
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

QString NewPostFromSessionSheet::createError() const
{
    return m_error->isVisible() ? m_error->text() : QString();
}

void NewPostFromSessionSheet::updateCreate()
{
    m_create->setEnabled(!draft().trimmed().isEmpty());
}

} // namespace ui::mentor
