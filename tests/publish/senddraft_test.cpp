// Sending the open piece as a draft against the blog service's stand-in: the
// images checked here first, uploaded once each in order as exact multipart
// bodies streamed from disk, the references rewritten in the sent text only,
// the draft's URL recorded in the front matter; and every refusal and
// failure that must leave the piece and the service untouched.
#include "publish/senddraft.h"

#include "capturedlog.h"
#include "publishfixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

namespace Micropub = publish::Micropub;
using Micropub::DraftSend;
using Micropub::Outcome;
using publishtest::FakeBlogService;
using publishtest::PublishFixture;
using publishtest::Route;
using testsupport::LoopbackHttpServer;

// Front matter shared by the pieces below. The success test expects micropub_url to be appended
// after slug with the other keys left in this order, so any change here changes that expected file
// too.
const QByteArray kFront =
    "---\ntype: post\ntags: sea, gulls\npass_state: First Draft\norigin: writer\nslug: harbour\n---\n";

// Image bytes that hold what a careless multipart writer would trip on: CR
// LF, a NUL and a boundary-like line.
const QByteArray kGulls = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\r\n--pennora-X\r\n", 26) + QByteArray(70'000, 'g');
// The second image's bytes hold a CR LF CR LF pair followed by more text. A body cut at the first
// blank line would lose its tail.
const QByteArray kQuay = QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + "\r\n\r\nquay";

// Reads the sent text as the first string in the properties.content array of a create request's
// JSON body.
QString contentOf(const LoopbackHttpServer::Received &request)
{
    const QJsonObject properties = QJsonDocument::fromJson(request.body).object().value(u"properties"_qs).toObject();
    return properties.value(u"content"_qs).toArray().first().toString();
}

// Builds the exact body expected for one upload: a single part named "file" carrying the filename,
// the type, the raw bytes and then the closing delimiter with its trailing CR LF. Any extra
// header, whitespace or encoding in the real body makes the byte comparison fail.
QByteArray multipart(const QByteArray &boundary, const QByteArray &name, const QByteArray &type,
                     const QByteArray &bytes)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name
           + "\"\r\nContent-Type: " + type + "\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
}

// Takes the boundary from the request's Content-Type, accepting only the fixed prefix followed by
// an uppercase UUID. Anything else, including a missing header, gives an empty array, which the
// callers assert against.
QByteArray boundaryOf(const LoopbackHttpServer::Received &request)
{
    static const QRegularExpression pattern(
        u"^multipart/form-data; boundary=(pennora-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"_qs);
    const QRegularExpressionMatch match =
        pattern.match(QString::fromUtf8(request.header("Content-Type").value_or(QByteArray())));
    return match.hasMatch() ? match.captured(1).toUtf8() : QByteArray();
}

using SendDraft = PublishFixture;

