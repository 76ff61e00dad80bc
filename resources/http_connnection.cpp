#include "resources/http_connnection.h"

#include <cmath>
#include <memory>
#include <utility>

#include "engine/time.h"

namespace Framework {

void HttpConnnection::RequestWithForm(std::string url, std::optional<engine::WebForm> form, HttpConnCallback callback,
                                      float timeout) {
    // No elapsed time is ever greater than NaN: such a request would wait for ever. It gets the default.
    if (std::isnan(timeout)) timeout = kDefaultTimeOut;
    StartTask(Wait(std::move(url), std::move(form), std::move(callback), timeout));
}

engine::Task HttpConnnection::Wait(std::string url, std::optional<engine::WebForm> form, HttpConnCallback callback,
                                   float timeout) {
    std::shared_ptr<engine::WebRequest> request =
        form ? engine::WebRequest::Post(std::move(url), std::move(*form)) : engine::WebRequest::Get(std::move(url));
    // Disposes on every way out of the routine: the report, a throwing callback, or the component's
    // destruction while the request waits.
    struct Disposer {
        std::shared_ptr<engine::WebRequest> request;
        ~Disposer() { request->Dispose(); }
    } disposer{request};
    request->Send();

    float elapsed = 0.0f;
    std::string result;
    while (!request->isDone()) {
        if (elapsed > timeout) {
            result = "timeout";
            break;
        }
        elapsed += engine::Time::deltaTime();
        co_await engine::WaitNextFrame();
    }

    bool isSuccess = false;
    if (request->isDone()) {
        if (request->error().empty()) {
            isSuccess = true;
            result = request->text();
        } else {
            result = request->error();
        }
    }
    if (callback) callback(isSuccess, result);
}

}  // namespace Framework

SELVANE_REGISTER(Framework::HttpConnnection);

