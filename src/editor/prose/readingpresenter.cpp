#include "editor/prose/readingpresenter.h"

#include "editor/prose/markdownblockscanner.h"
#include "foundation/background.h"
#include "foundation/processrunner.h"
#include "foundation/threadpools.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>

#include <optional>

Q_LOGGING_CATEGORY(readingLog, "com.quendalstudio.Pennora.reading")

using namespace Qt::Literals::StringLiterals;

namespace editor::ReadingPresenter {

namespace {

using markdown::BlockScanner;

bool isBlankLine(QStringView line)
{
    for (QChar c : line) {
        if (c != u' ' && c != u'\t' && c != u'\r')
            return false;
    }
    return true;
}

QString marker(qsizetype line)
{
    return QStringLiteral("<!--S:%1-->").arg(line);
}

// How a marker may go before the run that starts with line: -1 not at all,
// 0 on the line before it, 1 with an empty line between (after a raw HTML
// line md4c reads an indented line as paragraph text, not code). It may go
// only where it leaves the renderer's state after the line as it was.
int markerSpacing(const BlockScanner &before, const BlockScanner &after, const BlockScanner::Fed &fed, QStringView line,
                  bool followed, qint64 offset, const QString &markerLine)
{
    // A line that goes on with a block or a list item stays with it.
    if (fed.continuesContainer || !fed.startedBlock)
        return -1;
    for (int spacing : {0, 1}) {
        BlockScanner trial = before;
        // At the top level after the marker, no offset matters.
        const BlockScanner::Fed marked = trial.feed(markerLine, true, offset);
        if (marked.type != BlockScanner::Line::html || !marked.startedBlock || !trial.atTopLevel()
            || trial.insideRawHtml())
            return -1;
        if (spacing == 1)
            trial.feed(QStringView(), true, offset);
        const BlockScanner::Fed moved = trial.feedLine(line, followed, offset);
        if (moved.type == fed.type && trial.sameAs(after))
            return spacing;
    }
    return -1;
}

// Start of the next "\n\n" or "\r\n\r\n" at or after from, or -1. One pass,
// so splitting a whole text stays linear.
qsizetype nextSeparator(const QString &text, qsizetype from)
{
    const qsizetype size = text.size();
    const QChar *c = text.constData();
    for (qsizetype i = from; i + 1 < size; ++i) {
        if (c[i] == u'\n' && c[i + 1] == u'\n')
            return i;
        if (c[i] == u'\r' && i + 3 < size && c[i + 1] == u'\n' && c[i + 2] == u'\r' && c[i + 3] == u'\n')
            return i;
    }
    return -1;
}

QString escaped(QString text)
{
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    return text;
}

// The policy comes first, so nothing of the page is read before it holds.
const QString kPageHead = QStringLiteral("<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\" "
                                         "content=\"")
                          + QLatin1String(kContentSecurityPolicy)
                          + QStringLiteral("\"><meta charset=\"utf-8\"><style>");

// Renders wait on their own workers, never behind the engine's commands;
// a newer page does not wait for a stuck renderer's time-out.
QThreadPool *rendererPool()
{
    static QThreadPool *const pool = foundation::namedPool("reading", {.maxThreads = 4});
    return pool;
}

} // namespace

QList<Block> blocks(const QString &text)
{
    QList<Block> out;
    qsizetype position = 0;
    qint64 line = 1;
    for (;;) {
        const qsizetype separator = nextSeparator(text, position);
        const qsizetype end = separator < 0 ? text.size() : separator;
        if (end > position) {
            out.append(Block{line, {position, end - position}});
            line += QStringView(text).sliced(position, end - position).count(u'\n');
        }
        if (separator < 0)
            break;
        position = separator;
        while (position < text.size() && (text[position] == u'\n' || text[position] == u'\r')) {
            if (text[position] == u'\n')
                ++line;
            ++position;
        }
    }
    return out;
}

namespace {

// The annotated text as it is written: lines joined with line feeds, and
// where they stand in UTF-8 bytes against the text. md4c can read a line's
// byte offset as a block's type (markdownblockscanner.h); within the stretch
// after a marker every line stands the same number of bytes from where it
// stood, and where that would change what md4c reads, spaces after the
// marker make the shift a whole multiple of 256.
class AnnotatedText {
public:
    explicit AnnotatedText(qsizetype reserve) { m_out.reserve(reserve); }

