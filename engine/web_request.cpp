/*
 * Fetches a URL and hands the outcome, raw or decoded, to its request on the main thread. Send
 * gives http and https URLs to a single curl worker thread, and reads local files in a background
 * job. Either path fills a WebOutcome, decodes it off the main thread if the download kind needs
 * that, and posts it to Finish. A transfer id ties an outcome to its request: Abort sets the id to
 * 0, so an outcome that arrives late is ignored. The worker's queues are shared under its mutex,
 * while the running transfers belong to its thread alone.
 */
#include "engine/web_request.h"

#include "engine/application.h"
#include "engine/bundle.h"
#include "engine/bundle_reader.h"

#include <curl/curl.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace engine {

namespace detail {

// Carries a result between threads by moving; Finish then moves each part into the request. The
// code stays 0 when no HTTP response was received, as with local files.
struct WebOutcome {
    WebRequestResult result = WebRequestResult::InProgress;
    std::string error;
    long code = 0;
    std::vector<uint8_t> body;
    std::shared_ptr<Texture2D> texture;
    std::shared_ptr<AudioClip> audioClip;
    std::shared_ptr<AssetBundle> bundle;
};

}  // namespace detail

namespace {

// Decodes the body for the request's download kind. Runs on a background thread.
void DecodeBody(DownloadKind kind, const std::string& url, detail::WebOutcome& out) {
    // A failed transfer keeps its own error and is not decoded. For a successful one, a failed
    // decode turns Success into DataProcessingError and leaves the response code as it was.
    if (out.result != WebRequestResult::Success) return;
    switch (kind) {
        case DownloadKind::Buffer:
            break;
        case DownloadKind::Texture:
            out.texture = Texture2D::Decode(out.body, url);
            if (!out.texture) {
                out.result = WebRequestResult::DataProcessingError;
                out.error = "Cannot decode the image data";
            }
            break;
        case DownloadKind::AudioClip:
            out.audioClip = AudioClip::DecodeWav(out.body, url);
            if (!out.audioClip) {
                out.result = WebRequestResult::DataProcessingError;
                out.error = "Cannot decode the audio data";
            }
            break;
        case DownloadKind::AssetBundle: {
            // The bundle keeps the bytes: they move into it rather than being copied, so a bundle
            // request's bytes() is empty afterwards.
            std::string why;
            out.bundle = AssetBundle::Open(std::move(out.body), &why);
            // A moved-from vector has an unspecified content, so it is emptied explicitly.
            out.body.clear();
            if (!out.bundle) {
                // Not a network or HTTP failure: the request succeeded and holds no bundle.
                out.result = WebRequestResult::DataProcessingError;
                out.error = "Cannot open the bundle data: " + why;
            }
            break;
        }
    }
}

// The field's bytes, never null: libcurl takes a null pointer for "no data" or a C string.
const char* FieldBytes(const WebForm::Field& f) {
    return f.data.empty() ? "" : reinterpret_cast<const char*>(f.data.data());
}

// Joins the fields as name=value pairs with & between them, both sides percent-encoded. Fields a =
// "1 2" and b = "x" give a=1%202&b=x. The escaped strings belong to libcurl and go back through
// curl_free, which accepts null.
std::string UrlEncodedForm(CURL* easy, const WebForm& form) {
    std::string out;
    for (auto& f : form.fields()) {
        if (!out.empty()) out += '&';
        char* name = curl_easy_escape(easy, f.name.c_str(), static_cast<int>(f.name.size()));
        // An empty vector's data() may be null, and libcurl reads a null text with strlen.
        char* value = curl_easy_escape(easy, FieldBytes(f), static_cast<int>(f.data.size()));
        out += name ? name : "";
        out += '=';
        out += value ? value : "";
        curl_free(name);
        curl_free(value);
    }
    return out;
}

std::string CurlErrorText(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return "Request timeout";
        case CURLE_COULDNT_CONNECT:
            return "Cannot connect to destination host";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "Cannot resolve destination host";
        default:
            // This text is static inside libcurl, so nothing has to be freed.
            return curl_easy_strerror(code);
    }
}

