/*
 * Builds the publish sheet for one piece and keeps it in step with a PublishSheetState object that
 * does the work. The token field and the buttons only call into the state. Each changed signal
 * from the state runs refresh, which reads the state whole and sets every label's text and
 * visibility and each button's enabled state. A link returned by the service is shown as plain
 * text unless it is an https URL with a host; only then can it be clicked, and the click goes
 * through the replaceable openUrl callback.
 */
#include "ui/publish/micropubpublishsheet.h"

#include "publish/apptoken.h"
#include "ui/chrome/busyindicator.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::publish {

using chrome::Palette;
using chrome::Typeface;
using Phase = ::publish::PublishSheetState::Phase;

namespace {

// The sheet's width less its inset on both sides; every label, field and elision in the sheet is
// sized to this column.
constexpr int kColumnWidth = MicropubPublishSheet::kWidth - 2 * MicropubPublishSheet::kInset;

QFont monoFont(int pixelSize)
{
    return Typeface::font(Typeface::mono(), pixelSize);
}

// At most two lines of the title, broken at the last space that fits and
// the second cut at its end.
QString twoLines(const QString &text, const QFont &font)
{
    // The title is returned unchanged when it fits on one line.
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= kColumnWidth)
        return text;
    qsizetype fit = 0;
    // fit counts the characters that fit on the first line, adding one at a time.
    while (fit < text.size() && metrics.horizontalAdvance(text.left(fit + 1)) <= kColumnWidth)
        ++fit;
    // The search takes one character past the fit, so a space just after the fitting part counts.
    // If "hello world" fits, then "hello world again" breaks at offset 11, giving "hello world"
    // and then "again" on the second line.
    const qsizetype space = text.left(fit + 1).lastIndexOf(u' ');
    // With no space, or a space only at offset 0, the line is cut mid-word at the fit.
    const qsizetype cut = space > 0 ? space : fit;
    // The rest is trimmed of the break's space, and anything past one column width is elided at
    // its end.
    return text.left(cut) + u'\n' + metrics.elidedText(text.mid(cut).trimmed(), Qt::ElideRight, kColumnWidth);
}

// The one kind of link the sheet opens.
bool opensLink(const QUrl &url)
{
    // A link must be valid, use https and name a host.
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

} // namespace

// m_state is parented to the sheet, so Qt deletes it together with the sheet.
MicropubPublishSheet::MicropubPublishSheet(model::PostsModel &posts, ::publish::Micropub::SecretStore &store,
                                           ::publish::Micropub::Client client, QWidget *parent)
    : chrome::Sheet(u"Publish to Micro.blog"_s,
                    {.width = kWidth, .inset = kInset, .cancelFirst = false, .borderedCancelHeight = 24}, parent),
      m_state(new ::publish::PublishSheetState(posts, store, std::move(client), this))
{
    // The default opener; because openUrl is a public member, it can be replaced, and the link
    // handler checks that it is set before calling it.
    openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    QVBoxLayout *column = this->column();

    column->addWidget(chrome::wrappedLabel(u"Publish to Micro.blog?"_s, Typeface::system(15, QFont::DemiBold),
                                           Palette::ink(), kColumnWidth));
    m_title = chrome::wrappedLabel(QString(), Typeface::system(13, QFont::DemiBold), Palette::ink(), kColumnWidth);
    // Word wrap is turned off because twoLines puts in its own single break, so the title never
    // grows past those two lines.
    m_title->setWordWrap(false);
    column->addWidget(m_title);
    column->addWidget(chrome::wrappedLabel(u"Pennora sends it as a draft first — nothing goes out until you publish."_s,
                                           Typeface::system(13), Palette::inkMuted(), kColumnWidth));

    m_tokenField = new QLineEdit;
    m_tokenField->setEchoMode(QLineEdit::Password);
    m_tokenField->setPlaceholderText(u"App token"_s);
    m_tokenField->setFont(monoFont(12));
    m_tokenField->setFixedWidth(kColumnWidth);
    column->addWidget(m_tokenField);
    m_tokenHint = chrome::wrappedLabel(u"From "_s + QString::fromUtf8(::publish::Micropub::kTokenAccount)
                                           + u" → Account → App Tokens. Stored in your keyring."_s,
                                       monoFont(11), Palette::inkMuted(), kColumnWidth);
    column->addWidget(m_tokenHint);

    m_progress = new chrome::BusyIndicator(16);
    column->addWidget(m_progress);

    m_draftBlock = new QWidget;
    auto *draft = new QVBoxLayout(m_draftBlock);
    draft->setContentsMargins(0, 0, 0, 0);
    draft->setSpacing(4);
    m_caption = chrome::plainLabel(QString(), monoFont(11), Palette::inkMuted());
    draft->addWidget(m_caption);
    m_link = new QLabel;
    m_link->setFont(monoFont(11));
    m_link->setFixedWidth(kColumnWidth);
    m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The service names the link: only a web page opens, never a file, a
    // script or another program's scheme.
    connect(m_link, &QLabel::linkActivated, this, [this](const QString &link) {
        // Strict parsing turns a malformed link into an invalid URL, which opensLink then refuses.
        const QUrl url(link, QUrl::StrictMode);
        if (opensLink(url) && openUrl)
            openUrl(url);
    });
    draft->addWidget(m_link);
    column->addWidget(m_draftBlock);

    m_refusal = chrome::wrappedLabel(QString(), Typeface::system(13), Palette::systemOrange(), kColumnWidth);
    column->addWidget(m_refusal);
    m_note = chrome::wrappedLabel(QString(), Typeface::system(13), Palette::systemOrange(), kColumnWidth);
    column->addWidget(m_note);

    m_publish = chrome::prominentButton(u"Publish"_s);
    m_send = chrome::borderedButton(u"Send as Draft"_s);
    m_done = chrome::prominentButton(u"Done"_s);
    // Done stands alone once published; the others leave then.
    addButtons({m_publish, m_send, m_done}, nullptr);

    connect(m_tokenField, &QLineEdit::textChanged, m_state, &::publish::PublishSheetState::setTokenField);
    connect(m_publish, &QPushButton::clicked, m_state, &::publish::PublishSheetState::publish);
    connect(m_send, &QPushButton::clicked, m_state, &::publish::PublishSheetState::sendDraft);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_state, &::publish::PublishSheetState::changed, this, &MicropubPublishSheet::refresh);

    // The changed signal is connected before these two calls, so any change they report also
    // reaches refresh; the last refresh paints the first state even when neither call reports one.
    m_state->adoptRecordedURL();
    m_state->refreshStoredToken();
    refresh();
}

