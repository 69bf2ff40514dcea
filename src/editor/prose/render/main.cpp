// pennora-render: Markdown (UTF-8) on standard input, HTML on standard output,
// with the arguments the reading view passes:
//
//   pennora-render -t html [--no-mixed-lists] [--embed-images] [--base-dir <folder>]
//
// CommonMark with GitHub's tables, strikethrough, task lists and autolinks
// (bare www and URL autolinks only while the text holds few enough of them
// per paragraph: md4c's search for them grows with the square of their
// number in one paragraph; bare e-mail autolinks only below 100,000 "@").
// Raw HTML passes through, so a comment on a line of its own comes out
// verbatim on a line of its own, before the next block's opening tag. Lists
// never mix: a change of bullet or of numbering style starts a new list.
// Quotes, lists and items nest 64 deep at most: what lies deeper is drawn at
// that depth.
// With --embed-images, an image whose address is a relative path to a file
// inside the base folder, of a known image type, becomes a data URI (one
// shown more than once carries it in a style rule written once); any other
// image is left as it was. Bytes that are not UTF-8 become U+FFFD.

#include "library/micropubchecks.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <md4c-html.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <variant>

namespace {

// Larger images stay links: a page of several such would not load.
constexpr qint64 kLargestEmbeddedImage = 32 * 1024 * 1024;

// The most bare-address work a text may ask of md4c: the sum over its
// paragraphs of the square of the addresses each holds. One paragraph of
// 7,000 addresses stays under it (some 50 ms); a 4 MB paragraph of them,
// over four minutes of md4c's time, does not.
constexpr qint64 kAutolinkWork = 50'000'000;

struct Options {
    bool embedImages = false;
    std::optional<QString> baseDir;
};

int usage(const char *message)
{
    std::fprintf(stderr,
                 "pennora-render: %s\n"
                 "usage: pennora-render -t html [--no-mixed-lists] [--embed-images] [--base-dir <folder>]\n",
                 message);
    return 2;
}

// The arguments, or the exit status of a refusal (after its message).
std::variant<Options, int> parseArguments(int argc, char **argv)
{
    Options options;
    bool html = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-t" || argument == "--to") {
            if (++i >= argc)
                return usage("-t needs a format");
            if (QByteArray(argv[i]) != "html")
                return usage("only html output is supported");
            html = true;
        } else if (argument == "--no-mixed-lists") {
            // Lists never mix here; the flag is taken for the caller's sake.
        } else if (argument == "--embed-images") {
            options.embedImages = true;
        } else if (argument == "--base-dir") {
            if (++i >= argc)
                return usage("--base-dir needs a folder");
            options.baseDir = QFile::decodeName(argv[i]);
        } else {
            return usage("unknown argument");
        }
    }
    if (!html)
        return usage("-t html is required");
    return options;
}

// md4c nests a quote, a list and an item for every mark, and a line of 4 MB
// of "> " made a page of 56 MB that took seconds to build and more to show;
// no writer nests 32 lists. Chromium keeps pages to 512 levels anyway.
constexpr int kDeepestNesting = 64;

// The page as md4c writes it, its quotes, lists and items kept to
// kDeepestNesting. md4c writes each of its own tags whole, from its own
// memory; the writer's HTML comes from the Markdown, so a pointer into the
// Markdown is never taken for a tag of md4c's.
struct Page {
    QByteArray html;
    const char *markdown = nullptr;
    qsizetype markdownSize = 0;
    int depth = 0;
    bool droppingItem = false; // the rest of a task item's opening tag follows

    void take(QByteArrayView chunk)
    {
        const auto at = reinterpret_cast<quintptr>(chunk.data());
        const auto begin = reinterpret_cast<quintptr>(markdown);
        const bool own = at < begin || at >= begin + quintptr(markdownSize);
        if (own && keptOut(chunk))
            return;
        droppingItem = false;
        html.append(chunk);
    }

private:
    bool keptOut(QByteArrayView chunk)
    {
        static constexpr QByteArrayView opening[] = {
            "<blockquote>\n", "<ul>\n", "<ol>\n", "<li>",
            "<li class=\"task-list-item\"><input type=\"checkbox\" class=\"task-list-item-checkbox\" disabled"};
        static constexpr QByteArrayView closing[] = {"</blockquote>\n", "</ul>\n", "</ol>\n", "</li>\n"};
        if (droppingItem && (chunk == " checked" || chunk == ">")) {
            droppingItem = chunk != ">";
            return true;
        }
        if (std::find(std::begin(opening), std::end(opening), chunk) != std::end(opening)
            || chunk.startsWith("<ol start=\"")) {
            droppingItem = ++depth > kDeepestNesting && chunk.startsWith("<li class=");
            return depth > kDeepestNesting;
        }
        if (std::find(std::begin(closing), std::end(closing), chunk) != std::end(closing))
            return depth-- > kDeepestNesting;
        return false;
    }
};

void collect(const MD_CHAR *text, MD_SIZE size, void *page)
{
    static_cast<Page *>(page)->take(QByteArrayView(text, qsizetype(size)));
}

// The address as md4c wrote it into the src attribute, back as a path.
QString pathOf(QByteArray address)
{
    address.replace("&amp;", "&").replace("&#x27;", "'").replace("&quot;", "\"");
    return QUrl::fromPercentEncoding(address);
}

// A data URI for a relative image path inside base, or nothing.
std::optional<QByteArray> dataUri(const QByteArray &address, const QString &canonicalBase)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const QString path = pathOf(address);
    if (path.isEmpty() || path.startsWith(u'/') || scheme.match(path).hasMatch())
        return std::nullopt;
    const QFileInfo info(QDir(canonicalBase).absoluteFilePath(path));
    const QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty() || !resolved.startsWith(canonicalBase + u'/') || !info.isFile()
        || info.size() > kLargestEmbeddedImage)
        return std::nullopt;
    const std::optional<QString> type = library::Micropub::mimeType(info.fileName());
    if (!type)
        return std::nullopt;
    QFile file(resolved);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return "data:" + type->toLatin1() + ";base64," + file.readAll().toBase64();
}