    void write(QStringView line)
    {
        if (m_wroteAny) {
            m_out += u'\n';
            ++m_bytes;
        }
        m_out += line;
        m_bytes += markdown::utf8Size(line);
        m_wroteAny = true;
    }
    void writeByteOrderMark() { m_out += QChar(0xFEFF); }
    void writeMarker(const QString &markerLine)
    {
        write(markerLine);
        m_markerEnd = m_out.size();
    }
    // The next line written stands at plainOffset in the text.
    void startsLineAt(qint64 plainOffset) { m_shift = m_bytes + (m_wroteAny ? 1 : 0) - plainOffset; }
    // md4c read byte from a line's offset in the text: whether it reads the
    // same here.
    bool readsAlike(quint8 byte) const
    {
        return (byte == BlockScanner::kItemType) == (quint8(byte + m_shift) == BlockScanner::kItemType);
    }
    void align()
    {
        const qint64 spaces = (256 - m_shift % 256) % 256;
        if (spaces == 0 || m_markerEnd < 0)
            return;
        m_out.insert(m_markerEnd, QString(spaces, u' '));
        m_bytes += spaces;
        m_shift += spaces;
    }
    bool wroteAny() const { return m_wroteAny; }
    QString take() { return std::move(m_out); }

private:
    QString m_out;
    qint64 m_bytes = 0; // after the byte order mark, which md4c skips
    bool m_wroteAny = false;
    qint64 m_shift = 0;
    qsizetype m_markerEnd = -1; // where the last marker line ends
};

} // namespace

QString annotate(const QString &text)
{
    AnnotatedText out(text.size() + text.size() / 8);
    QStringView body(text);
    // The renderer skips a byte order mark only at the very start.
    if (body.startsWith(QChar(0xFEFF))) {
        out.writeByteOrderMark();
        body = body.sliced(1);
    }
    const QList<QStringView> lines = body.split(u'\n');
    // Where each line starts in the text, in UTF-8 bytes.
    QList<qint64> offsets(lines.size() + 1);
    for (qsizetype i = 0; i < lines.size(); ++i)
        offsets[i + 1] = offsets[i] + markdown::utf8Size(lines[i]) + 1;
    BlockScanner scanner;
    // The state before the last non-blank line, and that line.
    BlockScanner beforeLast;
    qsizetype last = -1;
    qsizetype gapStart = 0;   // the blank lines since the last non-blank one
    bool gapKept = false;     // some of them are code or raw HTML
    bool gapReadsOff = false; // md4c reads one of them otherwise here
    const auto writeGap = [&](qsizetype end) {
        for (qsizetype j = gapStart; j < end; ++j)
            out.write(lines[j]);
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        const bool followed = i + 1 < lines.size();
        if (isBlankLine(line)) {
            const BlockScanner::Fed fed = scanner.feedLine(line, followed, offsets[i]);
            if (fed.type == BlockScanner::Line::fencedCode || fed.type == BlockScanner::Line::html)
                gapKept = true;
            if (fed.readOffsetByte && !out.readsAlike(*fed.readOffsetByte))
                gapReadsOff = true;
            continue;
        }
        const bool insideRun = i > 0 && gapStart == i;
        beforeLast = scanner;
        last = i;
        if (insideRun) {
            // A line holding lone carriage returns is several of md4c's.
            if (const std::optional<quint8> read = scanner.feedLine(line, followed, offsets[i]).readOffsetByte;
                read && !out.readsAlike(*read))
                out.align();
            out.write(line);
            gapStart = i + 1;
            continue;
        }
        // The first line of a run.
        BlockScanner direct = scanner;
        const BlockScanner::Fed fed = direct.feedLine(line, followed, offsets[i]);
        const QString markerLine = marker(i + 1);
        const int spacing = markerSpacing(scanner, direct, fed, line, followed, offsets[i], markerLine);
        if (spacing < 0 || gapKept) {
            // Blank lines inside code stay as they are, and so do those
            // before a line that continues a list item.
            writeGap(i);
        } else if (out.wroteAny()) {
            out.write(QStringView());
        }
        if (spacing >= 0) {
            out.writeMarker(markerLine);
            if (spacing == 1)
                out.write(QStringView());
            out.startsLineAt(offsets[i]);
        }
        // What md4c read in the gap decides what this line is in, or it
        // reads on one of the md4c lines that this line holds.
        if ((spacing < 0 && gapReadsOff) || (fed.readOffsetByte && !out.readsAlike(*fed.readOffsetByte)))
            out.align();
        out.write(line);
        scanner = direct;
        gapStart = i + 1;
        gapKept = false;
        gapReadsOff = false;
    }
    if (gapStart < lines.size()) {
        if (gapKept || scanner.keepsBlankLines()) {
            writeGap(lines.size());
        } else if (last >= 0) {
            // The last line ends the text now; keep its line break where the
            // renderer would read the line differently without one.
            BlockScanner followedBy = beforeLast;
            BlockScanner atEnd = beforeLast;
            if (followedBy.feedLine(lines[last], true, offsets[last]).type
                    != atEnd.feedLine(lines[last], false, offsets[last]).type
                || !followedBy.sameAs(atEnd))
                out.write(QStringView());
        }
    }
    return out.take();
}

namespace {

// Appends html with every marker followed by white space ending in a line
// break and an element start ("<" a letter, then letters or digits; ASCII
// all) turned into that element's attribute. A scan, not a regular
// expression, into the caller's buffer: pages run to megabytes of embedded
// images, and every copy of them costs. False when html had no such marker
// (it is appended as it is).
bool appendStamped(QString &out, QStringView html)
{
    static constexpr QStringView marker = u"<!--S:";
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const auto isLetter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    const auto isSpace = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    const qsizetype size = html.size();
    qsizetype copied = 0;
    for (qsizetype at = html.indexOf(marker); at >= 0; at = html.indexOf(marker, at + 1)) {
        qsizetype i = at + marker.size();
        const qsizetype digits = i;
        while (i < size && isDigit(html[i]))
            ++i;
        const QStringView line = html.sliced(digits, i - digits);
        if (line.isEmpty() || !html.sliced(i).startsWith(u"-->"))
            continue;
        i += 3;
        const qsizetype spaces = i;
        while (i < size && isSpace(html[i]))
            ++i;
        if (i == spaces || html[i - 1] != u'\n' || i + 1 >= size || html[i] != u'<' || !isLetter(html[i + 1]))
            continue;
        const qsizetype name = i + 1;
        i = name + 1;
        while (i < size && (isLetter(html[i]) || isDigit(html[i])))
            ++i;
        out += html.sliced(copied, at - copied);
        out += u'<';
        out += html.sliced(name, i - name);
        out += u" data-source-line=\""_s;
        out += line;
        out += u'"';
        copied = i;
        at = i - 1;
    }
    out += html.sliced(copied);
    return copied > 0;
}

} // namespace

QString stampSourceLines(const QString &html)
{
    QString out;
    out.reserve(html.size() + html.size() / 16);
    return appendStamped(out, html) ? out : html;
}

QString stylesheet()
{
    // Compiled in, so read once for every page of the process.
    static const QString css = [] {
        QFile file(QStringLiteral(":/reading.css"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return css;
}

QString fallbackPage(const QString &text)
{
    return kPageHead + stylesheet() + QStringLiteral("</style></head><body><pre data-source-line=\"1\">")
           + escaped(text) + QStringLiteral("</pre></body></html>");
}

QString page(const QString &html)
{
    static constexpr QStringView bodyStart = u"</style></head><body>", bodyEnd = u"</body></html>";
    const QString css = stylesheet();
    QString out;
    // One buffer, room for the attributes left: no copy of the page but this.
    out.reserve(kPageHead.size() + css.size() + bodyStart.size() + html.size() + html.size() / 16 + bodyEnd.size());
    out += kPageHead;
    out += css;
    out += bodyStart;
    appendStamped(out, html);
    out += bodyEnd;
    return out;
}

RendererLookup systemLookup()
{
    RendererLookup lookup;
    if (QCoreApplication::instance())
        lookup.bundledRenderer = QCoreApplication::applicationDirPath() + u'/' + QLatin1String(kBundledRendererName);
    if (qEnvironmentVariableIsSet(kRendererEnvironment))
        lookup.environmentPath = qEnvironmentVariable(kRendererEnvironment);
    lookup.fixedPaths = {QStringLiteral("/usr/local/bin/apex"), QStringLiteral("/usr/bin/apex")};
    return lookup;
}

std::optional<QString> apexPath(const RendererLookup &lookup)
{
    if (!lookup.bundledRenderer.isEmpty() && QFileInfo(lookup.bundledRenderer).isFile())
        return lookup.bundledRenderer;
    if (lookup.environmentPath)
        return lookup.environmentPath;
    for (const QString &path : lookup.fixedPaths) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return path;
    }
    return std::nullopt;
}

std::optional<QString> apexPath()
{
    return apexPath(systemLookup());
}

QStringList rendererArguments(const std::optional<QString> &pieceFolder)
{
    QStringList arguments{QStringLiteral("-t"), QStringLiteral("html"), QStringLiteral("--no-mixed-lists"),
                          QStringLiteral("--embed-images")};
    if (pieceFolder)
        arguments << QStringLiteral("--base-dir") << *pieceFolder;
    return arguments;
}

QCoro::Task<RunResult> runRenderer(QString program, QString annotated, std::optional<QString> pieceFolder,
                                   std::chrono::milliseconds timeout)
{
    const QStringList arguments = QStringList{program} + rendererArguments(pieceFolder);
    // The run waits on a worker of its own; the encoding and decoding of
    // pages of megabytes happen there too.
    QCoro::Task<RunResult> running = foundation::inBackground(rendererPool(), [arguments, annotated, timeout] {
        using foundation::process::RawRun;
        // Nobody waits for a page once the application quits.
        const RawRun run = foundation::process::runRaw(arguments, annotated.toUtf8(), timeout, kStandardErrorExcerpt,
                                                       foundation::process::AtQuit::end);
        const QString standardError = QString::fromUtf8(run.standardError);
        switch (run.outcome) {
        case RawRun::Outcome::notStarted:
            return RunResult{QString(), QStringLiteral("renderer failed to start: %1").arg(run.failure), QString()};
        case RawRun::Outcome::endedAtQuit:
            return RunResult{QString(), QStringLiteral("renderer ended by the quit"), QString()};
        case RawRun::Outcome::timedOut:
            return RunResult{QString(), QStringLiteral("renderer timed out after %1 ms").arg(qint64(timeout.count())),
                             standardError};
        case RawRun::Outcome::ended: break;
        }
        if (run.standardOutput.isEmpty()) {
            const int status = run.signalled ? -1 : run.status;
            return RunResult{QString(), QStringLiteral("renderer gave no output (exit status %1)").arg(status),
                             standardError};
        }
        return RunResult{QString::fromUtf8(run.standardOutput), QString(), standardError};
    });
    const RunResult result = co_await running;
    co_return result;
}

QCoro::Task<RunResult> runApex(QString annotated, std::optional<QString> pieceFolder)
{
    const std::optional<QString> program = apexPath();
    if (!program)
        co_return RunResult{QString(), QStringLiteral("no renderer found"), QString()};
    QCoro::Task<RunResult> running = runRenderer(*program, annotated, pieceFolder);
    co_return co_await running;
}

QCoro::Task<Rendered> render(QString text, std::optional<QString> pieceFolder, Runner runner)
{
    if (!runner)
        runner = runApex;
    // The text's annotation and the page's assembly are linear but run to
    // megabytes: they are done on a worker too, so the main thread only waits.
    QCoro::Task<QString> annotating = foundation::inBackground(rendererPool(), [text] { return annotate(text); });
    const QString annotated = co_await annotating;
    QCoro::Task<RunResult> running = runner(annotated, pieceFolder);
    const RunResult result = co_await running;
    if (!result.html.isEmpty()) {
        QCoro::Task<QString> assembling =
            foundation::inBackground(rendererPool(), [html = result.html] { return page(html); });
        const QString assembled = co_await assembling;
        co_return Rendered{assembled, false};
    }
    if (foundation::quitBegun())
        co_return Rendered{fallbackPage(text), true};
    // One line, whatever the renderer wrote.
    QString standardError = result.standardError.trimmed();
    standardError.replace(u'\n', QStringLiteral(" | "));
    qCWarning(readingLog).noquote() << "reading renderer:" << result.failure
                                    << (standardError.isEmpty() ? QString()
                                                                : QStringLiteral("; stderr: ") + standardError);
    co_return Rendered{fallbackPage(text), true};
}

QString repaintKey(qint64 generation, const QString &text)
{
    return QString::number(generation) + u':' + QString::number(qHash(text));
}

} // namespace editor::ReadingPresenter

namespace editor {

ReadingRenderer::ReadingRenderer(QObject *parent) : QObject(parent) {}

void ReadingRenderer::request(const QString &key, const QString &text, const std::optional<QString> &pieceFolder)
{
    const quint64 serial = ++m_serial;
    m_latestKey = key;
    QCoro::Task<void> detached = [](QPointer<ReadingRenderer> self, quint64 serial, QString key, QString text,
                                    std::optional<QString> pieceFolder,
                                    ReadingPresenter::Runner runner) -> QCoro::Task<void> {
        QCoro::Task<ReadingPresenter::Rendered> rendering = ReadingPresenter::render(text, pieceFolder, runner);
        const ReadingPresenter::Rendered result = co_await rendering;
        // Gone, or a newer text was asked for meanwhile.
        if (!self || self->m_serial != serial)
            co_return;
        emit self->rendered(key, result);
    }(QPointer<ReadingRenderer>(this), serial, key, text, pieceFolder, m_runner);
}

} // namespace editor
