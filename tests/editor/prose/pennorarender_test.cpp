// The bundled renderer against the contract the reading view relies on.

#include "editor/prose/readingpresenter.h"
#include "foundation/processrunner.h"

#include "testutil.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

namespace R = editor::ReadingPresenter;
using namespace Qt::Literals::StringLiterals;

// The renderer's path comes from a compile-time macro, so these tests run the built binary.
const QString kRenderer = QStringLiteral(PENNORA_RENDER_BINARY);

foundation::process::RunResult render(const QString &markdown, const QStringList &arguments)
{
    // Runs the renderer with the markdown as its input and a 20 second limit, returning the exit
    // status and both output streams.
    return foundation::process::run(QStringList{kRenderer} + arguments, markdown, std::chrono::seconds(20));
}

QString html(const QString &markdown, const std::optional<QString> &baseDir = std::nullopt)
{
    // Uses the same arguments the reading presenter builds, so the renderer is checked as the app
    // calls it. A non-zero status is reported with stderr, but the output is still returned.
    const foundation::process::RunResult result = render(markdown, R::rendererArguments(baseDir));
    EXPECT_EQ(result.status, 0) << result.standardError.toStdString();
    return result.standardOutput;
}

TEST(PennoraRender, CommentsPassThroughOnTheirOwnLineBeforeTheNextBlock)
{
    // Each marker comment is kept verbatim on its own line, directly before the HTML of the block
    // that follows it, whatever that block's type.
    EXPECT_EQ(html(u"<!--S:1-->\n# Title\n\n<!--S:3-->\nSome *text*.\n\n<!--S:5-->\n- a\n- b\n\n<!--S:8-->\n> q"_s),
              u"<!--S:1-->\n<h1>Title</h1>\n<!--S:3-->\n<p>Some <em>text</em>.</p>\n<!--S:5-->\n<ul>\n<li>a</li>\n"
              "<li>b</li>\n</ul>\n<!--S:8-->\n<blockquote>\n<p>q</p>\n</blockquote>\n"_s);
}

TEST(PennoraRender, ListsNeverMixAndTextStaysUtf8)
{
    // Switching the bullet from "-" to "*" starts a second unordered list, and "1." starts an
    // ordered one: two ul and one ol.
    const QString lists = html(u"- a\n* b\n1. c\n"_s);
    EXPECT_EQ(lists.count(u"<ul>"_s), 2) << lists.toStdString();
    EXPECT_EQ(lists.count(u"<ol>"_s), 1) << lists.toStdString();

    EXPECT_EQ(html(u"Grüße — “so” 😀"_s), u"<p>Grüße — “so” 😀</p>\n"_s);
    // Bytes that are not UTF-8 come out as U+FFFD.
    const foundation::process::RunResult raw =
        foundation::process::run({u"/bin/sh"_s, u"-c"_s, u"printf 'caf\\351 ok' | \"$0\" -t html"_s, kRenderer},
                                 std::nullopt, std::chrono::seconds(20));
    EXPECT_EQ(raw.standardOutput, u"<p>caf\uFFFD ok</p>\n"_s);
}

TEST(PennoraRender, RelativeImagesUnderTheBaseFolderBecomeDataUris)
{
    QTemporaryDir dir;
    const QString piece = dir.filePath(u"piece"_s);
    testsupport::writeFile(piece + u"/assets/a.png"_s, "PNG!");
    testsupport::writeFile(piece + u"/assets/my pic.JPG"_s, "JPG!");
    testsupport::writeFile(piece + u"/assets/v.svg"_s, "<svg/>");
    testsupport::writeFile(piece + u"/assets/notes.txt"_s, "text");
    // This file lies in the parent of the base folder, so it is outside it.
    testsupport::writeFile(dir.filePath(u"outside.png"_s), "OUT!");

    const QString markdown = u"![a](assets/a.png) ![b](<assets/my pic.JPG>) ![c](assets/v.svg) "
                             "![d](assets/missing.png) ![e](assets/notes.txt) ![f](../outside.png) "
                             "![g](https://example.com/x.png)"_s;
    // Each embedded image becomes a data URI whose MIME type follows the extension, matched
    // case-insensitively: .JPG gives image/jpeg, .svg gives image/svg+xml.
    const QString out = html(markdown, piece);
    EXPECT_TRUE(out.contains(u"<img src=\"data:image/png;base64,UE5HIQ==\" alt=\"a\">"_s)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"<img src=\"data:image/jpeg;base64,SlBHIQ==\" alt=\"b\">"_s)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"<img src=\"data:image/svg+xml;base64,PHN2Zy8+\" alt=\"c\">"_s)) << out.toStdString();
    // Missing, of no image type, outside the base folder, or not a path:
    // left as they were.
    EXPECT_TRUE(out.contains(u"<img src=\"assets/missing.png\" alt=\"d\">"_s)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"<img src=\"assets/notes.txt\" alt=\"e\">"_s)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"<img src=\"../outside.png\" alt=\"f\">"_s)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"<img src=\"https://example.com/x.png\" alt=\"g\">"_s)) << out.toStdString();

    // Without a base folder nothing is embedded.
    EXPECT_TRUE(html(u"![a](assets/a.png)"_s).contains(u"src=\"assets/a.png\""_s));
}

