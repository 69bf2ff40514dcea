/*
 * Holds the state behind a publish sheet: a phase (idle, drafting, drafted, publishing,
 * published), the draft and preview URLs the Micropub service returns, and notes for the writer,
 * with changed() emitted after each update. sendDraft and publish both go through start. start
 * sets the working phase, gets a token from the typed field or the secret store, then runs the
 * given step. Each step's coroutine reports back through applyDraftOutcome or applyPublishOutcome,
 * which call failed and then settle on error. Coroutines hold the sheet only through a QPointer,
 * so a sheet destroyed mid-transfer is checked before any write to its state.
 */
#include "publish/publishsheetstate.h"

#include "model/postsmodel.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace publish {

namespace {

Q_LOGGING_CATEGORY(sheetLog, "com.quendalstudio.Pennora.micropub")

using Micropub::Outcome;

} // namespace

PublishSheetState::PublishSheetState(model::PostsModel &posts, Micropub::SecretStore &store, Micropub::Client client,
                                     QObject *parent)
    : QObject(parent), m_posts(&posts), m_store(store), m_client(std::move(client))
{}

QString PublishSheetState::sendTitle() const
{
    // The label depends only on whether a draft URL is held, not on the phase.
    return m_draftURL ? u"Send Again"_s : u"Send as Draft"_s;
}

QString PublishSheetState::pieceTitle() const
{
    const model::EditorSession *session = m_posts ? m_posts->piece().session() : nullptr;
    // With no session, or a session whose target is not a post, a generic label is used. If the
    // open post can't be found, the session target's id is shown in its place.
    if (!session || session->target().kind() != model::SessionTarget::Kind::post)
        return u"This piece"_s;
    // The open piece's own title, found by its folder.
    const std::optional<library::Post> open = m_posts->piece().openPost();
    return open ? open->title : session->target().id();
}

std::optional<QString> PublishSheetState::shownDraftURL() const
{
    // Hidden while idle or drafting, even when a URL adopted from an earlier send is held.
    if (m_phase != Phase::drafted && m_phase != Phase::publishing && m_phase != Phase::published)
        return std::nullopt;
    return m_draftURL;
}

QString PublishSheetState::draftCaption() const
{
    return m_phase == Phase::published ? u"Published"_s : u"Draft on Micro.blog"_s;
}

QString PublishSheetState::linkDestination() const
{
    // After publishing, the link goes to the draft URL itself. Before that, the preview URL is
    // preferred, then the draft URL, then an empty string.
    if (m_phase == Phase::published)
        return m_draftURL.value_or(QString());
    return m_previewURL.value_or(m_draftURL.value_or(QString()));
}

void PublishSheetState::setTokenField(const QString &text)
{
    // Equal text returns early, so bindings get no changed() for a no-op edit.
    if (text == m_tokenField)
        return;
    m_tokenField = text;
    emit changed();
}

void PublishSheetState::adoptRecordedURL()
{
    // A URL already held is kept. The URL recorded in the open post is read only when none is
    // held.
    if (m_draftURL || !m_posts)
        return;
    const std::optional<library::Post> open = m_posts->piece().openPost();
    if (open && open->micropubURL) {
        m_draftURL = open->micropubURL;
        emit changed();
    }
}

void PublishSheetState::refreshStoredToken()
{
    // The task runs detached. The QPointer check after the read drops the result if the sheet was
    // destroyed in the meantime. Only whether a token exists is kept here, never the token itself.
    QCoro::Task<void> detached = [](QPointer<PublishSheetState> self,
                                    Micropub::SecretStore *store) -> QCoro::Task<void> {
        QCoro::Task<std::optional<QString>> reading = Micropub::readToken(*store);
        const std::optional<QString> token = co_await reading;
        if (!self)
            co_return;
        self->m_tokenStored = token.has_value();
        emit self->changed();
    }(QPointer(this), &m_store);
}

void PublishSheetState::sendDraft()
{
    start(Phase::drafting, [](QPointer<PublishSheetState> self, QString token) {
        // The send is the model's and the store's: it runs to its end, and
        // records its draft, whether or not the sheet is still there.
        QCoro::Task<void> detached = [](QPointer<PublishSheetState> self, QPointer<model::PostsModel> posts,
                                        Micropub::Client client, QString token) -> QCoro::Task<void> {
            if (!posts)
                co_return;
            // The model is checked just before this call; once the send starts it runs to its end
            // even if the sheet goes away.
            QCoro::Task<Micropub::DraftSend> sending = Micropub::sendDraft(*posts, token, client);
            const Micropub::DraftSend send = co_await sending;
            if (self)
                self->applyDraftOutcome(send);
        }(self, self->m_posts, self->m_client, token);
    });
}

