/*
 * Checks how FileUtils turns resource names into full paths and how its disk helpers behave on
 * real files under the fixture's temporary folders. The mapping tests choose a load mode through a
 * static setter, and sometimes record hot-updated names in VersionMgr or set a remote root, before
 * they ask FullPathForFile for the result. Mode, roots and recorded names are shared by the whole
 * process, so a test sets what it depends on first. The later tests write, copy, measure and
 * delete files, then look at the folder itself, so that leftovers are noticed as well as wrong
 * content.
 */
#include "resources/file_utils.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "core/md5_hash.h"
#include "resources/version_mgr.h"
#include "resources_fixture.h"

using namespace Framework;
namespace fs = std::filesystem;

namespace {

// "{pkg}" and "{local}" stand for the package and local roots in the expected results.
std::string Expand(std::string text) {
    auto replace = [&](const std::string& key, const std::string& value) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    };
    // The roots are read on each call, so Expand gives the right text only after the fixture has
    // laid them out.
    replace("{pkg}", FileUtils::PackageResRootPath);
    replace("{local}", FileUtils::LocalResRootPath);
    return text;
}

}  // namespace

using FileUtilsTest = ResourcesTest;

TEST_F(FileUtilsTest, InitLaysOutTheRootsBelowThePlatformPaths) {
    // In a jar address the part before "!" names the archive and the part after it the entry
    // inside, which is why the package root is no plain folder path.
    EXPECT_EQ(FileUtils::StreamingAssetsPath, package + "!/assets/");
    EXPECT_EQ(FileUtils::FILE_SYMBOL, "jar:file://");
    EXPECT_EQ(FileUtils::OUTER_FILE_SYMBOL, "file://");
    EXPECT_EQ(FileUtils::PackageResRootPath, package + "!/assets/Android/");
    EXPECT_EQ(FileUtils::LocalResRootPath, persistent + "/StreamingAssets/Android/");
    // Both temporary folders lie inside the local root, so they share the platform folder with the
    // finished files.
    EXPECT_EQ(FileUtils::LocalTempResRootPath, persistent + "/StreamingAssets/Android/Temp/");
    EXPECT_EQ(FileUtils::LocalTempResRootPath2, persistent + "/StreamingAssets/Android/Temp2/");
    EXPECT_EQ(FileUtils::RuntimeScriptsBundle_64, FileUtils::RuntimeScripts_64 + ".data");
    EXPECT_TRUE(FileUtils::RuntimeScripts_32.starts_with("luascripts/32/"));
}

TEST_F(FileUtilsTest, MapsEveryLoadModeAndResourceType) {
    struct Row {
        ResourceLoadMode mode;
        std::string resPath;
        int resType;
        std::string expected;
    };
    const ResourceLoadMode D = ResourceLoadMode::Direct, A = ResourceLoadMode::AssetBundle;
    const std::vector<Row> rows = {
        // Direct: the editor asset path for every type, no bundle naming.
        {D, "ui/main", ResourceType::ASSET_BUNDLE, "Assets/GameAssets/ui/main"},
        {D, "ui/main.data", ResourceType::ASSET_BUNDLE, "Assets/GameAssets/ui/main.data"},
        {D, "ui/icon.png", ResourceType::TEXTURE, "Assets/GameAssets/ui/icon.png"},
        {D, "ui/hot", ResourceType::ASSET_BUNDLE, "Assets/GameAssets/ui/hot"},
        // AssetBundle, package copies: bundles get ".data" once, other types keep their path.
        {A, "ui/main", ResourceType::ASSET_BUNDLE, "jar:file://{pkg}ui/main.data"},
        {A, "ui/main.data", ResourceType::ASSET_BUNDLE, "jar:file://{pkg}ui/main.data"},
        {A, "cfg/a.bytes", ResourceType::BYTES, "jar:file://{pkg}cfg/a.bytes"},
        {A, "cfg/a.txt", ResourceType::TEXT, "jar:file://{pkg}cfg/a.txt"},
        {A, "ui/icon.png", ResourceType::TEXTURE, "jar:file://{pkg}ui/icon.png"},
        {A, "snd/hit.wav", ResourceType::AUDIO_CLIP, "jar:file://{pkg}snd/hit.wav"},
        // AssetBundle, hot-updated copies ("UI/Hot.data" and "cfg/new.txt" recorded below): looked up in
        // lower case, after the bundle naming; the result keeps the request's spelling.
        {A, "ui/hot", ResourceType::ASSET_BUNDLE, "file://{local}ui/hot.data"},
        {A, "UI/HOT", ResourceType::ASSET_BUNDLE, "file://{local}UI/HOT.data"},
        {A, "ui/hot.data", ResourceType::ASSET_BUNDLE, "file://{local}ui/hot.data"},
        {A, "ui/hot", ResourceType::TEXT, "jar:file://{pkg}ui/hot"},
        {A, "cfg/new.txt", ResourceType::TEXT, "file://{local}cfg/new.txt"},
        {A, "cfg/new.txt", ResourceType::ASSET_BUNDLE, "jar:file://{pkg}cfg/new.txt.data"},
    };
    // Both names must be recorded before the loop. "UI/Hot.data" is stored in mixed case yet found
    // by "ui/hot" and by "UI/HOT", so the recorded name is folded as well as the request. "ui/hot"
    // asked for as TEXT gets no ".data" and misses the record, and "cfg/new.txt" asked for as a
    // bundle becomes "cfg/new.txt.data" and misses too; both fall back to the package.
    VersionMgr::Instance().UpdateLocalCacheData("UI/Hot.data");
    VersionMgr::Instance().UpdateLocalCacheData("cfg/new.txt");
    for (const Row& row : rows) {
        // The mode is static, so it is set again for each row; otherwise a row would be mapped
        // under the mode of the one before it. The Direct row for "ui/hot" shows that this mode
        // pays no heed to the recorded names.
        FileUtils::SetResourceLoadMode(row.mode);
        EXPECT_EQ(FileUtils::Instance().FullPathForFile(row.resPath, row.resType), Expand(row.expected))
            << "mode " << static_cast<int>(row.mode) << ", " << row.resPath << ", type " << row.resType;
    }
}

