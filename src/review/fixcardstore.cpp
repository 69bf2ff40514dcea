/*
 * Encodes fix cards as compact JSON and decodes them back, resolves a path to a piece's post.md,
 * and builds and writes new cards. Writing by path goes resolvePiece, then PostStore::pieceInHome,
 * then write on the piece. That last step holds the piece folder open and reads post.md to set
 * each anchor's status. It validates, encodes and size-checks up to kMaxCardsPerCall cards before
 * creating anything, then creates each card file create-only. Decoding takes snake_case keys, with
 * a camelCase fallback for some fields, and rejects a whole card when any field has the wrong type
 * or an unknown value.
 */
#include "review/fixcardstore.h"

#include "foundation/dates.h"
#include "foundation/fs.h"
#include "foundation/json.h"
#include "foundation/text.h"
#include "library/piecefolder.h"
#include "library/poststore.h"
#include "review/sidefiles.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <unistd.h>

namespace review::FixCardStore {

using namespace Qt::StringLiterals;

void checkSideFileSize(const QByteArray &bytes, const QString &kind, const QString &name)
{
    // The readers take a file of exactly the cap.
    if (bytes.size() > kSideFileCap)
        throw CardError(kind + u" file too large: "_s + name);
}

// --- Encoding ----------------------------------------------------------------------

namespace {

QJsonObject encodeObject(const StoredFixCard &card)
{
    // An absent context is omitted rather than written as null.
    QJsonObject anchor{{u"quote"_s, card.anchor.quote}, {u"occurrence"_s, card.anchor.occurrence}};
    if (card.anchor.context)
        anchor.insert(u"context"_s, *card.anchor.context);

    // Required text fields are always written, even when empty; rank, provenance fields and
    // promoted_at appear only when set. This mirrors what decodeObject requires and allows.
    QJsonObject o;
    o.insert(u"id"_s, detail::uuidText(card.id));
    // Dates are written as UTC stamps, which is why parseDate refuses a moment whose UTC year
    // falls outside 1–9999.
    o.insert(u"submitted_at"_s, foundation::dates::utcStamp(card.submittedAt));
    if (card.rank)
        o.insert(u"rank"_s, *card.rank);
    o.insert(u"pattern"_s, card.pattern);
    o.insert(u"problem"_s, card.problem);
    o.insert(u"diagnostic_question"_s, card.diagnosticQuestion);
    o.insert(u"fix"_s, card.fix);
    o.insert(u"anchor"_s, anchor);
    o.insert(u"lane"_s, card.lane.rawValue());
    o.insert(u"emitter"_s, card.emitter.rawValue());
    if (card.provenance) {
        QJsonObject p{{u"piece"_s, card.provenance->piece}};
        if (card.provenance->date)
            p.insert(u"date"_s, *card.provenance->date);
        if (card.provenance->engine)
            p.insert(u"engine"_s, *card.provenance->engine);
        if (card.provenance->pass)
            p.insert(u"pass"_s, *card.provenance->pass);
        o.insert(u"provenance"_s, p);
    }
    o.insert(u"status"_s, card.status.rawValue());
    o.insert(u"anchor_status"_s, card.anchorStatus.rawValue());
    if (card.promotedAt)
        o.insert(u"promoted_at"_s, foundation::dates::utcStamp(*card.promotedAt));
    return o;
}

} // namespace

QByteArray encodeCard(const StoredFixCard &card)
{
    // The compact form passes through withEscapedSlashes, so an encoded card's bytes can hold
    // backslash escapes; findCardIn falls back to a full decode for such files.
    return foundation::json::withEscapedSlashes(foundation::json::compact(encodeObject(card)));
}

// --- Decoding ----------------------------------------------------------------------

namespace {

// A member under its snake_case key, or under the field's own spelling.
QJsonValue member(const QJsonObject &o, QLatin1StringView snake, QLatin1StringView camel = {})
{
    // When both spellings are present, the snake_case value wins; when neither is, Undefined is
    // returned, which readers treat as absent or as an error.
    const auto it = o.constFind(snake);
    if (it != o.constEnd())
        return *it;
    if (!camel.isEmpty()) {
        const auto c = o.constFind(camel);
        if (c != o.constEnd())
            return *c;
    }
    return QJsonValue(QJsonValue::Undefined);
}

bool absent(const QJsonValue &v)
{
    // Null counts as absent only for optional fields; readText still rejects a null required
    // field.
    return v.isUndefined() || v.isNull();
}

// Internet date-time, whole seconds, "Z" or a numeric offset.
std::optional<QDateTime> parseDate(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    const QString text = v.toString();
    // A trailing "Z" is left entirely to parseUtcStamp; the pattern below covers only numeric
    // offsets, without fractional seconds.
    if (text.endsWith(u'Z'))
        return foundation::dates::parseUtcStamp(text);
    static const QRegularExpression shape(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})([+-])(\d{2}):(\d{2})$)"));
    const auto m = shape.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int hours = m.captured(3).toInt();
    const int minutes = m.captured(4).toInt();
    // "+24:00" and "+05:60" are refused even though they fit the pattern.
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    const auto utc = foundation::dates::parseUtcStamp(m.captured(1) + u'Z');
    if (!utc)
        return std::nullopt;
    // For "+02:30" the offset is 2·3600 + 30·60 = 9000 seconds, and the clock reading, read as
    // UTC, is moved back by that amount; a "-" offset moves it forward.
    const int offset = (hours * 3600 + minutes * 60) * (m.captured(2) == u"-" ? -1 : 1);
    const QDateTime moment = utc->addSecs(-offset);
    // Written back in UTC, a year outside 1–9999 would not read again.
    const int year = moment.date().year();
    if (year < 1 || year > 9999)
        return std::nullopt;
    return moment;
}

