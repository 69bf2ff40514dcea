#include "text.h"

#include <QStringDecoder>
#include <QThreadPool>
#include <QVarLengthArray>
#include <QtConcurrent/QtConcurrentMap>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

namespace foundation::text {

QStringList splitLines(const QString &text)
{
    return text.split(u'\n', Qt::KeepEmptyParts);
}

namespace {

bool isSpaceOnly(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

bool isLineEnd(char32_t c)
{
    return c == 0x0A || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isLineBreak(char32_t c)
{
    return isLineEnd(c) || c == 0x0B || c == 0x0C;
}

QString onOneLine(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (isLineBreak(c.unicode()))
            c = u' ';
    }
    return out;
}

FileLine fileLineAt(QStringView text, qsizetype from)
{
    const auto isEnd = [](QChar c) { return c == u'\n' || c == u'\r'; };
    const auto at = std::find_if(text.cbegin() + from, text.cend(), isEnd);
    if (at == text.cend())
        return {text.size(), -1};
    const qsizetype end = at - text.cbegin();
    const bool pair = *at == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n';
    return {end, end + (pair ? 2 : 1)};
}

QString lineFeedsOnly(const QString &text)
{
    if (!text.contains(u'\r'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype from = 0;;) {
        const FileLine line = fileLineAt(text, from);
        out.append(QStringView(text).sliced(from, line.end - from));
        if (line.next < 0)
            return out;
        out.append(u'\n');
        from = line.next;
    }
}

QString trimSpaces(const QString &text)
{
    const QStringView trimmed = trimSpaces(QStringView(text));
    if (trimmed.size() == text.size())
        return text;
    return text.mid(trimmed.data() - text.constData(), trimmed.size());
}

QStringView trimSpaces(QStringView text)
{
    while (!text.isEmpty() && isSpaceOnly(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpaceOnly(text.back()))
        text.chop(1);
    return text;
}

QString trimSpacesAndNewlines(const QString &text)
{
    return text.trimmed();
}

bool isBlank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

// --- Grapheme clusters -----------------------------------------------------

namespace {

// ICU's character break iterator: QTextBoundaryFinder applies script
// tailorings that can cut a surrogate pair in two.
class GraphemeIterator {
public:
    explicit GraphemeIterator(const QString &text)
        : m_text(false, reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()))
    {
        thread_local std::unique_ptr<icu::BreakIterator> prototype = [] {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::BreakIterator> it(
                icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
            return U_SUCCESS(status) ? std::move(it) : nullptr;
        }();
        // Over the QString's own buffer: setText of a UnicodeString copies
        // the whole text, for every floor of a place in a long piece.
        UErrorCode status = U_ZERO_ERROR;
        m_utext = utext_openUChars(nullptr, reinterpret_cast<const UChar *>(text.utf16()), text.size(), &status);
        if (prototype && U_SUCCESS(status)) {
            m_it.reset(prototype->clone());
            m_it->setText(m_utext, status);
            if (U_FAILURE(status))
                m_it.reset();
        }
    }
    ~GraphemeIterator()
    {
        m_it.reset();
        if (m_utext)
            utext_close(m_utext);
    }
    GraphemeIterator(const GraphemeIterator &) = delete;
    GraphemeIterator &operator=(const GraphemeIterator &) = delete;
    // The next boundary after the current one, or -1 at the end.
    qsizetype next()
    {
        if (!m_it)
            return m_pos < m_text.length() ? ++m_pos : -1;
        const int32_t b = m_it->next();
        return b == icu::BreakIterator::DONE ? -1 : qsizetype(b);
    }
    // The first boundary after position (0 <= position < length).
    qsizetype following(qsizetype position)
    {
        if (!m_it)
            return position + 1;
        return qsizetype(m_it->following(int32_t(position)));
    }
    // The boundary at or before position (0 < position < length).
    qsizetype floor(qsizetype position)
    {
        if (!m_it) {
            const bool inPair = QChar::isLowSurrogate(m_text.charAt(int32_t(position)))
                                && QChar::isHighSurrogate(m_text.charAt(int32_t(position - 1)));
            return inPair ? position - 1 : position;
        }
        if (m_it->isBoundary(int32_t(position)))
            return position;
        // ICU first moves an offset inside a surrogate pair to the pair's
        // start; asking from one unit later keeps that start in reach.
        return qsizetype(m_it->preceding(int32_t(position + 1)));
    }

private:
    const icu::UnicodeString m_text; // read-only alias of the QString's buffer
    UText *m_utext = nullptr;
    std::unique_ptr<icu::BreakIterator> m_it;
    int32_t m_pos = 0;
};

} // namespace

QList<qsizetype> graphemeBoundaries(const QString &text)
{
    QList<qsizetype> result{0};
    if (text.isEmpty())
        return result;
    GraphemeIterator it(text);
    for (qsizetype pos = it.next(); pos > 0; pos = it.next())
        result.append(pos);
    if (result.last() != text.size())
        result.append(text.size());
    return result;
}

qsizetype graphemeFloor(const QString &text, qsizetype position)
{
    if (position <= 0)
        return 0;
    if (position >= text.size())
        return text.size();
    GraphemeIterator it(text);
    return it.floor(position);
}

Change changeBetween(const QString &before, const QString &after, const std::optional<Change> &known)
{
    if (known && known->start >= 0 && known->removed >= 0 && known->added >= 0
        && known->start + known->removed <= before.size()
        && before.size() - known->removed + known->added == after.size()
        && QStringView(before).left(known->start) == QStringView(after).left(known->start)
        && QStringView(before).mid(known->start + known->removed)
               == QStringView(after).mid(known->start + known->added))
        return *known;
    const qsizetype shorter = std::min(before.size(), after.size());
    const QChar *const old = before.constData();
    const QChar *const now = after.constData();
    // Compared a block at a time with memcmp, which is vectorised: a long
    // piece is compared this way after every whole-text change.
    constexpr qsizetype kBlock = 512;
    qsizetype prefix = 0;
    while (prefix + kBlock <= shorter && std::memcmp(old + prefix, now + prefix, kBlock * sizeof(QChar)) == 0)
        prefix += kBlock;
    while (prefix < shorter && old[prefix] == now[prefix])
        ++prefix;
    const QChar *const oldEnd = old + before.size();
    const QChar *const nowEnd = now + after.size();
    const qsizetype most = shorter - prefix;
    qsizetype suffix = 0;
    while (suffix + kBlock <= most
           && std::memcmp(oldEnd - suffix - kBlock, nowEnd - suffix - kBlock, kBlock * sizeof(QChar)) == 0)
        suffix += kBlock;
    while (suffix < most && oldEnd[-1 - suffix] == nowEnd[-1 - suffix])
        ++suffix;
    return Change{prefix, before.size() - prefix - suffix, after.size() - prefix - suffix};
}

qsizetype lineIndexAt(const QString &text, qsizetype position)
{
    const qsizetype end = std::clamp<qsizetype>(position, 0, text.size());
    return QStringView(text).left(end).count(u'\n');
}

qsizetype lineStart(const QString &text, qsizetype lineIndex)
{
    qsizetype start = 0;
    for (qsizetype line = 0; line < lineIndex; ++line) {
        const qsizetype next = text.indexOf(u'\n', start);
        if (next < 0)
            break;
        start = next + 1;
    }
    return start;
}

namespace {

// Characters that never join a neighbour into one cluster: Latin below the
// combining marks, Greek and Cyrillic letters, the punctuation of prose
// (dashes, quotes, the ellipsis) and the CJK ideographs. Between two of them
// lies a boundary, except within CR LF; the pictographs among them (©, ®, ‼,
// ⁉) join only after a zero-width joiner.
bool neverJoins(char16_t c)
{
    return c < 0x0300 || (c >= 0x0370 && c <= 0x0482) || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E)
           || (c >= 0x4E00 && c <= 0x9FFF);
}

} // namespace

qsizetype graphemeCount(const QString &text)
{
    // A long text is mostly such characters: the break iterator is asked only
    // where one of a pair is not.
    const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    std::optional<GraphemeIterator> it;
    qsizetype count = 0;
    // Always at a boundary.
    qsizetype i = 0;
    while (i < n) {
        qsizetype end = i;
        while (end < n && neverJoins(s[end]))
            ++end;
        // Each of the run starts a cluster, but an LF after a CR; the run's
        // last one may join what follows it, unless it ends a CR LF.
        qsizetype stop = end < n ? std::max(i, end - 1) : end;
        if (stop > i && s[stop] == u'\n' && s[stop - 1] == u'\r')
            ++stop;
        for (qsizetype k = i; k < stop; ++k)
            count += !(k > i && s[k] == u'\n' && s[k - 1] == u'\r');
        i = stop;
        if (i == n)
            break;
        if (!it)
            it.emplace(text);
        ++count;
        i = it->following(i);
    }
    return count;
}

QString graphemePrefix(const QString &text, qsizetype n)
{
    if (n <= 0 || text.isEmpty())
        return {};
    GraphemeIterator it(text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype next = it.next();
        if (next <= 0)
            return text;
        end = next;
    }
    return text.left(end);
}

QStringList graphemes(const QString &text)
{
    const QList<qsizetype> bounds = graphemeBoundaries(text);
    QStringList result;
    result.reserve(bounds.size() - 1);
    for (qsizetype i = 1; i < bounds.size(); ++i)
        result.append(text.mid(bounds[i - 1], bounds[i] - bounds[i - 1]));
    return result;
}

// --- Quote search ------------------------------------------------------------

namespace {

const icu::Normalizer2 &nfc()
{
    static const icu::Normalizer2 *instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2 *n = icu::Normalizer2::getNFCInstance(status);
        Q_ASSERT(U_SUCCESS(status) && n);
        return n;
    }();
    return *instance;
}

icu::UnicodeString alias(const QChar *data, qsizetype length)
{
    // Read-only alias: no copy.
    return icu::UnicodeString(false, reinterpret_cast<const char16_t *>(data), static_cast<int32_t>(length));
}

char32_t codePointAt(const QString &s, qsizetype i, qsizetype *width)
{
    const QChar c = s.at(i);
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
        *width = 2;
        return QChar::surrogateToUcs4(c, s.at(i + 1));
    }
    *width = 1;
    return c.unicode();
}

} // namespace

bool isNfc(const QString &s)
{
    UErrorCode status = U_ZERO_ERROR;
    return nfc().isNormalized(alias(s.constData(), s.size()), status) && U_SUCCESS(status);
}

QString toNfc(const QString &s)
{
    if (isNfc(s))
        return s;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString in = alias(s.constData(), s.size());
    const icu::UnicodeString out = nfc().normalize(in, status);
    if (U_FAILURE(status))
        return s;
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

// The text's NFC form, a map back to the original, and (on the first hard
// candidate) its cluster boundaries.
namespace {

// Characters whose cluster break property is Other, Control, CR or LF:
// between two of them there is always a break, except inside CR LF.
bool isPlainCluster(char16_t c)
{
    return c < 0x300                                                   // Latin-1, Latin Extended
           || (c >= 0x370 && c < 0x483)                                // Greek, Cyrillic
           || (c >= 0x48a && c < 0x530) || (c >= 0x1e00 && c < 0x1f00) // Latin Extended Additional
           || (c >= 0x2000 && c < 0x200c)                              // spaces
           || (c >= 0x2010 && c < 0x2028)                              // dashes, quotes, ellipsis
           || (c >= 0x2030 && c < 0x2060);
}

} // namespace

bool hasOnlyPlainClusters(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return isPlainCluster(c.unicode()); });
}

class QuoteSearcher::Index {
public:
    explicit Index(const QString &text) : m_text(text)
    {
        UErrorCode status = U_ZERO_ERROR;
        if (nfc().isNormalized(alias(text.constData(), text.size()), status) && U_SUCCESS(status)) {
            m_runs.push_back({0, 0, true});
            m_norm = text;
        } else {
            buildMap();
        }
        m_runs.push_back({m_norm.size(), text.size(), true});
    }

