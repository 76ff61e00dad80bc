// The HTTP request component against loopback servers: GET and form POST outcomes, the frame-time
// time-out, and disposal of the request on every way out of its routine.
#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/clogger.h"
#include "engine/application.h"
#include "engine/asset_async.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "resources/http_connnection.h"
#include "core/md5_hash.h"
#include "script/class.h"
#include "script/lua_state.h"

using Framework::HttpConnnection;

namespace {

// Accepts connections and never answers; counts the connections whose client has closed them. Every
// wait is bounded by poll time-outs and the stop request.
class HangingServer {
public:
    // Port 0 in the address lets the kernel pick a free loopback port, which getsockname then
    // reads back for Url(). The thread starts last, because Serve polls listener_ at once.
    HangingServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 8) != 0)
            throw std::runtime_error("HangingServer: bind/listen");
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
    }
    // The join comes before the closes: until then the thread still polls these descriptors and
    // changes clients_. A stop is noticed after one poll time-out at the latest, about 20 ms.
    ~HangingServer() {
        thread_.request_stop();
        thread_.join();
        for (int c : clients_) ::close(c);
        ::close(listener_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hang"; }
    int accepted() const { return accepted_.load(); }
    int closedByClient() const { return closed_.load(); }

private:
    // One thread does all the socket work. The poll set is rebuilt each round because accepts and
    // closes change clients_. Request bytes are read and dropped, so a client waits until it gives
    // up by itself.
    void Serve(std::stop_token stop) {
        std::vector<pollfd> fds;
        while (!stop.stop_requested()) {
            // Slot 0 is the listener, so the clients start at index 1 in the loop below.
            fds.assign(1, pollfd{listener_, POLLIN, 0});
            for (int c : clients_) fds.push_back(pollfd{c, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept(listener_, nullptr, nullptr);
                if (c >= 0) {
                    clients_.push_back(c);
                    ++accepted_;
                }
            }
            // This walks the polled snapshot, not clients_, so the erase below cannot upset the
            // iteration. A client accepted in this round has no slot yet and is first polled in
            // the next one.
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[1024];
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                // recv gives 0 for an orderly close and a negative value for a reset; both count
                // as closed by the client. A positive count is just the request text arriving.
                if (n <= 0) {
                    ++closed_;
                    ::close(fds[i].fd);
                    // Without the erase, the next round would poll a closed descriptor and the
                    // destructor would close the number again, perhaps after its reuse by another
                    // socket.
                    std::erase(clients_, fds[i].fd);
                }
            }
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::vector<int> clients_;  // server thread only until the join
    // Atomic because the test thread reads the counters while the server thread raises them.
    std::atomic<int> accepted_{0};
    std::atomic<int> closed_{0};
    std::jthread thread_;
};

// The component runs on engine frames that the tests tick by hand, while the servers run on real
// threads. TickUntil advances both kinds of time; WaitReal lets only real time pass.
class AppHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ResetForTests();
        Framework::CLogger::ResetForTests();
        engine::Time::SetClock(std::make_shared<engine::FakeClock>());
        // Exceptions that the engine catches and logs end up in this list, so a test can tell a
        // logged exception from one that was lost.
        hook = engine::Application::logMessageReceived().Connect(
            [this](const std::string& m, const std::string&, engine::LogType t) {
                if (t == engine::LogType::Exception) exceptions.push_back(m);
            });
        host = engine::SceneObject::Create("SelvaneStarter");
        http = host->AddComponent<HttpConnnection>();
    }
    void TearDown() override {
        engine::ResetForTests();
        engine::PlatformServices::Shutdown();
    }

    struct Report {
        bool ok;
        std::string msg;
    };
    // The callback keeps a reference to the vector, which must therefore outlive the request. It
    // appends instead of overwriting, so a second report of the same request shows in the size.
    Framework::HttpConnCallback Recorder(std::vector<Report>& into) {
        return [&into](bool ok, const std::string& msg) { into.push_back({ok, msg}); };
    }
    // Frames of 20 ms until `done` holds; bounded by real time, generously.
    template <class F>
    bool TickUntil(F done) {
        // At 2 ms or more of real time a frame, 20 s allow at most about 10000 frames, or 200 s of
        // frame time. That stays below the 1000 s time-out used with this helper, so such a
        // request cannot time out while it waits.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            engine::Engine::Tick(0.02f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Runs no frames, so waiting here for a socket event uses up nothing of a request's time-out.
    template <class F>
    static bool WaitReal(F done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    engine::SceneObject* host = nullptr;
    HttpConnnection* http = nullptr;
    std::vector<std::string> exceptions;
    engine::ConnectionId hook = 0;
};

// Runs the same outcomes from C++ and from Lua against a live server, then stops that server to
// get a refused connection.
TEST_F(AppHttpTest, GetAndPostReportTheBodyOrTheError) {
    httplib::Server server;
    server.Get("/hello", [](const httplib::Request&, httplib::Response& r) { r.set_content("hi", "text/plain"); });
    server.Get("/empty", [](const httplib::Request&, httplib::Response& r) { r.set_content("", "text/plain"); });
    // Echoes the method and the decoded fields, so one string comparison checks both the choice of
    // GET or POST and the encoding of the values.
    server.Get("/query", [](const httplib::Request& q, httplib::Response& r) {
        r.set_content(q.method + " a=" + q.get_param_value("a") + " b=" + q.get_param_value("b"), "text/plain");
    });
    server.Post("/form", [](const httplib::Request& q, httplib::Response& r) {
        r.set_content(q.method + " a=" + q.get_param_value("a") + " b=" + q.get_param_value("b"), "text/plain");
    });
    server.set_keep_alive_max_count(1);  // no idle keep-alive to wait out at stop
    const int port = server.bind_to_any_port("127.0.0.1");
    std::jthread serving([&] { server.listen_after_bind(); });
    // Declared after the thread, so it is destroyed first: the server stops, then the jthread
    // joins. Without it, a failed ASSERT would return into a join that waits for listen_after_bind
    // for ever.
    struct Stop {
        httplib::Server& s;
        ~Stop() { s.stop(); }
    } stop{server};
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    // The space and the ampersand need escaping. Sent raw, "x y&z" would be cut at the ampersand
    // and b would arrive as "x y".
    engine::WebForm form;
    form.AddField("a", "1");
    form.AddField("b", "x y&z");
    struct Case {
        std::string url;
        std::optional<engine::WebForm> form;
        bool ok;
        std::string msg;  // the whole body, or a part of the error text
    };
    // A case without a form is sent as GET, one with a form as POST. The empty body must still
    // count as a success, and a 404 as a failure although the server did answer.
    std::vector<Case> cases = {
        {base + "/hello", std::nullopt, true, "hi"},
        {base + "/empty", std::nullopt, true, ""},
        {base + "/query?a=1&b=2", std::nullopt, true, "GET a=1 b=2"},
        {base + "/form", form, true, "POST a=1 b=x y&z"},
        {base + "/missing", std::nullopt, false, "404"},
    };
    // All started in the same frame; each reports once.
    std::vector<std::vector<Report>> reports(cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        http->RequestWithForm(cases[i].url, cases[i].form, Recorder(reports[i]), 1000.0f);
    ASSERT_TRUE(TickUntil([&] {
        for (auto& r : reports)
            if (r.empty()) return false;
        return true;
    }));
    // A few more frames give a wrong second callback the chance to show before the sizes are
    // checked.
    for (int extra = 0; extra < 5; ++extra) engine::Engine::Tick(0.02f);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].url);
        ASSERT_EQ(reports[i].size(), 1u);
        EXPECT_EQ(reports[i][0].ok, cases[i].ok);
        if (cases[i].ok) EXPECT_EQ(reports[i][0].msg, cases[i].msg);
        else EXPECT_NE(reports[i][0].msg.find(cases[i].msg), std::string::npos) << reports[i][0].msg;
    }

    // From a script: the form as a table of fields, the callback a script function.
    {
        script::LuaState state;
        script::BindAll(state);
        state.SetGlobal("http", http);
        state.SetGlobal("base", base);
        // The last call passes an array instead of named fields and must raise a script error,
        // which pcall catches. It adds nothing to got, so the wait below expects three entries for
        // four calls.
        state.DoString(R"(
            got = {}
            http:RequestWithForm(base .. '/form', {a = 'x', b = 2}, function(ok, msg) got[#got + 1] = {ok, msg} end)
            http:RequestWithForm(base .. '/hello', nil, function(ok, msg) got[#got + 1] = {ok, msg} end, 1000)
            http:RequestWithForm(base .. '/form', {a = '', b = 'player'}, function(ok, msg) got[#got + 1] = {ok, msg} end)
            assert(not pcall(http.RequestWithForm, http, base, {1, 2}))
        )");
        ASSERT_TRUE(TickUntil([&] {
            lua_State* L = state.L();
            // The lambda runs once a frame and pushes the table each time; the guard restores the
            // stack so that it does not grow.
            script::detail::StackGuard guard(L);
            lua_getglobal(L, "got");
            return lua_objlen(L, -1) == 3;
        }));
        // Replies may come in any order, so they are sorted by text first: "POST a= " sorts before
        // "POST a=x", and upper-case "POST" before "hi". The number 2 arrives as the text "2", and
        // an empty value is still sent as a field.
        state.DoString(R"(
            table.sort(got, function(p, q) return p[2] < q[2] end)
            assert(got[1][1] == true and got[1][2] == 'POST a= b=player', got[1][2])
            assert(got[2][1] == true and got[2][2] == 'POST a=x b=2', got[2][2])
            assert(got[3][1] == true and got[3][2] == 'hi', got[3][2])
        )");
        state.Dispose();
    }

    // A refused connection is a failure with the engine's error text; no callback is fine too.
    server.stop();
    // Once the thread has ended nothing listens on the port, so the next connection is refused
    // instead of being served by a server that is still stopping.
    serving.join();
    std::vector<Report> refused;
    http->RequestWithForm(base + "/hello", std::nullopt, Recorder(refused), 1000.0f);
    // Calling an empty std::function throws, so an unchecked call would turn up in the exceptions
    // list tested below.
    http->RequestWithForm(base + "/hello", std::nullopt, {}, 1000.0f);
    ASSERT_TRUE(TickUntil([&] { return !refused.empty(); }));
    EXPECT_FALSE(refused[0].ok);
    EXPECT_FALSE(refused[0].msg.empty());
    EXPECT_TRUE(exceptions.empty());
}

// The server accepts but does not answer, so the time-out alone can end these requests. Each frame
// is a whole second, which makes the frame count readable as elapsed time.
TEST_F(AppHttpTest, TimesOutInScaledFrameTime) {
    HangingServer server;
    // A NaN time-out (a script's 0/0) is the default one, 10 s.
    int requests = 0;
    for (const float timeout : {10.0f, std::nanf("")}) {
        SCOPED_TRACE(timeout);
        ++requests;
        std::vector<Report> reports;
        http->RequestWithForm(server.Url(), std::nullopt, Recorder(reports), timeout);
        // Waits for the connection before the first tick, so that there is one to be closed when
        // the request times out.
        ASSERT_TRUE(WaitReal([&] { return server.accepted() == requests; }));
        int frames = 0;
        while (reports.empty() && frames < 30) {
            engine::Engine::Tick(1.0f);
            ++frames;
            // At a time-out of 10 s, frame 10 must still be silent and the report must come by
            // frame 13. The loop limit of 30 only ends the test if no report comes at all.
            if (frames == 10) {
                EXPECT_TRUE(reports.empty()) << "reported before 10 s of frame time";
            }
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports[0].ok);
        EXPECT_EQ(reports[0].msg, "timeout");
        EXPECT_LE(frames, 13);
        // The abandoned request lets go of its connection.
        EXPECT_TRUE(WaitReal([&] { return server.closedByClient() == requests; }));
    }
    std::vector<Report> reports;

    // Half the time scale: the same time-out takes twice as many frames.
    engine::Time::SetTimeScale(0.5f);
    // Each tick now adds 0.5 s of scaled time, so 10 s need at least 20 frames.
    http->RequestWithForm(server.Url(), std::nullopt, Recorder(reports), 10.0f);
    int frames = 0;
    while (reports.empty() && frames < 40) {
        engine::Engine::Tick(1.0f);
        ++frames;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_GE(frames, 20);
}

// Checks clean-up on two exits that bypass the normal report: an exception out of the callback,
// and destruction of the component. The evidence is the server seeing its connection closed.
TEST_F(AppHttpTest, TheRequestIsDisposedWhenTheCallbackThrowsOrTheComponentGoes) {
    HangingServer server;
    int calls = 0;
    // Time-out 0: the request gets one frame, then the callback throws.
    http->RequestWithForm(server.Url(), std::nullopt, [&](bool, const std::string&) {
        ++calls;
        throw std::runtime_error("callback failed");
    }, 0.0f);
    // The connection must exist before the first frame, since with a time-out of 0 the request
    // ends almost at once and the close could otherwise not be counted.
    ASSERT_TRUE(WaitReal([&] { return server.accepted() == 1; }));
    for (int i = 0; i < 5; ++i) engine::Engine::Tick(0.02f);
    // One call in five frames shows that a throwing callback is not tried again. The exception
    // does not escape Tick but arrives in the log.
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_NE(exceptions[0].find("callback failed"), std::string::npos);
    EXPECT_TRUE(WaitReal([&] { return server.closedByClient() == 1; }));

    // A request still waiting when its component is destroyed is abandoned without a report.
    std::vector<Report> reports;
    // With 1000 s to go, the time-out cannot be what closes this connection; only the destruction
    // below can.
    http->RequestWithForm(server.Url(), std::nullopt, Recorder(reports), 1000.0f);
    ASSERT_TRUE(WaitReal([&] { return server.accepted() == 2; }));
    engine::Object::DestroyImmediate(http);
    EXPECT_TRUE(WaitReal([&] { return server.closedByClient() == 2; }));
    // Frames after the destruction would bring out a late report from a routine that was still
    // running.
    for (int i = 0; i < 3; ++i) engine::Engine::Tick(0.02f);
    EXPECT_TRUE(reports.empty());
}

}  // namespace

// The logger's uploads go through the HTTP component as form POSTs; without the component they warn.
TEST_F(AppHttpTest, LogUploadsPostTheirFormsThroughTheComponent) {
    namespace fs = std::filesystem;
    // The process id keeps the folders of test runs at the same time apart.
    const fs::path dir = fs::temp_directory_path() / ("selvane-upload-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    engine::Application::SetPersistentDataPath(dir.string());
    Framework::CLogger::ResetForTests();

    struct Received {
        std::map<std::string, std::string> fields;
        std::string fileContent;
    };
    // The handler runs on the server's threads while the test polls the list from its own.
    std::mutex mutex;
    std::vector<Received> received;
    httplib::Server server;
    server.Post("/log", [&](const httplib::Request& q, httplib::Response& r) {
        Received got;
        // httplib puts URL-encoded fields in params and multipart parts in files. Both go into one
        // map, except the part named "file", so the checks below need not know which encoding an
        // upload used.
        for (const auto& [name, value] : q.params) got.fields[name] = value;
        for (const auto& [name, file] : q.files) {
            if (name == "file") got.fileContent = file.content;
            else got.fields[name] = file.content;
        }
        std::lock_guard lock(mutex);
        received.push_back(std::move(got));
        r.set_content("ok", "text/plain");
    });
    server.set_keep_alive_max_count(1);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::jthread serving([&] { server.listen_after_bind(); });
    struct Stop {
        httplib::Server& s;
        ~Stop() { s.stop(); }
    } stop{server};

    Framework::CLogger::ForceLog("uploaded line");
    Framework::CLogger::SendGeneralLogToWeb();  // no address yet: nothing is sent
    Framework::CLogger::SetWebLogUrl("http://127.0.0.1:" + std::to_string(port) + "/log");
    // Without arguments the log text travels in a "log" field. With a user id and key, the next
    // call sends it as a file part together with "userId" and "sign".
    Framework::CLogger::SendGeneralLogToWeb();
    Framework::CLogger::SendGeneralLogToWeb("u1", "key");
    Framework::CLogger::LogTimeStamp("boot");
    Framework::CLogger::SendTimeLogToWeb();
    Framework::CLogger::SendResourceLogToWeb();  // nothing in the resource log: an empty field
    // Locks for each count only, so the handler can add an entry between two frames.
    auto count = [&] {
        std::lock_guard lock(mutex);
        return received.size();
    };
    ASSERT_TRUE(TickUntil([&] { return count() == 4; }));

    // Held to the end of the test, so count() must not be called from here on: the mutex is not
    // recursive. It also keeps the list from growing, which could move the entries that byKind
    // points to.
    std::lock_guard lock(mutex);
    std::map<std::string, const Received*> byKind;
    // Uploads may arrive in any order, so each is recognised by a field of its own. Two of the
    // same kind would share a key and leave the map short of 4.
    for (const auto& r : received) {
        if (r.fields.count("log")) byKind["log"] = &r;
        else if (r.fields.count("userId")) byKind["file"] = &r;
        else if (r.fields.count("time")) byKind["time"] = &r;
        else if (r.fields.count("resource")) byKind["resource"] = &r;
    }
    ASSERT_EQ(byKind.size(), 4u);
    // at() throws for a missing key, so the empty field must really have been sent.
    EXPECT_EQ(byKind["resource"]->fields.at("resource"), "");
    EXPECT_NE(byKind["log"]->fields.at("log").find("uploaded line"), std::string::npos);
    EXPECT_EQ(byKind["file"]->fields.at("userId"), "u1");
    // The signature is the MD5 of user id and key joined by '#', here "u1#key".
    EXPECT_EQ(byKind["file"]->fields.at("sign"), Framework::MD5Hash::Get(std::string_view("u1#key")));
    EXPECT_NE(byKind["file"]->fileContent.find("uploaded line"), std::string::npos);
    EXPECT_NE(byKind["time"]->fields.at("time").find("boot[elapsedMs="), std::string::npos);

    // Without the HTTP component the upload is a warning, not a crash.
    engine::Object::DestroyImmediate(http);
    std::vector<std::string> warnings;
    auto warn = engine::Application::logMessageReceived().Connect(
        [&](const std::string& m, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Warning) warnings.push_back(m);
        });
    Framework::CLogger::SendGeneralLogToWeb();
    // Disconnected before the assertion, which may return early, because the handler refers to the
    // local vector. No frame has run, so the warning must come from within the call itself.
    engine::Application::logMessageReceived().Disconnect(warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("HttpConnnection"), std::string::npos);
    fs::remove_all(dir);
}
