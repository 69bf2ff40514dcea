// Listing a piece's cards, applying a fix, promoting a card to a learning and
// gathering the learnings of a piece.

#include "review/fixcardstore.h"

#include "foundation/fs.h"
#include "foundation/text.h"
#include "library/frontmatter.h"
#include "library/piecefolder.h"
#include "library/poststore.h"
#include "review/learnings.h"
#include "review/sidefiles.h"

#include <QFile>

#include <algorithm>
#include <unistd.h>

namespace review::FixCardStore {

using namespace Qt::StringLiterals;
using foundation::text::onOneLine;

namespace {

// Only a lowercase ".json" ending counts, so "a.JSON" is neither listed, loaded nor searched.
bool isCardName(const QString &name)
{
    return name.endsWith(u".json"_s, Qt::CaseSensitive);
}

namespace fs = foundation::fs;

// An unreadable file, one over kSideFileCap, or one whose bytes don't decode all give none, so
// callers skip it instead of failing the whole listing.
std::optional<StoredFixCard> readCard(const fs::OpenFolder &cards, const QString &name)
{
    const auto bytes = detail::readSideFile(cards, name, kSideFileCap);
    if (!bytes)
        return std::nullopt;
    return decodeCard(*bytes);
}

// The names of the card files in the cards folder held, in listing order.
QStringList cardNames(const fs::OpenFolder &cards)
{
    QStringList names;
    // A cards folder that cannot be listed yields no names, so callers see no cards rather than an
    // error.
    for (const fs::FolderEntry &entry : cards.listEntries().value_or(QList<fs::FolderEntry>())) {
        if (isCardName(entry.name))
            names.append(entry.name);
    }
    return names;
}

// Cards come in the folder's listing order, each paired with its file name; a file that fails
// readCard is dropped silently.
QList<CardFile> loadCardsIn(const fs::OpenFolder &cards)
{
    QList<CardFile> loaded;
    for (const QString &name : cardNames(cards)) {
        if (auto card = readCard(cards, name))
            loaded.append({name, *std::move(card)});
    }
    return loaded;
}

std::optional<CardFile> findCardIn(const fs::OpenFolder &cards, const QUuid &id)
{
    // Only a file whose bytes hold the id can be the card, so the others are
    // read but not decoded. An id spelt with JSON escapes would slip past that
    // test: those files get the full decode when nothing else matched.
    const QByteArray needle = detail::uuidText(id).toLatin1();
    QStringList rest;
    for (const QString &name : cardNames(cards)) {
        const auto bytes = detail::readSideFile(cards, name, kSideFileCap);
        if (!bytes)
            continue;
        if (!bytes->toUpper().contains(needle)) {
            // Bytes that neither contain the id nor hold any backslash cannot spell the id in
            // escaped form, so such a file is dropped without decoding.
            if (bytes->contains('\\'))
                rest.append(name);
            continue;
        }
        // The id text may also appear inside another field, so a byte match is only a candidate
        // until the decoded id equals the one sought.
        if (const auto card = decodeCard(*bytes); card && card->id == id)
            return CardFile{name, *card};
    }
    // The escaped files are read from disk again here, after every plain match has been ruled out.
    for (const QString &name : rest) {
        if (const auto card = readCard(cards, name); card && card->id == id)
            return CardFile{name, *card};
    }
    return std::nullopt;
}

// The piece folder held open, only while it is that folder.
fs::OpenFolder holdPiece(const library::PieceFolder &piece)
{
    // Callers that treat a missing piece as having no cards catch this CardError; the others let
    // it propagate.
    fs::OpenFolder held = piece.open();
    if (!held.isOpen())
        throw CardError(u"piece not found: "_s + piece.path());
    return held;
}

// A file name that stays inside its folder.
bool isPlainName(const QString &name)
{
    // Besides empty, "." and "..", a name holding a slash or a NUL could name another place, so it
    // is refused; any other character passes.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

} // namespace

QList<CardFile> loadCards(const QString &cardsFolder)
{
    // The path variants open the folder by path with no held piece, so a missing folder simply
    // lists nothing.
    return loadCardsIn(fs::OpenFolder(cardsFolder));
}

std::optional<CardFile> findCard(const QString &cardsFolder, const QUuid &id)
{
    return findCardIn(fs::OpenFolder(cardsFolder), id);
}

std::optional<CardFile> findCard(const library::PieceFolder &piece, const QUuid &id)
{
    // The cards folder is opened relative to the held piece, so the search stays in that folder
    // even if its path is later made to name another one.
    return findCardIn(fs::OpenFolder(holdPiece(piece), library::PieceFolder::cardsName), id);
}

namespace {

// The bytes a card is rewritten with, once its name and size pass.
QByteArray rewrittenCard(const QString &fileName, const StoredFixCard &card)
{
    // The name and size are checked before anything on disk is touched, so a bad name or an
    // oversized card throws with no file changed.
    if (!isPlainName(fileName))
        throw CardError(u"invalid card file name: "_s + fileName);
    const QByteArray bytes = encodeCard(card);
    checkSideFileSize(bytes, u"card"_s, fileName);
    return bytes;
}

} // namespace

void rewriteCard(const QString &cardsFolder, const QString &fileName, const StoredFixCard &card)
{
    const QByteArray bytes = rewrittenCard(fileName, card);
    // Only the cards folder itself is tested for a link here; the write then replaces the whole
    // file through atomicWrite.
    if (foundation::fs::isSymLink(cardsFolder))
        throw CardError(u"cards path is a symlink: "_s + cardsFolder);
    foundation::fs::atomicWrite(cardsFolder + u'/' + fileName, bytes);
}

namespace {

// rewriteCard in the cards folder of the piece folder held.
void rewriteCardIn(const fs::OpenFolder &piece, const QString &cardsFolder, const QString &fileName,
                   const StoredFixCard &card)
{
    const QByteArray bytes = rewrittenCard(fileName, card);
    const fs::OpenFolder cards(piece, library::PieceFolder::cardsName);
    // When the cards folder cannot be opened in the held piece, a link in its place is reported as
    // such, and any other failure as the open error.
    if (!cards.isOpen()) {
        if (fs::isSymLink(cardsFolder))
            throw CardError(u"cards path is a symlink: "_s + cardsFolder);
        throw fs::FileError(cards.openError(), cardsFolder, u"open"_s);
    }
    fs::atomicWrite(cards, fileName, bytes);
}

} // namespace

void rewriteCard(const library::PieceFolder &piece, const QString &fileName, const StoredFixCard &card)
{
    rewriteCardIn(holdPiece(piece), piece.cardsFolder(), fileName, card);
}

// Newest submittedAt comes first. At the same moment, ranked cards come before unranked ones and
// the lower rank before the higher, then the greater file name goes first. For example, cards
// written by one write call share a stamp, so rank 1 lists before rank 2.
bool cardOrder(const CardFile &a, const CardFile &b)
{
    if (a.card.submittedAt != b.card.submittedAt)
        return a.card.submittedAt > b.card.submittedAt;
    if (a.card.rank.has_value() != b.card.rank.has_value())
        return a.card.rank.has_value();
    if (a.card.rank && *a.card.rank != *b.card.rank)
        return *a.card.rank < *b.card.rank;
    return a.fileName > b.fileName;
}

QList<CardFile> cardFilesForPiece(const QString &location)
{
    // With no dot in the path, lastIndexOf gives -1, mid(0) returns the whole path, and the isFile
    // test below fails.
    const QString suffix = location.mid(location.lastIndexOf(u'.') + 1).toLower();
    // A post file needs a dot after the last slash and an md or markdown suffix in any case. So
    // "/h/projects/p/a/post.MD" is a file and its holding folder is used, while "/h/projects/v1.2"
    // is read as a folder.
    const bool isFile =
        location.lastIndexOf(u'.') > location.lastIndexOf(u'/') && (suffix == u"md" || suffix == u"markdown");
    const QString pieceFolder = isFile ? library::PieceFolder::holding(location).path() : location;
    QList<CardFile> cards = loadCards(library::PieceFolder(pieceFolder).cardsFolder());
    std::stable_sort(cards.begin(), cards.end(), cardOrder);
    return cards;
}

QList<CardFile> cardFilesForPiece(const library::PieceFolder &piece)
{
    QList<CardFile> cards;
    try {
        // Only CardError, thrown when the piece cannot be opened, is swallowed; other exceptions
        // still propagate.
        cards = loadCardsIn(fs::OpenFolder(holdPiece(piece), library::PieceFolder::cardsName));
    } catch (const CardError &) {
        // No piece there has no cards.
    }
    std::stable_sort(cards.begin(), cards.end(), cardOrder);
    return cards;
}

namespace {

// The list is taken by value so each card can be moved out; the file names are dropped.
QList<StoredFixCard> cardsOf(QList<CardFile> files)
{
    QList<StoredFixCard> cards;
    for (CardFile &file : files)
        cards.append(std::move(file.card));
    return cards;
}

} // namespace

QList<StoredFixCard> cardsForPiece(const QString &location)
{
    return cardsOf(cardFilesForPiece(location));
}

QList<StoredFixCard> cardsForPiece(const library::PieceFolder &piece)
{
    return cardsOf(cardFilesForPiece(piece));
}

std::optional<foundation::text::Change> fixChange(const StoredFixCard &card, const QString &text)
{
    // Only mechanical cards carry a fix meant to be spliced in; every other lane gives none.
    if (card.lane != StoredFixCard::Lane::mechanical)
        return std::nullopt;
    if (card.anchor.occurrence < 1 || card.anchor.quote.isEmpty())
        return std::nullopt;
    const QList<foundation::text::Range> matches = foundation::text::findAllQuotes(text, card.anchor.quote);
    // The occurrence is 1-based. For text "a b a" with quote "a", the matches are at 0 and 4, so
    // occurrence 2 hits start 4 with length 1, and occurrence 3 gives none.
    if (matches.size() < card.anchor.occurrence)
        return std::nullopt;
    const foundation::text::Range hit = matches[card.anchor.occurrence - 1];
    // The span removed is the match's own length, which the splice in applyFix uses; the inserted
    // size is the fix's length.
    return foundation::text::Change{hit.start, hit.length, card.fix.size()};
}

std::optional<QString> applyFix(const StoredFixCard &card, const QString &text)
{
    const std::optional<foundation::text::Change> change = fixChange(card, text);
    if (!change)
        return std::nullopt;
    // Continuing the example, fix "c" gives "a b " + "c" + "" = "a b c".
    return text.left(change->start) + card.fix + text.mid(change->start + change->removed);
}

// --- Learnings -------------------------------------------------------------------------

namespace {

// Learnings are neither read nor written through a link: it could lead out
// of the Home.
void refuseLinkedLearnings(const QString &home, const QString &folder)
{
    // Both the Home's learnings root and the content type's folder inside it are tested.
    for (const QString &path : {home + u"/learnings"_s, folder}) {
        if (foundation::fs::isSymLink(path))
            throw CardError(u"learnings path is a symlink: "_s + path);
    }
}

} // namespace

QString learningMarkdown(const StoredFixCard &card, const QDateTime &moment)
{
    using Lane = StoredFixCard::Lane;
    const QString date = dateString(moment, u"yyyy-MM-dd"_s);
    // Only a demonstration card's non-empty fix becomes an example; a mechanical fix is never
    // written into a learning.
    const bool example = card.lane == Lane::demonstration && !card.fix.isEmpty();

    QStringList front;
    // Free text goes through onOneLine so a newline in a field cannot start a new front-matter
    // line or break the body layout.
    front << u"pattern: "_s + onOneLine(card.pattern) << u"problem: "_s + onOneLine(card.problem);
    if (!card.diagnosticQuestion.isEmpty())
        front << u"diagnostic_question: "_s + onOneLine(card.diagnosticQuestion);
    if (example)
        front << u"fix: "_s + onOneLine(card.fix);
    front << u"lane: "_s + card.lane.rawValue() << u"emitter: "_s + card.emitter.rawValue();
    if (card.provenance) {
        front << u"piece: "_s + onOneLine(card.provenance->piece);
        if (card.provenance->pass)
            front << u"pass: "_s + QString::number(*card.provenance->pass);
        if (card.provenance->engine)
            front << u"engine: "_s + onOneLine(*card.provenance->engine);
    }
    front << u"promoted: "_s + date << u"from_card: "_s + detail::uuidText(card.id);

    QStringList body;
    body << u"# "_s + onOneLine(card.pattern) << u"**Problem.** "_s + onOneLine(card.problem);
    if (!card.diagnosticQuestion.isEmpty())
        body << u"**Diagnostic.** "_s + onOneLine(card.diagnosticQuestion);
    if (example)
        body << u"**Example.** "_s + onOneLine(card.fix);
    QStringList footer;
    if (card.provenance) {
        footer << onOneLine(card.provenance->piece);
        if (card.provenance->pass)
            footer << u"Pass "_s + QString::number(*card.provenance->pass);
    } else {
        footer << u"a fix card"_s;
    }
    footer << date;
    // With provenance piece "essay" and pass 2, the footer reads "*Promoted from essay · Pass 2 ·
    // <date>.*"; without provenance it reads "*Promoted from a fix card · <date>.*".
    body << u"*Promoted from "_s + footer.join(u" · "_s) + u".*"_s;

    return u"---\n"_s + front.join(u'\n') + u"\n---\n\n"_s + body.join(u"\n\n"_s) + u'\n';
}

QString learningsFolder(const QString &home, library::Post::ContentType type)
{
    // One folder per content type under the Home, named by LearningPassClock::typeName.
    return home + u"/learnings/"_s + LearningPassClock::typeName(type);
}

library::Post::ContentType contentTypeOf(const QString &postText)
{
    using library::Post;
    const library::Frontmatter fm = library::PostFrontmatter::parseFrontmatter(postText);
    // Only a type value that parses to outline gives outline; a missing, unknown or different
    // value counts as a post.
    return Post::ContentType::fromRawValue(fm.value(library::PostFrontmatter::kTypeKey)) == Post::ContentType::outline
               ? Post::ContentType::outline
               : Post::ContentType::post;
}

StoredFixCard promote(const QString &location, const QUuid &id, const QDateTime &moment)
{
    const QString post = resolvePiece(location);
    // The piece must be found inside the Home its post path implies; otherwise promotion is
    // refused before anything is read.
    const std::optional<library::PieceFolder> piece =
        library::PostStore::pieceInHome(library::PieceFolder::holding(post).path(), homeOfPost(post));
    if (!piece)
        throw CardError(u"piece not found: "_s + location);
    return promote(*piece, id, moment);
}

StoredFixCard promote(const library::PieceFolder &piece, const QUuid &id, const QDateTime &moment)
{
    // The piece folder held open: its kind is read, and its card found and
    // rewritten, in that very folder.
    const fs::OpenFolder held = holdPiece(piece);
    // post.md is read only to choose the learnings folder by content type.
    const QString text = fs::readUtf8File(held, library::PieceFolder::postFileName);
    const QString home = homeOfPost(piece.postFile());
    const QString folder = learningsFolder(home, contentTypeOf(text));
    refuseLinkedLearnings(home, folder);

    std::optional<CardFile> found = findCardIn(fs::OpenFolder(held, library::PieceFolder::cardsName), id);
    if (!found)
        throw CardError(u"card not found: "_s + detail::uuidText(id));
    StoredFixCard card = found->card;
    // A card promoted once is refused, so a second call never writes a second learning.
    if (card.promotedAt)
        throw CardError(u"card already promoted"_s);

    // The base is the local date plus the pattern's slug, falling back to "untitled" when the slug
    // adds nothing.
    const QString base = fileBase(dateString(moment, u"yyyyMMdd"_s), card.pattern, u"md"_s);
    const QByteArray markdown = learningMarkdown(card, moment).toUtf8();
    checkSideFileSize(markdown, u"learning"_s, base + u".md"_s);
    card.promotedAt = moment;
    // Refused before the learning exists, not only by the rewrite below.
    checkSideFileSize(encodeCard(card), u"card"_s, found->fileName);

    fs::makePath(folder);
    // writeUnique picks a free name, so two promotions with the same pattern on the same day keep
    // separate files; the returned name is relative to the folder.
    const QString learning = fs::writeUnique(folder, base, u"md"_s, markdown);
    try {
        rewriteCardIn(held, piece.cardsFolder(), found->fileName, card);
    } catch (...) {
        // The card stays unpromoted, so its learning must not stay either:
        // a later promotion would leave a duplicate.
        ::unlink(QFile::encodeName(folder + u'/' + learning).constData());
        throw;
    }
    return card;
}

QList<LearningFile> learningsForPiece(const QString &piecePath)
{
    using library::Post;
    // resolvePiece throws for any path not shaped like a piece, before any learnings are listed.
    const QString post = resolvePiece(piecePath);
    const QString text = foundation::fs::readUtf8File(post);
    const QString home = homeOfPost(post);
    const Post::ContentType type = contentTypeOf(text);
    const QString folder = learningsFolder(home, type);
    refuseLinkedLearnings(home, folder);
    // A type with no recorded count is taken as count 0.
    const qint64 count = LearningPassClock::readPassCounts(home).value(LearningPassClock::typeName(type), 0);

    QStringList names;
    // A missing learnings folder yields no learnings.
    for (const QString &name : foundation::fs::tryListFolder(folder).value_or(QStringList())) {
        if (name.endsWith(u".md"_s, Qt::CaseSensitive))
            names.append(name);
    }
    // Names are sorted, so learnings named by fileBase with their yyyyMMdd prefix come out oldest
    // first.
    std::sort(names.begin(), names.end());

    QList<LearningFile> kept;
    for (const QString &name : names) {
        // Unreadable or oversized learnings are skipped, not reported.
        const auto learning = detail::readSideText(folder + u'/' + name, kSideFileCap);
        if (!learning)
            continue;
        // A learning is kept only when resurfacesIn answers false for its front matter at the
        // current pass count.
        if (!LearningPassClock::resurfacesIn(library::PostFrontmatter::parseFrontmatter(*learning), count))
            kept.append({name, *learning});
    }
    return kept;
}

} // namespace review::FixCardStore