void MicropubPublishSheet::refresh()
{
    const ::publish::PublishSheetState &state = *m_state;
    m_title->setText(twoLines(state.pieceTitle(), m_title->font()));

    m_tokenField->setVisible(state.showsTokenField());
    m_tokenHint->setVisible(state.showsTokenField());
    m_progress->setVisible(state.busy());

    const std::optional<QString> shown = state.shownDraftURL();
    m_draftBlock->setVisible(shown.has_value());
    if (shown) {
        m_caption->setText(state.draftCaption());
        const QString destination = state.linkDestination();
        // The destination is parsed again here: any valid URL that has a scheme is shown, but only
        // an https link with a host becomes clickable.
        const QUrl url(destination, QUrl::StrictMode);
        const bool shown = url.isValid() && !url.scheme().isEmpty();
        m_link->setVisible(shown);
        if (shown) {
            const QString absolute = url.toString();
            // The label is shortened in the middle to fit the column, and the full address goes to
            // the tooltip.
            const QString label = QFontMetrics(m_link->font()).elidedText(absolute, Qt::ElideMiddle, kColumnWidth);
            if (opensLink(url)) {
                m_link->setTextFormat(Qt::RichText);
                // Both the address and the label are HTML-escaped, so text from the service cannot
                // add markup to the rich-text label.
                m_link->setText(u"<a href=\"%1\" style=\"color:%2\">%3</a>"_s.arg(
                    url.toString(QUrl::FullyEncoded).toHtmlEscaped(), Palette::accent().name(), label.toHtmlEscaped()));
            } else {
                m_link->setTextFormat(Qt::PlainText);
                m_link->setText(label);
            }
            m_link->setToolTip(absolute);
        }
    }

    m_refusal->setVisible(state.refusal().has_value());
    m_refusal->setText(state.refusal().value_or(QString()));
    QStringList notes;
    // The unrecorded note and the keyring note are joined by a line feed in that order, and the
    // label is hidden when neither is present.
    for (const std::optional<QString> &note : {state.unrecordedNote(), state.keyringNote()}) {
        if (note)
            notes << *note;
    }
    m_note->setVisible(!notes.isEmpty());
    m_note->setText(notes.join(u'\n'));

    const bool published = state.phase() == Phase::published;
    m_done->setVisible(published);
    m_publish->setVisible(!published);
    m_send->setVisible(!published);
    cancelButton()->setVisible(!published);
    m_publish->setEnabled(state.canPublish());
    m_send->setEnabled(state.canSend());
    m_send->setText(state.sendTitle());
    // Called last, after every visibility and text change, so the sheet is sized to the widgets
    // now shown.
    fitToContent();
}

} // namespace ui::publish
