// Script exports of the launch-time hot update: the event ids, the download error codes, the facade
// GameUpdateHelper and the flow's GameUpdateMgr.

#include <memory>
#include <string>

#include "resources/download_mgr.h"
#include "resources/game_update_helper.h"
#include "resources/hot_update_events.h"
#include "resources/hot_update_mgr.h"
#include "script/class.h"

namespace {

using namespace Framework;

// Exports two enums first and then the two classes whose scripts work with them. The overloads are
// written as lambdas, since the address of an overloaded method alone would be ambiguous.
void BindUpdate(script::LuaState& state) {
    using T = HotUpdateEventType;
    // The text in each pair is the name scripts see, and the value comes from the C++ enum, so
    // renumbering the enum needs no change here. A new event has to be added to this list before
    // scripts can use it by name.
    state.ExportEnum<T>("Framework.HotUpdateEventType",
                        {{"RequestRemoteVersionFail", T::RequestRemoteVersionFail},
                         {"RequestRemoteVersionSuccess", T::RequestRemoteVersionSuccess},
                         {"RequestRemoteProjectManifestFail", T::RequestRemoteProjectManifestFail},
                         {"RequestRemoteProjectManifestSuccess", T::RequestRemoteProjectManifestSuccess},
                         {"NeedPackageUpdate", T::NeedPackageUpdate},
                         {"StartHotUpdateNotify", T::StartHotUpdateNotify},
                         {"HotUpdateDownloadProgress", T::HotUpdateDownloadProgress},
                         {"HotUpdateDownloadFail", T::HotUpdateDownloadFail},
                         {"HotUpdateAllDownloadSuccess", T::HotUpdateAllDownloadSuccess},
                         {"StartUnzipNotify", T::StartUnzipNotify},
                         {"DiskSpaceInsufficient", T::DiskSpaceInsufficient},
                         {"UnzipProgress", T::UnzipProgress},
                         {"UnzipFail", T::UnzipFail},
                         {"UnzipSuccess", T::UnzipSuccess},
                         {"HotUpdateComplete", T::HotUpdateComplete},
                         {"Max", T::Max}});
    // The same six codes are spelled out in DownloadErrorName; a new code belongs in both places,
    // or scripts lack its name and log texts show a number.
    state.ExportEnum<DownloadError>("Framework.DownloadError",
                                    {{"NetworkDisconnect", DownloadError::NetworkDisconnect},
                                     {"NotFound", DownloadError::NotFound},
                                     {"ServerMaintenance", DownloadError::ServerMaintenance},
                                     {"DiskFull", DownloadError::DiskFull},
                                     {"Timeout", DownloadError::Timeout},
                                     {"Unknown", DownloadError::Unknown}});

    // Instance can be written as well as read, so a script may install another helper through
    // SetInstance.
    script::Class<GameUpdateHelper>(state, "Framework.GameUpdateHelper")
        .StaticProperty(
            "Instance", [] { return GameUpdateHelper::Instance(); },
            [](std::shared_ptr<GameUpdateHelper> h) { GameUpdateHelper::SetInstance(std::move(h)); })
        .Method(
            "AddListener",
            [](GameUpdateHelper& h, int id, script::LuaFunction handler, script::LuaTable target) {
                // The event id comes in as a plain int, not as the enum type. Without a third
                // argument the target is an empty LuaTable.
                h.AddListener(id, std::move(handler), std::move(target));
            },
            script::Defaults(script::LuaTable()))
        .Method("ClearListeners", &GameUpdateHelper::ClearListeners)
        .Method("StartUpdate",
                [](GameUpdateHelper& h, std::string domain, std::string appCode, int32_t platform, std::string channel,
                   int32_t versionCode, std::string packageName) {
                    // The three forms of StartUpdate take six, four and two arguments, so the
                    // count alone tells them apart.
                    h.StartUpdate(domain, appCode, platform, channel, versionCode, packageName);
                })
        .Method("StartUpdate",
                [](GameUpdateHelper& h, std::string domain, std::string appCode, int32_t platform, std::string channel) {
                    // The form without a version code and package name calls the matching C++
                    // overload, so any defaults are decided there and not in the binding.
                    h.StartUpdate(domain, appCode, platform, channel);
                })
        .Method("StartUpdate",
                [](GameUpdateHelper& h, std::string versionUrl, std::string projectUrl) {
                    // Here the caller gives both addresses in full instead of the parts they are
                    // built from.
                    h.StartUpdate(versionUrl, projectUrl);
                })
        .Method("RequestRemoteVersion",
                [](GameUpdateHelper& h, std::string domain, std::string appCode, int32_t platform, std::string channel,
                   int32_t versionCode, std::string packageName) {
                    h.RequestRemoteVersion(domain, appCode, platform, channel, versionCode, packageName);
                })
        .Method("DoNext", &GameUpdateHelper::DoNext);

    // Turns a script function into the C++ failure callback. The inner lambda holds its own copy
    // of f, so the callback can outlive the script call that passed it.
    auto failed = [](script::LuaFunction f) {
        return [f](const std::string& e) {
            // A script may pass nil for a callback; the result is then dropped without a call.
            if (!f.IsNull()) f.Call(e);
        };
    };
    // The success counterpart of failed: the same copy and the same null test, but with the
    // manifest as its argument.
    auto finished = [](script::LuaFunction f) {
        return [f](const ResponseVersionManifestData& m) {
            // The manifest is spread into five positional values: version, zoneId, review,
            // loginUrl, force. Script handlers depend on this order, so a further value can only
            // go at the end.
            if (!f.IsNull()) f.Call(m.version, m.zoneId, m.review, m.loginUrl, m.force);
        };
    };
    // CheckUpdate has the same six, four and two argument forms as StartUpdate of the helper, and
    // is told apart in the same way.
    script::Class<GameUpdateMgr>(state, "Framework.GameUpdateMgr")
        .StaticProperty("Instance", [] { return &GameUpdateMgr::Instance(); })
        .Method("CheckUpdate",
                [](GameUpdateMgr& m, std::string domain, std::string appCode, int32_t platform, std::string channel,
                   int32_t versionCode, std::string packageName) {
                    m.CheckUpdate(domain, appCode, platform, channel, versionCode, packageName);
                })
        .Method("CheckUpdate",
                [](GameUpdateMgr& m, std::string domain, std::string appCode, int32_t platform, std::string channel) {
                    m.CheckUpdate(domain, appCode, platform, channel);
                })
        .Method("CheckUpdate",
                [](GameUpdateMgr& m, std::string versionUrl, std::string projectUrl) {
                    m.CheckUpdate(versionUrl, projectUrl);
                })
        .Method("RequestRemoteVersion",
                [failed, finished](GameUpdateMgr& m, script::LuaFunction onFail, script::LuaFunction onDone,
                                   std::string domain, std::string appCode, int32_t platform, std::string channel,
                                   int32_t versionCode, std::string packageName) {
                    // The two script functions come first in the argument list and are wrapped
                    // just before the call. failed and finished are captured by value because they
                    // are locals of BindUpdate, which has returned long before a script gets here.
                    m.RequestRemoteVersion(failed(onFail), finished(onDone), domain, appCode, platform, channel,
                                           versionCode, packageName);
                })
        .Method("RequestRemoteVersionCode",
                [failed, finished](GameUpdateMgr& m, script::LuaFunction onFail, script::LuaFunction onDone) {
                    // Takes nothing but the two callbacks; success delivers the same five values
                    // as RequestRemoteVersion.
                    m.RequestRemoteVersionCode(failed(onFail), finished(onDone));
                })
        .Method("SetDownloadFromSourceResServer", &GameUpdateMgr::SetDownloadFromSourceResServer);
}

// Registers BindUpdate during static initialisation, in the same way as the other binding groups.
script::BindRegistration updateBindings("resources.update", &BindUpdate);

}  // namespace

namespace Framework::detail {
// The one name here with external linkage. A reference to it from another unit makes a linker take
// this object out of a static library; otherwise it could be left out, and the registration above
// with it.
int updateBindingsAnchor = 0;
}  // namespace Framework::detail