// Outlives any single worker thread: a worker started again after Stop must not repeat the global
// initialisation.
std::once_flag curlInitOnce;

}  // namespace

namespace detail {

// One thread drives every HTTP transfer through a curl multi handle, so a server that never answers
// holds up only its own request.
class WebWorker {
public:
    // Holds copies of the request's settings, so the worker thread does not read them from the
    // request while the main thread may be using it.
    struct Job {
        uint64_t id = 0;
        std::shared_ptr<WebRequest> request;  // kept alive until its completion is queued
        std::string url;
        std::string method;
        std::optional<WebForm> form;
        int timeout = 0;
        size_t maxBodySize = 0;
        DownloadKind kind = DownloadKind::Buffer;
    };

    ~WebWorker() { Stop(); }

    void Start(Job job) {
        std::lock_guard lock(mutex_);
        // The thread and the multi handle are made on the first job, and again on the first job
        // after Stop. multi_ is set before the thread starts, and Run reads it under the same
        // mutex, so it never sees a null handle here.
        if (!thread_.joinable()) {
            std::call_once(curlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
            multi_ = curl_multi_init();
            thread_ = std::jthread([this](std::stop_token st) { Run(st); });
        }
        incoming_.push_back(std::move(job));
        // Ends the worker's wait in curl_multi_poll. A wakeup sent just before the poll begins
        // still counts, so the job does not have to wait out the timeout.
        curl_multi_wakeup(multi_);
    }

    void Cancel(uint64_t id) {
        std::lock_guard lock(mutex_);
        // No multi handle means that no worker is running, so there is nothing to cancel.
        if (!multi_) return;
        cancels_.push_back(id);
        curl_multi_wakeup(multi_);
    }

    // Ends the thread and returns the worker to its unstarted state. Jobs still queued or running
    // are dropped without a call to Finish. With no thread running it only clears the queues, so
    // the destructor may call it again after ShutdownWebWorker.
    void Stop() {
        std::jthread thread;
        {
            std::lock_guard lock(mutex_);
            thread = std::move(thread_);
            if (thread.joinable()) {
                thread.request_stop();
                curl_multi_wakeup(multi_);
            }
        }
        // Joined without the mutex, because Run takes it on each round and would otherwise block
        // for good. The multi handle is cleaned up only after the join, since the thread uses it
        // until its last transfer is dropped.
        if (thread.joinable()) thread.join();
        std::lock_guard lock(mutex_);
        incoming_.clear();
        cancels_.clear();
        if (multi_) curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }

private:
    // State of one running transfer. libcurl holds a raw pointer to it for the callbacks, so it
    // lives on the heap and must stay there until its easy handle is cleaned up.
    struct Active {
        Job job;
        CURL* easy = nullptr;
        curl_mime* mime = nullptr;
        std::vector<uint8_t> body;
        std::string statusLine;
        bool tooLarge = false;
    };

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* a = static_cast<Active*>(user);
        const size_t n = size * count;
        const size_t limit = a->job.maxBodySize;
        // A limit of 0 means none. The test subtracts instead of adding so that it cannot
        // overflow: with a limit of 10 and 6 bytes stored, a chunk of 4 fits exactly and one of 5
        // is refused.
        if (limit > 0 && (a->body.size() > limit || n > limit - a->body.size())) {
            // Refused before it is stored: a body without end must not grow without bound.
            a->tooLarge = true;
            return CURL_WRITEFUNC_ERROR;
        }
        a->body.insert(a->body.end(), data, data + n);
        return n;
    }