TEST_F(FileUtilsTest, NothingIsHotUpdatedWhileNoLocalCacheDataIsLoaded) {
    // The name is on disk in the local root, but only the version state's list decides.
    Write(FileUtils::LocalResRootPath + "ui/main.data", "x");
    FileUtils::SetResourceLoadMode(ResourceLoadMode::AssetBundle);
    // The type argument is left out and the result still ends in ".data", so the default type is a
    // bundle.
    EXPECT_EQ(FileUtils::Instance().FullPathForFile("ui/main"), "jar:file://" + FileUtils::PackageResRootPath + "ui/main.data");
}

TEST_F(FileUtilsTest, RemoteRootsGetTheOsFolderAndASchemeOnlyWhenNotHttp) {
    struct Row {
        std::string root;
        std::string resPath;
        int resType;
        std::string expectedRoot;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"http://cdn.test/res", "ui/main", ResourceType::ASSET_BUNDLE, "http://cdn.test/res/Android/",
         "http://cdn.test/res/Android/ui/main.data"},
        {"https://cdn.test/", "ui/icon.png", ResourceType::TEXTURE, "https://cdn.test/Android/",
         "https://cdn.test/Android/ui/icon.png"},
        {"/srv/res", "ui/main.data", ResourceType::ASSET_BUNDLE, "/srv/res/Android/",
         "file:///srv/res/Android/ui/main.data"},
    };
    FileUtils::SetResourceLoadMode(ResourceLoadMode::RemoteAssetBundle);
    for (const Row& row : rows) {
        FileUtils::Instance().SetRemoteResRootPath(row.root);
        EXPECT_EQ(FileUtils::RemoteResRootPath, row.expectedRoot);
        EXPECT_EQ(FileUtils::Instance().FullPathForFile(row.resPath, row.resType), row.expected);
    }
}

TEST_F(FileUtilsTest, RemoteMappingBeforeTheRootIsSetIsAnError) {
    // Depends on no remote root being set when the test starts. Other tests here set one, so
    // within one process it has to be cleared between tests.
    FileUtils::SetResourceLoadMode(ResourceLoadMode::RemoteAssetBundle);
    EXPECT_THROW(FileUtils::Instance().FullPathForFile("ui/main"), std::logic_error);
}

TEST_F(FileUtilsTest, PathsThatEscapeTheirRootAreRefusedInEveryMode) {
    // A ".." segment is refused wherever it stands, even in "ui/..", which would only lead back to
    // the root, and a backslash counts as a separator. The last two strings carry a NUL byte; the
    // explicit lengths 4 and 12 keep what follows it, which a conversion from a plain literal
    // would cut off.
    const std::vector<std::string> refused = {"../x", "a/../../x", "a\\..\\x", "..", "ui/..", "/etc/passwd",
                                              "\\server\\x", "C:/x", std::string("..\0x", 4),
                                              std::string("ui/main\0.txt", 12)};
    // Dots matter only when a whole segment is "..": "a..b", "..a" and "b.." are ordinary names,
    // and "." stays in the same folder.
    const std::vector<std::string> accepted = {"", "a..b/c", "..a/b", "a/b..", "ui/./main"};
    // Without a remote root the accepted paths would throw std::logic_error in the remote mode.
    // std::invalid_argument derives from that type, so the refused paths are checked for the
    // narrower one.
    FileUtils::Instance().SetRemoteResRootPath("http://cdn.test");
    for (ResourceLoadMode mode :
         {ResourceLoadMode::Direct, ResourceLoadMode::AssetBundle, ResourceLoadMode::RemoteAssetBundle}) {
        FileUtils::SetResourceLoadMode(mode);
        for (const std::string& path : refused) {
            EXPECT_THROW(FileUtils::Instance().FullPathForFile(path, ResourceType::TEXT), std::invalid_argument)
                << path;
        }
        for (const std::string& path : accepted) {
            EXPECT_NO_THROW(FileUtils::Instance().FullPathForFile(path, ResourceType::TEXT)) << path;
        }
    }
}

