/*
 * Turns manifest and version texts into records and back, and builds the addresses the manifests
 * are fetched from. Each FromJson parses the text, insists on an object and then reads field by
 * field through the Read overloads, which leave a missing field at its default and throw on a
 * wrong kind. Writing uses an ordered JSON type, so the keys come out in the order of the code.
 * Version texts are split into three numbers, and address templates are filled from numbered
 * placeholders.
 */
#include "resources/manifests.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "resources/file_utils.h"

namespace Framework {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Accepts one sign and decimal digits, and the whole part must be used up: "+07" gives 7, while
// "", "3a" and a number beyond 32 bits throw. The '+' is removed by hand because from_chars does
// not accept it.
int32_t ParseVersionPart(std::string_view part, std::string_view whole) {
    std::string_view digits = part;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        throw std::invalid_argument("version text \"" + std::string(whole) + "\": \"" + std::string(part) +
                                    "\" is not a decimal integer");
    return value;
}

// Looking up a key in a JSON array or number finds nothing and raises no error, so without this
// check a text such as [1] would pass as a record full of defaults.
const json& Root(const json& j, const char* record) {
    if (!j.is_object()) throw std::invalid_argument(std::string(record) + ": the JSON text is not an object");
    return j;
}

// An explicit null is treated like a missing key: the caller gets nullptr and keeps the default.
const json* Field(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    return &*it;
}

[[noreturn]] void WrongKind(const char* key, const char* kind) {
    throw std::invalid_argument(std::string("field \"") + key + "\" is not " + kind);
}

// The overloads never convert: a number where a text is expected throws, so a malformed manifest
// is refused as a whole instead of being half understood.
void Read(const json& j, const char* key, std::string& out) {
    if (const json* v = Field(j, key)) {
        if (!v->is_string()) WrongKind(key, "a text");
        out = v->get<std::string>();
    }
}

void Read(const json& j, const char* key, int32_t& out) {
    if (const json* v = Field(j, key)) {
        // A number written with a fraction, even 1.0, is not an integer here and is refused.
        if (!v->is_number_integer()) WrongKind(key, "an integer");
        // Large unsigned values need their own check: 18446744073709551615 read as a signed 64-bit
        // number would become -1 and pass the range test below. Here anything above 2147483647 is
        // refused.
        if (v->is_number_unsigned()) {
            const auto u = v->get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) WrongKind(key, "a 32-bit integer");
            out = static_cast<int32_t>(u);
            return;
        }
        const auto s = v->get<int64_t>();
        if (s < std::numeric_limits<int32_t>::min() || s > std::numeric_limits<int32_t>::max())
            WrongKind(key, "a 32-bit integer");
        out = static_cast<int32_t>(s);
    }
}

void Read(const json& j, const char* key, bool& out) {
    if (const json* v = Field(j, key)) {
        if (!v->is_boolean()) WrongKind(key, "true or false");
        out = v->get<bool>();
    }
}

void Read(const json& j, const char* key, std::vector<std::string>& out) {
    if (const json* v = Field(j, key)) {
        if (!v->is_array()) WrongKind(key, "an array");
        // Emptied only once the value is known to be an array. A bad item still throws with the
        // list partly filled, which is why callers read into a fresh record.
        out.clear();
        for (const json& item : *v) {
            if (!item.is_string()) WrongKind(key, "an array of texts");
            out.push_back(item.get<std::string>());
        }
    }
}

void Read(const json& j, const char* key, std::vector<DownloadFileInfo>& out) {
    if (const json* v = Field(j, key)) {
        if (!v->is_array()) WrongKind(key, "an array");
        out.clear();
        // Each item goes through from_json below, path check included, so one bad entry refuses
        // the entire list.
        for (const json& item : *v) out.push_back(item.get<DownloadFileInfo>());
    }
}

// Malformed text throws the JSON library's own parse error, not the invalid_argument used for
// wrong fields; a caller that wants both has to catch std::exception.
json ParseText(std::string_view text) { return json::parse(text.begin(), text.end()); }

}  // namespace

