/*
 * Reads and rewrites a post's front matter: key: value lines between two "---" delimiter lines,
 * where the first delimiter is the text's first non-blank line. locate finds both delimiters
 * through LineCursor, reading the text line by line in place. forEachEntry then walks the lines
 * between them and passes each key and unquoted value to the parsing, listing and summary callers.
 * splitFrontmatter cuts the block from the body. rewriteFrontmatter replaces the values of given
 * keys in place and adds missing keys before the closing delimiter, with LF line ends only. Flags
 * and first-draft stats are read alike from a hash, pairs or views, and the title is the first
 * non-blank line after the block.
 */
#include "library/frontmatter.h"

#include "foundation/dates.h"
#include "foundation/text.h"

#include <QSet>
#include <QStringView>

namespace library::PostFrontmatter {
namespace {

// One line of a text: [start, end) without its line end; next is where
// the following line starts, or -1 after the last line.
struct Line {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype next = -1;
};

// Walks a text line by line without copying it: a 1 MB body costs only the
// lines actually looked at. Lines end where every write ends them
// (foundation::text::fileLineAt: LF, CR LF or a lone CR), so a rewrite,
// which writes LF only, never changes what a line reads as.
class LineCursor {
public:
    // Only a reference is held, so the text must outlive the cursor and every view taken from it.
    explicit LineCursor(const QString &text) : m_text(text) {}

    // The line starting at pos (pos <= size).
    Line lineAt(qsizetype pos) const
    {
        // start is pos itself, so pos must be a line start for the Line to be a whole line.
        const foundation::text::FileLine line = foundation::text::fileLineAt(m_text, pos);
        return {pos, line.end, line.next};
    }

