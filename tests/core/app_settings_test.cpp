// Game settings (built-in text, persisted copy, parse and save) and the player-preference wrapper.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clogger.h"
#include "core/game_const_parser.h"
#include "core/local_storage.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/preferences.h"

using Framework::GameConstParser;
using Framework::LocalStorage;
using Kirn::CSGameUtils;

namespace {

// Exercises the settings store from load to save, the static helpers that read and change it, and
// the key-value storage with its JSON objects. Each test works under its own temporary root, where
// the built-in text lives in a package folder and the persisted copy in a data folder. A test lays
// out those files first and then calls Start(), because the load decides which text is used. Log
// messages are collected in a shared list, so a test can check how many warnings or errors a step
// caused.
class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ResetForTests();
        Framework::CLogger::ResetForTests();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the path
        // is final only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "selvane-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        engine::Application::SetPersistentDataPath(root + "/data");
        engine::Application::SetDataPath(root + "/package");
        // Only the data folder is made here. The package folder appears when a test writes the
        // built-in text, so a test that writes none runs without it.
        std::filesystem::create_directories(root + "/data");
        hook = engine::Application::logMessageReceived().Connect(
            [this](const std::string& m, const std::string&, engine::LogType t) { console.push_back({m, t}); });
    }
    void TearDown() override {
        engine::ResetForTests();
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    std::string BuiltinPath() const { return root + "/package/Resources/IgnorePreferences/GameConst.txt"; }
    std::string PersistedPath() const { return root + "/data/GameConst.txt"; }
    // An ofstream does not create folders, so the parents are made first. The stream is a
    // temporary and closes at the end of its statement, so the text can be read back as soon as
    // this returns.
    static void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A missing file also reads as an empty string, so tests that care about absence ask exists()
    // instead.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Loads the settings as the first use of a run does.
    GameConstParser& Start() {
        // The parser is a singleton that keeps its values between loads. Without this reset a
        // second Start() in one test would not see the files changed since the first.
        GameConstParser::Instance().ResetForTests();
        return GameConstParser::Instance();
    }
    int Count(engine::LogType type) const {
        int n = 0;
        for (auto& m : console) n += m.type == type;
        return n;
    }

    struct Line {
        std::string text;
        engine::LogType type;
    };
    std::string root;
    std::vector<Line> console;
    engine::ConnectionId hook = 0;
};