    // Keeps the status line for error texts. Each response in a chain of redirects sends its own,
    // so the last one stands. Returning the full size tells libcurl that the header was accepted.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* a = static_cast<Active*>(user);
        std::string line(data, size * count);
        if (line.rfind("HTTP/", 0) == 0) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
            a->statusLine = line;
        }
        return size * count;
    }

    void Begin(CURLM* multi, Job job) {
        auto a = std::make_unique<Active>();
        a->job = std::move(job);
        CURL* e = curl_easy_init();
        a->easy = e;
        curl_easy_setopt(e, CURLOPT_URL, a->job.url.c_str());
        // Keeps libcurl from using signals for timeouts, which do not suit a transfer outside the
        // main thread.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // Redirects are followed, so the response code read in Finished is that of the last
        // response.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WebWorker::OnBody);
        // The address stays valid when the unique_ptr moves into active_ below, because only the
        // pointer moves.
        curl_easy_setopt(e, CURLOPT_WRITEDATA, a.get());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &WebWorker::OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, a.get());
        // Converts seconds to milliseconds, so 30 becomes 30000. With 0 or less the option is not
        // set and libcurl applies no overall time limit.
        if (a->job.timeout > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(a->job.timeout) * 1000L);
        if (a->job.form) {
            const WebForm& form = *a->job.form;
            // One binary field sends the whole form as multipart, text fields included; otherwise
            // it goes URL-encoded.
            if (form.hasBinaryData()) {
                a->mime = curl_mime_init(e);
                for (auto& f : form.fields()) {
                    curl_mimepart* part = curl_mime_addpart(a->mime);
                    curl_mime_name(part, f.name.c_str());
                    curl_mime_data(part, FieldBytes(f), f.data.size());
                    if (f.binary) {
                        curl_mime_filename(part, f.fileName.c_str());
                        curl_mime_type(part, f.mimeType.c_str());
                    }
                }
                curl_easy_setopt(e, CURLOPT_MIMEPOST, a->mime);
            } else {
                std::string fields = UrlEncodedForm(e, form);
                // The size must be set before COPYPOSTFIELDS, which uses it to decide how many
                // bytes to copy. The copying variant is needed because fields is gone once this
                // block ends.
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(fields.size()));
                curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, fields.c_str());
            }
        }
        curl_multi_add_handle(multi, e);
        active_.emplace(e, std::move(a));
    }

    // Releases one transfer, in the order libcurl needs: the easy handle leaves the multi handle,
    // then is cleaned up, and only then is the mime data it refers to freed. Erasing comes last as
    // it destroys the Active the callbacks wrote to; the iterator is invalid afterwards.
    void Drop(CURLM* multi, std::map<CURL*, std::unique_ptr<Active>>::iterator it) {
        curl_multi_remove_handle(multi, it->first);
        curl_easy_cleanup(it->first);
        if (it->second->mime) curl_mime_free(it->second->mime);
        active_.erase(it);
    }

    // Turns a completed transfer into an outcome and sends it on, straight away for plain buffers
    // and failures, through a decoding job for the rest.
    void Finished(CURLM* multi, CURL* easy, CURLcode code) {
        auto it = active_.find(easy);
        if (it == active_.end()) return;
        Active& a = *it->second;
        WebOutcome out;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &out.code);
        out.body = std::move(a.body);
        // Tested before the curl code, because refusing a chunk in OnBody also makes the transfer
        // fail, and the general write error would hide the real cause.
        if (a.tooLarge) {
            out.body.clear();
            out.result = WebRequestResult::ConnectionError;
            out.error = "Response body larger than " + std::to_string(a.job.maxBodySize) + " bytes";
        } else if (code != CURLE_OK) {
            out.result = WebRequestResult::ConnectionError;
            out.error = CurlErrorText(code);
        } else if (out.code >= 400) {
            out.result = WebRequestResult::ProtocolError;
            out.error = a.statusLine.empty() ? "HTTP/1.1 " + std::to_string(out.code) : a.statusLine;
        } else {
            out.result = WebRequestResult::Success;
        }
        // Copied out because Drop destroys the Active that a refers to.
        auto request = a.job.request;
        DownloadKind kind = a.job.kind;
        std::string url = a.job.url;
        uint64_t id = a.job.id;
        Drop(multi, it);
        auto deliver = [request, id](WebOutcome o) {
            PlatformServices::PostToMainThread([request, id, o = std::move(o)]() mutable {
                // Compared on the main thread when the outcome arrives, so an Abort made while it
                // was on its way still takes effect.
                if (request->transferId_ == id) request->Finish(std::move(o));
            });
        };
        if (kind == DownloadKind::Buffer || out.result != WebRequestResult::Success) {
            deliver(std::move(out));
        } else {
            // Decoding can take a while; keep it off the transfer thread. Bundles decode side by side:
            // their users put them back in order.
            auto shared = std::make_shared<WebOutcome>(std::move(out));
            auto job = [shared, kind, url, deliver](std::stop_token) {
                DecodeBody(kind, url, *shared);
                deliver(std::move(*shared));
            };
            // Runs when the job fails with an error of its own. The response code is captured now,
            // since the job may already have moved the outcome away by then.
            auto failed = [request, id, code = shared->code](const std::string& what) {
                if (request->transferId_ != id) return;
                WebOutcome o;
                o.result = WebRequestResult::DataProcessingError;
                o.code = code;
                o.error = "Cannot decode the data: " + what;
                request->Finish(std::move(o));
            };
            if (kind == DownloadKind::AssetBundle) {
                PlatformServices::RunInParallel(std::move(job), std::move(failed));
            } else {
                PlatformServices::RunInBackground(std::move(job), std::move(failed));
            }
        }
    }

    // The worker's loop: take over new jobs and cancellations, let curl advance the transfers,
    // deal with the finished ones, then sleep until there is something to do.
    void Run(std::stop_token st) {
        CURLM* multi;
        {
            std::lock_guard lock(mutex_);
            multi = multi_;
        }
        while (!st.stop_requested()) {
            std::deque<Job> jobs;
            std::vector<uint64_t> cancels;
            {
                std::lock_guard lock(mutex_);
                // Swapped out so that the mutex is held only briefly and Send or Abort on another
                // thread does not wait for curl.
                jobs.swap(incoming_);
                cancels.swap(cancels_);
            }
            // Jobs begin before the cancellations are handled, so a request sent and aborted
            // within one round is found in active_ and dropped.
            for (auto& job : jobs) Begin(multi, std::move(job));
            for (uint64_t id : cancels) {
                for (auto it = active_.begin(); it != active_.end(); ++it) {
                    if (it->second->job.id == id) {
                        Drop(multi, it);
                        // Drop has erased the entry, so the iterator must not be advanced. Ids are
                        // unique, so no second match can follow.
                        break;
                    }
                }
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                // Handle and code are passed by value because msg is no longer valid once Finished
                // removes the handle from the multi handle.
                if (msg->msg == CURLMSG_DONE) Finished(multi, msg->easy_handle, msg->data.result);
            }
            // Skips a wait of up to a second when the stop request came during this round.
            if (st.stop_requested()) break;
            // Returns on network activity, on a wakeup or after 1000 ms at the latest.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        while (!active_.empty()) Drop(multi, active_.begin());
    }

    std::mutex mutex_;
    CURLM* multi_ = nullptr;
    std::deque<Job> incoming_;
    std::vector<uint64_t> cancels_;
    std::map<CURL*, std::unique_ptr<Active>> active_;  // worker thread only
    std::jthread thread_;
};