TEST(PennoraRender, AnImageShownManyTimesIsEmbeddedOnce)
{
    QTemporaryDir dir;
    const QString piece = dir.filePath(u"piece"_s);
    testsupport::writeFile(piece + u"/a.png"_s, "PNG!");
    testsupport::writeFile(piece + u"/b.png"_s, "PNB!");
    testsupport::writeFile(piece + u"/c.png"_s, "PNC!");
    const QString out =
        html(u"![a](a.png) ![b](b.png) "_s.repeated(500) + u"![c](c.png) ![d](d.png) ![d](d.png)"_s, piece);
    // A repeated image gets a numbered class instead of a src, numbered in order of first
    // appearance. Its data goes once into a style block at the end of the page.
    EXPECT_EQ(out.count(u"<img class=\"pennora-image-1\" alt=\"a\">"_s), 500);
    EXPECT_EQ(out.count(u"<img class=\"pennora-image-2\" alt=\"b\">"_s), 500);
    EXPECT_TRUE(out.endsWith(u"<style>img.pennora-image-1{content:url(\"data:image/png;base64,UE5HIQ==\")}"
                             "img.pennora-image-2{content:url(\"data:image/png;base64,UE5CIQ==\")}</style>\n"_s))
        << out.right(300).toStdString();
    // The data for a appears once in all 500 uses.
    EXPECT_EQ(out.count(u"UE5HIQ=="_s), 1);
    // Shown once, an image keeps its data in place; a missing one stays a link.
    EXPECT_EQ(out.count(u"<img src=\"data:image/png;base64,UE5DIQ==\" alt=\"c\">"_s), 1);
    EXPECT_EQ(out.count(u"<img src=\"d.png\" alt=\"d\">"_s), 2);
}

TEST(PennoraRender, BareAddressesLinkUnlessOneParagraphHoldsThousands)
{
    // Ordinary texts, however long, keep their bare www and URL links.
    const QString paragraph = u"See www.example.com, https://example.com/a and me@example.com.\n\n"_s;
    const QString links = u"<p>See <a href=\"http://www.example.com\">www.example.com</a>, "
                          "<a href=\"https://example.com/a\">https://example.com/a</a> and "
                          "<a href=\"mailto:me@example.com\">me@example.com</a>.</p>\n"_s;
    EXPECT_EQ(html(paragraph), links);
    // The limit is per paragraph: 3000 short paragraphs all keep their links.
    EXPECT_EQ(html(paragraph.repeated(3000)), links.repeated(3000));
    // 2000 bare www addresses in one paragraph still all link.
    EXPECT_EQ(html(u"Addresses: "_s + u"www.a.b "_s.repeated(2000)).count(u"<a href"_s), 2000);

    // A paragraph of 20,000 of them (md4c's search for them grows with the
    // square of that number) shows them as text; links written as links and
    // e-mail addresses still link.
    const QString out =
        html(u"www.a.b http://a.b "_s.repeated(10000) + u"[site](https://s.example) x@y.z\n\n"_s + paragraph);
    EXPECT_FALSE(out.contains(u"<a href=\"http://www.a.b\">"_s));
    EXPECT_FALSE(out.contains(u"<a href=\"http://a.b\">"_s));
    EXPECT_TRUE(out.contains(u"<a href=\"https://s.example\">site</a>"_s)) << out.right(500).toStdString();
    EXPECT_TRUE(out.contains(u"<a href=\"mailto:x@y.z\">x@y.z</a>"_s)) << out.right(500).toStdString();
    EXPECT_TRUE(out.startsWith(u"<p>www.a.b http://a.b www.a.b"_s)) << out.left(200).toStdString();

    // Bare e-mail addresses link by the thousand, not past 100,000.
    EXPECT_EQ(html(u"a@b.c "_s.repeated(5000)).count(u"<a href=\"mailto:a@b.c\">"_s), 5000);
    // With 100001 bare e-mail addresses, none is linked.
    EXPECT_EQ(html(u"a@b.c "_s.repeated(100001)).count(u"<a href"_s), 0);
}