TEST_F(AppSettingsTest, ParsesTheSettingsText) {
    struct Case {
        const char* text;
        std::string language;
        bool isAll;
        bool sdkLogin;
        int urlType;
        std::string written;  // what Save writes back
    };
    // The empty text shows the defaults: zh, isAll false, login true, url type 0. In the row with
    // a leading space the key is " languageType", so the language stays zh while the text is still
    // written back unchanged.
    const Case cases[] = {
        {"languageType=en;isAll=false;", "en", false, true, 0, "languageType=en;isAll=false;"},
        {"", "zh", false, true, 0, ""},
        // Items with no "=" or two of them are dropped, and so are empty items; nothing is trimmed.
        {"a=b=c;;noequals;isAll=TRUE;gameConfigUrlType=3", "zh", true, true, 3, "isAll=TRUE;gameConfigUrlType=3;"},
        {" languageType=en;enableSdkLogin=False;", "zh", false, false, 0, " languageType=en;enableSdkLogin=False;"},
        // A repeated key keeps its first place and the later value.
        {"languageType=fr;isAll=true;languageType=de;", "de", true, true, 0, "languageType=de;isAll=true;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The copy persisted by the previous row would win over this row's built-in text, so it
        // has to go before the load.
        std::filesystem::remove(PersistedPath());
        Write(BuiltinPath(), c.text);
        GameConstParser& settings = Start();
        EXPECT_EQ(CSGameUtils::GetCurLanguage(), c.language);
        EXPECT_EQ(CSGameUtils::GetLanguageIsAll(), c.isAll);
        EXPECT_EQ(CSGameUtils::GetIsSDKLogin(), c.sdkLogin);
        EXPECT_EQ(CSGameUtils::GetGameConfigUrlType(), c.urlType);
        // Values are kept as text: TRUE reads as true but is written back as TRUE. Each kept item
        // ends with a semicolon, even if the source text left the last one out.
        EXPECT_EQ(settings.ToString(), c.written);
    }
}

TEST_F(AppSettingsTest, TypedValues) {
    Write(BuiltinPath(), "a=;n=-42;b=true;bad=yes;num=12x;");
    GameConstParser& s = Start();
    // An empty value means the default.
    EXPECT_TRUE(s.GetBool("a", true));
    EXPECT_EQ(s.GetInt("a", 7), 7);
    // The key is present, so its empty text is a valid string. Only the bool and int getters turn
    // empty into the default.
    EXPECT_EQ(s.GetString("a", "d"), "");
    EXPECT_EQ(s.GetString("missing", "d"), "d");
    EXPECT_EQ(s.GetInt("n", 0), -42);
    EXPECT_TRUE(s.GetBool("b", false));
    // Unparsable values are the caller's error in the typed getters.
    EXPECT_THROW(s.GetBool("bad", false), std::invalid_argument);
    // "12x" starts with a valid number, so the getter has to reject text left over after the
    // digits.
    EXPECT_THROW(s.GetInt("num", 0), std::invalid_argument);

    s.SetBool("flag", false);
    s.SetInt("count", 5);
    // Bools are stored with a capital letter, which reads back because parsing ignores case.
    EXPECT_EQ(s.GetString("flag", ""), "False");
    EXPECT_EQ(s.GetInt("count", 0), 5);
    s.gameLuaFromText(true);
    EXPECT_EQ(s.GetString("gameLuaFromText", ""), "True");
    EXPECT_TRUE(s.gameOpenHotUpdate());  // missing: its default
}

TEST_F(AppSettingsTest, UnparsableValuesReadByTheStartUpAreTheirDefaultsWithAWarning) {
    Write(BuiltinPath(), "gameLuaFromText=maybe;isAll=2;enableSdkLogin=;gameConfigUrlType=x;");
    GameConstParser& s = Start();
    EXPECT_FALSE(s.gameLuaFromText());
    EXPECT_FALSE(CSGameUtils::GetLanguageIsAll());
    EXPECT_TRUE(CSGameUtils::GetIsSDKLogin());
    EXPECT_EQ(CSGameUtils::GetGameConfigUrlType(), 0);
    // The three warnings come from maybe, 2 and x. The empty enableSdkLogin takes its default
    // silently.
    EXPECT_EQ(Count(engine::LogType::Warning), 3);
}

TEST_F(AppSettingsTest, SeparatorsInKeysOrValuesAreRefused) {
    Write(BuiltinPath(), "languageType=en;");
    GameConstParser& s = Start();
    // The format has no escaping. Written out, k with "a;b" would load again as just "a", and k
    // with "a=b" would be dropped as an item with two equals signs.
    const std::pair<const char*, const char*> refused[] = {{"k", "a;b"}, {"k", "a=b"}, {"k;x", "v"}, {"k=x", "v"}};
    for (auto [key, value] : refused) {
        SCOPED_TRACE(std::string(key) + " " + value);
        EXPECT_FALSE(s.SetString(key, value));
    }
    // If accepted, this one language value would be read back as two settings and switch isAll on.
    CSGameUtils::SetCurLanguage("en;isAll=true", true);
    EXPECT_EQ(s.ToString(), "languageType=en;");
    // Four refused pairs and the refused language make five warnings.
    EXPECT_EQ(Count(engine::LogType::Warning), 5);
    EXPECT_FALSE(CSGameUtils::GetLanguageIsAll());
}

TEST_F(AppSettingsTest, FirstRunCopiesTheBuiltinTextAndThePersistedCopyWinsAfterwards) {
    Write(BuiltinPath(), "languageType=zh;isAll=false;");
    Start();
    EXPECT_EQ(Read(PersistedPath()), "languageType=zh;isAll=false;");

    // The new language must reach the file without a separate Save() call here.
    CSGameUtils::SetCurLanguage("en", true);
    EXPECT_EQ(Read(PersistedPath()), "languageType=en;isAll=false;");
    EXPECT_FALSE(std::filesystem::exists(PersistedPath() + ".tmp"));

    // A newer package does not replace the player's file; the next run starts in en.
    Write(BuiltinPath(), "languageType=ja;isAll=true;");
    Start();
    EXPECT_EQ(CSGameUtils::GetCurLanguage(), "en");
    EXPECT_FALSE(CSGameUtils::GetLanguageIsAll());

    // Inside the editor nothing is copied and Save writes the built-in text's source.
    std::filesystem::remove(PersistedPath());
    // This comes before Start() because the load itself makes the persisted copy.
    engine::Application::SetIsEditor(true);
    GameConstParser& editor = Start();
    EXPECT_FALSE(std::filesystem::exists(PersistedPath()));
    editor.SetString("isAll", "false");
    ASSERT_TRUE(editor.Save());
    EXPECT_EQ(Read(BuiltinPath()), "languageType=ja;isAll=false;");
    EXPECT_FALSE(std::filesystem::exists(PersistedPath()));
}

TEST_F(AppSettingsTest, AnUnreadablePersistedFileFallsBackToTheBuiltinTextAndIsNeverOverwritten) {
    Write(BuiltinPath(), "languageType=ja;");
    // A folder where the file should be: it exists but cannot be read as a file.
    std::filesystem::create_directories(PersistedPath());
    // The inner file is a witness: its text shows later that neither the load nor a save cleared
    // the folder away.
    Write(PersistedPath() + "/keep", "player data");
    GameConstParser& s = Start();
    EXPECT_EQ(Count(engine::LogType::Error), 1);
    EXPECT_EQ(CSGameUtils::GetCurLanguage(), "ja");

    CSGameUtils::SetCurLanguage("en", true);
    EXPECT_FALSE(s.Save());
    EXPECT_EQ(CSGameUtils::GetCurLanguage(), "en");  // the run goes on with the change in memory
    EXPECT_EQ(Read(PersistedPath() + "/keep"), "player data");
    EXPECT_FALSE(std::filesystem::exists(PersistedPath() + ".tmp"));
}

TEST_F(AppSettingsTest, SavesGoThroughATemporaryOfTheirOwnAndAFailedOneIsRecorded) {
    Write(BuiltinPath(), "languageType=zh;");
    // A leftover of an interrupted save under the old fixed temporary name blocks nothing.
    std::filesystem::create_directories(PersistedPath() + ".tmp/leftover");
    // The fixed name is now a folder with content, so a save that tried to open it as a file would
    // fail. The first copy is already written during this load.
    GameConstParser& s = Start();
    EXPECT_EQ(s.writeFailure(), "");
    EXPECT_EQ(Read(PersistedPath()), "languageType=zh;");
    s.SetString("languageType", "en");
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(Read(PersistedPath()), "languageType=en;");

    // A write that cannot replace the file: recorded, the file as it was, no temporary left.
    std::filesystem::remove(PersistedPath());
    // The load succeeded earlier, so this failure arises in Save() itself: a file cannot be
    // renamed over a folder.
    std::filesystem::create_directories(PersistedPath() + "/blocked");
    s.SetString("languageType", "ja");
    EXPECT_FALSE(s.Save());
    EXPECT_NE(s.writeFailure().find("GameConst.txt"), std::string::npos) << s.writeFailure();
    size_t entries = 0;
    // The iterator does not descend, and the two folders left here are not regular files, so a
    // leftover temporary file would be the only thing counted.
    for (const auto& e : std::filesystem::directory_iterator(root + "/data")) entries += e.is_regular_file();
    EXPECT_EQ(entries, 0u) << "no temporary file is left behind";

    // The next successful write clears it.
    std::filesystem::remove_all(PersistedPath());
    // The value ja was set before the failed save and is not set again, so a failure must leave
    // the settings in memory intact.
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(s.writeFailure(), "");
    EXPECT_EQ(Read(PersistedPath()), "languageType=ja;");
}

TEST_F(AppSettingsTest, NoBuiltinTextAndNoFileGiveEmptySettings) {
    GameConstParser& s = Start();
    EXPECT_EQ(s.ToString(), "");
    EXPECT_FALSE(std::filesystem::exists(PersistedPath()));
    s.SetString("languageType", "en");
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(Read(PersistedPath()), "languageType=en;");
}

// The JSON library finds to_json and from_json by argument-dependent lookup, so they must stay in
// the same namespace as this type. The equality operator serves the round-trip check.
struct Profile {
    std::string name;
    int level = 0;
    std::vector<int> items;
    friend bool operator==(const Profile&, const Profile&) = default;
};
void to_json(nlohmann::json& j, const Profile& p) { j = {{"name", p.name}, {"level", p.level}, {"items", p.items}}; }
// at() throws on a missing key and get_to() on a wrong type, so stored text of another shape
// cannot yield a half-filled profile unnoticed.
void from_json(const nlohmann::json& j, Profile& p) {
    j.at("name").get_to(p.name);
    j.at("level").get_to(p.level);
    j.at("items").get_to(p.items);
}

TEST_F(AppSettingsTest, LocalStorageValuesAndObjects) {
    LocalStorage& storage = LocalStorage::Instance();
    storage.SetString("s", "text");
    storage.SetInt("i", 3);
    storage.SetFloat("f", 1.25f);
    EXPECT_EQ(storage.GetString("s", "d"), "text");
    EXPECT_EQ(storage.GetInt("i", 0), 3);
    EXPECT_FLOAT_EQ(storage.GetFloat("f", 0.0f), 1.25f);
    EXPECT_EQ(storage.GetInt("missing", 9), 9);
    EXPECT_TRUE(storage.HasKey("s"));
    storage.DeleteKey("s");
    EXPECT_FALSE(storage.HasKey("s"));
    ASSERT_TRUE(storage.Save());
    // Save() comes first because the reload takes the values from the store again. The check after
    // it then covers the saved value.
    engine::Preferences::Reload();
    EXPECT_EQ(storage.GetInt("i", 0), 3);
    storage.DeleteAllLocalData();
    EXPECT_FALSE(storage.HasKey("i"));

    // The quotes and the newline need escaping in JSON, and ; and = are the separators of the
    // settings text, so the round trip covers awkward characters.
    const Profile p{"Ann \"the\" ;=\n", 7, {1, 2}};
    storage.SetObject("profile", p);
    EXPECT_EQ(storage.GetObject<Profile>("profile"), p);
    EXPECT_EQ(storage.GetObject<Profile>("absent"), std::nullopt);

    // Stored text of another shape, or not JSON at all, gives nothing and an error that does not quote it.
    const char* bad[] = {"{\"name\":\"x\"}", "[1,2]", "not json secret", "{\"name\":1,\"level\":1,\"items\":[]}"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // Emptied for each text, so the count of one below belongs to this read alone.
        console.clear();
        storage.SetString("profile", text);
        EXPECT_EQ(storage.GetObject<Profile>("profile"), std::nullopt);
        // An assertion that stops the test, since back() on an empty list would be undefined.
        ASSERT_EQ(Count(engine::LogType::Error), 1);
        EXPECT_EQ(console.back().text.find("secret"), std::string::npos);
        EXPECT_NE(console.back().text.find("profile"), std::string::npos);
    }
}

}  // namespace