    QStringView view(const Line &line) const { return QStringView(m_text).sliced(line.start, line.end - line.start); }

private:
    const QString &m_text;
};

bool isBlankLine(QStringView line)
{
    return line.trimmed().isEmpty();
}
// Surrounding white space is ignored, so "  ---  " counts as a delimiter, but "----" and "--- x"
// do not.
bool isDelimiter(QStringView line)
{
    return line.trimmed() == u"---";
}

// Where the front matter lies in a text.
struct Located {
    bool opened = false; // the first non-blank line is a delimiter
    bool closed = false; // and a closing delimiter follows
    Line open;
    Line close;
};

Located locate(const QString &text)
{
    Located result;
    const LineCursor cursor(text);
    // Leading blank lines are skipped, and the first non-blank line decides: a delimiter opens a
    // block, and anything else means there is no front matter.
    qsizetype pos = 0;
    for (;;) {
        const Line line = cursor.lineAt(pos);
        const QStringView v = cursor.view(line);
        if (!isBlankLine(v)) {
            if (!isDelimiter(v))
                return result;
            result.opened = true;
            result.open = line;
            break;
        }
        // A text made only of blank lines has no block.
        if (line.next < 0)
            return result;
        pos = line.next;
    }
    // The close is the first later delimiter line. If the text ends after the opening line,
    // open.next is -1 and the result is opened but not closed.
    pos = result.open.next;
    while (pos >= 0) {
        const Line line = cursor.lineAt(pos);
        if (isDelimiter(cursor.view(line))) {
            result.closed = true;
            result.close = line;
            return result;
        }
        pos = line.next;
    }
    return result;
}

QStringView trimmedQuotes(QStringView value)
{
    const auto isQuote = [](QChar c) { return c == u'"' || c == u'\''; };
    // Every leading and trailing quote of either kind is stripped, matched or not: "a' and ''a''
    // both give a.
    while (!value.isEmpty() && isQuote(value.front()))
        value = value.sliced(1);
    while (!value.isEmpty() && isQuote(value.back()))
        value.chop(1);
    return value;
}

// A block line as both the parser and the rewrite read it: trimmed of white
// space and line ends, the key is what comes before the first colon (trimmed
// of spaces), the rest follows it. None for a line without a colon.
struct Entry {
    QStringView key;
    QStringView rest;
};

std::optional<Entry> entryOf(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    // Only the first colon splits, so a value may hold colons: "time: 10:30" gives the key time
    // and the rest " 10:30".
    const qsizetype colon = trimmed.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    return Entry{foundation::text::trimSpaces(trimmed.first(colon)), trimmed.sliced(colon + 1)};
}

FrontmatterPairs onePerLine(const FrontmatterPairs &pairs)
{
    FrontmatterPairs out = pairs;
    for (auto &[key, value] : out) {
        // Each key and value goes through onOneLine before it is matched or written.
        key = foundation::text::onOneLine(key);
        value = foundation::text::onOneLine(value);
    }
    return out;
}

bool isTitleTrimmed(QChar c)
{
    // Only heading marks, tabs and space separators are stripped; other punctuation stays, so "#
    // Hello!" keeps its "!".
    return c == u'#' || c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

namespace {

// Calls each(key, value) for every entry of the leading block (where it
// lies), in order, with views into text.
template<typename Each>
void forEachEntry(const QString &text, const Located &where, Each each)
{
    // Without an opening delimiter, nothing is read.
    if (!where.opened)
        return;
    const LineCursor cursor(text);
    // Without a closing delimiter the walk runs to the end of the text.
    for (qsizetype pos = where.open.next; pos >= 0;) {
        const Line line = cursor.lineAt(pos);
        pos = line.next;
        // Comparing starts picks out the exact closing line that locate found.
        if (where.closed && line.start == where.close.start)
            break;
        auto entry = entryOf(cursor.view(line));
        // Lines without a colon, blank lines included, are skipped.
        if (!entry)
            continue;
        // Spaces are trimmed before quotes, so a value written as "a b" in quotes gives a b; the
        // key keeps its case.
        each(entry->key, trimmedQuotes(foundation::text::trimSpaces(entry->rest)));
    }
}

template<typename Each>
void forEachEntry(const QString &text, Each each)
{
    forEachEntry(text, locate(text), each);
}

// The value of key in either form of a front matter; none when absent.
const QString *valueOf(const Frontmatter &frontmatter, const QString &key)
{
    const auto it = frontmatter.constFind(key);
    return it == frontmatter.constEnd() ? nullptr : &it.value();
}

template<typename Pairs>
auto valueOf(const Pairs &entries, const QString &key) -> decltype(&entries.cbegin()->second)
{
    // Searching from the end makes a key written twice take the later line's value: "type: a" then
    // "type: b" gives b.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->first == key)
            return &it->second;
    }
    return nullptr;
}

// This overload and the one below let the shared templates read a QString from a hash or pair list
// without copying, and make a QString from a view.
const QString &asString(const QString &text)
{
    return text;
}
QString asString(QStringView text)
{
    return text.toString();
}

template<typename Entries>
Flags flagsOf(const Entries &entries)
{
    const auto raw = [&](const QString &key) {
        const auto *value = valueOf(entries, key);
        return value ? QStringView(*value) : QStringView();
    };
    Flags flags;
    // When fromRawValue gives nothing, each flag falls back to its default: a post, a first draft,
    // by the writer.
    flags.type = Post::ContentType::fromRawValue(raw(kTypeKey)).value_or(Post::ContentType::post);
    flags.passState = Post::PassState::fromRawValue(raw(kPassStateKey)).value_or(Post::PassState::firstDraft);
    flags.origin = Post::Origin::fromRawValue(raw(kOriginKey)).value_or(Post::Origin::writer);
    return flags;
}

template<typename Entries>
std::optional<Post::FirstDraftStats> statsOf(const Entries &entries)
{
    const auto *captured = valueOf(entries, kStatsCapturedKey);
    // Stats are all or nothing: a missing or unparsable date, or any one of the four numbers
    // missing or unparsable, gives none.
    if (!captured)
        return std::nullopt;
    const auto date = parseStatsDate(asString(*captured));
    if (!date)
        return std::nullopt;
    const auto number = [&](const QString &key) -> std::optional<double> {
        const auto *value = valueOf(entries, key);
        if (!value)
            return std::nullopt;
        return foundation::text::parseDouble(asString(*value));
    };
    const auto burstiness = number(kStatsBurstinessKey);
    const auto typeTokenRatio = number(kStatsTypeTokenRatioKey);
    const auto sentenceVariation = number(kStatsSentenceVariationKey);
    const auto trigramRepetition = number(kStatsTrigramRepetitionKey);
    if (!burstiness || !typeTokenRatio || !sentenceVariation || !trigramRepetition)
        return std::nullopt;
    Post::FirstDraftStats result;
    result.captured = *date;
    result.stats.burstiness = *burstiness;
    result.stats.typeTokenRatio = *typeTokenRatio;
    result.stats.sentenceVariation = *sentenceVariation;
    result.stats.trigramRepetition = *trigramRepetition;
    return result;
}

} // namespace

Frontmatter parseFrontmatter(const QString &text)
{
    Frontmatter result;
    forEachEntry(text,
                 [&result](QStringView key, QStringView value) { result.insert(key.toString(), value.toString()); });
    return result;
}

FrontmatterPairs frontmatterEntries(const QString &text)
{
    FrontmatterPairs result;
    // Room for a usual block at once.
    result.reserve(8);
    forEachEntry(
        text, [&result](QStringView key, QStringView value) { result.emplace_back(key.toString(), value.toString()); });
    return result;
}

Flags frontmatterFlags(const Frontmatter &frontmatter)
{
    return flagsOf(frontmatter);
}

Flags frontmatterFlags(const FrontmatterPairs &entries)
{
    return flagsOf(entries);
}

Flags frontmatterFlags(const FrontmatterViews &entries)
{
    return flagsOf(entries);
}

Split splitFrontmatter(const QString &text)
{
    const Located where = locate(text);
    // Without a closed block, the whole text is body, even when an opening delimiter stands
    // unclosed.
    if (!where.closed)
        return {QString(), text};
    if (where.close.next < 0) {
        // The text ends on the closing delimiter: the block still ends with LF.
        return {text.sliced(where.open.start) + u'\n', QString()};
    }
    // The block runs from the opening delimiter through the closing line's line end, and blank
    // lines before it belong to neither part. "\n---\na: 1\n---\nBody" gives "---\na: 1\n---\n"
    // and "Body".
    return {text.sliced(where.open.start, where.close.next - where.open.start), text.sliced(where.close.next)};
}

Split splitFrontmatter(QString &&text)
{
    const Located where = locate(text);
    if (!where.closed)
        return {QString(), std::move(text)};
    if (where.close.next < 0) {
        // This cuts the same way as the copy version, but reuses text's buffer: dropping what
        // precedes the opening delimiter turns text itself into the block.
        text.remove(0, where.open.start);
        text.append(u'\n');
        return {std::move(text), QString()};
    }
    QString block = text.sliced(where.open.start, where.close.next - where.open.start);
    // Here the buffer becomes the body, once the block has been copied out.
    text.remove(0, where.close.next);
    return {std::move(block), std::move(text)};
}

FrontmatterPairs defaultFrontmatter(Post::ContentType type, Post::PassState passState, Post::Origin origin)
{
    return {{kTypeKey, type.rawValue()}, {kPassStateKey, passState.rawValue()}, {kOriginKey, origin.rawValue()}};
}

QString frontmatterBlock(const FrontmatterPairs &pairs)
{
    QStringList lines;
    for (const auto &[key, value] : pairs)
        lines.append(foundation::text::onOneLine(key) + QStringLiteral(": ") + foundation::text::onOneLine(value));
    // An empty list gives "---\n\n---\n", an empty line between the delimiters.
    return QStringLiteral("---\n") + lines.join(u'\n') + QStringLiteral("\n---\n");
}

QString rewriteFrontmatter(const QString &given, const FrontmatterPairs &givenPairs)
{
    // One line end throughout, whatever the text read had.
    const QString text = foundation::text::lineFeedsOnly(given);
    const Located where = locate(text);
    // Without a closed block, a new block goes in front of the whole text, which stays as it is,
    // including an unclosed "---".
    if (!where.closed)
        return frontmatterBlock(givenPairs) + text;

    const FrontmatterPairs pairs = onePerLine(givenPairs);

    const QString prefix = text.first(where.open.start);
    // The slice stops at the end of the closing delimiter's text, so after the split on LF the
    // first element is the opening line and the last is the closing one.
    QStringList lines = text.sliced(where.open.start, where.close.end - where.open.start).split(u'\n');

    QHash<QString, QString> values;
    // QHash::insert replaces, so a key given twice keeps its later value.
    for (const auto &[key, value] : pairs)
        values.insert(key, value);
    QSet<QString> seen;
    // Every line with a given key is rewritten, duplicates included; lines of other keys and lines
    // without a colon keep their exact text.
    for (QString &line : lines) {
        // Delimiters and blank lines have no colon.
        const auto entry = entryOf(line);
        if (!entry)
            continue;
        const auto it = values.constFind(entry->key.toString());
        if (it == values.constEnd())
            continue;
        // The rewritten line takes the normal "key: value" form, dropping any indent or quotes the
        // old line had.
        line = it.key() + QStringLiteral(": ") + it.value();
        seen.insert(it.key());
    }

    QStringList missing;
    for (const auto &[key, value] : pairs) {
        if (!seen.contains(key))
            missing.append(key + QStringLiteral(": ") + value);
    }
    // The slice ends on the closing delimiter's line.
    const qsizetype closing = lines.size() - 1;
    // Inserting at closing + i keeps the added lines in the given order and pushes the closing
    // delimiter down each time.
    for (qsizetype i = 0; i < missing.size(); ++i)
        lines.insert(closing + i, missing[i]);

    QString result;
    // A text that ends on the closing delimiter gets an LF after it and an empty body.
    const QString body = where.close.next < 0 ? QString() : text.sliced(where.close.next);
    // The 64 per added line only estimates capacity; longer lines just make the string grow.
    result.reserve(prefix.size() + where.close.end - where.open.start + 64 * missing.size() + 1 + body.size());
    result += prefix;
    result += lines.join(u'\n');
    result += u'\n';
    result += body;
    return result;
}

QByteArray postBytes(const QString &block, const QString &body)
{
    // Each part is converted to LF line ends and UTF-8 on its own, and the block then goes in
    // front.
    QByteArray out = foundation::text::lineFeedsOnly(body).toUtf8();
    out.prepend(foundation::text::lineFeedsOnly(block).toUtf8());
    return out;
}

bool isUntouchedWriterDraft(const Frontmatter &frontmatter)
{
    const Flags flags = frontmatterFlags(frontmatter);
    // True only when all three flags equal the values flagsOf falls back to.
    return flags.type == Post::ContentType::post && flags.passState == Post::PassState::firstDraft
           && flags.origin == Post::Origin::writer;
}

bool isWriterPost(const Frontmatter &frontmatter)
{
    return isWriterPost(frontmatterFlags(frontmatter));
}

bool isWriterPost(const Flags &flags)
{
    // The pass state plays no part here.
    return flags.type == Post::ContentType::post && flags.origin == Post::Origin::writer;
}

QString stampNewPost(const QString &text, Post::Origin origin)
{
    // Writes the three flags of a new post into the existing block, replacing those keys and
    // keeping the others, or puts a new block in front of the text.
    return rewriteFrontmatter(text, defaultFrontmatter(Post::ContentType::post, Post::PassState::firstDraft, origin));
}

std::optional<Post::FirstDraftStats> readFirstDraftStats(const Frontmatter &frontmatter)
{
    return statsOf(frontmatter);
}

std::optional<Post::FirstDraftStats> readFirstDraftStats(const FrontmatterPairs &entries)
{
    return statsOf(entries);
}

std::optional<Post::FirstDraftStats> readFirstDraftStats(const FrontmatterViews &entries)
{
    return statsOf(entries);
}

std::optional<QDateTime> parseStatsDate(const QString &text)
{
    return foundation::dates::parseLocalStamp(text, kStatsDatePattern);
}

QString formatStatsDate(const QDateTime &when)
{
    return foundation::dates::localStamp(when, kStatsDatePattern);
}

namespace {

// The line the title is taken from: the first non-blank line after the
// front matter; none when there is none.
std::optional<Line> titleLine(const QString &text, const Located &where)
{
    qsizetype pos = 0;
    if (where.opened) {
        // An unclosed block, or one that ends the text, leaves no title; a text without a block is
        // searched from its top.
        if (!where.closed || where.close.next < 0)
            return std::nullopt;
        pos = where.close.next;
    }
    const LineCursor cursor(text);
    while (pos >= 0) {
        const Line line = cursor.lineAt(pos);
        if (!cursor.view(line).trimmed().isEmpty())
            return line;
        pos = line.next;
    }
    return std::nullopt;
}

} // namespace

namespace {

QString titleOf(const QString &text, const std::optional<Line> &line)
{
    const QString untitled = QStringLiteral("untitled");
    if (!line)
        return untitled;
    // White space is trimmed first, then marks from both ends: "## Hello #" gives Hello, and a
    // line of "#" alone gives untitled.
    QStringView v = LineCursor(text).view(*line).trimmed();
    while (!v.isEmpty() && isTitleTrimmed(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isTitleTrimmed(v.back()))
        v.chop(1);
    return v.isEmpty() ? untitled : v.toString();
}

std::optional<qsizetype> reachOf(const Located &where, const std::optional<Line> &line)
{
    // The reach is the start of the line after the title. There is none when the block is
    // unclosed, there is no title, or the title is the last line.
    if ((where.opened && !where.closed) || !line || line->next < 0)
        return std::nullopt;
    return line->next;
}

} // namespace

QString deriveTitle(const QString &text)
{
    return titleOf(text, titleLine(text, locate(text)));
}

std::optional<qsizetype> summaryReach(const QString &text)
{
    const Located where = locate(text);
    return reachOf(where, titleLine(text, where));
}

Summary summary(const QString &text)
{
    const Located where = locate(text);
    Summary result;
    // A single locate serves the entries, the title and the reach.
    forEachEntry(text, where, [&result](QStringView key, QStringView value) { result.entries.append({key, value}); });
    const std::optional<Line> line = titleLine(text, where);
    result.title = titleOf(text, line);
    result.reach = reachOf(where, line);
    return result;
}

} // namespace library::PostFrontmatter
