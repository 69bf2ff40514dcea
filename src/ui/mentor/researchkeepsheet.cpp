#include "ui/mentor/researchkeepsheet.h"

#include "foundation/error.h"
#include "library/piececontents.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/mentor/transcriptrows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::mentor {

using chrome::Palette;

ResearchKeepSheet::ResearchKeepSheet(engine::MentorSessionModel &model, const QUuid &rowID,
                                     ::review::ResearchCandidate candidate, QString home, QWidget *parent)
    : QDialog(parent), m_model(model), m_rowID(rowID), m_candidate(std::move(candidate)), m_home(std::move(home)),
      m_refusal(new QLabel), m_keep(new QPushButton(u"Keep"_s)), m_cancel(new QPushButton(u"Cancel"_s))
{
    setWindowTitle(u"Keep this research note?"_s);
    setWindowModality(Qt::WindowModal);
    chrome::fillBackground(this, Palette::canvas());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    m_scroll = new QScrollArea;
    QScrollArea *scroll = m_scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    chrome::fillBackground(content, Palette::canvas());
    auto *inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(12);
    inner->addWidget(chrome::plainLabel(u"Keep this research note?"_s, chrome::sheetTitleFont(), Palette::ink()));
    QLabel *explain =
        chrome::plainLabel(u"Plain markdown into the piece's research/ folder — nothing saves until you keep it."_s,
                           TranscriptLook::concourse(13), Palette::ink());
    explain->setWordWrap(true);
    inner->addWidget(explain);
    auto *preview = new RoundedBox(6, Palette::faded(Palette::inkMuted(), 0.3 * 0.25));
    auto *previewLayout = new QVBoxLayout(preview);
    previewLayout->setContentsMargins(8, 8, 8, 8);
    previewLayout->addWidget(new ResearchNoteContent(m_candidate));
    inner->addWidget(preview);
    m_refusal->setObjectName(u"refusal"_s);
    m_refusal->setTextFormat(Qt::PlainText);
    m_refusal->setWordWrap(true);
    m_refusal->setFont(TranscriptLook::concourse(13));
    QPalette refusalPalette = m_refusal->palette();
    refusalPalette.setColor(QPalette::WindowText, Palette::systemOrange());
    m_refusal->setPalette(refusalPalette);
    m_refusal->hide();
    inner->addWidget(m_refusal);
    inner->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    chrome::tintProminent(m_keep);
    m_keep->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    chrome::BorderedSecondaryButtonStyle::apply(m_cancel, 28);
    buttons->addWidget(m_keep);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);
    connect(m_keep, &QPushButton::clicked, this, &ResearchKeepSheet::keep);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    setFixedWidth(320);
    fitHeight();
}

void ResearchKeepSheet::fitHeight()
{
    // As tall as the wrapped content at the sheet's width, up to 560; the
    // scroll area takes the rest.
    ensurePolished();
    const QMargins margins = layout()->contentsMargins();
    const int contentHeight = m_scroll->widget()->heightForWidth(width() - margins.left() - margins.right());
    const int buttons = layout()->itemAt(1)->sizeHint().height();
    resize(width(), std::min(560, margins.top() + contentHeight + layout()->spacing() + buttons + margins.bottom()));
}

QString ResearchKeepSheet::refusal() const
{
    return m_refusal->isVisible() ? m_refusal->text() : QString();
}

void ResearchKeepSheet::keep()
{
    // Kept before (this row offered again, or another row of the same note):
    // marked kept under that name, no second copy.
    if (const std::optional<QString> kept =
            ::library::PostStore::keptResearchNote(m_candidate.piecePath, m_candidate.title, m_candidate.url, m_home)) {
        m_model.turns().setDisposition(m_rowID, ::review::ResearchCandidate::Disposition::kept(*kept));
        accept();
        return;
    }
    QString fileName;
    try {
        fileName = ::library::PostStore::writeResearchNote(m_candidate.piecePath, m_candidate.title, m_candidate.url,
                                                           m_candidate.quote, m_candidate.note, m_home);
    } catch (const foundation::Error &error) {
        m_refusal->setText(error.message());
        m_refusal->show();
        // The refusal is under the preview: make room for it, or scroll to it.
        fitHeight();
        m_scroll->ensureWidgetVisible(m_refusal);
        return;
    }
    m_model.turns().setDisposition(m_rowID, ::review::ResearchCandidate::Disposition::kept(fileName));
    accept();
}

} // namespace ui::mentor