// The images of html with their addresses as data URIs. An image shown
// more than once is read, encoded and written into the page once: its
// elements take a class whose style rule (at the end) gives them the data
// as their content.
QByteArray embedImages(const QByteArray &html, const QString &baseDir)
{
    const QString canonicalBase = QFileInfo(baseDir).canonicalFilePath();
    if (canonicalBase.isEmpty())
        return html;
    static const QByteArray opening = "<img src=\"";
    struct Source {
        qsizetype tag, start, end; // the element, its address and the address's closing quote
    };
    QList<Source> sources;
    QHash<QByteArray, int> uses;
    for (qsizetype from = 0;;) {
        const qsizetype tag = html.indexOf(opening, from);
        const qsizetype start = tag < 0 ? -1 : tag + opening.size();
        const qsizetype end = start < 0 ? -1 : html.indexOf('"', start);
        if (end < 0)
            break;
        sources.append({tag, start, end});
        ++uses[html.sliced(start, end - start)];
        from = end;
    }
    QHash<QByteArray, QByteArray> embedded; // address -> data URI, empty when it stays
    QHash<QByteArray, QByteArray> shared;   // address -> its class
    QByteArray out;
    QByteArray rules;
    out.reserve(html.size());
    qsizetype from = 0;
    for (const Source &source : std::as_const(sources)) {
        const QByteArray address = html.sliced(source.start, source.end - source.start);
        auto uri = embedded.constFind(address);
        if (uri == embedded.cend())
            uri = embedded.insert(address, dataUri(address, canonicalBase).value_or(QByteArray()));
        if (uri->isEmpty())
            continue;
        if (uses.value(address) == 1) {
            out.append(html.sliced(from, source.start - from)).append(*uri);
            from = source.end;
            continue;
        }
        auto name = shared.constFind(address);
        if (name == shared.cend()) {
            name = shared.insert(address, "pennora-image-" + QByteArray::number(shared.size() + 1));
            rules += "img." + *name + "{content:url(\"" + *uri + "\")}";
        }
        out.append(html.sliced(from, source.tag - from)).append("<img class=\"" + *name);
        from = source.end;
    }
    out.append(html.sliced(from));
    if (!rules.isEmpty())
        out.append("<style>" + rules + "</style>\n");
    return out;
}

// Past this many "@", bare e-mail addresses stay text: each link is five
// times its address, and 4 MB of them made a page of 23 MB that took seconds
// to build. No letter holds a hundred thousand.
constexpr qint64 kMostBareEmailAddresses = 100'000;

// md4c's dialect for markdown: GitHub's, without the searches for bare
// addresses that the text would make too costly. Paragraphs are taken as
// the runs between blank lines, and every "www." or "://" as an address: an
// overcount only ever turns a search off.
unsigned dialectFor(const QByteArray &markdown)
{
    qint64 work = 0;
    qint64 inParagraph = 0;
    qint64 ats = 0;
    const char *text = markdown.constData();
    const qsizetype size = markdown.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '\n') {
            qsizetype next = i + 1;
            while (next < size && (text[next] == ' ' || text[next] == '\t' || text[next] == '\r'))
                ++next;
            if (next < size && text[next] == '\n') {
                work += inParagraph * inParagraph;
                inParagraph = 0;
            }
        } else if ((c == '.' && i >= 3 && (text[i - 1] | 0x20) == 'w' && (text[i - 2] | 0x20) == 'w'
                    && (text[i - 3] | 0x20) == 'w')
                   || (c == ':' && i + 2 < size && text[i + 1] == '/' && text[i + 2] == '/')) {
            ++inParagraph;
        } else if (c == '@') {
            ++ats;
        }
    }
    work += inParagraph * inParagraph;
    unsigned dialect = MD_DIALECT_GITHUB;
    if (work > kAutolinkWork)
        dialect &= ~unsigned(MD_FLAG_PERMISSIVEWWWAUTOLINKS | MD_FLAG_PERMISSIVEURLAUTOLINKS);
    if (ats > kMostBareEmailAddresses)
        dialect &= ~unsigned(MD_FLAG_PERMISSIVEEMAILAUTOLINKS);
    return dialect;
}

bool writeAll(const QByteArray &bytes)
{
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
           && std::fflush(stdout) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::variant<Options, int> parsed = parseArguments(argc, argv);
    if (const int *status = std::get_if<int>(&parsed))
        return *status;
    const Options &options = std::get<Options>(parsed);

    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        std::fprintf(stderr, "pennora-render: cannot read standard input\n");
        return 1;
    }
    // Invalid sequences become U+FFFD on the way through QString.
    const QByteArray markdown = QString::fromUtf8(input.readAll()).toUtf8();

    Page page{QByteArray(), markdown.constData(), markdown.size()};
    if (md_html(markdown.constData(), MD_SIZE(markdown.size()), collect, &page, dialectFor(markdown),
                MD_HTML_FLAG_SKIP_UTF8_BOM)
        != 0) {
        std::fprintf(stderr, "pennora-render: the Markdown could not be rendered\n");
        return 1;
    }
    QByteArray html = std::move(page.html);
    if (options.embedImages && options.baseDir)
        html = embedImages(html, *options.baseDir);
    if (!writeAll(html)) {
        std::fprintf(stderr, "pennora-render: cannot write standard output\n");
        return 1;
    }
    return 0;
}