    // The first match of an NFC needle starting at or after the original offset from.
    std::optional<Range> find(const QString &needle, qsizetype from) const
    {
        if (needle.isEmpty() || from > m_text.size())
            return std::nullopt;
        qsizetype pos = toNorm(std::max<qsizetype>(from, 0));
        while (true) {
            const qsizetype hit = m_norm.indexOf(needle, pos);
            if (hit < 0)
                return std::nullopt;
            if (const auto range = accept(hit, hit + needle.size()))
                return range;
            pos = hit + 1;
        }
    }

private:
    // A stretch of the normalised text: either copied unchanged from the
    // original, or one rewritten normalisation segment whose inner offsets
    // have no counterpart in the original.
    struct Run {
        qsizetype norm;
        qsizetype orig;
        bool identity;
    };

    void addRun(qsizetype orig, const QChar *data, qsizetype length, bool identity)
    {
        if (!(identity && !m_runs.empty() && m_runs.back().identity))
            m_runs.push_back({m_norm.size(), orig, identity});
        m_norm.append(data, length);
    }

    void buildMap()
    {
        const qsizetype n = m_text.size();
        const QChar *data = m_text.constData();
        m_norm.reserve(n + n / 8);
        icu::UnicodeString out;
        qsizetype i = 0;
        while (i < n) {
            // The normalised prefix ends on a normalisation boundary.
            UErrorCode status = U_ZERO_ERROR;
            const qsizetype ok = nfc().spanQuickCheckYes(alias(data + i, n - i), status);
            if (U_SUCCESS(status) && ok > 0) {
                addRun(i, data + i, ok, true);
                i += ok;
                continue;
            }
            // One segment: up to the next character that never interacts
            // with what precedes it, so it normalises on its own.
            qsizetype w;
            codePointAt(m_text, i, &w);
            qsizetype j = i + w;
            while (j < n && !nfc().hasBoundaryBefore(static_cast<UChar32>(codePointAt(m_text, j, &w))))
                j += w;
            status = U_ZERO_ERROR;
            nfc().normalize(alias(data + i, j - i), out, status);
            if (U_SUCCESS(status) && QStringView(data + i, j - i) != QStringView(out.getBuffer(), out.length()))
                addRun(i, reinterpret_cast<const QChar *>(out.getBuffer()), out.length(), false);
            else
                addRun(i, data + i, j - i, true);
            i = j;
        }
    }

