/*
 * Pins down the text formats of the manifest records, the version texts and the manifest
 * addresses. Records are compared with exact JSON strings and read back, and malformed input has
 * to throw. The version tests pair the kept text with the three numbers parsed from it, and the
 * address tests compare complete URLs.
 */
#include "resources/manifests.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Framework;

TEST(ManifestsTest, RecordsAreWrittenCompactInFieldOrder) {
    ResponseVersionManifestData version;
    version.version = "1.0.0";
    EXPECT_EQ(version.ToJson(), R"({"version":"1.0.0","zoneId":0,"review":false,"loginUrl":"","force":0})");

    ResponseProjectManifestData project;
    project.appUrl = "http://a/app.apk";
    project.assets = {{"p/1.zip", "0123456789abcdef0123456789abcdef", 12, 3}};
    project.searchPaths = {"x"};
    EXPECT_EQ(project.ToJson(),
              R"({"appUrl":"http://a/app.apk","assets":[{"path":"p/1.zip","md5":"0123456789abcdef0123456789abcdef",)"
              R"("size":12,"ver":3}],"packageUrl":"","packageUrl_backup":"","remoteManifestUrl":"",)"
              R"("remoteVersionUrl":"","searchPaths":["x"],"version":"","versionName":""})");
    // Reads the written text back, so writer and reader must agree on every field of an asset.
    EXPECT_EQ(ResponseProjectManifestData::FromJson(project.ToJson()).assets, project.assets);

    LocalCacheVersionData cache{"1.0.2", {"a.data", "b.data"}};
    EXPECT_EQ(cache.ToJson(), R"({"version":"1.0.2","fileNames":["a.data","b.data"]})");
}

TEST(ManifestsTest, ReadingIgnoresUnknownKeysAndKeepsDefaultsForMissingOnes) {
    // A null value counts like a missing key: loginUrl keeps its empty default instead of being
    // refused as a wrong kind.
    const auto v = ResponseVersionManifestData::FromJson(R"({"extra":[1,2],"version":"1.4.27","review":true,"loginUrl":null})");
    EXPECT_EQ(v.version, "1.4.27");
    EXPECT_TRUE(v.review);
    EXPECT_EQ(v.zoneId, 0);
    EXPECT_EQ(v.loginUrl, "");
    EXPECT_EQ(v.force, 0);
}

TEST(ManifestsTest, MalformedDocumentsAreRefused) {
    // The number 4294967296 is 2^32, one more than even an unsigned 32-bit field holds, so it must
    // be refused and not wrap to 0.
    const std::vector<std::string> bad = {
        "",                                   // no body
        R"({"version":"1.0.)",                // cut short
        R"(["version"])",                     // not an object
        R"({"zoneId":"7"})",                  // wrong kind
        R"({"zoneId":1.5})",
        R"({"zoneId":4294967296})",           // past 32 bits
    };
    for (const std::string& text : bad)
        EXPECT_ANY_THROW(ResponseVersionManifestData::FromJson(text)) << text;

    // A manifest file path is later joined to local folders: escapes are refused when it is read.
    for (const char* path : {"../evil.zip", "/abs.zip", "a/../../b.zip"}) {
        // The rest of the document is well formed, so only the path can cause the refusal.
        // "a/../../b.zip" starts inside the folder but ends one level above it.
        const std::string text = R"({"appUrl":"a","packageUrl":"p","assets":[{"path":")" + std::string(path) + R"(","md5":"","size":1,"ver":1}]})";
        EXPECT_THROW(ResponseProjectManifestData::FromJson(text), std::invalid_argument) << path;
    }
}

TEST(ManifestsTest, VersionTexts) {
    struct Row {
        std::string text;
        int32_t major, minor, revision;
    };
    for (const Row& row : std::vector<Row>{{"1.4.27", 1, 4, 27}, {"0.0.0", 0, 0, 0}, {"2.10.3.99", 2, 10, 3}}) {
        BaseVersionData v(row.text);
        EXPECT_EQ(v.Version(), row.text);
        EXPECT_EQ(std::make_tuple(v.Major(), v.Minor(), v.Revision()), std::make_tuple(row.major, row.minor, row.revision));
    }
    BaseVersionData v("1.2.3");
    // Too few parts, empty parts, a letter and a number beyond 32 bits each have to throw before
    // anything in the object changes.
    for (const char* text : {"", "1.2", "1.2.", "1.x.3", "1..3", "99999999999.0.0"}) {
        EXPECT_THROW(v.SetVersion(text), std::invalid_argument) << text;
        EXPECT_EQ(v.Version(), "1.2.3");  // unchanged by a refused text
        EXPECT_EQ(v.Revision(), 3);
    }
    v.Clear();
    EXPECT_EQ(v.Version(), std::nullopt);
    EXPECT_EQ(v.Major(), 0);
    // Equality goes by the numbers: a version without text has 0, 0, 0 and so equals "0.0.0".
    EXPECT_TRUE(BaseVersionData().Equals(BaseVersionData("0.0.0")));
}

TEST(ManifestsTest, AddressesAndTheCacheBustingParameter) {
    ManifestUrlArgs args{"cdn.test", "game", 2, "ch", "1.0.3", 45, "com.x.y", "77"};
    EXPECT_EQ(ManifestUrls::Format(ManifestUrls::kVersionManifestV3, args),
              "http://cdn.test/manifest/game/version_v3.manifest?p=2&c1=ch&v=1.0.3&vc=45&pn=com.x.y&c2=77");
    args.domain = "https://cdn.test";
    EXPECT_EQ(ManifestUrls::Format(ManifestUrls::kProjectManifestLegacy, args),
              "https://cdn.test/manifest/game/project_v2.manifest?p=2&c1=ch&v=1.0.3");
    EXPECT_EQ(ManifestUrls::DomainForUrl(""), "");
    EXPECT_EQ(ManifestUrls::DomainForUrl("x.test/http://y"), "x.test/http://y");  // a scheme anywhere counts

    // The parameter is joined with "&" when the address already has a query and with "?"
    // otherwise.
    EXPECT_EQ(ManifestUrls::AppendCdnAssetVersion("http://a/v?p=1", 1766710000.25),
              "http://a/v?p=1&__cdn_asset_version__=1766710000.25");
    // Ten digits stand before the point, which leaves five behind it: .123456789 is rounded to
    // .12346.
    EXPECT_EQ(ManifestUrls::AppendCdnAssetVersion("http://a/v", 1766710000.123456789),
              "http://a/v?__cdn_asset_version__=1766710000.12346");  // 15 significant digits
}
