/*
 * Exercises HTTP and local-file requests end to end. A fixture runs an in-process loopback server
 * on its own thread; a test builds a request against it, sends it, polls until it reports done,
 * then checks the result, the error text and the decoded content. The server handlers and the test
 * share a mutex, a condition variable and a flag, which keep one route hanging until teardown. The
 * last tests need no server: they map URLs to paths and load files from a temporary directory, and
 * the one that sends requests shuts the platform services down itself.
 */
#include "engine/bundle.h"
#include "engine/web_request.h"
#include "tools/bundle_builder.h"

#include "asset_test_util.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using asset_test::Bytes;
using asset_test::PollUntil;
using engine::WebRequest;
using engine::WebRequestResult;

// A loopback HTTP server on an ephemeral port.
class WebRequestTest : public ::testing::Test {
protected:
    // Registers the routes before the listening thread starts, so the handler tables do not change
    // while it serves. ASSERT_GT leaves SetUp early when no port could be bound, so no thread is
    // started on a dead socket.
    void SetUp() override {
        server_.Get("/text", [](const httplib::Request&, httplib::Response& res) { res.set_content("plain text", "text/plain"); });
        server_.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
        server_.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
            // The length is explicit because the data begins with a NUL byte; built from the bare
            // literal, the string would be empty.
            res.set_content(std::string("\0\1\2\xff", 4), "application/octet-stream");
        });
        server_.Get("/image.png", [](const httplib::Request&, httplib::Response& res) {
            auto png = asset_test::TinyPng();
            res.set_content(std::string(png.begin(), png.end()), "image/png");
        });
        server_.Get("/sound.wav", [](const httplib::Request&, httplib::Response& res) {
            auto wav = asset_test::MakeWav(1, 2, 11025, 16, asset_test::Pcm16({1, 2, 3, 4}));
            res.set_content(std::string(wav.begin(), wav.end()), "audio/wav");
        });
        // Captures this rather than a copy, so a test can swap bundle_ between two requests to the
        // same URL.
        server_.Get("/bundle.data", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(bundle_.begin(), bundle_.end()), "application/octet-stream");
        });
        server_.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            // The predicate covers both a release that came before this wait began and a spurious
            // wake-up. The 60-second limit ends the handler even if teardown never signals.
            released_.wait_for(lock, std::chrono::seconds(60), [this] { return release_; });
            res.set_content("late", "text/plain");
        });
        server_.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
            // Nineteen characters are exactly "multipart/form-data", which drops the boundary
            // parameter that follows it. The URL-encoded type is cut to "application/x-www-f" by
            // the same limit, hence the odd text in the expectations.
            std::string out = req.get_header_value("Content-Type").substr(0, 19) + "|";
            if (req.is_multipart_form_data()) {
                // The container is a multimap sorted by field name, so the echo comes out in name
                // order and not in the order the client added the fields.
                for (auto& [name, file] : req.files) out += name + "=" + file.content + ";" + file.filename + ";";
            } else {
                for (auto& [name, value] : req.params) out += name + "=" + value + ";";
            }
            res.set_content(out, "text/plain");
        });
        // Binding happens here, apart from listening, so that the port number is known before the
        // thread starts and Url can use it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::jthread([this] { server_.listen_after_bind(); });
        // Waits for the accept loop, for about ten seconds at the least before giving up, since
        // the thread may not have been scheduled yet.
        for (int i = 0; i < 10000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The order matters: hanging handlers are released first, because the server cannot finish
    // while one of its workers is still blocked. The client side is shut down next, and stopping
    // the server last lets listen_after_bind return, so that the jthread can be joined.
    void TearDown() override {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
        engine::PlatformServices::Shutdown();
        server_.stop();
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Sends a request and polls it to its end, returning it so that checks can be chained. The
    // check right after Send holds the rule that completion shows up during polling and not inside
    // Send, even for a fast answer. A request that never finishes is reported with its URL, but
    // the test goes on.
    static std::shared_ptr<WebRequest> Run(std::shared_ptr<WebRequest> request) {
        request->Send();
        EXPECT_FALSE(request->isDone());
        EXPECT_TRUE(PollUntil([&] { return request->isDone(); })) << request->url();
        return request;
    }

    httplib::Server server_;
    int port_ = 0;
    // Declared after server_, so it is destroyed, and thereby joined, before the server object
    // goes away.
    std::jthread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    // Guarded by mutex_; set once in TearDown and read by the wait predicate of the hanging route.
    bool release_ = false;
    // What /bundle.data serves. It is filled in before the request that reads it is sent, as the
    // handler runs on a server thread and takes no lock.
    std::vector<uint8_t> bundle_;
};

TEST_F(WebRequestTest, GetAnswersTextAndBytes) {
    auto text = Run(WebRequest::Get(Url("/text")));
    EXPECT_EQ(text->result(), WebRequestResult::Success);
    EXPECT_EQ(text->error(), "");
    EXPECT_EQ(text->responseCode(), 200);
    EXPECT_EQ(text->text(), "plain text");

    auto bytes = Run(WebRequest::Get(Url("/bytes")));
    // A zero byte at the front and 0xff at the end show that the body is kept by length and not
    // treated as text.
    EXPECT_EQ(bytes->bytes(), (std::vector<uint8_t>{0, 1, 2, 0xff}));

    auto empty = Run(WebRequest::Get(Url("/empty")));
    EXPECT_EQ(empty->result(), WebRequestResult::Success);
    EXPECT_EQ(empty->text(), "");
}

TEST_F(WebRequestTest, FormPostSendsTextFieldsEncodedAndBinaryFieldsAsParts) {
    engine::WebForm text;
    text.AddField("name", "a b&c=d");
    text.AddField("level", 7);
    auto plain = Run(WebRequest::Post(Url("/form"), text));
    EXPECT_EQ(plain->method(), "POST");
    // The value holds the form syntax itself. Sent unencoded, "a b&c=d" would be split at the
    // ampersand and arrive as name=a b plus a separate field c=d.
    EXPECT_EQ(plain->text(), "application/x-www-f|level=7;name=a b&c=d;");

    engine::WebForm mixed;
    mixed.AddField("note", "hi");
    mixed.AddBinaryData("log", {0, 'x', 0}, "log.bin");
    auto multipart = Run(WebRequest::Post(Url("/form"), mixed));
    // The length is needed for the NUL bytes inside: 20 characters up to the bar, 16 for the log
    // part with its file name, 9 for the note. The note ends in two semicolons because a text part
    // has an empty file name.
    EXPECT_EQ(multipart->text(), std::string("multipart/form-data|log=\0x\0;log.bin;note=hi;;", 45));

    // Empty values (a script's note = "", an empty log) are fields like any other, in both encodings.
    engine::WebForm emptyText;
    emptyText.AddField("name", "player");
    emptyText.AddField("note", "");
    EXPECT_EQ(Run(WebRequest::Post(Url("/form"), emptyText))->text(), "application/x-www-f|name=player;note=;");
    engine::WebForm emptyParts;
    emptyParts.AddField("note", "");
    emptyParts.AddBinaryData("log", {});
    // With no file name given, the binary part is sent as file.dat.
    EXPECT_EQ(Run(WebRequest::Post(Url("/form"), emptyParts))->text(), "multipart/form-data|log=;file.dat;note=;;");
}

// The cap is inclusive: a 10-byte body passes a cap of 10 and fails a cap of 9. Failure counts as
// a network error although the server answered, and the bytes received so far are dropped.
TEST_F(WebRequestTest, ABodyPastTheSizeCapFailsAndKeepsNothing) {
    struct Case {
        size_t cap;
        bool ok;
    };
    // "plain text" is 10 bytes; 0 is no cap.
    for (const Case c : {Case{0, true}, Case{10, true}, Case{9, false}}) {
        SCOPED_TRACE(c.cap);
        auto request = WebRequest::Get(Url("/text"));
        request->SetMaxBodySize(c.cap);
        Run(request);
        if (c.ok) {
            EXPECT_EQ(request->result(), WebRequestResult::Success);
            EXPECT_EQ(request->text(), "plain text");
        } else {
            EXPECT_TRUE(request->isNetworkError());
            EXPECT_EQ(request->error(), "Response body larger than 9 bytes");
            EXPECT_TRUE(request->bytes().empty());
        }
    }
}

// No handler is registered for this path, so the server answers 404 itself. An HTTP error and a
// network error exclude each other here, and the content getters return empty pointers.
TEST_F(WebRequestTest, HttpErrorKeepsTheStatusLineAsErrorText) {
    auto missing = Run(WebRequest::Get(Url("/missing")));
    EXPECT_EQ(missing->result(), WebRequestResult::ProtocolError);
    EXPECT_TRUE(missing->isHttpError());
    EXPECT_FALSE(missing->isNetworkError());
    EXPECT_EQ(missing->responseCode(), 404);
    EXPECT_EQ(missing->error(), "HTTP/1.1 404 Not Found");
    EXPECT_FALSE(missing->texture());
    EXPECT_FALSE(missing->assetBundle());
}

TEST_F(WebRequestTest, TimeOutAndAbortEndAHangingRequestWithoutHoldingUpOthers) {
    auto timed = WebRequest::Get(Url("/hang"));
    // One second, far below the 60 seconds the route may hang, so the client's limit is what ends
    // the request.
    timed->SetTimeout(1);
    timed->Send();
    auto aborted = WebRequest::Get(Url("/hang"));
    aborted->Send();
    // Other transfers go on meanwhile.
    auto quick = Run(WebRequest::Get(Url("/text")));
    EXPECT_EQ(quick->text(), "plain text");
    EXPECT_FALSE(aborted->isDone());

    int completions = 0;
    // Connected before Abort, which completes the request synchronously: the checks below pass
    // without any polling in between.
    aborted->completed().Connect([&](engine::AsyncOperation&) { ++completions; });
    aborted->Abort();
    EXPECT_TRUE(aborted->isDone());
    EXPECT_TRUE(aborted->isNetworkError());
    EXPECT_EQ(aborted->error(), "Request aborted");

    ASSERT_TRUE(PollUntil([&] { return timed->isDone(); }));
    EXPECT_TRUE(timed->isNetworkError());
    EXPECT_EQ(timed->error(), "Request timeout");
    // Gives a late completion from the transfer side the chance to arrive; the count must stay at
    // one.
    for (int i = 0; i < 5; ++i) engine::PlatformServices::PollMainThread();
    EXPECT_EQ(completions, 1);
}

TEST_F(WebRequestTest, ShutdownAbandonsARunningTransferAndJoinsItsThread) {
    auto hanging = WebRequest::Get(Url("/hang"));
    hanging->Send();
    auto quick = Run(WebRequest::Get(Url("/text")));  // the transfer thread is up and serving
    engine::PlatformServices::Shutdown();
    for (int i = 0; i < 5; ++i) engine::PlatformServices::PollMainThread();
    // An abandoned request is not completed as failed; it stays unfinished, so a caller waiting on
    // isDone across a shutdown would wait forever.
    EXPECT_FALSE(hanging->isDone());
    // The services start again on next use.
    EXPECT_EQ(Run(WebRequest::Get(Url("/text")))->text(), "plain text");
}

TEST_F(WebRequestTest, AConnectionFailureIsANetworkError) {
    // A port that was just free: bound, never listened on, closed.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zero-initialised, so the port is 0 and the kernel picks a free one at bind; getsockname then
    // reads back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    int port = ntohs(addr.sin_port);
    ::close(fd);
    auto refused = Run(WebRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/"));
    EXPECT_TRUE(refused->isNetworkError());
    EXPECT_EQ(refused->error(), "Cannot connect to destination host");
}

TEST_F(WebRequestTest, TexturesAndAudioClipsDecodeOffTheMainThreadOrOnFirstUse) {
    auto tex = Run(WebRequest::GetTexture(Url("/image.png")));
    ASSERT_TRUE(tex->texture());
    EXPECT_EQ(tex->texture()->width(), 2);

    auto clip = Run(WebRequest::GetAudioClip(Url("/sound.wav")));
    ASSERT_TRUE(clip->audioClip());
    EXPECT_EQ(clip->audioClip()->channels(), 2);
    // Four 16-bit values over two channels make two samples, so the count is per channel.
    EXPECT_EQ(clip->audioClip()->samples(), 2);

    // A plain request decodes on demand, once.
    auto plain = Run(WebRequest::Get(Url("/image.png")));
    auto first = plain->texture();
    ASSERT_TRUE(first);
    // Compares pointers: the second call must return the same texture object, not an equal one.
    EXPECT_EQ(first, plain->texture());
    EXPECT_FALSE(plain->audioClip());

    auto notAnImage = Run(WebRequest::GetTexture(Url("/text")));
    // The transfer itself worked; the failure comes from decoding "plain text" as an image, which
    // has its own result value.
    EXPECT_EQ(notAnImage->result(), WebRequestResult::DataProcessingError);
    EXPECT_FALSE(notAnImage->texture());
}

TEST_F(WebRequestTest, BundleOverHttpWithACacheEntry) {
    tools::BundleDesc desc{"ui/a.png.data", {}, {{"assets/gameassets/ui/a.png", "Texture2D", asset_test::TinyPng()}}};
    bundle_ = tools::BuildBundle(desc);
    engine::CachedAssetBundle entry{"ui/a_png_data", tools::ContentHash(desc)};
    auto request = Run(WebRequest::GetAssetBundle(Url("/bundle.data"), entry));
    EXPECT_EQ(request->result(), WebRequestResult::Success);
    // The entry is handed back unchanged, name and hash alike.
    EXPECT_EQ(request->cacheEntry(), entry);
    auto bundle = request->assetBundle();
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(bundle->LoadAsset("assets/gameassets/ui/a.png"));
    bundle->Unload(true);

    // Content that is not a bundle: the request itself succeeded, only the bundle is missing.
    bundle_ = Bytes("this is no zip");
    auto broken = Run(WebRequest::GetAssetBundle(Url("/bundle.data")));
    EXPECT_FALSE(broken->isNetworkError());
    EXPECT_FALSE(broken->isHttpError());
    EXPECT_EQ(broken->result(), WebRequestResult::DataProcessingError);
    EXPECT_FALSE(broken->assetBundle());
}

TEST(WebRequestFiles, UrlsMapToLocalFiles) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    // The "!" between package and inner path is dropped, giving base.apk/assets/..., and a jar URL
    // without one maps as well. nullopt means the URL is not a local file, which includes a bare
    // path with no scheme.
    std::vector<Case> cases = {
        {"jar:file:///data/app/base.apk!/assets/Android/ui/a.data", "/data/app/base.apk/assets/Android/ui/a.data"},
        {"jar:file:///pkg/x.data", "/pkg/x.data"},
        {"file:///persist/StreamingAssets/Android/a.data", "/persist/StreamingAssets/Android/a.data"},
        {"http://host/a.data", std::nullopt},
        {"/plain/path", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(WebRequest::LocalPathOfUrl(c.url), c.path) << c.url;
}

TEST(WebRequestFiles, BundleOverJarAndFileUrlsAndMissingFiles) {
    asset_test::TempDir package;
    tools::BundleDesc desc{"luascripts/64/bootstrap.data", {}, {{"assets/gameassets/main.bytes", "TextAsset", Bytes("print(1)")}}};
    package.Write("assets/Android/luascripts/64/bootstrap.data", tools::BuildBundle(desc));
    std::string packageRoot = package.path().string() + "!/assets/Android/";

    auto jar = WebRequest::GetAssetBundle("jar:file://" + packageRoot + "luascripts/64/bootstrap.data");
    jar->Send();
    ASSERT_TRUE(PollUntil([&] { return jar->isDone(); }));
    EXPECT_EQ(jar->result(), WebRequestResult::Success);
    ASSERT_TRUE(jar->assetBundle());
    auto script = std::dynamic_pointer_cast<engine::TextAsset>(jar->assetBundle()->LoadAsset("assets/gameassets/main.bytes"));
    ASSERT_TRUE(script);
    EXPECT_EQ(script->text(), "print(1)");

    auto text = WebRequest::Get("file://" + package.Write("notes.txt", Bytes("local")).string());
    auto missing = WebRequest::Get("jar:file://" + packageRoot + "nothing.data");
    auto odd = WebRequest::Get("ftp://host/file");
    // All three are in flight together; the missing file and the unsupported scheme must not keep
    // the readable one from finishing.
    for (auto& r : {text, missing, odd}) r->Send();
    ASSERT_TRUE(PollUntil([&] { return text->isDone() && missing->isDone() && odd->isDone(); }));
    EXPECT_EQ(text->text(), "local");
    EXPECT_TRUE(missing->isNetworkError());
    // The error has to name the file that was not found.
    EXPECT_NE(missing->error().find("nothing.data"), std::string::npos);
    EXPECT_TRUE(odd->isNetworkError());
    // Plain TEST cases have no TearDown, so the services started by these requests are stopped
    // here.
    engine::PlatformServices::Shutdown();
}

}  // namespace
