#pragma once
// The platform SDK wrapper: fixed static calls of the Java class "com.morvect.wrap.TalvexWrap" through
// NativeMgr. Native only.
//
// The device information is private: neither its JSON nor a parser message quoting it is ever logged.

#include <optional>
#include <string>
#include <string_view>

namespace Framework {

class TalvexMgr {
public:
    TalvexMgr() = delete;

    static inline const std::string clazz = "com.morvect.wrap.TalvexWrap";

    // Every field a string; absent (or JSON null) fields are nullopt.
    struct DevInfo {
        std::optional<std::string> channelId;
        std::optional<std::string> sysVersion;
        std::optional<std::string> sdkVersion;
        std::optional<std::string> sdkType;
        std::optional<std::string> gameVersionCode;
        std::optional<std::string> gameVersionName;
        std::optional<std::string> imei;
        std::optional<std::string> imsi;
        std::optional<std::string> phoneModel;
    };

    static std::string getDevJson();
    // Null, with the error "DevInfo exception: ..." (which never quotes the text), when the text is not
    // a JSON object of string fields.
    static std::optional<DevInfo> getDevInfo();
    // The device's channel id, "1" when it is missing or empty.
    static std::string getChannelId();
    static void sensorsTrack(std::string_view eventId, std::string_view properties, bool isFlush);
    static void hideTransition();

    // The parsing behind getDevInfo, for a given text.
    static std::optional<DevInfo> ParseDevInfo(std::string_view json);
    // The argument sensorsTrack sends: {"eventId":..., "properties":..., "isFlush":...}.
    static std::string SensorsTrackJson(std::string_view eventId, std::string_view properties, bool isFlush);
};

}  // namespace Framework