TEST_F(SendDraft, UploadsEachImageOnceRewritesTheSentTextAndRecordsTheDraft)
{
    const QByteArray body = "# Harbour walk\n\n![Gulls on the quay](assets/gulls.png)\n\nWe walked.\n\n"
                            "![The quay at dusk](assets/quay.JPG \"At dusk\")\n\n![Gulls, again](assets/gulls.png)\n"
                            "![Elsewhere](https://example.com/x.png) and ![Other](images/y.png)\n";
    openPiece(kFront + body);
    testsupport::writeFile(asset("gulls.png"), kGulls);
    testsupport::writeFile(asset("quay.JPG"), kQuay);
    const QString base = service.endpoint().toString().section(u'/', 0, 2);
    // The first hosted URL needs angle brackets in Markdown.
    service.nameNextUploads({u"gulls_(1).png"_qs, u"quay.jpg"_qs});

    const DraftSend sent = send();

    const QString draft = base + u"/posts/1"_qs;
    // The outcome carries the draft and preview URLs that the service hands out for its first
    // post. There is no unrecorded reason, because writing the URL into the front matter
    // succeeded.
    EXPECT_EQ(sent, (DraftSend{Outcome::drafted(draft, base + u"/preview/1"_qs), std::nullopt}));
    ASSERT_EQ(routes(), (QList<Route>{Route::config, Route::media, Route::media, Route::create}));
    const auto &received = service.received();
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target, "/micropub?q=config");
    EXPECT_EQ(received[0].header("Authorization"), "Bearer token");
    EXPECT_TRUE(received[0].body.isEmpty());

    // Two uploads in first-appearance order, byte for byte, each with a
    // boundary of its own.
    const QByteArray first = boundaryOf(received[1]);
    const QByteArray second = boundaryOf(received[2]);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    // A different boundary for each upload shows that every body gets a fresh one rather than one
    // boundary reused across the send.
    EXPECT_NE(first, second);
    EXPECT_EQ(received[1].body, multipart(first, "gulls.png", "image/png", kGulls));
    // The type follows the extension whatever its case, so quay.JPG goes as image/jpeg while
    // keeping its own name.
    EXPECT_EQ(received[2].body, multipart(second, "quay.JPG", "image/jpeg", kQuay));
    EXPECT_EQ(received[1].header("Authorization"), "Bearer token");
    // Content-Length must equal the body's size, so the upload streamed from disk still declares
    // its full length in advance.
    EXPECT_EQ(received[1].header("Content-Length"), QByteArray::number(received[1].body.size()));

    const QString gullsURL = base + u"/uploads/gulls_(1).png"_qs;
    const QString quayURL = base + u"/uploads/quay.jpg"_qs;
    // In the sent text the hosted gulls URL contains parentheses and is wrapped in angle brackets,
    // while the quay URL is not wrapped. The "At dusk" title is dropped from the rewritten
    // reference.
    EXPECT_EQ(contentOf(received[3]),
              u"# Harbour walk\n\n![Gulls on the quay](<"_qs + gullsURL + u">)\n\nWe walked.\n\n![The quay at dusk]("_qs
                  + quayURL + u")\n\n![Gulls, again](<"_qs + gullsURL
                  + u">)\n![Elsewhere](https://example.com/x.png) and ![Other](images/y.png)\n"_qs);

    // The URL joins the front matter; every other key, their order and the
    // body stay as they were.
    EXPECT_EQ(testsupport::readFile(postFile()),
              "---\ntype: post\ntags: sea, gulls\npass_state: First Draft\norigin: writer\nslug: harbour\n"
              "micropub_url: "
                  + draft.toUtf8() + "\n---\n" + body);
}

// A backslash or a double quote in a file name would end or escape the
// quoted filename parameter: the upload names the file without them.
TEST_F(SendDraft, AnImageNameIsSentWithoutBackslashesOrDoubleQuotes)
{
    // The file name holds a backslash and a double quote. The same name is written to disk, so the
    // local checks pass and only the uploaded filename is in question.
    openPiece(kFront + "# T\n\n![Gulls](assets/\\gu\"lls.png)\n");
    testsupport::writeFile(asset("\\gu\"lls.png"), kGulls);
    const DraftSend sent = send();
    ASSERT_EQ(sent.outcome.which, Outcome::Case::drafted) << sent.outcome.description().toStdString();
    ASSERT_EQ(routes(), (QList<Route>{Route::config, Route::media, Route::create}));
    const auto &upload = service.received()[1];
    // Both characters are removed and the rest of the name is kept, giving gulls.png.
    EXPECT_EQ(upload.body, multipart(boundaryOf(upload), "gulls.png", "image/png", kGulls));
}

