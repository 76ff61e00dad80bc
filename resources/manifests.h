#pragma once
// Version texts and the JSON records of the update machinery: the version manifest (also the record of
// the local version file and of the package's built-in version text), the project manifest with its
// patch files, and the local-cache version file. Plus the manifest addresses and their cache-busting
// parameter.
//
// JSON rules: an object keyed by field names; unknown keys are ignored, a missing (or null) key keeps the
// field's default; a value of the wrong kind is an error. Writing is compact with the keys in field order:
//   {"version":"1.0.0","zoneId":0,"review":false,"loginUrl":"","force":0}
// Parse failures throw (nlohmann::json::exception or std::invalid_argument), with a readable message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace Framework {

// A version text "major.minor.revision" and its three numbers.
class BaseVersionData {
public:
    BaseVersionData() { SetVersion(std::string("0.0.0")); }
    explicit BaseVersionData(std::optional<std::string> version) { SetVersion(std::move(version)); }
    virtual ~BaseVersionData() = default;
    BaseVersionData(const BaseVersionData&) = default;
    BaseVersionData& operator=(const BaseVersionData&) = default;

    const std::optional<std::string>& Version() const { return _version; }
    // Splits at "." and takes the first three parts as decimal integers (later parts are ignored).
    // std::nullopt sets the numbers to 0. Fewer than three parts, or a part that is not a 32-bit decimal
    // integer, throws std::invalid_argument and leaves the record unchanged.
    void SetVersion(std::optional<std::string> version);
    int32_t Major() const { return _major; }
    int32_t Minor() const { return _minor; }
    int32_t Revision() const { return _revision; }

    // Version none, numbers 0.
    virtual void Clear();
    // The version texts are equal.
    bool Equals(const BaseVersionData& other) const { return _version == other._version; }

protected:
    std::optional<std::string> _version;
    int32_t _major = 0;
    int32_t _minor = 0;
    int32_t _revision = 0;
};

// One file of a manifest.
struct DownloadFileInfo {
    std::string path;  // relative; never absolute and never with ".." (refused when read)
    std::string md5;   // 32 lower-case hex digits, compared exactly
    int32_t size = 0;
    int32_t ver = 0;   // files are applied in ascending ver

    bool operator==(const DownloadFileInfo&) const = default;
};

// The version manifest; also the local version file and the built-in version text.
struct ResponseVersionManifestData {
    std::string version;
    int32_t zoneId = 0;
    bool review = false;
    std::string loginUrl;
    int32_t force = 0;

    static ResponseVersionManifestData FromJson(std::string_view json);
    std::string ToJson() const;
};

// The project manifest.
struct ResponseProjectManifestData {
    std::string appUrl;
    std::vector<DownloadFileInfo> assets;
    std::string packageUrl;
    std::string packageUrl_backup;
    std::string remoteManifestUrl;
    std::string remoteVersionUrl;
    std::vector<std::string> searchPaths;
    std::string version;
    std::string versionName;

    static ResponseProjectManifestData FromJson(std::string_view json);
    std::string ToJson() const;
};

// The local-cache version file: the version of the hot-updated files and their lower-case paths.
struct LocalCacheVersionData {
    std::string version;
    std::vector<std::string> fileNames;

    static LocalCacheVersionData FromJson(std::string_view json);
    std::string ToJson() const;
};

// A version taken from a project manifest, which it keeps.
class RemoteVersionData : public BaseVersionData {
public:
    std::optional<ResponseProjectManifestData> mainifestData;

    // Parses a project manifest, keeps it and takes its version. Throws as the parsers do.
    void Init(std::string_view jsonStr);
    void Clear() override;
};

// nlohmann adapters, so records that embed manifest files (the group download's manifest, the
// transfer-info file) read and write them by the same rules.
void to_json(nlohmann::ordered_json& j, const DownloadFileInfo& info);
void from_json(const nlohmann::json& j, DownloadFileInfo& info);

// The arguments of the manifest addresses.
struct ManifestUrlArgs {
    std::string domain;        // {0}: "http://" is put in front unless empty or it holds a scheme
    std::string appCode;       // {1}
    int32_t platform = 0;      // {2}
    std::string channel;       // {3}
    std::string localVersion;  // {4}
    int32_t versionCode = 0;   // {5}
    std::string packageName;   // {6}
    std::string channelId;     // {7}: the platform SDK's channel id
};

struct ManifestUrls {
    static inline const std::string kVersionManifestV3 =
        "{0}/manifest/{1}/version_v3.manifest?p={2}&c1={3}&v={4}&vc={5}&pn={6}&c2={7}";
    static inline const std::string kProjectManifestV3 =
        "{0}/manifest/{1}/project_v3.manifest?p={2}&c1={3}&v={4}&vc={5}&pn={6}&c2={7}";
    static inline const std::string kVersionManifestLegacy = "{0}/manifest/{1}/version.manifest?p={2}&c1={3}&v={4}";
    static inline const std::string kProjectManifestLegacy = "{0}/manifest/{1}/project_v2.manifest?p={2}&c1={3}&v={4}";
    static inline const std::string kCdnAssetVersionKey = "__cdn_asset_version__";

    // Fills the "{N}" placeholders of a template; nothing is escaped. A placeholder past {7} throws
    // std::invalid_argument.
    static std::string Format(std::string_view urlTemplate, const ManifestUrlArgs& args);
    // The domain as {0} uses it.
    static std::string DomainForUrl(std::string_view domain);
    // Appends "&__cdn_asset_version__=" (or "?..." when the address has no "?") and the seconds, written
    // with up to 15 significant digits.
    static std::string AppendCdnAssetVersion(std::string_view url, double secondsSinceEpoch);
    // The same with the seconds since 1970-01-01 00:00 UTC now.
    static std::string AppendCdnAssetVersion(std::string_view url);
};

}  // namespace Framework
