#pragma once
// Text helpers shared by every library: line cutting, trims, grapheme clusters,
// quote search under canonical equivalence, name keys, display collation and
// strict number parsing.

#include <QCollator>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;
struct UCollator;

namespace foundation::text {

// Cuts at LF only; "a\n" gives {"a", ""}, "" gives {""}.
QStringList splitLines(const QString &text);

// What ends a line where the editor cuts its text into lines (a caret's line,
// a list item's line): LF, CR, NEL, LS and PS. VT and FF do not.
bool isLineEnd(char32_t c);
// Every line end and VT and FF as well: what a one-line field (a front matter
// entry, a heading, a URL) must not carry.
bool isLineBreak(char32_t c);
// Every line-break character becomes one space (CR LF gives two), nothing
// else changes: a single-line field (a front matter entry, a heading) cannot
// be split by its text.
QString onOneLine(const QString &text);
// The line of a stored text (post.md) that starts at from: it ends at the
// first LF, CR LF pair or lone CR, the line ends every reader of a file's
// lines and lineFeedsOnly share. end: where its line end starts (the text's
// size for the last line); next: where the following line starts, -1 after
// the last line.
struct FileLine {
    qsizetype end = 0;
    qsizetype next = -1;
};
FileLine fileLineAt(QStringView text, qsizetype from);
// Every line end of fileLineAt becomes one LF, nothing else changes: the one
// line end a file is written with. A text without CR is handed back as it
// is, uncopied.
QString lineFeedsOnly(const QString &text);

// Trims tab and the Unicode space separators (Zs) only.
QString trimSpaces(const QString &text);
QStringView trimSpaces(QStringView text);
// Trims white space and line ends (exactly QString::trimmed()).
QString trimSpacesAndNewlines(const QString &text);
// True when nothing is left after trimSpacesAndNewlines.
bool isBlank(const QString &text);

// Grapheme clusters ("characters" for the writer).
qsizetype graphemeCount(const QString &text);
// The first n grapheme clusters of text (all of it when shorter).
QString graphemePrefix(const QString &text, qsizetype n);
// UTF-16 offsets of every cluster boundary, 0 and text.size() included.
QList<qsizetype> graphemeBoundaries(const QString &text);
// The cluster boundary at or before position (clamped to the text): where a
// position from outside the text (a stored caret, a computed offset) may land
// without splitting a surrogate pair or a cluster.
qsizetype graphemeFloor(const QString &text, qsizetype position);
// The clusters themselves, in order.
QStringList graphemes(const QString &text);

// A UTF-16 range of a text.
struct Range {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
    bool operator==(const Range &) const = default;
};

// How one text became another, as the one span that differs: both texts share
// what comes before start and the last `after` UTF-16 units; removed units
// of the old text stand where added units of the new one do.
struct Change {
    qsizetype start = 0;
    qsizetype removed = 0;
    qsizetype added = 0;
    bool operator==(const Change &) const = default;
};
// The longest common prefix first, then the longest common suffix of what is
// left: the smallest single span that turns before into after. A known edit
// (the span a fix replaced) is taken as it is when it fits the two texts.
// Positions follow a change through TextDiff (textdiff.h).
Change changeBetween(const QString &before, const QString &after, const std::optional<Change> &known = std::nullopt);
// The line (cut at LF) that holds position, counted from 0, and where a line
// of that number starts in a text (its last line's start when it has fewer).
qsizetype lineIndexAt(const QString &text, qsizetype position);
qsizetype lineStart(const QString &text, qsizetype lineIndex);

// Finds quote in text by whole grapheme clusters under canonical equivalence
// (precomposed and decomposed forms match; a match must start and end on
// cluster boundaries of text). The range is in UTF-16 units of the original
// text. An empty quote is never found.
std::optional<Range> findQuote(const QString &text, const QString &quote, qsizetype from = 0);
// Every non-overlapping occurrence, left to right.
QList<Range> findAllQuotes(const QString &text, const QString &quote);

// One text prepared once for many quote searches (normal form, offset map and
// cluster boundaries are built once). Same results as the functions above.
// Safe to share between threads.
class QuoteSearcher {
public:
    explicit QuoteSearcher(const QString &text);
    ~QuoteSearcher();
    QuoteSearcher(QuoteSearcher &&) noexcept;
    QuoteSearcher &operator=(QuoteSearcher &&) noexcept;

