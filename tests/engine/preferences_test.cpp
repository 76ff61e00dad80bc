/*
 * Checks what the engine keeps on disk: saved preferences, built-in texts and the crash report
 * log. Each test runs on the Persistent fixture, which points the engine's persistent data path at
 * a temporary folder of the test's own and deletes it afterwards. The preference tests set values
 * in memory, save them, then reload so that later lookups have to come from the file. Others put
 * broken files or obstacles in the folder first and check the result together with the number of
 * warnings or errors logged.
 */
#include "engine_fixture.h"

#include "engine/application.h"
#include "engine/crash_report.h"
#include "engine/preferences.h"

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using engine::Preferences;

class Persistent : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The folder carries the test's name, so tests in this fixture do not share files. It is
        // emptied first in case an earlier run ended before TearDown, and it is not created here:
        // a test that writes into it directly must create it.
        dir = fs::temp_directory_path() /
              ("selvane_engine_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        engine::Application::SetPersistentDataPath(dir.string());
    }
    void TearDown() override {
        EngineTest::TearDown();
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(Persistent, PreferencesSurviveAReopen) {
    Preferences::SetInt("count", -42);
    Preferences::SetFloat("volume", 0.1f);
    // The newline and the backslash have to survive a file whose records are lines, so this value
    // exercises the escaping.
    Preferences::SetString("name with spaces", "line one\nline two \\ end");
    Preferences::SetString("empty", "");
    Preferences::SetInt("gone", 1);
    Preferences::DeleteKey("gone");
    ASSERT_TRUE(Preferences::Save());
    EXPECT_FALSE(fs::exists(Preferences::FilePath() + ".tmp"));

    Preferences::Reload();
    EXPECT_EQ(Preferences::GetInt("count"), -42);
    // Compared exactly, not nearly: the stored form of a float must read back as the same value.
    EXPECT_EQ(Preferences::GetFloat("volume"), 0.1f);
    EXPECT_EQ(Preferences::GetString("name with spaces"), "line one\nline two \\ end");
    EXPECT_TRUE(Preferences::HasKey("empty"));
    EXPECT_EQ(Preferences::GetString("empty", "default"), "");
    EXPECT_FALSE(Preferences::HasKey("gone"));
    // Another kind than stored reads as the default.
    EXPECT_EQ(Preferences::GetInt("volume", 7), 7);
    EXPECT_EQ(Preferences::GetString("count", "x"), "x");

    Preferences::DeleteAll();
    Preferences::Save();
    Preferences::Reload();
    EXPECT_FALSE(Preferences::HasKey("count"));
}

TEST_F(Persistent, ACorruptPreferencesFileLoadsAsEmptyWithAWarning) {
    // The first text lacks the header line that the others start with. The rest have a valid
    // header and one bad record: a word for an integer, an unknown kind, and an unknown escape.
    const char* bad[] = {"not a preferences file\n", "SelvanePrefs 1\ni count twelve\n", "SelvanePrefs 1\nx k v\n",
                         "SelvanePrefs 1\ns key bad\\q\n"};
    for (const char* content : bad) {
        SCOPED_TRACE(content);
        fs::create_directories(dir);
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before Reload.
        std::ofstream(Preferences::FilePath(), std::ios::binary) << content;
        Preferences::Reload();
        // Cleared after Reload, yet one warning is still expected, so the file is read by the
        // first lookup and not by Reload itself.
        console.clear();
        EXPECT_FALSE(Preferences::HasKey("count"));
        EXPECT_EQ(CountOf(engine::LogType::Warning), 1);
    }
    // And the store keeps working.
    Preferences::SetInt("count", 3);
    EXPECT_TRUE(Preferences::Save());
    Preferences::Reload();
    EXPECT_EQ(Preferences::GetInt("count"), 3);
}

TEST_F(Persistent, ALeftoverTemporaryNeverBlocksASave) {
    // What an interrupted save of another design leaves behind, in the way of a fixed temporary name.
    fs::create_directories(Preferences::FilePath() + ".tmp");
    Preferences::SetInt("k", 5);
    // A directory now occupies the ".tmp" path, and Save has to succeed all the same.
    ASSERT_TRUE(Preferences::Save());
    Preferences::Reload();
    EXPECT_EQ(Preferences::GetInt("k"), 5);
    for (const auto& entry : fs::directory_iterator(dir))  // only the file and the obstacle
        EXPECT_TRUE(entry.path() == Preferences::FilePath() || entry.path() == Preferences::FilePath() + ".tmp")
            << entry.path();
}

TEST_F(Persistent, SavingWithoutAFolderIsAnErrorNotACrash) {
    engine::Application::SetPersistentDataPath("");
    Preferences::SetInt("k", 1);
    EXPECT_FALSE(Preferences::Save());
    EXPECT_EQ(CountOf(engine::LogType::Error), 1);
    // A failed save does not lose the value held in memory.
    EXPECT_EQ(Preferences::GetInt("k"), 1);
}

TEST_F(Persistent, BuiltinTextsComeFromThePackageFolder) {
    engine::Application::SetDataPath(dir.string());
    fs::create_directories(dir / "Resources" / "IgnorePreferences");
    std::ofstream(dir / "Resources" / "IgnorePreferences" / "ResourceLoadMode.txt") << "AssetBundle";
    EXPECT_EQ(engine::BuiltinAssets::LoadText("IgnorePreferences/ResourceLoadMode"), "AssetBundle");
    EXPECT_EQ(engine::BuiltinAssets::LoadText("IgnorePreferences/Missing"), std::nullopt);
    // This path leads back to the file that was just read, so the empty result means the ".." is
    // refused, not that the file is absent.
    EXPECT_EQ(engine::BuiltinAssets::LoadText("../Resources/IgnorePreferences/ResourceLoadMode"), std::nullopt);
}

TEST_F(Persistent, CrashReportsAreRecordedInMemoryAndInTheFile) {
    EXPECT_FALSE(engine::CrashReport::isInitialized());
    engine::CrashReport::Initialize();
    engine::CrashReport::EnableExceptionHandler();
    engine::CrashReport::SetUserId("u1");
    engine::CrashReport::ReportException("LuaError", "msg", "stack", false);
    EXPECT_TRUE(engine::CrashReport::exceptionHandlerEnabled());
    EXPECT_EQ(engine::CrashReport::userId(), "u1");
    auto reports = engine::CrashReport::reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].name, "LuaError");
    EXPECT_EQ(reports[0].stackTrace, "stack");
    std::ifstream in(dir / "crash_reports.log");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("LuaError"), std::string::npos);
    engine::ResetForTests();
    EXPECT_TRUE(engine::CrashReport::reports().empty());
}

}  // namespace