WebWorker& Web() {
    // The services the worker posts to are built first, so they outlive it.
    PlatformServices::PendingMainThreadCount();
    // Function statics are destroyed in reverse order of construction, which is why these calls
    // must stay ahead of the static worker below.
    EnsureBackgroundWorker();
    static WebWorker worker;
    return worker;
}

void ShutdownWebWorker() { Web().Stop(); }

}  // namespace detail

// ---------------------------------------------------------------------------------------------------

void WebForm::AddField(std::string name, std::string value) {
    // Stored as raw bytes like binary data, so one field type serves both; the false flag is what
    // keeps the form URL-encoded.
    fields_.push_back(Field{std::move(name), std::vector<uint8_t>(value.begin(), value.end()), {}, {}, false});
}

void WebForm::AddField(std::string name, int value) { AddField(std::move(name), std::to_string(value)); }

void WebForm::AddBinaryData(std::string name, std::vector<uint8_t> data, std::string fileName, std::string mimeType) {
    // Multipart uploads carry a file name and a type for each binary field, so empty ones get a
    // general default.
    if (fileName.empty()) fileName = "file.dat";
    if (mimeType.empty()) mimeType = "application/octet-stream";
    fields_.push_back(Field{std::move(name), std::move(data), std::move(fileName), std::move(mimeType), true});
}

