/*
 * Sends the open, saved piece to a Micropub service as a draft. sendDraft checks that a saved post
 * is open and selected, flushes its session, and reads the post file through the folder held open.
 * It then strips the frontmatter and refuses a blank body. Markdown images under assets/ go
 * through three steps: checkIllustrations validates alt text, type and location;
 * uploadIllustrations posts each file to the media endpoint; rewriteIllustrations swaps the local
 * paths for hosted URLs. The draft is then created with a title taken from the full text, and its
 * URL is recorded in the piece wherever it now is. A failure to record comes back next to the
 * successful outcome, not in place of it.
 */
#include "publish/senddraft.h"

#include "foundation/error.h"
#include "foundation/fs.h"
#include "foundation/text.h"
#include "library/frontmatter.h"
#include "library/piececontents.h"
#include "library/piecefolder.h"
#include "library/poststore.h"
#include "library/storeerror.h"
#include "model/postsmodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace publish::Micropub {

namespace {

Q_LOGGING_CATEGORY(sendLog, "com.quendalstudio.Pennora.micropub")

bool needsAngleBrackets(const QString &url)
{
    // These characters would break a bare Markdown link destination, so such URLs are wrapped in
    // angle brackets.
    return std::any_of(url.cbegin(), url.cend(), [](QChar c) {
        return c == u'(' || c == u')' || c == u'<' || c == u'>' || c == u' ' || c == u'\t';
    });
}

// Whether a saved piece of the watched Home is open and selected, nothing
// else in its way.
bool savedPieceOpen(const model::PostsModel &posts)
{
    const model::EditorSession *session = posts.piece().session();
    const std::optional<library::PieceFolder> &selected = posts.piece().selectedFolder();
    // The session must target a post, and the selected folder must be the one open. draft() and
    // externalSession() must both be false, and no outline guard piece may be set.
    return session && session->target().kind() == model::SessionTarget::Kind::post && selected
           && posts.piece().isOpenFolder(selected->path()) && !posts.piece().draft() && !posts.piece().externalSession()
           && !posts.piece().outlineGuardPieceID();
}

} // namespace

const QRegularExpression *illustrationPattern()
{
    // Matches ![alt](assets/path "optional title"). Group 1 is the alt text (no ] or newline).
    // Group 2 is the destination, which must start with assets/ and hold no whitespace or ). For
    // example, ![A cat](assets/cat.png "Tabby") gives alt "A cat" and destination
    // "assets/cat.png". The pattern is compiled once; a null return makes callers treat the text
    // as having no images.
    static const QRegularExpression pattern(
        QStringLiteral(R"re(!\[([^\]\n]*)\]\((assets/[^\s)]+)(?:\s+"[^"]*")?\))re"));
    return pattern.isValid() ? &pattern : nullptr;
}

QList<Illustration> illustrations(const QString &markdown)
{
    // Repeated destinations are kept in text order; duplicates are removed in checkIllustrations.
    QList<Illustration> found;
    const QRegularExpression *pattern = illustrationPattern();
    if (!pattern)
        return found;
    for (auto it = pattern->globalMatch(markdown); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        found.append({match.captured(1), match.captured(2)});
    }
    return found;
}

QString rewriteIllustrations(const QString &markdown, const QHash<QString, QString> &hosted)
{
    const QRegularExpression *pattern = illustrationPattern();
    if (!pattern)
        return markdown;
    QString out;
    qsizetype copied = 0;
    for (auto it = pattern->globalMatch(markdown); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const auto url = hosted.constFind(match.captured(2));
        if (url == hosted.cend())
            continue;
        out += QStringView(markdown).sliced(copied, match.capturedStart() - copied);
        out += u"!["_s + match.captured(1) + u"]("_s + (needsAngleBrackets(*url) ? u'<' + *url + u'>' : *url) + u')';
        copied = match.capturedEnd();
    }
    // A match is never empty, so copied stays 0 only when nothing was replaced, and the input is
    // returned unchanged.
    if (copied == 0)
        return markdown;
    out += QStringView(markdown).sliced(copied);
    return out;
}

QString unreadableText(const QString &destination)
{
    return u"Couldn't read "_s + destination + u" from this piece's assets."_s;
}

std::variant<QList<Payload>, QString> checkIllustrations(const QString &pieceFolder, const QList<Illustration> &found)
{
    // Alt text is checked for every image before any file check, so a missing alt is reported
    // before type or read problems.
    for (const Illustration &illustration : found) {
        if (foundation::text::isBlank(illustration.alt))
            return illustration.destination + QString::fromUtf8(kNoAltText);
    }
    // The trailing slash stops a sibling folder whose name extends this one's from passing
    // startsWith. When the folder has no canonical path, root is just "/", and the size test below
    // rejects it.
    const QString root = QFileInfo(pieceFolder).canonicalFilePath() + u'/';
    QList<Payload> payloads;
    QSet<QString> seen;
    for (const Illustration &illustration : found) {
        const QString &destination = illustration.destination;
        // Each destination is checked and uploaded once. The rewrite then replaces every use of
        // it.
        if (seen.contains(destination))
            continue;
        seen.insert(destination);
        const std::optional<QString> type = mimeType(destination);
        if (!type)
            return destination + QString::fromUtf8(kUnsupportedType);
        // A missing file has no canonical path; ".." and links are resolved
        // before the containment test.
        const QString path = QFileInfo(QDir(pieceFolder).filePath(destination)).canonicalFilePath();
        if (root.size() < 2 || path.isEmpty() || !path.startsWith(root))
            return unreadableText(destination);
        // The file is opened only to prove it can be read; the path is what gets uploaded later.
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            return unreadableText(destination);
        payloads.append({destination, *type, path});
    }
    return payloads;
}