// Every case must be refused before any request: the service receives nothing and the post file
// stays byte for byte as opened.
TEST_F(SendDraft, LocalRefusalsSendNothingAtAll)
{
    struct Case {
        const char *name;
        QByteArray body;
        QString refusal;
    };
    // The first case shows that alt text is checked across all images before any type: the refusal
    // names the blank-alt a.png even though photo.heic comes earlier and would be refused for its
    // type.
    const QList<Case> cases{
        // Every alt text is checked before any type or file.
        {"blank alt after a good one", "# T\n\n![Photo](assets/p.heic)\n![Gulls](assets/a.png)\n![  ](assets/a.png)\n",
         u"assets/a.png has no alt text — a photo never ships without it."_qs},
        {"climbs out", "# T\n\n![Out](assets/../../outside.png)\n",
         u"Couldn't read assets/../../outside.png from this piece's assets."_qs},
        {"link out of the piece", "# T\n\n![Link](assets/link.png)\n",
         u"Couldn't read assets/link.png from this piece's assets."_qs},
        {"unsupported type", "# T\n\n![Gulls](assets/a.png)\n![Photo](assets/photo.heic)\n",
         u"assets/photo.heic is not a PNG/JPEG/GIF/WebP/SVG — Micro.blog can't host it."_qs},
        {"missing file", "# T\n\n![Gone](assets/gone.png)\n",
         u"Couldn't read assets/gone.png from this piece's assets."_qs},
        {"a folder", "# T\n\n![Folder](assets/folder.png)\n",
         u"Couldn't read assets/folder.png from this piece's assets."_qs},
        {"empty body", "\n\n  \n\t\n", u"This piece has no text to send."_qs},
    };
    // Each round sets up a readable a.png, a directory named folder.png, outside.png in the parent
    // of the piece folder, and link.png as a symbolic link to it. A path that leaves assets by ..
    // or by link gets the same message as a missing file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openPiece(kFront + c.body);
        testsupport::writeFile(asset("a.png"), kGulls);
        QDir().mkpath(asset("folder.png"));
        const QString outside = QDir(folder).filePath("../outside.png");
        testsupport::writeFile(outside, kGulls);
        QFile::link(outside, asset("link.png"));

        // A refusal never carries an unrecorded reason.
        EXPECT_EQ(send(), (DraftSend{Outcome::refused(c.refusal), std::nullopt}));
        EXPECT_TRUE(service.received().isEmpty());
        EXPECT_EQ(testsupport::readFile(postFile()), kFront + c.body);
    }
}

// The routes asserted below show that the first upload succeeds and the second gets the 500. One
// image is already hosted when the send ends, yet no create follows and the file is untouched.
TEST_F(SendDraft, AFailedUploadEndsTheSendAndLeavesThePieceAsItWas)
{
    const QByteArray text = kFront + "# T\n\n![A](assets/a.png)\n![B](assets/b.png)\n";
    openPiece(text);
    testsupport::writeFile(asset("a.png"), kGulls);
    testsupport::writeFile(asset("b.png"), kQuay);
    service.injectFault(Route::media, LoopbackHttpServer::answer(500, R"({"error":"disk full"})"), 1, 1);

    // The error field of the answer's JSON becomes the outcome's message, alongside the status.
    EXPECT_EQ(send().outcome, Outcome::requestFailed(500, u"disk full"_qs));
    EXPECT_EQ(routes(), (QList<Route>{Route::config, Route::media, Route::media}));
    EXPECT_TRUE(service.drafts().isEmpty());
    EXPECT_EQ(testsupport::readFile(postFile()), text);
}

// The observer runs as the service receives each request. Deleting b.png on the config request
// means it passed the local checks but is gone when its turn comes. Only a.png's upload is made,
// and the outcome is unreachable rather than a refusal.
TEST_F(SendDraft, AnImageThatCannotBeReadWhenItsTurnComesEndsTheSend)
{
    const QByteArray text = kFront + "# T\n\n![A](assets/a.png)\n![B](assets/b.png)\n";
    openPiece(text);
    testsupport::writeFile(asset("a.png"), kGulls);
    testsupport::writeFile(asset("b.png"), kQuay);
    // Checked and found readable, then gone before its upload.
    service.setObserver([this](const LoopbackHttpServer::Received &request) {
        if (FakeBlogService::routeOf(request) == Route::config)
            QFile::remove(asset("b.png"));
    });

    EXPECT_EQ(send().outcome, Outcome::unreachable(u"Couldn't read assets/b.png from this piece's assets."_qs));
    EXPECT_EQ(routes(), (QList<Route>{Route::config, Route::media}));
    EXPECT_TRUE(service.drafts().isEmpty());
    EXPECT_EQ(testsupport::readFile(postFile()), text);
}

