// The settings text: the persisted "GameConst.txt" on the device (or the package's built-in copy),
// "key=value;" items read at start-up.
//
// Input: the file's bytes. Reading never fails; the three properties the start-up reads give a value
// whatever the text says; the settings written back read back as the same settings.
#include <fstream>
#include <stdexcept>

#include "core/game_const_parser.h"
#include "fuzz/fuzz_support.h"

using Framework::GameConstParser;

namespace {

void WriteSettings(const std::string& text) {
    std::ofstream out(engine::Application::persistentDataPath() + "/GameConst.txt", std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Prepare();
    WriteSettings(fuzz::Text(data, size));
    GameConstParser& settings = GameConstParser::Instance();
    settings.ResetForTests();  // loads the file as the first use does

    (void)settings.gameConfigUrlType();
    (void)settings.gameOpenHotUpdate();
    (void)settings.gameLuaFromText();
    for (const char* key : {"languageType", "isAll", "enableSdkLogin", ""}) {
        (void)settings.GetString(key, "-");
        try {
            (void)settings.GetInt(key, 0);
        } catch (const std::invalid_argument&) {
        }
        try {
            (void)settings.GetBool(key, false);
        } catch (const std::invalid_argument&) {
        }
    }

    const std::string written = settings.ToString();
    WriteSettings(written);
    settings.ResetForTests();
    FUZZ_CHECK(settings.ToString() == written, "the settings did not read back: " + written);
    return 0;
}