void PublishSheetState::publish()
{
    // There is nothing to publish without a draft URL.
    if (!m_draftURL)
        return;
    start(Phase::publishing, [](QPointer<PublishSheetState> self, QString token) {
        // The URL is read again once the token step has finished, since it ran asynchronously. An
        // empty URL returns the phase to drafted with a refusal.
        const QString draftURL = self->m_draftURL.value_or(QString());
        if (draftURL.isEmpty()) {
            self->m_refusal = QString::fromUtf8(kNoDraftURL);
            self->m_phase = Phase::drafted;
            emit self->changed();
            return;
        }
        QCoro::Task<void> detached = [](QPointer<PublishSheetState> self, Micropub::Client client, QString url,
                                        QString token) -> QCoro::Task<void> {
            // Always the draft's own URL, never its preview.
            QCoro::Task<Outcome> sending = client.send(client.publishRequest(url, token), false);
            const Outcome outcome = co_await sending;
            if (self)
                self->applyPublishOutcome(outcome);
        }(self, self->m_client, draftURL, token);
    });
}

void PublishSheetState::start(Phase working, std::function<void(QPointer<PublishSheetState>, QString)> run)
{
    if (busy())
        return;
    // A refusal at the token stage restores this phase. For example, a publish refused from
    // drafted goes back to drafted, not idle.
    const Phase previous = m_phase;
    m_phase = working;
    emit changed();
    QCoro::Task<void> detached =
        [](QPointer<PublishSheetState> self, Micropub::SecretStore *store, QString field, Phase previous,
           std::function<void(QPointer<PublishSheetState>, QString)> run) -> QCoro::Task<void> {
        std::optional<QString> token;
        // A field that is blank after trimming means the stored token is used. Otherwise the typed
        // token is saved first and used, even when the keyring could not keep it (notStored).
        if (Micropub::trimmedToken(field).isEmpty()) {
            QCoro::Task<std::optional<QString>> reading = Micropub::readToken(*store);
            token = co_await reading;
        } else {
            QCoro::Task<Micropub::SaveResult> saving = Micropub::saveToken(*store, field);
            const Micropub::SaveResult saved = co_await saving;
            if (!self)
                co_return;
            switch (saved.which) {
            case Micropub::SaveResult::Case::saved:
                self->m_keyringNote.reset();
                self->m_reentry = false;
                // Updates m_tokenStored now that the store holds a token.
                self->refreshStoredToken();
                token = saved.token;
                break;
            case Micropub::SaveResult::Case::notStored:
                qCWarning(sheetLog).noquote() << saved.message;
                self->m_keyringNote = saved.message;
                self->m_reentry = false;
                token = saved.token;
                break;
            case Micropub::SaveResult::Case::refused:
                self->m_refusal = saved.message;
                self->m_phase = previous;
                emit self->changed();
                co_return;
            // Leaves token unset, which leads to the paste-token refusal below.
            case Micropub::SaveResult::Case::empty: break;
            }
        }
        // Covers the readToken path, which has no check of its own after its await.
        if (!self)
            co_return;
        if (!token) {
            self->m_refusal = QString::fromUtf8(kPasteToken);
            self->m_phase = previous;
            emit self->changed();
            co_return;
        }
        // The phase stays the working one until the step's outcome comes back.
        self->m_refusal.reset();
        self->m_unrecordedNote.reset();
        emit self->changed();
        // run is called synchronously while self is known to be alive, which is why both callbacks
        // use self without checking it.
        run(self, *token);
    }(QPointer(this), &m_store, m_tokenField, previous, std::move(run));
}

void PublishSheetState::failed(const Outcome &outcome)
{
    switch (outcome.which) {
    // failed only sets messages; the caller decides the phase. An auth failure sets m_reentry so
    // the token field can be offered again.
    case Outcome::Case::authFailed:
        // The field comes back for another token.
        m_reentry = true;
        m_refusal = QString::fromUtf8(kRejectedToken) + outcome.message;
        return;
    case Outcome::Case::requestFailed:
        m_refusal = u"Micro.blog said %1: %2"_s.arg(outcome.status).arg(outcome.message);
        return;
    default: m_refusal = outcome.message; return;
    }
}

void PublishSheetState::settle()
{
    // A failed resend keeps an earlier draft: the phase becomes drafted whenever a URL is still
    // held.
    m_phase = m_draftURL ? Phase::drafted : Phase::idle;
    emit changed();
}

void PublishSheetState::applyDraftOutcome(const Micropub::DraftSend &send)
{
    const Outcome &outcome = send.outcome;
    switch (outcome.which) {
    case Outcome::Case::drafted:
        // A new draft's URL and preview replace any earlier ones.
        m_draftURL = outcome.url;
        m_previewURL = outcome.preview;
        // unrecorded holds the reason the URL could not be written into the piece.
        if (send.unrecorded)
            m_unrecordedNote = u"The draft's URL couldn't be saved in the piece, so the next send makes another "
                               u"draft: "_s
                               + *send.unrecorded;
        m_phase = Phase::drafted;
        emit changed();
        return;
    default: failed(outcome); break;
    }
    settle();
}

void PublishSheetState::applyPublishOutcome(const Outcome &outcome)
{
    switch (outcome.which) {
    case Outcome::Case::published:
        m_phase = Phase::published;
        emit changed();
        return;
    default: failed(outcome); break;
    }
    // A failed publish returns to drafted, because the draft URL is still held.
    m_phase = Phase::drafted;
    emit changed();
}

} // namespace publish