// The config names a plain http media endpoint on another host. The send stops right after
// q=config with requestFailed carrying status 200 and the reason, and no upload is attempted.
TEST_F(SendDraft, AnUntrustworthyMediaEndpointUploadsNothing)
{
    openPiece(kFront + "# T\n\n![A](assets/a.png)\n");
    testsupport::writeFile(asset("a.png"), kGulls);
    service.injectFault(Route::config, LoopbackHttpServer::answer(200, R"({"media-endpoint":"http://x.test/m"})"));

    EXPECT_EQ(send().outcome, Outcome::requestFailed(200, u"no trustworthy media endpoint in q=config"_qs));
    EXPECT_EQ(routes(), (QList<Route>{Route::config}));
}

// Moving the folder out of the home during create leaves a real draft whose URL can't be written.
// The outcome stays drafted, unrecorded holds a non-empty reason, and exactly one line in the
// micropub log category names the draft URL.
TEST_F(SendDraft, ADraftWhoseURLCannotBeRecordedSaysWhyAndLogsIt)
{
    openPiece(kFront + "# T\n\nText.\n");
    // The piece leaves the Home while its draft is being made.
    service.setObserver([this](const LoopbackHttpServer::Received &request) {
        if (FakeBlogService::routeOf(request) == Route::create)
            QDir().rename(folder, dir.filePath(u"moved-away"_qs));
    });
    // The capture is created before the send, so it holds the line written during it.
    testsupport::CapturedLog log;

    const DraftSend sent = send();

    EXPECT_EQ(sent.outcome.which, Outcome::Case::drafted);
    ASSERT_TRUE(sent.unrecorded.has_value());
    EXPECT_FALSE(sent.unrecorded->isEmpty());
    const auto lines = log.linesOf(u"com.quendalstudio.Pennora.micropub"_qs);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].text.contains(sent.outcome.url));
}

// Renamed inside the Home while its draft is being made, the piece is still
// the one that records the draft, in its folder's new place.
TEST_F(SendDraft, ADraftIsRecordedWhereThePieceWentMeanwhile)
{
    openPiece(kFront + "# T\n\nText.\n");
    const QString renamed = folder + u"-renamed"_qs;
    // A rename that stays inside the home is followed: unrecorded stays empty, and post.md at the
    // new path gains micropub_url.
    service.setObserver([&](const LoopbackHttpServer::Received &request) {
        if (FakeBlogService::routeOf(request) == Route::create)
            QDir().rename(folder, renamed);
    });
    const DraftSend sent = send();
    ASSERT_EQ(sent.outcome.which, Outcome::Case::drafted);
    EXPECT_EQ(sent.unrecorded, std::nullopt);
    EXPECT_TRUE(testsupport::readText(renamed + u"/post.md"_qs).contains(u"micropub_url: "_qs + sent.outcome.url));
}

// Three states each get the same refusal and send nothing: the outline guard set to this piece's
// id, an open external file, and a new post draft that has not been saved. The guard is cleared
// and the external file closed before the next state.
TEST_F(SendDraft, SendsOnlyASavedPieceThatIsOpenAndSavesItFirst)
{
    openPiece(kFront + "# T\n\nText.\n");
    const QString refusal = u"Open a saved post to publish."_qs;

    model.piece().setOutlineGuardPieceID(id);
    EXPECT_EQ(send().outcome, Outcome::refused(refusal));
    model.piece().setOutlineGuardPieceID(std::nullopt);

    const QString outside = dir.filePath("outside.md");
    testsupport::writeFile(outside, "# Outside\n");
    model.piece().openExternalFile(QUrl::fromLocalFile(outside));
    ASSERT_TRUE(model.piece().externalSession());
    EXPECT_EQ(send().outcome, Outcome::refused(refusal));
    ASSERT_TRUE(model.piece().closeExternalFile());

    model.piece().newPostDraft();
    ASSERT_TRUE(model.piece().draft());
    EXPECT_EQ(send().outcome, Outcome::refused(refusal));
    EXPECT_TRUE(service.received().isEmpty());
}