TEST_F(FileUtilsTest, StateFilesAreNamedByTheDigestOfTheirFixedText) {
    // The names are pinned as literals because a state file is found again only under the name it
    // was written with; a change to the fixed text behind a digest would orphan the files already
    // on disk.
    EXPECT_EQ(HotUpdateDefs::kPackageVersionFile, "version");
    EXPECT_EQ(HotUpdateDefs::kLocalCacheVersionDataFile, "6a298f0958e31d5580515c1d97981909");
    EXPECT_EQ(HotUpdateDefs::kBreakpointTransferInfoFile, "fe5d34f7fba68e3d3acaf19e40471079");
}

TEST_F(FileUtilsTest, ExtensionsAndAssetTypes) {
    FileUtils& fu = FileUtils::Instance();
    // The upper-case entries show that the extension is compared without regard to case. A name
    // without an extension and the ".asset" file both give None.
    const std::vector<std::pair<std::string, EngineAssetType>> types = {
        {"ui/ICON.PNG", EngineAssetType::Texture2D},        {"t/ground.tga", EngineAssetType::Texture2D},
        {"hero.prefab", EngineAssetType::SceneObject},      {"hero.FBX", EngineAssetType::SceneObject},
        {"m/stone.mat", EngineAssetType::Material},         {"cfg/a.xml", EngineAssetType::TextAsset},
        {"anim/run.controller", EngineAssetType::AnimatorController},
        {"noextension", EngineAssetType::None},             {"spine/hero_skeletondata.asset", EngineAssetType::None},
    };
    for (const auto& [file, type] : types) EXPECT_EQ(fu.GetAssetTypeByExtension(file), type) << file;

    // Only the last extension counts, and it is returned with its dot.
    EXPECT_EQ(fu.GetFileExtention("a/b.prefab.data"), ".data");
    EXPECT_EQ(fu.GetFileExtention("noextension"), "");
    EXPECT_EQ(fu.UnifyPath("a\\b\\c.png"), "a/b/c.png");
    // Inside a bundle the asset root is in lower case, unlike the "Assets/GameAssets/" prefix of
    // the Direct mode.
    EXPECT_EQ(fu.GetAssetNameInBundle("ui/icon.png"), "assets/gameassets/ui/icon.png");

    // This lookup is case-sensitive, unlike the one for hot-updated files in FullPathForFile.
    fu.SetLocalNew("ui/Main");
    EXPECT_TRUE(fu.IsLocalNew("ui/Main"));
    EXPECT_FALSE(fu.IsLocalNew("ui/main"));
}

TEST_F(FileUtilsTest, WriteFileReplacesWholeOrAppendsAndLeavesNoTemporaryFile) {
    const std::string file = root + "/deep/er/state";
    FileUtils::WriteFile(std::string(100, 'x'), file);  // creates the folders
    // 5 characters over 100: an overwrite in place without truncation would leave 95 old
    // characters behind the new text.
    FileUtils::WriteFile("short", file);
    EXPECT_EQ(Read(file), "short");
    // The last argument switches from replacing to appending. The bytes include a NUL, so the
    // expected string needs its length of 5 + 3 = 8 spelled out.
    FileUtils::WriteFile(std::vector<uint8_t>{'+', 0, '!'}, file, true);
    EXPECT_EQ(Read(file), std::string("short+\0!", 8));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root + "/deep/er")) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"state"});
}

TEST_F(FileUtilsTest, WriteFileFailureKeepsTheOldContent) {
    const std::string file = root + "/cut/state";
    FileUtils::WriteFile("old", file);
    // A write cut short: files may grow to 4 bytes only (the signal would end the process).
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process
    // may raise the soft one back to the saved value.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The text has 11 bytes and the limit is 4, so the write fails part way. EXPECT is used rather
    // than ASSERT so that the limit and the signal handler, which hold for the whole process, are
    // restored even if nothing is thrown.
    EXPECT_THROW(FileUtils::WriteFile("new content", file), std::exception);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(Read(file), "old");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root + "/cut")) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"state"});  // the temporary file is gone
}

