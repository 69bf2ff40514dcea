#pragma once
// The pure text functions over post.md's front matter: parse, flags, split,
// default pairs, rewrite, draft tests, stamping, first-draft statistics and
// the title rule. Nothing here touches the disk. Every reader here cuts a
// text into lines at LF, CR LF and a lone CR alike
// (foundation::text::fileLineAt), the line ends every write turns into LF.

#include "library/post.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <optional>
#include <utility>

namespace library {

// A front matter as read: key text to value text.
using Frontmatter = QHash<QString, QString>;
// A front matter as handed to a rewrite: ordered (key, value) pairs.
using FrontmatterPairs = QList<std::pair<QString, QString>>;
// The same as views into the text read, valid while it lives: for a reader
// that keeps none of them (no text is copied; see summary).
using FrontmatterViews = QVarLengthArray<std::pair<QStringView, QStringView>, 8>;

namespace PostFrontmatter {

// A post.md split into its front matter block (delimiters included, with
// a final line feed; empty when there is none) and its body.
struct Split {
    QString block;
    QString body;
    bool operator==(const Split &) const = default;
};

struct Flags {
    Post::ContentType type = Post::ContentType::post;
    Post::PassState passState = Post::PassState::firstDraft;
    Post::Origin origin = Post::Origin::writer;
    bool operator==(const Flags &) const = default;
};

// Front matter keys.
inline const QString kTypeKey = QStringLiteral("type");
inline const QString kPassStateKey = QStringLiteral("pass_state");
inline const QString kOriginKey = QStringLiteral("origin");
inline const QString kMicropubURLKey = QStringLiteral("micropub_url");
inline const QString kStatsCapturedKey = QStringLiteral("stats_captured");
inline const QString kStatsBurstinessKey = QStringLiteral("stats_burstiness");
inline const QString kStatsTypeTokenRatioKey = QStringLiteral("stats_type_token_ratio");
inline const QString kStatsSentenceVariationKey = QStringLiteral("stats_sentence_variation");
inline const QString kStatsTrigramRepetitionKey = QStringLiteral("stats_trigram_repetition");

// Local time, no zone designator, e.g. 2025-03-14T09:05:00.
inline const QString kStatsDatePattern = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss");

// The entries of the leading block (lenient: an unclosed block reads to
// the end of the text).
Frontmatter parseFrontmatter(const QString &text);
// The same entries in the order written, without building a hash: for a
// reader of a few keys (a later entry of a key wins, as in the hash).
FrontmatterPairs frontmatterEntries(const QString &text);
Flags frontmatterFlags(const Frontmatter &frontmatter);
Flags frontmatterFlags(const FrontmatterPairs &entries);
Flags frontmatterFlags(const FrontmatterViews &entries);
// Strict: without a closing delimiter there is no block.
Split splitFrontmatter(const QString &text);
// The same, reusing text's buffer for the body: a long piece is not copied.
Split splitFrontmatter(QString &&text);
// (type, pass_state, origin) holding the raw values, in that order.
FrontmatterPairs defaultFrontmatter(Post::ContentType type, Post::PassState passState, Post::Origin origin);
// "---", a "key: value" line per pair, "---", each line ending in LF. A
// line break in a key or value is written as a space.
QString frontmatterBlock(const FrontmatterPairs &pairs);
// Sets each pair's key to its value, keeping every other line in place;
// a text without a block gets frontmatterBlock(pairs) in front.
// A line break in a key or value is written as a space. Every line of the
// result ends in LF, a CR LF or lone CR of the text included.
QString rewriteFrontmatter(const QString &text, const FrontmatterPairs &pairs);
// post.md as written: block (which ends with a line feed) then body, in
// UTF-8, every line end LF; the two are never joined into one long text.
QByteArray postBytes(const QString &block, const QString &body);
// post, First Draft, writer.
bool isUntouchedWriterDraft(const Frontmatter &frontmatter);
// post and writer, any pass state.
bool isWriterPost(const Frontmatter &frontmatter);
bool isWriterPost(const Flags &flags);
// Rewrites type: post, pass_state: First Draft and the origin.
QString stampNewPost(const QString &text, Post::Origin origin);
std::optional<Post::FirstDraftStats> readFirstDraftStats(const Frontmatter &frontmatter);
std::optional<Post::FirstDraftStats> readFirstDraftStats(const FrontmatterPairs &entries);
std::optional<Post::FirstDraftStats> readFirstDraftStats(const FrontmatterViews &entries);
std::optional<QDateTime> parseStatsDate(const QString &text);
// The writing side of the stats date format (local time).
QString formatStatsDate(const QDateTime &when);
// The first non-blank line after any front matter, trimmed of "#" and
// white space; "untitled" when nothing is left.
QString deriveTitle(const QString &text);
// How much of text the front matter readers and deriveTitle look at: up to
// and with the line end of the title's line. None when they may read on to
// the end of the text (a front matter never closed, no title line, a title
// line the text ends in): a text that starts with that much reads the same.
std::optional<qsizetype> summaryReach(const QString &text);
// What a summary of a piece reads of text, in one walk: the entries of the
// leading block (views into text), deriveTitle and summaryReach.
struct Summary {
    FrontmatterViews entries;
    QString title;
    std::optional<qsizetype> reach;
};
Summary summary(const QString &text);

} // namespace PostFrontmatter
} // namespace library
