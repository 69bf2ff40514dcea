// The reading view's source-line markers against md4c itself: the page made
// from the annotated text, with the markers taken out, is byte for byte the
// page made from the text, and every marker stands as a raw HTML block of its
// own at the top of the page, right before the line it names.

#include "editor/prose/readingpresenter.h"
#include "foundation/processrunner.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <md4c-html.h>
#include <md4c.h>

namespace {

namespace R = editor::ReadingPresenter;
using namespace Qt::Literals::StringLiterals;

// A marker may carry spaces after it, which move what follows by some bytes.
const QRegularExpression kMarkerLine(u"^<!--S:(\\d+)--> *$"_s);

void collect(const MD_CHAR *text, MD_SIZE size, void *out)
{
    static_cast<QByteArray *>(out)->append(text, qsizetype(size));
}

// As the bundled renderer renders (src/editor/prose/render/main.cpp), but for
// its limit of 64 nested quotes, lists and items, which no text here reaches.
QString rendered(const QString &markdown)
{
    const QByteArray bytes = markdown.toUtf8();
    QByteArray html;
    const int status = md_html(bytes.constData(), MD_SIZE(bytes.size()), collect, &html, MD_DIALECT_GITHUB,
                               MD_HTML_FLAG_SKIP_UTF8_BOM);
    EXPECT_EQ(status, 0);
    return QString::fromUtf8(html);
}

QString withoutMarkers(QString html)
{
    static const QRegularExpression marker(u"<!--S:\\d+-->\\n"_s);
    return html.remove(marker);
}

// The markers md4c reads as the first line of a raw HTML block at the top of
// the document, where nothing else can change around them.
int topLevelMarkers(const QString &annotated)
{
    struct Walk {
        QList<MD_BLOCKTYPE> open;
        bool firstLineOfHtml = false;
        int markers = 0;
    } walk;
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = [](MD_BLOCKTYPE type, void *, void *data) {
        auto *w = static_cast<Walk *>(data);
        w->open.append(type);
        w->firstLineOfHtml = type == MD_BLOCK_HTML && w->open.size() == 2;
        return 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE, void *, void *data) {
        auto *w = static_cast<Walk *>(data);
        w->open.removeLast();
        w->firstLineOfHtml = false;
        return 0;
    };
    parser.enter_span = [](MD_SPANTYPE, void *, void *) { return 0; };
    parser.leave_span = [](MD_SPANTYPE, void *, void *) { return 0; };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR *text, MD_SIZE size, void *data) {
        auto *w = static_cast<Walk *>(data);
        if (w->firstLineOfHtml && kMarkerLine.match(QString::fromUtf8(text, qsizetype(size))).hasMatch())
            ++w->markers;
        w->firstLineOfHtml = false;
        return 0;
    };
    const QByteArray bytes = annotated.toUtf8();
    EXPECT_EQ(md_parse(bytes.constData(), MD_SIZE(bytes.size()), &parser, &walk), 0);
    return walk.markers;
}

// Empty when the markers are sound, else what is wrong. The pages must be the
// same byte for byte: md4c 0.4.8 decides whether a list item began with two
// blank lines from bytes that may hold a line's offset, so markers that move
// the text by some bytes can change the page, and the annotation must keep
// that from showing.
QString judge(const QString &plain)
{
    const QString annotated = R::annotate(plain);
    const QString page = rendered(annotated);
    if (page.contains(u"&lt;!--S:"_s))
        return u"a marker shows in the page"_s;

    // Each marker names the line that follows it (after one empty line
    // before an indented code block).
    const QList<QStringView> lines = QStringView(plain).split(u'\n');
    const QList<QStringView> out = QStringView(annotated).split(u'\n');
    int markers = 0;
    qint64 previous = 0;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QRegularExpressionMatch m = kMarkerLine.match(out[i]);
        if (!m.hasMatch())
            continue;
        ++markers;
        const qint64 number = m.captured(1).toLongLong();
        qsizetype next = i + 1;
        if (next < out.size() && out[next].isEmpty())
            ++next;
        if (number <= previous || number > lines.size() || next >= out.size() || out[next] != lines[number - 1])
            return u"marker %1 does not stand before line %1"_s.arg(number);
        previous = number;
    }
    if (topLevelMarkers(annotated) != markers)
        return u"a marker is read inside another block"_s;

    const QString expected = rendered(plain);
    if (withoutMarkers(page) != expected)
        return u"the page differs:\n"_s + withoutMarkers(page) + u"\ninstead of:\n"_s + expected;
    return {};
}

std::string shown(const QString &text)
{
    QString s = text;
    s.replace(u"\\"_s, u"\\\\"_s).replace(u"\n"_s, u"\\n"_s).replace(u"\t"_s, u"\\t"_s).replace(u"\r"_s, u"\\r"_s);
    return s.toStdString();
}