// Without a version the text and the three numbers are reset together. Otherwise all parts are
// parsed before any member changes, so a bad text throws and leaves the old version in place.
void BaseVersionData::SetVersion(std::optional<std::string> version) {
    if (!version) {
        _version.reset();
        _major = _minor = _revision = 0;
        return;
    }
    const std::string_view text = *version;
    int32_t parts[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        // After the last part, start lies one past the end. For "1.2" it is 4 after two parts,
        // above the size of 3, so the third part is missing. "1.2." gets past this test but fails
        // on its empty third part.
        if (start > text.size())
            throw std::invalid_argument("version text \"" + *version + "\" has fewer than three parts");
        size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) dot = text.size();
        parts[i] = ParseVersionPart(text.substr(start, dot - start), text);
        start = dot + 1;
    }
    // Moved only now, because the view used for parsing points into this string.
    _version = std::move(version);
    _major = parts[0];
    _minor = parts[1];
    _revision = parts[2];
}

void BaseVersionData::Clear() { SetVersion(std::nullopt); }

void to_json(ojson& j, const DownloadFileInfo& info) {
    j = ojson::object();
    j["path"] = info.path;
    j["md5"] = info.md5;
    j["size"] = info.size;
    j["ver"] = info.ver;
}

void from_json(const json& j, DownloadFileInfo& info) {
    Root(j, "DownloadFileInfo");
    // Filled separately and moved out at the end, so info keeps its old content when a field or
    // the path is refused.
    DownloadFileInfo read;
    Read(j, "path", read.path);
    Read(j, "md5", read.md5);
    Read(j, "size", read.size);
    Read(j, "ver", read.ver);
    // The path is later joined to a download folder and the local root: refuse escapes here, before any
    // file is touched.
    FileUtils::CheckSafeRelativePath(read.path, "manifest file path");
    info = std::move(read);
}

// Keys not read here are ignored, so a server may add fields without breaking this client.
ResponseVersionManifestData ResponseVersionManifestData::FromJson(std::string_view text) {
    const json j = ParseText(text);
    Root(j, "version manifest");
    ResponseVersionManifestData d;
    Read(j, "version", d.version);
    Read(j, "zoneId", d.zoneId);
    Read(j, "review", d.review);
    Read(j, "loginUrl", d.loginUrl);
    Read(j, "force", d.force);
    return d;
}

std::string ResponseVersionManifestData::ToJson() const {
    ojson j = ojson::object();
    j["version"] = version;
    j["zoneId"] = zoneId;
    j["review"] = review;
    j["loginUrl"] = loginUrl;
    j["force"] = force;
    return j.dump();
}

ResponseProjectManifestData ResponseProjectManifestData::FromJson(std::string_view text) {
    const json j = ParseText(text);
    Root(j, "project manifest");
    ResponseProjectManifestData d;
    Read(j, "appUrl", d.appUrl);
    Read(j, "assets", d.assets);
    Read(j, "packageUrl", d.packageUrl);
    Read(j, "packageUrl_backup", d.packageUrl_backup);
    Read(j, "remoteManifestUrl", d.remoteManifestUrl);
    Read(j, "remoteVersionUrl", d.remoteVersionUrl);
    Read(j, "searchPaths", d.searchPaths);
    Read(j, "version", d.version);
    Read(j, "versionName", d.versionName);
    return d;
}

std::string ResponseProjectManifestData::ToJson() const {
    ojson j = ojson::object();
    j["appUrl"] = appUrl;
    // Each entry is written by the to_json above, which fixes the order of its keys as well.
    j["assets"] = assets;
    j["packageUrl"] = packageUrl;
    j["packageUrl_backup"] = packageUrl_backup;
    j["remoteManifestUrl"] = remoteManifestUrl;
    j["remoteVersionUrl"] = remoteVersionUrl;
    j["searchPaths"] = searchPaths;
    j["version"] = version;
    j["versionName"] = versionName;
    return j.dump();
}