    // The run holding a normalised (or original) offset: the last starting at or before it.
    template<qsizetype Run::*Field>
    const Run &runAt(qsizetype pos) const
    {
        const auto it =
            std::upper_bound(m_runs.begin(), m_runs.end(), pos, [](qsizetype p, const Run &r) { return p < r.*Field; });
        return *(it - 1);
    }

    // The normalised offset of the first segment start at or after orig.
    qsizetype toNorm(qsizetype orig) const
    {
        const Run &run = runAt<&Run::orig>(orig);
        if (run.identity)
            return run.norm + (orig - run.orig);
        if (orig == run.orig)
            return run.norm;
        return (&run + 1)->norm;
    }

    // The original offset of a normalised offset, or -1 inside a rewritten segment.
    qsizetype toOrig(qsizetype norm) const
    {
        const Run &run = runAt<&Run::norm>(norm);
        if (run.identity)
            return run.orig + (norm - run.norm);
        return norm == run.norm ? run.orig : -1;
    }

    std::optional<Range> accept(qsizetype normStart, qsizetype normEnd) const
    {
        const qsizetype start = toOrig(normStart);
        const qsizetype end = toOrig(normEnd);
        if (start < 0 || end < 0 || !isBoundary(start) || !isBoundary(end))
            return std::nullopt;
        return Range{start, end - start};
    }