TEST(ReadingMarkers, ThePageIsTheSameWithAndWithoutThemForTheseTexts)
{
    const QString texts[] = {
        // Indented code after a paragraph, at the start, and with blank lines
        // inside (one of spaces deeper than the code).
        u"para\n\n    code"_s,
        u"    code\n\nText"_s,
        u"Intro\n\n    a\n\n\n    b\n      \n    c\n\nAfter"_s,
        u"\tcode with a tab\n\n\tmore"_s,
        // Fences as CommonMark and md4c track them.
        u"```\ncode\n\n    ```\n\nstill code\n```\n\nAfter"_s,
        u"    ```\n\nnot a fence\n\n```\n\nIn a fence\n\n   ```\n\nAfter"_s,
        u"Text\n    ```\n\ninside md4c's fence\n```\n\nAfter"_s,
        u"```\nunclosed\n\n\n"_s,
        u"~~~\n```\n\n~~~~\n\nAfter"_s,
        // A fence opened on a list line closes with the item.
        u"- ```\n  code\n\n  more\n\nAfter the list\n\nAnd more"_s,
        u"1. item\n   ```\n   x\n\n\nOut of the list"_s,
        u"- a\n\n  ```\n  x\n\n```\n\nLast"_s,
        u"> ```\n> quoted code\n\nAfter the quote"_s,
        // Raw HTML blocks that run past blank lines.
        u"<pre>\nfirst\n\nsecond\n</pre>\n\nAfter"_s,
        u"<script>\nlet a = 1;\n\nlet b = 2;\n</script>\n\nAfter"_s,
        u"<style>\np { }\n\n</style>\nText\n\nAfter"_s,
        u"<textarea>\none\n\ntwo\n</textarea>\n\nAfter"_s,
        u"<?php\necho 1;\n\n?>\n\nAfter"_s,
        u"<!DOCTYPE html\n\n>\n\nAfter"_s,
        u"<![CDATA[\nx\n\n]]>\n\nAfter"_s,
        u"<div>\na\n\nb\n</div>"_s,
        u"<prefix>\n\nafter a type 1 start"_s,
        // An HTML comment spanning two blank-separated runs, and more.
        u"Intro\n\n<!-- first run\n\nsecond run -->\n\nAfter"_s,
        u"<!--\nfirst run\n\nsecond run\n\n-->\nAfter\n\nEnd"_s,
        u"Para\n<!-- a\n\nb -->\n\nc"_s,
        u"<!-- a -->\n\n<!-->\n\n<!--->\n\nText"_s,
        u"<!--"_s,
        u"Text\n\n<!--"_s,
        // Lists: items after blank lines, continuations, changes of list.
        u"1. a\n\n2. b\n\n3. c"_s,
        u"- a\n\n* b\n\n+ c\n\n1. d\n\n1) e"_s,
        u"- a\n\n  more\n\n    - nested\n- b\n\nPara\n\n  indented"_s,
        u"-\n\n  foo\n\n  ```\n\nx"_s,
        u"- a\n\n      code in the item\n\nAfter"_s,
        u"- a\n-\n\n  b\n\nc"_s,
        u"> quote\n\n> another\n\n    code"_s,
        u"- a\n\n\n\n- b"_s,
        u"Text\n- item\n\n  continued\n\nLast"_s,
        // Headings, rules, tables, line ends.
        u"# Title\n\n\nText\n===\n\n---\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nAfter"_s,
        u"A  \r\nB\r\n\r\nC"_s,
        u"A\n  \nB\n\t\nC"_s,
        u"\n\nLeading\n\n\n"_s,
        u"\uFEFFWith a byte order mark\n\nSecond"_s,
        u"\uFEFF\n\nBlank first"_s,
        // Link reference definitions, which md4c takes out of a paragraph
        // when it ends: an underline after them starts a paragraph, and a
        // paragraph made only of them leaves its list item empty.
        u"[a]: /u\n-\n-\n  ```\n\ntext"_s,
        u"[a]: /u\n===\n\n    code"_s,
        u"[a]:\n---\n\n- x\n\n\n  y"_s,
        u"[a]: /u\n[b]: </v> 'title'\n-\n| a |\n|---|\n\nAfter"_s,
        u"[a]: /u\n'unclosed\n-\n\n    code"_s,
        u"- [a]: /u\n\n\n  text"_s,
        u"1. [a]:\n   /u\n   \"t\"\n\n\n   text"_s,
        // Where md4c reads a line's byte offset as a block's type.
        u"\n1. a\n\n\n    code"_s,
        u"\n2. b\n  \n\n   x"_s,
        u"\n1. a\r\r\r    code"_s,
        u"\u00e9"_s.repeated(127) + u"x\n\n1. a\n\n\n    code"_s,
        u"- <!--\n"_s.repeated(182) + u"- <!-- -->\n\n\n  text"_s,
        u"- <!--\n"_s.repeated(217) + u"- <!-- -->\n\n\n  text"_s,
    };
    for (const QString &text : texts) {
        const QString fault = judge(text);
        EXPECT_TRUE(fault.isEmpty()) << shown(text) << "\nannotated: " << shown(R::annotate(text)) << "\n"
                                     << fault.toStdString();
    }
}