TEST_F(FileUtilsTest, OverlappingWritersEachPublishAWholeFile) {
    // Two threads replace the same state file over and over; every read sees one writer's whole text.
    const std::string file = root + "/shared/state";
    // Large texts of a single repeated letter widen the window for overlap and make a mixture easy
    // to detect.
    constexpr size_t kSize = 64 * 1024;
    std::atomic<int> torn{0};
    auto writer = [&](char fill) {
        const std::string text(kSize, fill);
        for (int i = 0; i < 20; ++i) {
            try {
                FileUtils::WriteFile(text, file);
            } catch (const std::exception&) {
                ++torn;  // a writer that lost its temporary file to the other one
                continue;
            }
            // The text read back may be the other writer's, since that thread can publish between
            // the write and the read. So the check compares with the first character found, not
            // with fill, and counts a wrong length or a second letter as torn.
            const std::string got = Read(file);
            if (got.size() != kSize || got.find_first_not_of(got[0]) != std::string::npos) ++torn;
        }
    };
    {
        // Both threads are joined at the end of this block, so the counter and the folder are
        // examined only after the last write.
        std::jthread a(writer, 'a'), b(writer, 'b');
    }
    EXPECT_EQ(torn.load(), 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root + "/shared")) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"state"});
}

TEST_F(FileUtilsTest, FileLengthIsZeroForAMissingFileAndSixtyFourBitForLargeOnes) {
    const std::string missing = root + "/missing";
    // Asking for the length must not create the file, which the next check confirms.
    EXPECT_EQ(FileUtils::GetFileLength(missing), 0);
    EXPECT_FALSE(Exists(missing));

    const std::string big = root + "/big";
    // resize_file works only on an existing file, so an empty one is made first.
    std::ofstream(big).close();
    // The value is 5368709127. Cut to 32 bits it would read 1073741831, so a narrow type anywhere
    // in the length code shows up as a wrong number.
    const int64_t size = (int64_t{5} << 30) + 7;  // past both 2^31 and 2^32
    std::error_code ec;
    fs::resize_file(big, static_cast<uintmax_t>(size), ec);  // sparse: no space is used
    if (ec) GTEST_SKIP() << "the temporary file system cannot hold a sparse 5 GiB file";
    EXPECT_EQ(FileUtils::GetFileLength(big), size);
}

TEST_F(FileUtilsTest, CopyDirectoryRecursesAndStopsAtAnExistingFile) {
    Write(root + "/src/a.txt", "a");
    Write(root + "/src/sub/b.txt", "b");
    FileUtils::CopyDirectory(root + "/src", root + "/dst");
    EXPECT_EQ(Read(root + "/dst/a.txt"), "a");
    EXPECT_EQ(Read(root + "/dst/sub/b.txt"), "b");

    Write(root + "/src/c.txt", "c");
    Write(root + "/dst2/b.txt", "keep");
    Write(root + "/src2/a.txt", "a");
    Write(root + "/src2/b.txt", "b");
    // The clash on b.txt throws and nothing is rolled back: a.txt stays copied and the existing
    // b.txt keeps its text. The check on a.txt needs the copy to take names in order, which plain
    // directory iteration does not promise.
    EXPECT_THROW(FileUtils::CopyDirectory(root + "/src2", root + "/dst2"), fs::filesystem_error);
    EXPECT_EQ(Read(root + "/dst2/a.txt"), "a");  // copied before the clash
    EXPECT_EQ(Read(root + "/dst2/b.txt"), "keep");
}

TEST_F(FileUtilsTest, FolderHelpers) {
    // Only the part before the last "/" is created, with its missing parents; the file itself is
    // left to the caller.
    FileUtils::CheckDirExistsForFile(root + "/x/y/file.bin");
    EXPECT_TRUE(fs::is_directory(root + "/x/y"));
    EXPECT_FALSE(Exists(root + "/x/y/file.bin"));
    FileUtils::CheckDirExistsForFile("nofolder");  // no "/": nothing happens

    Write(root + "/tree/a", "1");
    // The folder name with a dot makes sure that the delete does not take "c.d" for a file.
    Write(root + "/tree/b/c.d/e", "2");
    FileUtils::DeleteDirectory(root + "/tree");
    EXPECT_FALSE(Exists(root + "/tree"));
    FileUtils::DeleteDirectory(root + "/tree");  // absent: nothing to do, nothing thrown

    Write(root + "/f", "1");
    FileUtils::DeleteFile(root + "/f");
    // Deleting a file that is already gone must not throw.
    FileUtils::DeleteFile(root + "/f");
    EXPECT_FALSE(Exists(root + "/f"));
}