    bool isBoundary(qsizetype pos) const
    {
        if (pos == 0 || pos == m_text.size())
            return true;
        const char16_t before = m_text.at(pos - 1).unicode();
        const char16_t after = m_text.at(pos).unicode();
        if (isPlain(before) && isPlain(after))
            return !(before == u'\r' && after == u'\n');
        // Built on the first hard case only: most candidates sit between plain characters.
        std::call_once(m_boundsOnce, [this] {
            m_bounds.assign(m_text.size() + 1, false);
            m_bounds[0] = true;
            GraphemeIterator it(m_text);
            for (qsizetype b = it.next(); b > 0; b = it.next())
                m_bounds[b] = true;
        });
        return m_bounds[pos];
    }

    static bool isPlain(char16_t c) { return isPlainCluster(c); }

    const QString m_text;
    QString m_norm;
    std::vector<Run> m_runs; // ordered on both offsets; ends with a sentinel at both sizes
    mutable std::once_flag m_boundsOnce;
    mutable std::vector<bool> m_bounds;
};

QuoteSearcher::QuoteSearcher(const QString &text) : d(std::make_unique<Index>(text)) {}
QuoteSearcher::~QuoteSearcher() = default;
QuoteSearcher::QuoteSearcher(QuoteSearcher &&) noexcept = default;
QuoteSearcher &QuoteSearcher::operator=(QuoteSearcher &&) noexcept = default;

std::optional<Range> QuoteSearcher::find(const QString &quote, qsizetype from) const
{
    if (quote.isEmpty())
        return std::nullopt;
    return d->find(toNfc(quote), from);
}

QList<Range> QuoteSearcher::findAll(const QString &quote) const
{
    QList<Range> result;
    if (quote.isEmpty())
        return result;
    const QString needle = toNfc(quote);
    qsizetype from = 0;
    while (const auto range = d->find(needle, from)) {
        result.append(*range);
        from = range->end();
    }
    return result;
}

std::optional<Range> findQuote(const QString &text, const QString &quote, qsizetype from)
{
    if (quote.isEmpty())
        return std::nullopt;
    return QuoteSearcher(text).find(quote, from);
}

QList<Range> findAllQuotes(const QString &text, const QString &quote)
{
    if (quote.isEmpty())
        return {};
    return QuoteSearcher(text).findAll(quote);
}

// --- Names and collation -----------------------------------------------------

namespace {

// Full folding, unlike QString::toLower, knows the final sigma and ß.
QString foldCase(const QString &text)
{
    icu::UnicodeString folded(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    return QString(reinterpret_cast<const QChar *>(folded.getBuffer()), folded.length());
}

} // namespace

QString nameKey(const QString &name)
{
    return foldCase(toNfc(name));
}

bool containsIgnoringCase(const QString &text, const QString &query)
{
    return foldedContains(caseFolded(text), query);
}

bool foldedContains(const QString &foldedText, const QString &query)
{
    if (query.isEmpty() || foldedText.isEmpty())
        return false;
    return findQuote(foldedText, caseFolded(query)).has_value();
}

QString caseFolded(const QString &text)
{
    return nameKey(text);
}

QString lowercased(const QString &text)
{
    icu::UnicodeString lower(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
    lower.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar *>(lower.getBuffer()), lower.length());
}

namespace {

// A digit is a code point (a surrogate pair taken whole) of the decimal
// digits of any script (Nd) with a decimal value; that one test finds the
// runs and gives their values, so no run holds a character without a value.
// Answers the value, or -1 for any other character; width receives the
// UTF-16 length of the character at i.
int digitAt(QStringView s, qsizetype i, qsizetype &width)
{
    char32_t c = s[i].unicode();
    width = 1;
    if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        c = QChar::surrogateToUcs4(s[i].unicode(), s[i + 1].unicode());
        width = 2;
    }
    if (QChar::category(c) != QChar::Number_DecimalDigit)
        return -1;
    const int value = QChar::digitValue(c);
    return value >= 0 && value <= 9 ? value : -1;
}

bool startsWithDigit(QStringView s)
{
    qsizetype width = 0;
    return digitAt(s, 0, width) >= 0;
}

// The end of the run of digits, or of non-digits, starting at i.
qsizetype runEnd(QStringView s, qsizetype i)
{
    qsizetype width = 0;
    const bool digits = digitAt(s, i, width) >= 0;
    qsizetype j = i + width;
    while (j < s.size() && (digitAt(s, j, width) >= 0) == digits)
        j += width;
    return j;
}

// A digit run without its leading zeros (its last digit kept), and the
// number of digits left.
QStringView significantDigits(QStringView run, qsizetype &count)
{
    qsizetype width = 0;
    qsizetype start = 0;
    while (digitAt(run, start, width) == 0 && start + width < run.size())
        start += width;
    run = run.mid(start);
    count = 0;
    for (qsizetype i = 0; i < run.size(); i += width) {
        digitAt(run, i, width);
        ++count;
    }
    return run;
}

// Digit runs by value: leading zeros dropped, then the longer is greater,
// then digit by digit.
int compareDigits(QStringView a, QStringView b)
{
    qsizetype countA = 0;
    qsizetype countB = 0;
    a = significantDigits(a, countA);
    b = significantDigits(b, countB);
    if (countA != countB)
        return countA < countB ? -1 : 1;
    qsizetype widthA = 0;
    qsizetype widthB = 0;
    for (qsizetype i = 0, j = 0; i < a.size() && j < b.size(); i += widthA, j += widthB) {
        const int x = digitAt(a, i, widthA);
        const int y = digitAt(b, j, widthB);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// A text run against a digit run. Every number sorts where "0" sorts among
// texts (a text level with it comes after), so the numbers keep one place
// among the texts however the collator places digits of one script or
// another, or texts such as "²" between them: without that, "٣" < "10" <
// "z" < "٣" in the C locale, and a sort given that comparison can misorder
// or crash.
int compareTextToDigits(QStringView text, const QCollator &insensitive)
{
    return insensitive.compare(text, u"0") < 0 ? -1 : 1;
}

} // namespace

int naturalCompare(const QString &a, const QString &b, const QCollator &insensitive, const QCollator &sensitive)
{
    const QStringView x(a);
    const QStringView y(b);
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < x.size() && j < y.size()) {
        const qsizetype iEnd = runEnd(x, i);
        const qsizetype jEnd = runEnd(y, j);
        const QStringView ra = x.mid(i, iEnd - i);
        const QStringView rb = y.mid(j, jEnd - j);
        const bool digitsA = startsWithDigit(ra);
        const bool digitsB = startsWithDigit(rb);
        int r = 0;
        if (digitsA && digitsB)
            r = compareDigits(ra, rb);
        else if (digitsA)
            r = -compareTextToDigits(rb, insensitive);
        else if (digitsB)
            r = compareTextToDigits(ra, insensitive);
        else
            r = insensitive.compare(ra, rb);
        if (r != 0)
            return r < 0 ? -1 : 1;
        i = iEnd;
        j = jEnd;
    }
    if (i < x.size() || j < y.size())
        return i < x.size() ? 1 : -1;
    const int r = sensitive.compare(a, b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

namespace {

// The C locale's collators compare without case by folded UTF-16 units, a
// low surrogate after a high one folded as their code point; this is that
// folding of one unit.
char32_t foldedUnit(char16_t unit, char16_t &last)
{
    char32_t c = unit;
    if (QChar::isLowSurrogate(c) && QChar::isHighSurrogate(last))
        c = QChar::surrogateToUcs4(last, unit);
    last = unit;
    return QChar::toCaseFolded(c);
}

// Elements of a natural key. Text units are folded and shifted above the
// marks; a text run ends below every unit, so a shorter run that is a prefix
// of another sorts first. A digit run begins where "0" would, then its
// length and digits (leading zeros dropped). The case-sensitive tie-break
// (every unit as it is) follows after the lowest mark, so a text with fewer
// runs sorts first.
constexpr char32_t kTieBreak = 0;
constexpr char32_t kRunEnd = 1;
constexpr char32_t kTextShift = 2;
constexpr char32_t kDigitRun = u'0' + kTextShift;

// One key whose plain comparison orders texts as naturalCompare does with
// the C locale's collators.
QList<char32_t> naturalKey(QStringView s)
{
    QList<char32_t> key;
    key.reserve(s.size() * 2 + 4);
    for (qsizetype i = 0; i < s.size();) {
        const qsizetype end = runEnd(s, i);
        const QStringView run = s.mid(i, end - i);
        if (startsWithDigit(run)) {
            qsizetype count = 0;
            const QStringView digits = significantDigits(run, count);
            key += kDigitRun;
            key += char32_t(count);
            qsizetype width = 0;
            for (qsizetype k = 0; k < digits.size(); k += width)
                key += char32_t(digitAt(digits, k, width));
        } else {
            char16_t last = 0;
            for (const QChar c : run)
                key += foldedUnit(c.unicode(), last) + kTextShift;
            key += kRunEnd;
        }
        i = end;
    }
    key += kTieBreak;
    for (const QChar c : s)
        key += char32_t(c.unicode()) + 1;
    return key;
}

} // namespace

int DisplayKey::compare(const DisplayKey &other) const
{
    if (!m_collated.isEmpty() && !other.m_collated.isEmpty())
        return qstrcmp(m_collated, other.m_collated);
    const std::u32string_view mine(m_natural.constData(), size_t(m_natural.size()));
    const int r = mine.compare(std::u32string_view(other.m_natural.constData(), size_t(other.m_natural.size())));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

DisplayCollator::DisplayCollator(const QLocale &locale)
    : m_insensitive(locale), m_sensitive(locale), m_plainInsensitive(locale), m_plainSensitive(locale)
{
    m_insensitive.setNumericMode(true);
    m_insensitive.setCaseSensitivity(Qt::CaseInsensitive);
    m_sensitive.setNumericMode(true);
    m_sensitive.setCaseSensitivity(Qt::CaseSensitive);
    m_plainInsensitive.setCaseSensitivity(Qt::CaseInsensitive);
    m_plainSensitive.setCaseSensitivity(Qt::CaseSensitive);
    m_localeKeys = locale.language() != QLocale::C;
    if (!m_localeKeys)
        return;
    // Set as QCollator sets up its ICU collator, so that both order alike.
    UErrorCode status = U_ZERO_ERROR;
    m_keys.reset(ucol_open(locale.bcp47Name().replace(u'-', u'_').toUtf8().constData(), &status), ucol_close);
    if (U_FAILURE(status)) {
        m_keys.reset();
        m_localeKeys = false;
        return;
    }
    const std::pair<UColAttribute, UColAttributeValue> attributes[] = {{UCOL_NORMALIZATION_MODE, UCOL_ON},
                                                                       {UCOL_STRENGTH, UCOL_SECONDARY},
                                                                       {UCOL_NUMERIC_COLLATION, UCOL_ON},
                                                                       {UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE}};
    for (const auto &[attribute, value] : attributes)
        ucol_setAttribute(m_keys.get(), attribute, value, &status);
}

int DisplayCollator::compare(const QString &a, const QString &b) const
{
    return naturalCompare(a, b, m_plainInsensitive, m_plainSensitive);
}

namespace {

// list rearranged into order (indexes into list).
QStringList inOrder(const QStringList &list, const QList<qsizetype> &order)
{
    QStringList sorted;
    sorted.reserve(list.size());
    for (qsizetype i : order)
        sorted.append(list.at(i));
    return sorted;
}

} // namespace

void DisplayCollator::sort(QStringList &list) const
{
    list = inOrder(list, order(list));
}

namespace {

QList<qsizetype> identityOrder(qsizetype n)
{
    QList<qsizetype> order(n);
    std::iota(order.begin(), order.end(), qsizetype(0));
    return order;
}

} // namespace

DisplayKey DisplayCollator::sortKey(const QString &text) const
{
    if (!m_localeKeys)
        return DisplayKey(naturalKey(text));
    // Made on the stack as a rule: the key kept is its one allocation.
    QVarLengthArray<uint8_t, 512> buffer(512);
    const auto make = [&] {
        return ucol_getSortKey(m_keys.get(), reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()),
                               buffer.data(), int32_t(buffer.size()));
    };
    int32_t size = make();
    if (size > int32_t(buffer.size())) {
        buffer.resize(size);
        size = make();
    }
    return DisplayKey(QByteArray(reinterpret_cast<const char *>(buffer.data()), size));
}

QString DisplayCollator::collationName() const
{
    return m_insensitive.locale().bcp47Name();
}

QList<qsizetype> DisplayCollator::order(const QStringList &texts) const
{
    std::vector<DisplayKey> keys;
    keys.reserve(size_t(texts.size()));
    for (const QString &text : texts)
        keys.push_back(sortKey(text));
    std::vector<const DisplayKey *> keyOf;
    keyOf.reserve(keys.size());
    for (const DisplayKey &key : keys)
        keyOf.push_back(&key);
    return order(keyOf, [&texts](qsizetype i) -> const QString & { return texts.at(i); });
}

QList<qsizetype> DisplayCollator::order(const std::vector<const DisplayKey *> &keys,
                                        const std::function<const QString &(qsizetype)> &textAt,
                                        QThreadPool *pool) const
{
    QList<qsizetype> order = identityOrder(qsizetype(keys.size()));
    const auto byKey = [&keys](qsizetype a, qsizetype b) { return keys[size_t(a)]->compare(*keys[size_t(b)]) < 0; };
    // On a pool, parts are sorted at once and merged, each merge keeping a
    // part's items before equal ones of the part after it: the order a
    // single stable sort gives.
    constexpr qsizetype kPartFrom = 2048;
    const qsizetype parts = pool ? std::clamp<qsizetype>(order.size() / kPartFrom, 1, pool->maxThreadCount()) : 1;
    std::vector<QList<qsizetype>::iterator> bounds;
    for (qsizetype part = 0; part <= parts; ++part)
        bounds.push_back(order.begin() + order.size() * part / parts);
    std::vector<qsizetype> partIndexes(static_cast<size_t>(parts));
    std::iota(partIndexes.begin(), partIndexes.end(), qsizetype(0));
    const auto sortPart = [&](qsizetype part) {
        std::stable_sort(bounds[size_t(part)], bounds[size_t(part) + 1], byKey);
    };
    if (parts > 1)
        QtConcurrent::blockingMap(pool, partIndexes.begin(), partIndexes.end(), sortPart);
    else
        sortPart(0);
    for (qsizetype width = 1; width < parts; width *= 2) {
        for (qsizetype part = 0; part + width < parts; part += 2 * width)
            std::inplace_merge(bounds[size_t(part)], bounds[size_t(part + width)],
                               bounds[size_t(std::min(part + 2 * width, parts))], byKey);
    }
    // Natural keys hold their own tie-break.
    if (!m_localeKeys)
        return order;

    // Runs that tie without case get their fixed order from case-sensitive
    // keys; a stable sort keeps full ties in their prior order.
    for (auto run = order.begin(); run != order.end();) {
        const auto end = std::find_if(run + 1, order.end(), [&](qsizetype i) { return byKey(*run, i); });
        if (end - run > 1) {
            std::vector<std::pair<QCollatorSortKey, qsizetype>> tied;
            for (auto it = run; it != end; ++it)
                tied.emplace_back(m_sensitive.sortKey(textAt(*it)), *it);
            std::stable_sort(tied.begin(), tied.end(),
                             [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
            for (auto it = run; it != end; ++it)
                *it = tied[size_t(it - run)].second;
        }
        run = end;
    }
    return order;
}

namespace {

// UTF-16 units ranked as the code points they belong to: surrogates go above
// the rest of the basic plane.
char16_t codePointRank(char16_t unit)
{
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    if (unit >= 0xD800)
        return char16_t(unit + 0x2000);
    return unit;
}

bool codePointLess(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return codePointRank(x) < codePointRank(y);
    }
    return a.size() < b.size();
}

} // namespace

namespace {

// How names are put in code-point order: names are NFC as a rule, and those
// sort by their own text, below the surrogates by QString's own comparison
// (UTF-16 order is code-point order there, and the quicker); other names by
// their NFC forms.
enum class NameOrder { utf16, codePoint, nfc };

NameOrder nameOrder(const QStringList &names)
{
    bool aboveSurrogates = false;
    for (const QString &name : names) {
        if (!isNfc(name))
            return NameOrder::nfc;
        aboveSurrogates =
            aboveSurrogates || std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() >= 0xD800; });
    }
    return aboveSurrogates ? NameOrder::codePoint : NameOrder::utf16;
}

} // namespace

QList<qsizetype> codePointOrder(const QStringList &names)
{
    QList<qsizetype> order = identityOrder(names.size());
    switch (nameOrder(names)) {
    case NameOrder::utf16:
        std::stable_sort(order.begin(), order.end(),
                         [&names](qsizetype a, qsizetype b) { return names.at(a) < names.at(b); });
        break;
    case NameOrder::codePoint:
        std::stable_sort(order.begin(), order.end(),
                         [&names](qsizetype a, qsizetype b) { return codePointLess(names.at(a), names.at(b)); });
        break;
    case NameOrder::nfc: {
        QStringList keys;
        keys.reserve(names.size());
        for (const QString &name : names)
            keys.append(toNfc(name));
        std::stable_sort(order.begin(), order.end(),
                         [&keys](qsizetype a, qsizetype b) { return codePointLess(keys.at(a), keys.at(b)); });
        break;
    }
    }
    return order;
}

void sortByCodePoint(QStringList &names)
{
    // In place where the names are sorted by their own text.
    switch (nameOrder(names)) {
    case NameOrder::utf16: std::stable_sort(names.begin(), names.end()); break;
    case NameOrder::codePoint: std::stable_sort(names.begin(), names.end(), codePointLess); break;
    case NameOrder::nfc: names = inOrder(names, codePointOrder(names)); break;
    }
}

// --- Numbers -------------------------------------------------------------------

namespace {

locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

std::optional<double> parseDouble(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 0x7f)
            return std::nullopt;
    }
    const QByteArray bytes = text.toLatin1();
    // strtod skips leading white space; the whole text must be the number.
    if (isAsciiSpace(bytes.front()))
        return std::nullopt;
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale());
    if (end != bytes.constData() + bytes.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> parseInteger(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const unsigned digit = c - u'0';
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // Modular conversion (well defined since C++20) covers the minimum.
    return negative ? static_cast<qint64>(0 - value) : static_cast<qint64>(value);
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool decodeUtf8(QByteArrayView bytes, QString &text)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    text.resize(decoder.requiredSpace(bytes.size()));
    const QChar *end = decoder.appendToBuffer(text.data(), bytes);
    if (decoder.hasError())
        return false;
    text.truncate(end - text.constData());
    return true;
}

// --- SplitText ----------------------------------------------------------------

QString SplitText::mid(qsizetype from, qsizetype length) const
{
    QString out;
    out.reserve(length);
    for (const QStringView run : m_runs) {
        if (length <= 0)
            break;
        if (from >= run.size()) {
            from -= run.size();
            continue;
        }
        const qsizetype take = std::min(length, run.size() - from);
        out.append(run.sliced(from, take));
        length -= take;
        from = 0;
    }
    return out;
}

qsizetype SplitText::indexOf(QChar c, qsizetype from) const
{
    qsizetype start = 0;
    for (const QStringView run : m_runs) {
        if (from < start + run.size()) {
            const qsizetype at = run.indexOf(c, std::max<qsizetype>(0, from - start));
            if (at >= 0)
                return start + at;
        }
        start += run.size();
    }
    return -1;
}

qsizetype SplitText::lastIndexOf(QChar c, qsizetype from) const
{
    if (from < 0)
        return -1;
    qsizetype end = size();
    for (auto run = m_runs.rbegin(); run != m_runs.rend(); ++run) {
        const qsizetype start = end - run->size();
        if (from >= start && !run->isEmpty()) {
            const qsizetype at = run->first(std::min(run->size(), from - start + 1)).lastIndexOf(c);
            if (at >= 0)
                return start + at;
        }
        end = start;
    }
    return -1;
}

bool SplitText::rangeEquals(qsizetype from, QStringView other) const
{
    for (const QStringView run : m_runs) {
        if (other.isEmpty())
            break;
        if (from >= run.size()) {
            from -= run.size();
            continue;
        }
        const qsizetype take = std::min(other.size(), run.size() - from);
        if (run.sliced(from, take) != other.first(take))
            return false;
        other = other.sliced(take);
        from = 0;
    }
    return other.isEmpty();
}

} // namespace foundation::text
