// Web requests: GET and form POST over HTTP(S), and reads of "file://" and "jar:file://" URLs.
//
//   auto req = engine::WebRequest::Get("http://127.0.0.1:8080/version");
//   req->SetTimeout(10);
//   req->Send();
//   ... each frame: PlatformServices::PollMainThread(); ... once req->isDone():
//   if (req->result() == engine::WebRequestResult::Success) use(req->text());
//   req->Dispose();
//
// Transfers run on a worker thread (libcurl); the request completes on the main thread in
// PlatformServices::PollMainThread(). "jar:file://<package>!/<entry>" reads <package>/<entry>: the
// package is a folder on this platform. The download kind chooses what is decoded off the main thread
// (a texture, an audio clip, a bundle); texture(), audioClip() and assetBundle() of a plain request decode
// its bytes on first use, as the legacy request interface does.
#pragma once

#include "engine/asset.h"
#include "engine/asset_async.h"
#include "engine/bundle_cache.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class AssetBundle;

// Form fields of a POST. Text fields alone go as "application/x-www-form-urlencoded"; with binary
// fields the form goes as "multipart/form-data".
class WebForm {
public:
    struct Field {
        std::string name;
        std::vector<uint8_t> data;
        std::string fileName;  // binary fields only
        std::string mimeType;  // binary fields only
        bool binary = false;
    };

    void AddField(std::string name, std::string value);
    void AddField(std::string name, int value);
    // An empty file name becomes "file.dat", an empty MIME type "application/octet-stream".
    void AddBinaryData(std::string name, std::vector<uint8_t> data, std::string fileName = {},
                       std::string mimeType = {});

    const std::vector<Field>& fields() const { return fields_; }
    bool hasBinaryData() const;

private:
    std::vector<Field> fields_;
};

enum class WebRequestResult { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };
enum class DownloadKind { Buffer, Texture, AudioClip, AssetBundle };

namespace detail {
class WebWorker;
struct WebOutcome;
void ShutdownWebWorker();
}  // namespace detail

class WebRequest : public AsyncOperation, public std::enable_shared_from_this<WebRequest> {
public:
    static std::shared_ptr<WebRequest> Get(std::string url);
    static std::shared_ptr<WebRequest> Post(std::string url, WebForm form);
    static std::shared_ptr<WebRequest> GetTexture(std::string url);
    static std::shared_ptr<WebRequest> GetAudioClip(std::string url);
    // With a cache entry the request goes through the engine's bundle cache (which stores nothing).
    static std::shared_ptr<WebRequest> GetAssetBundle(std::string url,
                                                      std::optional<CachedAssetBundle> cacheEntry = std::nullopt);

    // The file a "file://" or "jar:file://" URL reads; std::nullopt for other URLs.
    static std::optional<std::string> LocalPathOfUrl(const std::string& url);

    const std::string& url() const { return url_; }
    const std::string& method() const { return method_; }
    DownloadKind downloadKind() const { return kind_; }
    const std::optional<CachedAssetBundle>& cacheEntry() const { return cacheEntry_; }

    // Whole seconds; 0 (the default) means no limit. Read when the request is sent.
    int timeout() const { return timeout_; }
    void SetTimeout(int seconds) { timeout_ = seconds < 0 ? 0 : seconds; }
    // Bytes; 0 (the default) means no limit. An HTTP response body beyond it fails the request with a
    // connection error "Response body larger than N bytes" and keeps none of it. Read when sent.
    size_t maxBodySize() const { return maxBodySize_; }
    void SetMaxBodySize(size_t bytes) { maxBodySize_ = bytes; }

    // Starts the transfer; later calls do nothing. Completion comes in a later PollMainThread.
    void Send();
    bool isSent() const { return sent_; }
    // Abandons a running request: it completes at once with a connection error "Request aborted".
    void Abort();
    // Abort() and drop the response.
    void Dispose();

    // Valid once done.
    WebRequestResult result() const { return result_; }
    bool isNetworkError() const { return result_ == WebRequestResult::ConnectionError; }
    bool isHttpError() const { return result_ == WebRequestResult::ProtocolError; }
    // Empty on success; the failure's text otherwise (an HTTP error gives the status line,
    // e.g. "HTTP/1.1 404 Not Found").
    const std::string& error() const { return error_; }
    long responseCode() const { return responseCode_; }
    const std::vector<uint8_t>& bytes() const { return body_; }
    std::string text() const { return std::string(body_.begin(), body_.end()); }
    // Null unless done without a network or HTTP error and the bytes decode as one.
    std::shared_ptr<Texture2D> texture();
    std::shared_ptr<AudioClip> audioClip();
    std::shared_ptr<AssetBundle> assetBundle();

    WebRequest(std::string url, std::string method, DownloadKind kind);
    ~WebRequest();

private:
    friend class detail::WebWorker;
    void Finish(detail::WebOutcome outcome);
    bool Failed() const;

    std::string url_;
    std::string method_;
    DownloadKind kind_;
    std::optional<CachedAssetBundle> cacheEntry_;
    std::optional<WebForm> form_;
    int timeout_ = 0;
    size_t maxBodySize_ = 0;
    bool sent_ = false;
    uint64_t transferId_ = 0;

    WebRequestResult result_ = WebRequestResult::InProgress;
    std::string error_;
    long responseCode_ = 0;
    std::vector<uint8_t> body_;
    std::shared_ptr<Texture2D> texture_;
    std::shared_ptr<AudioClip> audioClip_;
    std::shared_ptr<AssetBundle> bundle_;
    bool textureTried_ = false;
    bool audioTried_ = false;
    bool bundleTried_ = false;
};

}  // namespace engine