QCoro::Task<std::variant<QString, Outcome>> uploadIllustrations(const Client &client, QList<Payload> payloads,
                                                                QString body, QString token)
{
    // The media endpoint is asked for once. Without a URL, its failure outcome ends the whole
    // upload.
    QCoro::Task<MediaResult> asking = client.mediaEndpoint(token);
    const MediaResult media = co_await asking;
    if (!media.url)
        co_return media.failed;
    const QUrl endpoint(*media.url, QUrl::StrictMode);
    QHash<QString, QString> hosted;
    for (const Payload &payload : payloads) {
        const Request request = client.uploadRequest(endpoint, uploadFileName(payload.destination), payload.mimeType,
                                                     payload.path, token, unreadableText(payload.destination));
        Response response;
        // RefusedRequest is caught before the general std::exception handler and becomes a refused
        // outcome. Any other exception becomes unreachable.
        try {
            QCoro::Task<Response> performing = client.perform(request);
            response = co_await performing;
        } catch (const RefusedRequest &refusal) {
            co_return Outcome::refused(refusal.message());
        } catch (const std::exception &error) {
            co_return Outcome::unreachable(foundation::describe(error));
        }
        // Any status outside 200–299 stops the loop, with the outcome built from the status and
        // body.
        if (response.status < 200 || response.status > 299)
            co_return failureOutcome(response.status, response.body);
        const std::optional<QString> url = createdURL(endpoint, response);
        if (!url)
            co_return Outcome::requestFailed(response.status, QString::fromUtf8(kNoTrustworthyUploadURL));
        hosted.insert(payload.destination, *url);
    }
    // Rewrites the original body, so every use of each uploaded destination points at its hosted
    // URL.
    co_return rewriteIllustrations(body, hosted);
}

QCoro::Task<DraftSend> sendDraft(model::PostsModel &posts, QString token, Client client)
{
    // Everything of the model is read before the first transfer.
    if (!savedPieceOpen(posts))
        co_return DraftSend{Outcome::refused(QString::fromUtf8(kNoSavedPost)), {}};
    model::EditorSession &session = *posts.piece().session();
    // Flushing first means the text read below includes edits still in the session. On failure,
    // the library's last error is used when there is one.
    if (!posts.piece().flushSession(session))
        co_return DraftSend{Outcome::refused(posts.library().lastError().value_or(QString::fromUtf8(kCouldNotSave))),
                            {}};
    // The text sent is the one in the folder the session follows, and the
    // draft's URL goes where that piece is when the send comes back.
    const std::optional<library::PieceFolder> folder = session.locatePiece();
    const model::FolderTrail trail = session.folderTrail();
    const QString id = session.target().id();
    QString text;
    try {
        if (!folder)
            throw foundation::Error(QString::fromUtf8(kCouldNotRead));
        // Read in the folder held open: never another one put at its path.
        text = foundation::fs::readUtf8File(folder->open(), library::PieceFolder::postFileName);
    } catch (const std::exception &) {
        co_return DraftSend{Outcome::refused(QString::fromUtf8(kCouldNotRead)), {}};
    }

    // Only the body after the frontmatter is checked for blankness and sent; the title is taken
    // from the full text below.
    QString content = library::PostFrontmatter::splitFrontmatter(text).body;
    if (foundation::text::isBlank(content))
        co_return DraftSend{Outcome::refused(QString::fromUtf8(kNoText)), {}};

    if (const QList<Illustration> found = illustrations(content); !found.isEmpty()) {
        // folder is known to hold a value here, since an empty one threw above.
        const auto checked = checkIllustrations(folder->path(), found);
        if (const QString *refusal = std::get_if<QString>(&checked))
            co_return DraftSend{Outcome::refused(*refusal), {}};
        QCoro::Task<std::variant<QString, Outcome>> uploading =
            uploadIllustrations(client, std::get<QList<Payload>>(checked), content, token);
        const std::variant<QString, Outcome> uploaded = co_await uploading;
        if (const Outcome *failure = std::get_if<Outcome>(&uploaded))
            co_return DraftSend{*failure, {}};
        content = std::get<QString>(uploaded);
    }

    const QString title = library::PostFrontmatter::deriveTitle(text);
    QCoro::Task<Outcome> sending = client.send(client.createDraftRequest(title, content, token), true);
    const Outcome outcome = co_await sending;
    // A failed or refused send returns at once, and nothing is recorded.
    if (outcome.which != Outcome::Case::drafted)
        co_return DraftSend{outcome, {}};
    try {
        // Through the folder the rule found, held open for the write.
        const std::optional<library::PieceFolder> now = trail.follow();
        // A folder that can no longer be found is thrown as a StoreError, so the catch below
        // reports it like any write failure.
        if (!now)
            throw library::StoreError(library::StoreError::Code::fileReadNoSuchFile, trail.folder.path());
        library::PostStore::recordMicropubURLIn(*now, outcome.url);
    } catch (const std::exception &error) {
        // Without the URL in the piece the next send makes another draft:
        // the writer is told, and so is the log.
        const QString reason = foundation::describe(error);
        qCWarning(sendLog).noquote() << "the draft" << outcome.url << "of" << id
                                     << "could not be recorded in the piece:" << reason;
        // The draft exists on the service, so the outcome is still drafted; the reason goes back
        // beside it for the sheet's note.
        co_return DraftSend{outcome, reason};
    }
    co_return DraftSend{outcome, {}};
}

} // namespace publish::Micropub