// A random text of lines made from Markdown's block openers, closers and
// prefixes, mixed with blank lines.
QString randomText(QRandomGenerator &random)
{
    static const QStringList prefixes = {
        u""_s,     u""_s,       u""_s,     u""_s,     u" "_s,   u"  "_s,  u"   "_s,  u"    "_s, u"      "_s,
        u"\t"_s,   u"- "_s,     u"* "_s,   u"+ "_s,   u"1. "_s, u"2) "_s, u"10. "_s, u"> "_s,   u"> > "_s,
        u"  - "_s, u"    - "_s, u"- > "_s, u"> - "_s, u"-"_s,   u">"_s,   u"1."_s,   u"-   "_s, u"- \t"_s,
    };
    static const QStringList bodies = {
        u"text"_s,
        u"more words here"_s,
        u"*a* `b`"_s,
        u"```"_s,
        u"```js"_s,
        u"``` a`b"_s,
        u"~~~"_s,
        u"````"_s,
        u"~~~~ x"_s,
        u"<pre>"_s,
        u"</pre>"_s,
        u"<pre>x</pre>"_s,
        u"<script>"_s,
        u"</script>"_s,
        u"<style>"_s,
        u"</style>"_s,
        u"<textarea>"_s,
        u"</textarea>"_s,
        u"<!--"_s,
        u"-->"_s,
        u"<!-- c -->"_s,
        u"<!-- a"_s,
        u"b -->"_s,
        u"<?php"_s,
        u"?>"_s,
        u"<!DOCTYPE x"_s,
        u">"_s,
        u"<![CDATA["_s,
        u"]]>"_s,
        u"<div>"_s,
        u"</div>"_s,
        u"<div class=\"x\">"_s,
        u"<span>"_s,
        u"</span>"_s,
        u"<a href='x'>"_s,
        u"<thead>"_s,
        u"<p>"_s,
        u"# Heading"_s,
        u"## H"_s,
        u"#"_s,
        u"---"_s,
        u"***"_s,
        u"* * *"_s,
        u"___"_s,
        u"==="_s,
        u"| a | b |"_s,
        u"|---|---|"_s,
        u"a | b"_s,
        u"--|--"_s,
        u"- [ ] task"_s,
        u"2. item"_s,
        u"-"_s,
        u"1)"_s,
        u""_s,
        u"x\ty"_s,
        u"[a]: /u"_s,
        u"[a]: /u 't'"_s,
        u"[b]:"_s,
        u"</v> \"t\""_s,
        u"'t'"_s,
        u"[a]"_s,
        u"\u00e9\u00e9"_s,
    };
    static const QStringList blanks = {u""_s, u""_s, u""_s, u"  "_s, u"\t"_s, u"     "_s};
    QStringList lines;
    const int count = 1 + int(random.bounded(random.bounded(8) == 0 ? 60 : 14));
    for (int i = 0; i < count; ++i) {
        if (random.bounded(4) == 0) {
            lines.append(blanks[random.bounded(qsizetype(blanks.size()))]);
            continue;
        }
        QString line = prefixes[random.bounded(qsizetype(prefixes.size()))];
        if (random.bounded(4) == 0)
            line += prefixes[random.bounded(qsizetype(prefixes.size()))];
        // Now and then a line of any length, so that lines fall at every
        // byte offset.
        line += random.bounded(12) == 0 ? QString(random.bounded(256), u'x')
                                        : bodies[random.bounded(qsizetype(bodies.size()))];
        if (random.bounded(30) == 0)
            line += u'\r';
        lines.append(line);
    }
    QString text = lines.join(u'\n');
    if (random.bounded(2) == 0)
        text += u'\n';
    return text;
}

TEST(ReadingMarkers, ThePageIsTheSameWithAndWithoutThemForRandomTexts)
{
    QRandomGenerator random(20240611);
    constexpr int kTexts = 6000;
    int faults = 0;
    for (int i = 0; i < kTexts && faults < 5; ++i) {
        const QString text = randomText(random);
        const QString fault = judge(text);
        if (!fault.isEmpty()) {
            ++faults;
            ADD_FAILURE() << "text #" << i << ": " << shown(text) << "\nannotated: " << shown(R::annotate(text)) << "\n"
                          << fault.toStdString();
        }
    }
}

TEST(ReadingMarkers, TheBundledRendererRendersAsThisTestDoes)
{
    for (const QString &text : {u"# T\n\n- a\n\n  b\n\n<div>\n\n    code\n\n| a |\n|---|\n| 1 |"_s,
                                u"\uFEFF<!--S:1-->\nText ~~gone~~ www.example.com\n\n- [x] done"_s}) {
        const foundation::process::RunResult run = foundation::process::run(
            QStringList{QStringLiteral(PENNORA_RENDER_BINARY)} + R::rendererArguments(std::nullopt), text,
            std::chrono::seconds(20));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput, rendered(text));
    }
}

} // namespace
