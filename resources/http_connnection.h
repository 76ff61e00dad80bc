#pragma once
// One HTTP request per call, a GET or a form POST, waited for frame by frame on the main thread with a
// time-out counted in scaled frame time, and reported once to one callback.
//
//   Framework::HttpConnnection::Instance()->RequestWithForm(url, std::nullopt,
//       [](bool isSuccess, const std::string& msg) { ... }, 10.0f);
//
// On success msg is the response body; on failure the engine's error text, or "timeout". The request
// is disposed after the callback, also when the callback throws (the exception then ends the request's
// routine and reaches the engine's log). Main thread only.

#include <functional>
#include <optional>
#include <string>

#include "core/singleton_component.h"
#include "engine/web_request.h"

namespace Framework {

using HttpConnCallback = std::function<void(bool isSuccess, const std::string& msg)>;

class HttpConnnection : public SingletonComponent<HttpConnnection> {
    SELVANE_OBJECT(HttpConnnection, SingletonComponent<HttpConnnection>, "Framework.HttpConnnection")

public:
    static constexpr float kDefaultTimeOut = 10.0f;

    // A POST of the form when one is given, else a GET of the URL as it is. Returns at once. A NaN
    // time-out is taken as the default one.
    void RequestWithForm(std::string url, std::optional<engine::WebForm> form, HttpConnCallback callback = {},
                         float timeout = kDefaultTimeOut);

private:
    engine::Task Wait(std::string url, std::optional<engine::WebForm> form, HttpConnCallback callback, float timeout);
};

}  // namespace Framework
