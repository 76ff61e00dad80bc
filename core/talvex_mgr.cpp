/*
 * Turns calls from the game into static calls of one Java class through NativeMgr, and turns the
 * JSON text that comes back into a DevInfo. A query runs getDevJson, then ParseDevInfo, and
 * getChannelId picks one field from the result. Nothing is cached here, so each query asks the
 * native side again. Without a NativeMgr the call is skipped and an error is logged.
 */
#include "core/talvex_mgr.h"

#include <nlohmann/json.hpp>

#include "core/clogger.h"
#include "core/native_mgr.h"

namespace Framework {

namespace {

NativeMgr* Native() {
    NativeMgr* native = NativeMgr::Instance();
    if (!native) CLogger::LogError("TalvexMgr: there is no NativeMgr");
    return native;
}

}  // namespace

std::string TalvexMgr::getDevJson() {
    NativeMgr* native = Native();
    // Without a NativeMgr the result is "", which ParseDevInfo then rejects as invalid JSON, so
    // getDevInfo logs a second error and returns nullopt.
    return native ? native->CallStaticString(clazz, "getDevJson", "{}") : std::string();
}

std::optional<TalvexMgr::DevInfo> TalvexMgr::ParseDevInfo(std::string_view json) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(json);
    } catch (const nlohmann::json::parse_error& e) {
        // e.what() is left out because it can quote the text around the error; the byte offset
        // can't.
        CLogger::LogError("DevInfo exception: not valid JSON (at byte " + std::to_string(e.byte) + ")");
        return std::nullopt;
    }
    if (!doc.is_object()) {
        CLogger::LogError("DevInfo exception: the device information is not a JSON object");
        return std::nullopt;
    }
    DevInfo info;
    // Pairs each JSON key with the address of the member it fills; a new string field needs a
    // member and a row here.
    const std::pair<const char*, std::optional<std::string>*> fields[] = {
        {"channelId", &info.channelId},
        {"sysVersion", &info.sysVersion},
        {"sdkVersion", &info.sdkVersion},
        {"sdkType", &info.sdkType},
        {"gameVersionCode", &info.gameVersionCode},
        {"gameVersionName", &info.gameVersionName},
        {"imei", &info.imei},
        {"imsi", &info.imsi},
        {"phoneModel", &info.phoneModel},
    };
    for (const auto& [name, field] : fields) {
        auto it = doc.find(name);
        if (it == doc.end() || it->is_null()) continue;
        if (!it->is_string()) {
            // One wrong type drops the whole result: {"channelId": 7} gives nullopt, and
            // getChannelId then returns "1".
            CLogger::LogError(std::string("DevInfo exception: the field ") + name + " is not a string");
            return std::nullopt;
        }
        *field = it->get<std::string>();
    }
    return info;
}

std::optional<TalvexMgr::DevInfo> TalvexMgr::getDevInfo() { return ParseDevInfo(getDevJson()); }

std::string TalvexMgr::getChannelId() {
    const std::optional<DevInfo> info = getDevInfo();
    if (info && info->channelId && !info->channelId->empty()) return *info->channelId;
    return "1";
}

std::string TalvexMgr::SensorsTrackJson(std::string_view eventId, std::string_view properties, bool isFlush) {
    // A JSON writer, never text pasted together: the properties come from the scripts and may hold
    // quotes, backslashes or control characters.
    nlohmann::ordered_json doc;
    doc["eventId"] = std::string(eventId);
    // Stored as a JSON string even when it holds JSON itself, so {"a":1} is sent as "{\"a\":1}".
    doc["properties"] = std::string(properties);
    doc["isFlush"] = isFlush;
    // Invalid UTF-8 is replaced rather than thrown on.
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void TalvexMgr::sensorsTrack(std::string_view eventId, std::string_view properties, bool isFlush) {
    if (NativeMgr* native = Native()) native->CallStatic(clazz, "sensorsTrack", SensorsTrackJson(eventId, properties, isFlush));
}

void TalvexMgr::hideTransition() {
    if (NativeMgr* native = Native()) native->CallStatic(clazz, "hideTransition", "{}");
}

}  // namespace Framework