TEST(PennoraRender, QuotesAndListsNestNoDeeperThan64)
{
    struct Case {
        const char *name;
        QString markdown;
        QString deepest; // the page with nesting kept to 64
    };
    // The expected page nests exactly 64 quotes, whatever depth is written.
    const QString quotes = u"<blockquote>\n"_s.repeated(64) + u"<p>deep</p>\n"_s + u"</blockquote>\n"_s.repeated(64);
    // A numbered list level is an ol plus an li, so 32 levels make 64 nested elements.
    const QString lists = u"<ol>\n<li>"_s.repeated(32) + u"deep"_s + u"</li>\n</ol>\n"_s.repeated(32);
    const Case cases[] = {
        {"quotes", u"> "_s.repeated(100) + u"deep"_s, quotes},
        {"quotes without spaces", u">"_s.repeated(200) + u"deep"_s, quotes},
        {"numbered lists", u"1. "_s.repeated(60) + u"deep"_s, lists},
        {"bullet lists", u"- "_s.repeated(40) + u"deep"_s,
         u"<ul>\n<li>"_s.repeated(32) + u"deep"_s + u"</li>\n</ul>\n"_s.repeated(32)},
        // A task item's opening tag goes whole.
        {"a task item too deep", u"> "_s.repeated(70) + u"- [x] deep"_s,
         u"<blockquote>\n"_s.repeated(64) + u"deep"_s + u"</blockquote>\n"_s.repeated(64)},
        // Up to the limit, and in the writer's own HTML, nothing changes.
        {"64 levels", u"> "_s.repeated(64) + u"deep"_s, quotes},
        {"the writer's own tags", u"> "_s.repeated(64) + u"<blockquote>\n"_s,
         u"<blockquote>\n"_s.repeated(64) + u"<blockquote>\n"_s + u"</blockquote>\n"_s.repeated(64)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(html(c.markdown), c.deepest) << c.name;
}

TEST(PennoraRender, RefusesWhatItCannotDo)
{
    // No arguments, an unknown output format and --base-dir without its value all exit with status
    // 2.
    EXPECT_EQ(render(u"x"_s, {}).status, 2);
    EXPECT_EQ(render(u"x"_s, {u"-t"_s, u"latex"_s}).status, 2);
    EXPECT_EQ(render(u"x"_s, {u"-t"_s, u"html"_s, u"--base-dir"_s}).status, 2);
}

TEST(PennoraRender, ThePageKeepsCodeAndListsWholeAndStampsEveryBlock)
{
    const QString text = u"# Title\n\n```\nfirst\n\n\nsecond\n```\n\n- item\n\n  more of it\n\nLast"_s;
    // render annotates the text with source markers, hands the annotated markdown and folder to
    // the callback that runs the renderer, and waitFor blocks until the task ends.
    const R::Rendered page =
        QCoro::waitFor(R::render(text, std::nullopt, [](QString annotated, std::optional<QString> folder) {
            return R::runRenderer(kRenderer, annotated, folder);
        }));
    EXPECT_FALSE(page.rendererFailed);
    // No marker survives, neither escaped nor raw, because each has been turned into an attribute.
    EXPECT_FALSE(page.page.contains(u"&lt;!--S:"_s)) << page.page.toStdString();
    EXPECT_FALSE(page.page.contains(u"<!--S:"_s)) << page.page.toStdString();
    EXPECT_TRUE(page.page.contains(u"<h1 data-source-line=\"1\">"_s));
    EXPECT_TRUE(page.page.contains(u"<pre data-source-line=\"3\"><code>first\n\n\nsecond\n</code></pre>"_s))
        << page.page.toStdString();
    EXPECT_TRUE(page.page.contains(u"<ul data-source-line=\"10\">\n<li><p>item</p>\n<p>more of it</p>\n</li>"_s))
        << page.page.toStdString();
    EXPECT_TRUE(page.page.contains(u"<p data-source-line=\"14\">Last</p>"_s));
}

} // namespace