// Unsaved edits are flushed before sending, so create carries the retyped text. With no images
// there is no q=config, so create is the only request.
TEST_F(SendDraft, UnsavedTextIsSavedAndSentAndAFailedSaveSendsNothing)
{
    openPiece(kFront + "# T\n\nText.\n");
    model.piece().session()->textDidChange(u"# T\n\nText, retyped.\n"_qs);
    EXPECT_EQ(send().outcome.which, Outcome::Case::drafted);
    ASSERT_EQ(service.received().size(), 1);
    EXPECT_EQ(contentOf(service.received()[0]), u"# T\n\nText, retyped.\n"_qs);

    // Another program changes the file under new words: the flush refuses.
    model.piece().session()->textDidChange(u"# T\n\nMine.\n"_qs);
    // The file changed on disk under unsaved words makes the flush refuse. The refusal's message
    // is the library's last error, and the request count stays at one.
    testsupport::writeFile(postFile(), kFront + "# T\n\nTheirs.\n");
    const Outcome refused = send().outcome;
    EXPECT_EQ(refused.which, Outcome::Case::refused);
    EXPECT_EQ(refused.message, model.library().lastError().value_or(QString()));
    EXPECT_EQ(service.received().size(), 1);
}

// The open piece B and a piece of its name, A, arriving in a project walked
// before it: B's text is sent and B records the draft; A is never read or
// written.
TEST_F(SendDraft, TheOpenPieceIsSentAndRecordedNeverItsNamesake)
{
    // Both pieces have the leaf folder essay. After the second rescan the library finds A at its
    // path and no longer finds B at b. The send still takes the open session's typed text and
    // records into B's post.md, and A's file is unchanged.
    const QString b = home + "/projects/B/essay";
    const QString a = home + "/projects/A/essay";
    testsupport::writeFile(b + "/post.md", kFront + "# B's essay\n\nB's words.\n");
    QCoro::waitFor(model.rescan());
    ASSERT_TRUE(model.library().postAt(b));
    model.piece().selectPiece(*model.library().postAt(b));
    model.piece().session()->textDidChange(u"# B's essay\n\nB's words, typed.\n"_qs);
    const QByteArray aFile = kFront + "# A's essay\n\nA's words.\n";
    testsupport::writeFile(a + "/post.md", aFile);
    QCoro::waitFor(model.rescan());
    ASSERT_TRUE(model.library().postAt(a));
    ASSERT_FALSE(model.library().postAt(b));

    const DraftSend sent = send();
    ASSERT_EQ(sent.outcome.which, Outcome::Case::drafted);
    EXPECT_EQ(sent.unrecorded, std::nullopt);
    ASSERT_EQ(routes(), QList<Route>{Route::create});
    EXPECT_EQ(contentOf(service.received()[0]), u"# B's essay\n\nB's words, typed.\n"_qs);
    // The name property is the first heading's text without its "# ".
    EXPECT_EQ(QJsonDocument::fromJson(service.received()[0].body)
                  .object()
                  .value(u"properties"_qs)
                  .toObject()
                  .value(u"name"_qs)
                  .toArray()
                  .first()
                  .toString(),
              u"B's essay"_qs);
    EXPECT_TRUE(testsupport::readText(b + "/post.md").contains("micropub_url: " + sent.outcome.url));
    EXPECT_EQ(testsupport::readFile(a + "/post.md"), aFile);
}

// Only references to a file under assets/ with a closing parenthesis are found; the title is not
// part of the path and an empty alt stays empty. The rewrite wraps a URL holding < and > in angle
// brackets, drops the title, and leaves unlisted references as they were. An empty map changes
// nothing.
TEST(Illustrations, FoundAndRewrittenAsTheMarkdownHasThem)
{
    const QString text = u"![A](assets/a.png \"T\")![](assets/b.gif)![C](assets/)![D](assets/d.png"_qs;
    EXPECT_EQ(Micropub::illustrations(text),
              (QList<Micropub::Illustration>{{u"A"_qs, u"assets/a.png"_qs}, {QString(), u"assets/b.gif"_qs}}));
    EXPECT_EQ(Micropub::rewriteIllustrations(text, {{u"assets/a.png"_qs, u"https://h/a<1>.png"_qs}}),
              u"![A](<https://h/a<1>.png>)![](assets/b.gif)![C](assets/)![D](assets/d.png"_qs);
    EXPECT_EQ(Micropub::rewriteIllustrations(text, {}), text);
    EXPECT_EQ(Micropub::uploadFileName(u"assets/a\"b\nc\u2028d\te.png"_qs), u"abcde.png"_qs);
    // A backslash would start an escape inside the quoted parameter.
    EXPECT_EQ(Micropub::uploadFileName(u"assets/\\aa\\.png"_qs), u"aa.png"_qs);
}

} // namespace