std::optional<QUuid> parseUuid(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    static const QRegularExpression shape(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = v.toString();
    // Only the bare 36-character form passes; braces or a missing hyphen fail before fromString is
    // reached.
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

// Required text: present and a string.
bool readText(const QJsonValue &v, QString &out)
{
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

// Optional text: absent or null is none; any other non-string is an error.
bool readOptionalText(const QJsonValue &v, std::optional<QString> &out)
{
    if (absent(v))
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool readOptionalInteger(const QJsonValue &v, std::optional<qint64> &out)
{
    if (absent(v))
        return true;
    // A present value that wholeInteger refuses leaves none and fails the whole card.
    out = foundation::json::wholeInteger(v);
    return out.has_value();
}

template<typename E>
bool readEnum(const QJsonValue &v, std::optional<E> (*fromRawFn)(const QString &), E &out)
{
    // A missing value or an unknown raw value fails the card, so every enum field decodeObject
    // reads with it is required.
    if (!v.isString())
        return false;
    const auto value = fromRawFn(v.toString());
    if (!value)
        return false;
    out = *value;
    return true;
}

std::optional<StoredFixCard> decodeObject(const QJsonObject &o)
{
    StoredFixCard card;

    const auto id = parseUuid(member(o, "id"_L1));
    const auto submitted = parseDate(member(o, "submitted_at"_L1, "submittedAt"_L1));
    // The id and submission date are required; a card missing either is unreadable, not defaulted.
    if (!id || !submitted)
        return std::nullopt;
    card.id = *id;
    card.submittedAt = *submitted;

    if (!readOptionalInteger(member(o, "rank"_L1), card.rank))
        return std::nullopt;
    if (!readText(member(o, "pattern"_L1), card.pattern) || !readText(member(o, "problem"_L1), card.problem)
        || !readText(member(o, "diagnostic_question"_L1, "diagnosticQuestion"_L1), card.diagnosticQuestion)
        || !readText(member(o, "fix"_L1), card.fix))
        return std::nullopt;

    const QJsonValue anchor = member(o, "anchor"_L1);
    if (!anchor.isObject())
        return std::nullopt;
    const QJsonObject a = anchor.toObject();
    if (!readText(member(a, "quote"_L1), card.anchor.quote))
        return std::nullopt;
    std::optional<qint64> occurrence;
    if (!readOptionalInteger(member(a, "occurrence"_L1), occurrence)
        || !readOptionalText(member(a, "context"_L1), card.anchor.context))
        return std::nullopt;
    // A missing or null occurrence means the first match.
    card.anchor.occurrence = occurrence.value_or(1);

    if (!readEnum(member(o, "lane"_L1), &StoredFixCard::Lane::fromRawValue, card.lane)
        || !readEnum(member(o, "emitter"_L1), &StoredFixCard::Emitter::fromRawValue, card.emitter)
        || !readEnum(member(o, "status"_L1), &StoredFixCard::Status::fromRawValue, card.status)
        || !readEnum(member(o, "anchor_status"_L1, "anchorStatus"_L1), &StoredFixCard::AnchorStatus::fromRawValue,
                     card.anchorStatus))
        return std::nullopt;

    const QJsonValue provenance = member(o, "provenance"_L1);
    // Provenance may be absent or null; when present it must be an object with a string piece.
    if (!absent(provenance)) {
        if (!provenance.isObject())
            return std::nullopt;
        const QJsonObject p = provenance.toObject();
        StoredFixCard::Provenance prov;
        if (!readText(member(p, "piece"_L1), prov.piece) || !readOptionalText(member(p, "date"_L1), prov.date)
            || !readOptionalText(member(p, "engine"_L1), prov.engine)
            || !readOptionalInteger(member(p, "pass"_L1), prov.pass))
            return std::nullopt;
        card.provenance = prov;
    }

    const QJsonValue promoted = member(o, "promoted_at"_L1, "promotedAt"_L1);
    if (!absent(promoted)) {
        // A present promoted_at that does not parse fails the card instead of being treated as
        // unpromoted.
        card.promotedAt = parseDate(promoted);
        if (!card.promotedAt)
            return std::nullopt;
    }
    return card;
}

} // namespace

std::optional<StoredFixCard> decodeCard(const QByteArray &bytes)
{
    // Bytes that are not a JSON object give none.
    const std::optional<QJsonObject> parsed = foundation::json::parseObject(bytes);
    if (!parsed)
        return std::nullopt;
    return decodeObject(*parsed);
}

// --- Pieces --------------------------------------------------------------------------

QString resolvePiece(const QString &path)
{
    // One factory is shared by every shape failure, so they all report the same message with the
    // original path.
    const auto notAPiece = [&path]() {
        return CardError(QStringLiteral("not a piece (expected <projects|archive>/…/post.md): ") + path);
    };
    // Only an absolute path of the exact piece shape: a relative path or a
    // dot component could name anything outside a Home.
    if (!path.startsWith(u'/'))
        throw notAPiece();
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.contains(u".."_s) || parts.contains(u"."_s))
        throw notAPiece();
    // Rebuilding from the non-empty parts collapses repeated slashes and drops a trailing one.
    QString clean = u'/' + parts.join(u'/');

    if (!foundation::fs::existsNoFollow(clean))
        throw CardError(QStringLiteral("piece not found: ") + path);
    // A piece folder stands for its post.md, so "/h/projects/p/x" becomes
    // "/h/projects/p/x/post.md".
    if (foundation::fs::isDirectoryNoFollow(clean)) {
        clean += u'/' + library::PieceFolder::postFileName;
        parts.append(library::PieceFolder::postFileName);
    }
    const qsizetype n = parts.size();
    // The shape is root/project/piece/post.md, with the root named projects or archive. In
    // "/h/projects/p/x/post.md" the parts are h, projects, p, x, post.md, so n = 5 and parts[1] is
    // "projects".
    if (n < 4 || parts[n - 1] != library::PieceFolder::postFileName
        || (parts[n - 4] != u"projects" && parts[n - 4] != u"archive"))
        throw notAPiece();

    // post.md must be a plain file, and none of the piece folder, the project
    // folder or the root folder may be a link that leads out of the Home.
    if (!foundation::fs::isRegularFileNoFollow(clean))
        throw notAPiece();
    QString folder = clean;
    // Each pass strips one component, so the piece, project and root folders are each checked to
    // be real directories, not links.
    for (int level = 0; level < 3; ++level) {
        folder.truncate(folder.lastIndexOf(u'/'));
        if (!foundation::fs::isDirectoryNoFollow(folder))
            throw notAPiece();
    }
    // A post the process cannot read is refused here rather than failing later.
    if (::access(QFile::encodeName(clean).constData(), R_OK) != 0)
        throw notAPiece();
    return clean;
}

QString homeOfPost(const QString &postPath)
{
    QString home = postPath;
    // Four components are stripped: post.md, piece, project and root. "/h/projects/p/x/post.md"
    // gives "/h", and "/projects/p/x/post.md" leaves the empty string, taken as "/".
    for (int level = 0; level < 4; ++level)
        home.truncate(home.lastIndexOf(u'/'));
    return home.isEmpty() ? u"/"_s : home;
}

// --- Anchors and validation ---------------------------------------------------------

StoredFixCard::AnchorStatus checkAnchor(const QString &text, const QString &quote, qint64 occurrence)
{
    // An empty quote or an occurrence below 1 can never be found, so it is stale at once.
    if (quote.isEmpty() || occurrence < 1)
        return StoredFixCard::AnchorStatus::stale;
    const qsizetype count = foundation::text::findAllQuotes(text, quote).size();
    // The anchor is valid when the quote occurs at least occurrence times; two matches with
    // occurrence 3 is stale.
    return count >= occurrence ? StoredFixCard::AnchorStatus::valid : StoredFixCard::AnchorStatus::stale;
}

StoredFixCard validatedCard(const Input &input, const QString &text, qint64 rank, const QDateTime &now)
{
    // Pattern and problem must have non-blank text, but a quote of only spaces passes because it
    // is checked only for emptiness.
    if (input.pattern.trimmed().isEmpty())
        throw CardError(QStringLiteral("card pattern must not be empty"));
    if (input.problem.trimmed().isEmpty())
        throw CardError(QStringLiteral("card problem must not be empty"));
    if (input.anchor.quote.isEmpty())
        throw CardError(QStringLiteral("card anchor quote must not be empty"));
    if (input.anchor.occurrence < 1)
        throw CardError(QStringLiteral("card anchor occurrence must be ≥ 1"));

    StoredFixCard card;
    card.id = QUuid::createUuid();
    // The file keeps whole seconds; the answer holds what the file holds.
    card.submittedAt = now.toUTC().addMSecs(-now.toUTC().time().msec());
    card.rank = rank;
    card.pattern = input.pattern;
    card.problem = input.problem;
    card.diagnosticQuestion = input.diagnosticQuestion.value_or(QString());
    card.fix = input.fix.value_or(QString());
    card.anchor = input.anchor;
    card.lane = input.lane;
    card.emitter = input.emitter;
    card.provenance = input.provenance;
    card.status = StoredFixCard::Status::open;
    card.anchorStatus = checkAnchor(text, input.anchor.quote, input.anchor.occurrence);
    return card;
}

QString dateString(const QDateTime &date, const QString &pattern)
{
    return foundation::dates::localStamp(date, pattern);
}

QString uniqueFileName(const QString &folder, const QString &base, const QString &extension)
{
    return foundation::fs::firstFreeName(folder, base, extension);
}

QString fileBase(const QString &prefix, const QString &pattern, const QString &extension)
{
    const QString head = prefix + u'-';
    const QString fitted = foundation::fs::fitFileBase(head + library::PostStore::slug(pattern), extension);
    // When fitFileBase leaves nothing past the prefix and hyphen, as with an empty slug, the base
    // becomes "<prefix>-untitled".
    return fitted.size() > head.size() ? fitted : head + u"untitled"_s;
}

// --- Writing -------------------------------------------------------------------------

QList<CardFile> write(const QString &piecePath, const QList<Input> &inputs)
{
    // Cards written through this overload are stamped with the current UTC time.
    return write(piecePath, inputs, QDateTime::currentDateTimeUtc());
}

QList<CardFile> write(const QString &piecePath, const QList<Input> &inputs, const QDateTime &now)
{
    const QString post = resolvePiece(piecePath);
    // The piece folder resolved, as it is in its Home now.
    const QString folder = library::PieceFolder::holding(post).path();
    // The card is written only when the resolved folder is a piece of the Home its path implies.
    const std::optional<library::PieceFolder> piece = library::PostStore::pieceInHome(folder, homeOfPost(post));
    if (!piece)
        throw CardError(QStringLiteral("piece not found: ") + piecePath);
    return write(*piece, inputs, now);
}

QList<CardFile> write(const library::PieceFolder &piece, const QList<Input> &inputs, const QDateTime &now)
{
    namespace fs = foundation::fs;
    // The piece folder held open from here on, only while it is that folder:
    // its post.md is read and its cards written in that very folder,
    // whatever its path names meanwhile (another piece's folder, a link).
    const fs::OpenFolder held = piece.open();
    if (!held.isOpen())
        throw CardError(QStringLiteral("piece not found: ") + piece.path());
    const QString text = fs::readUtf8File(held, library::PieceFolder::postFileName);

    // All cards of one call share this per-second stamp; their names differ by slug and, on a
    // clash, by the "-N" that writeUnique adds.
    const QString stamp = dateString(now, QStringLiteral("yyyyMMdd-HHmmss"));
    QList<StoredFixCard> cards;
    QList<QByteArray> encoded;
    // Inputs past kMaxCardsPerCall are ignored without error; the kept cards are ranked 1, 2, … in
    // input order.
    const qsizetype kept = qMin<qsizetype>(inputs.size(), kMaxCardsPerCall);
    // Every card is validated, encoded and size-checked before the cards folder is even created,
    // so one bad input throws with nothing written.
    for (qsizetype i = 0; i < kept; ++i) {
        cards.append(validatedCard(inputs[i], text, i + 1, now));
        encoded.append(encodeCard(cards.back()));
        checkSideFileSize(encoded.back(), u"card"_s, fileBase(stamp, cards.back().pattern, u"json"_s) + u".json"_s);
    }

    const QString cardsFolder = piece.cardsFolder();
    // The link test comes before the folder is created, so a linked cards path is never written
    // through or created into.
    if (fs::isSymLink(cardsFolder))
        throw CardError(QStringLiteral("cards path is a symlink: ") + cardsFolder);
    const fs::OpenFolder cardFiles(held, library::PieceFolder::cardsName, fs::OpenFolder::Missing::create);
    if (!cardFiles.isOpen()) {
        // Replaced by a link since the look above: still never written through.
        if (fs::isSymLink(cardsFolder))
            throw CardError(QStringLiteral("cards path is a symlink: ") + cardsFolder);
        throw fs::FileError(cardFiles.openError(), cardsFolder, QStringLiteral("create folder"));
    }

    QList<CardFile> written;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const StoredFixCard &card = cards[i];
        const QString base = fileBase(stamp, card.pattern, u"json"_s);
        try {
            // Create-only: a card of another writer in the same second keeps
            // its name and this one moves on to the next "-N".
            const QString name = fs::writeUnique(cardFiles, base, u"json"_s, encoded[i]);
            written.append({name, card});
        } catch (const fs::FileError &error) {
            // Cards already written stay on disk; the message names them so the caller knows which
            // ones exist.
            QString message = QStringLiteral("card write failed: ") + error.message();
            if (!written.isEmpty()) {
                QStringList names;
                for (const CardFile &w : written)
                    names.append(w.fileName);
                message += QStringLiteral(" — already written: ") + names.join(u", "_s);
            }
            throw CardError(message);
        }
    }
    return written;
}

} // namespace review::FixCardStore