    std::optional<Range> find(const QString &quote, qsizetype from = 0) const;
    QList<Range> findAll(const QString &quote) const;

private:
    class Index;
    std::unique_ptr<Index> d;
};

// True when every place between two characters of text is a boundary of
// grapheme clusters except inside CR LF, as in most prose: no combining
// marks, joiners or characters of scripts whose clusters span characters.
bool hasOnlyPlainClusters(QStringView text);

// Whether s is in its canonical composition (NFC).
bool isNfc(const QString &s);
// The canonical composition (NFC) of s; s itself when already composed.
QString toNfc(const QString &s);

// The key names are compared by for uniqueness: NFC, then full case folding
// (ICU's default), so "ΟΔΟΣ" and "οδος", "Straße" and "STRASSE" are one name.
QString nameKey(const QString &name);

// The stable order of names by code point after canonical composition (NFC),
// case-sensitive: the order folders are walked in. Answers the indexes of
// names in sorted order.
QList<qsizetype> codePointOrder(const QStringList &names);
void sortByCodePoint(QStringList &names);

// True when query occurs in text as one run of whole characters, compared
// without case (full folding) and under canonical equivalence; diacritics
// still count ("cafe" is not in "Café", "CAFÉ" is in "café"). An empty query
// is never contained.
bool containsIgnoringCase(const QString &text, const QString &query);
// The same against a text already made into caseFolded(text): the folding is
// done once for a text searched many times.
bool foldedContains(const QString &foldedText, const QString &query);
QString caseFolded(const QString &text);
// The locale-independent Unicode lowercase mapping (ICU's root locale): full
// ("İ" gives "i" and a combining dot) and aware of a final sigma ("ΟΔΟΣ"
// gives "οδος"), but not a folding: "ß" stays "ß".
QString lowercased(const QString &text);

// The natural order of names: the text between digit runs compared without
// case by insensitive, digit runs compared by value ("essays 2" before
// "essays 10" in every locale, the C locale included, where QCollator's
// numeric mode does nothing); full ties are broken by sensitive. Both
// collators are used in their non-numeric mode. A digit is a decimal digit
// of any script ("٣" is 3); a number stands where "0" stands among texts,
// so the order is a strict weak order that sorts can rely on.
int naturalCompare(const QString &a, const QString &b, const QCollator &insensitive, const QCollator &sensitive);

// A text's place in a DisplayCollator's order, made once so that a sort
// compares keys rather than texts (and can make them on other threads).
// Keys compare alike only when made by collators of the same
// collationName().
class DisplayKey {
public:
    int compare(const DisplayKey &other) const;

private:
    friend class DisplayCollator;
    explicit DisplayKey(QByteArray collated) : m_collated(std::move(collated)) {}
    explicit DisplayKey(QList<char32_t> natural) : m_natural(std::move(natural)) {}
    // Both shared when copied: a key is handed from a scan to its cache.
    QByteArray m_collated;     // the locale's numeric, caseless key (ICU's bytes); empty for natural keys
    QList<char32_t> m_natural; // the C locale's whole natural order
};

// The comparison of lists shown to the writer: natural order (numeric,
// case-insensitive, ties broken case-sensitively). Sorts with it are stable.
class DisplayCollator {
public:
    explicit DisplayCollator(const QLocale &locale = QLocale());
    int compare(const QString &a, const QString &b) const;
    bool lessThan(const QString &a, const QString &b) const { return compare(a, b) < 0; }
    void sort(QStringList &list) const;
    // The stable order of texts (the indexes in sorted order), from one key
    // per text rather than a comparison call per pair.
    QList<qsizetype> order(const QStringList &texts) const;
    // The same with the keys already made, where the texts lie: *keys[i] is
    // sortKey(textAt(i)) of a collator of the same collationName(). A text
    // is asked for only when its key ties with another. With a pool, a long
    // list is sorted in parts on its threads (the calling thread waits).
    QList<qsizetype> order(const std::vector<const DisplayKey *> &keys,
                           const std::function<const QString &(qsizetype)> &textAt, QThreadPool *pool = nullptr) const;
    DisplayKey sortKey(const QString &text) const;
    // Keys of collators with the same name compare alike.
    QString collationName() const;

private:
    QCollator m_insensitive;
    QCollator m_sensitive;
    QCollator m_plainInsensitive; // non-numeric, for the text between digit runs
    QCollator m_plainSensitive;
    // The collator m_insensitive stands for, held here to make its keys
    // straight into a buffer of our own (QCollator allocates twice a key).
    std::shared_ptr<UCollator> m_keys;
    // The locale's numeric keys give natural order; in the C locale, whose
    // keys know no numbers, keys of our own give it.
    bool m_localeKeys = true;
};

// Strict UTF-8 decoding: none when the bytes are not UTF-8. A leading
// byte-order mark is dropped.
std::optional<QString> decodeUtf8(const QByteArray &bytes);
// The same into text, whose buffer is reused when it has room: false (text
// left unspecified) when the bytes are not UTF-8. For a reader of many files.
bool decodeUtf8(QByteArrayView bytes, QString &text);

// A text held in up to three runs and read as one: an editor's text with its
// latest edits kept beside it, so that a keystroke does not move the whole
// text. The runs are views: the holder must outlive the SplitText and not
// change while it is read.
class SplitText {
public:
    SplitText() = default;
    SplitText(QStringView whole) : m_runs{whole, {}, {}} {}
    SplitText(const QString &whole) : SplitText(QStringView(whole)) {}
    SplitText(QStringView head, QStringView middle, QStringView tail) : m_runs{head, middle, tail} {}

    qsizetype size() const { return m_runs[0].size() + m_runs[1].size() + m_runs[2].size(); }
    bool isEmpty() const { return size() == 0; }
    // [from, from + length), both inside the text.
    QString mid(qsizetype from, qsizetype length) const;
    QString toString() const { return mid(0, size()); }
    // The first c at or after from; -1 when none.
    qsizetype indexOf(QChar c, qsizetype from) const;
    // The last c at or before from; -1 when none (also for from < 0).
    qsizetype lastIndexOf(QChar c, qsizetype from) const;
    // Whether [from, from + other.size()), inside the text, is other.
    bool rangeEquals(qsizetype from, QStringView other) const;

private:
    std::array<QStringView, 3> m_runs;
};

// C-locale float syntax of strtod, whole text consumed, finite only.
std::optional<double> parseDouble(const QString &text);
// Optional sign then ASCII digits; overflow is a failure.
std::optional<qint64> parseInteger(const QString &text);

} // namespace foundation::text