LocalCacheVersionData LocalCacheVersionData::FromJson(std::string_view text) {
    const json j = ParseText(text);
    Root(j, "local-cache version data");
    LocalCacheVersionData d;
    Read(j, "version", d.version);
    Read(j, "fileNames", d.fileNames);
    return d;
}

std::string LocalCacheVersionData::ToJson() const {
    ojson j = ojson::object();
    j["version"] = version;
    j["fileNames"] = fileNames;
    return j.dump();
}

void RemoteVersionData::Init(std::string_view jsonStr) {
    ResponseProjectManifestData manifest = ResponseProjectManifestData::FromJson(jsonStr);
    // Before the move, since it reads the manifest's version, and before the assignment, so that
    // an unusable version throws while the previous manifest and version both stay.
    SetVersion(manifest.version);
    mainifestData = std::move(manifest);
}

void RemoteVersionData::Clear() {
    BaseVersionData::Clear();
    mainifestData.reset();
}

std::string ManifestUrls::DomainForUrl(std::string_view domain) {
    if (domain.empty() || domain.find("http://") != std::string_view::npos ||
        domain.find("https://") != std::string_view::npos)
        return std::string(domain);
    return "http://" + std::string(domain);
}

// Fills the template in a single pass: "a{2}b" with platform 1 gives "a1b". Inserted values are
// not scanned again, so a brace inside an argument stays plain text. They are not escaped here
// either, so the caller encodes them first.
std::string ManifestUrls::Format(std::string_view urlTemplate, const ManifestUrlArgs& args) {
    std::string out;
    out.reserve(urlTemplate.size() + 128);
    size_t i = 0;
    while (i < urlTemplate.size()) {
        const char c = urlTemplate[i];
        if (c != '{') {
            out.push_back(c);
            ++i;
            continue;
        }
        const size_t close = urlTemplate.find('}', i);
        if (close == std::string_view::npos)
            throw std::invalid_argument("manifest address template \"" + std::string(urlTemplate) +
                                        "\": unclosed placeholder");
        const std::string_view index = urlTemplate.substr(i + 1, close - i - 1);
        // Only one digit from 0 to 7 is valid, so "{}", "{8}" and "{10}" throw instead of leaving
        // a hole in the address.
        if (index.size() != 1 || index[0] < '0' || index[0] > '7')
            throw std::invalid_argument("manifest address template \"" + std::string(urlTemplate) +
                                        "\": no argument for {" + std::string(index) + "}");
        switch (index[0]) {
            case '0': out += DomainForUrl(args.domain); break;
            case '1': out += args.appCode; break;
            case '2': out += std::to_string(args.platform); break;
            case '3': out += args.channel; break;
            case '4': out += args.localVersion; break;
            case '5': out += std::to_string(args.versionCode); break;
            case '6': out += args.packageName; break;
            case '7': out += args.channelId; break;
        }
        i = close + 1;
    }
    return out;
}

std::string ManifestUrls::AppendCdnAssetVersion(std::string_view url, double secondsSinceEpoch) {
    char seconds[64];
    // Fifteen significant digits leave five decimals for a present-day time of ten whole digits,
    // and the number is not written with an exponent: 1700000000.25 stays "1700000000.25".
    std::snprintf(seconds, sizeof seconds, "%.15g", secondsSinceEpoch);
    std::string out(url);
    // An address that already has a query is extended with '&', any other starts one with '?'.
    out += url.find('?') != std::string_view::npos ? '&' : '?';
    out += kCdnAssetVersionKey;
    out += '=';
    out += seconds;
    return out;
}

// Takes the wall clock, fractions of a second included, so calls at different moments normally
// give different addresses.
std::string ManifestUrls::AppendCdnAssetVersion(std::string_view url) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return AppendCdnAssetVersion(url, std::chrono::duration<double>(now).count());
}

}  // namespace Framework