bool WebForm::hasBinaryData() const {
    for (auto& f : fields_) {
        if (f.binary) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------

WebRequest::WebRequest(std::string url, std::string method, DownloadKind kind)
    : url_(std::move(url)), method_(std::move(method)), kind_(kind) {}

WebRequest::~WebRequest() = default;

// The factories hand out shared ownership, which Send depends on when it calls shared_from_this.
std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::make_shared<WebRequest>(std::move(url), "GET", DownloadKind::Buffer);
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, WebForm form) {
    auto r = std::make_shared<WebRequest>(std::move(url), "POST", DownloadKind::Buffer);
    r->form_ = std::move(form);
    return r;
}

std::shared_ptr<WebRequest> WebRequest::GetTexture(std::string url) {
    return std::make_shared<WebRequest>(std::move(url), "GET", DownloadKind::Texture);
}

std::shared_ptr<WebRequest> WebRequest::GetAudioClip(std::string url) {
    return std::make_shared<WebRequest>(std::move(url), "GET", DownloadKind::AudioClip);
}

std::shared_ptr<WebRequest> WebRequest::GetAssetBundle(std::string url, std::optional<CachedAssetBundle> cacheEntry) {
    auto r = std::make_shared<WebRequest>(std::move(url), "GET", DownloadKind::AssetBundle);
    r->cacheEntry_ = std::move(cacheEntry);
    return r;
}

std::optional<std::string> WebRequest::LocalPathOfUrl(const std::string& url) {
    static constexpr std::string_view kJar = "jar:file://";
    static constexpr std::string_view kFile = "file://";
    if (url.rfind(kJar, 0) == 0) {
        std::string rest = url.substr(kJar.size());
        auto bang = rest.find("!/");
        if (bang == std::string::npos) return rest;
        return rest.substr(0, bang) + "/" + rest.substr(bang + 2);
    }
    if (url.rfind(kFile, 0) == 0) return url.substr(kFile.size());
    return std::nullopt;
}

namespace {
bool IsHttpUrl(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }
// Counts across all requests and starts at 1, leaving 0 as the id of an aborted request.
std::atomic<uint64_t> nextTransferId{1};
}  // namespace

void WebRequest::Send() {
    // A request is sent once; further calls do nothing.
    if (sent_) return;
    sent_ = true;
    transferId_ = nextTransferId.fetch_add(1);
    // The callbacks hold this reference, so the request lives until its outcome has been handled
    // even if the caller lets go of it.
    auto self = shared_from_this();
    uint64_t id = transferId_;
    auto deliver = [self, id](detail::WebOutcome o) {
        PlatformServices::PostToMainThread([self, id, o = std::move(o)]() mutable {
            if (self->transferId_ == id) self->Finish(std::move(o));
        });
    };
    if (IsHttpUrl(url_)) {
        // Method, form, timeout and body limit are passed on only here; the local file path below
        // does not use them.
        detail::WebWorker::Job job;
        job.id = id;
        job.request = self;
        job.url = url_;
        job.method = method_;
        job.form = form_;
        job.timeout = timeout_;
        job.maxBodySize = maxBodySize_;
        job.kind = kind_;
        detail::Web().Start(std::move(job));
        return;
    }
    auto path = LocalPathOfUrl(url_);
    if (!path) {
        detail::WebOutcome o;
        o.result = WebRequestResult::ConnectionError;
        o.error = "Unsupported URL [" + url_ + "]";
        // Posted like any other outcome, so a bad URL is reported along the same path as a failed
        // transfer.
        deliver(std::move(o));
        return;
    }
    auto job = [kind = kind_, url = url_, file = *path, deliver](std::stop_token) {
        detail::WebOutcome o;
        std::string why;
        // One read into a buffer of the file's size; the bytes then move on, never copied.
        const bundle_reader::FileRead read = bundle_reader::ReadFile(file, o.body, &why);
        if (read != bundle_reader::FileRead::Done) {
            o.result = WebRequestResult::ConnectionError;
            o.error = (read == bundle_reader::FileRead::NotOpened ? "Cannot open file [" : "Cannot read file [") + file + "]";
        } else {
            o.result = WebRequestResult::Success;
            DecodeBody(kind, url, o);
        }
        deliver(std::move(o));
    };
    // Whatever goes wrong, the request ends.
    auto failed = [self, id, file = *path](const std::string& what) {
        if (self->transferId_ != id) return;
        detail::WebOutcome o;
        o.result = WebRequestResult::DataProcessingError;
        o.error = "Cannot load file [" + file + "]: " + what;
        self->Finish(std::move(o));
    };
    // Bundles may decode in parallel, as in WebWorker::Finished; the other kinds go to the
    // ordinary background queue.
    if (kind_ == DownloadKind::AssetBundle) {
        PlatformServices::RunInParallel(std::move(job), std::move(failed));
    } else {
        PlatformServices::RunInBackground(std::move(job), std::move(failed));
    }
}

void WebRequest::Finish(detail::WebOutcome outcome) {
    // The first outcome wins, so one that comes after an abort cannot overwrite the result.
    if (isDone()) return;
    result_ = outcome.result;
    error_ = std::move(outcome.error);
    responseCode_ = outcome.code;
    body_ = std::move(outcome.body);
    texture_ = std::move(outcome.texture);
    audioClip_ = std::move(outcome.audioClip);
    bundle_ = std::move(outcome.bundle);
    // The bundle was opened off the main thread but is registered here, and before Complete, so
    // that whoever waits on the request finds it registered.
    if (bundle_) bundle_->Register();
    Complete();
}

void WebRequest::Abort() {
    if (isDone()) return;
    // Must come before the id is cleared, since the worker finds the transfer by it. A local file
    // job is not stopped; its outcome is ignored when it arrives.
    if (sent_ && IsHttpUrl(url_)) detail::Web().Cancel(transferId_);
    // A completion already queued for this transfer is ignored from now on.
    transferId_ = 0;
    detail::WebOutcome o;
    o.result = WebRequestResult::ConnectionError;
    o.error = "Request aborted";
    Finish(std::move(o));
}

void WebRequest::Dispose() {
    // Ends a request that is still running first, so no later outcome can refill what is released
    // here.
    Abort();
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<uint8_t>().swap(body_);
    texture_.reset();
    audioClip_.reset();
    bundle_.reset();
}

// Also true while the request is running. DataProcessingError is not included: the data arrived,
// and the accessors below then return whatever was decoded, possibly null.
bool WebRequest::Failed() const {
    return !isDone() || result_ == WebRequestResult::ConnectionError || result_ == WebRequestResult::ProtocolError;
}

std::shared_ptr<Texture2D> WebRequest::texture() {
    if (Failed()) return nullptr;
    // A plain buffer request is decoded on first use, on the calling thread. The flag is set
    // before the attempt, so data that is not an image is tried once and not on each call.
    if (!texture_ && kind_ == DownloadKind::Buffer && !textureTried_) {
        textureTried_ = true;
        texture_ = Texture2D::Decode(body_, url_);
    }
    return texture_;
}

std::shared_ptr<AudioClip> WebRequest::audioClip() {
    if (Failed()) return nullptr;
    if (!audioClip_ && kind_ == DownloadKind::Buffer && !audioTried_) {
        audioTried_ = true;
        audioClip_ = AudioClip::DecodeWav(body_, url_);
    }
    return audioClip_;
}

std::shared_ptr<AssetBundle> WebRequest::assetBundle() {
    if (Failed()) return nullptr;
    if (!bundle_ && kind_ == DownloadKind::Buffer && !bundleTried_) {
        bundleTried_ = true;
        std::string why;
        // Unlike DecodeBody, this does not move the bytes out, so body_ stays in place for the
        // other accessors. Registration happens here because Finish ran before this bundle
        // existed.
        bundle_ = AssetBundle::Open(body_, &why);
        if (bundle_) bundle_->Register();
    }
    return bundle_;
}

}  // namespace engine
