// The client's --screenshot option: the last frame's screen as a PNG file at quit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client_run.h"
#include "engine/asset.h"

namespace fs = std::filesystem;

namespace {

class AppScreenshot : public ::testing::Test {
protected:
    void SetUp() override {
        package = client_run::BuildDir() / "demo" / "package";
        if (!fs::exists(client_run::BuildDir() / "app" / "selvane") || !fs::is_directory(package))
            FAIL() << "build the selvane and demo_package targets first";
        std::string pattern = (fs::temp_directory_path() / "selvane-shot-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path package, root;
};

TEST_F(AppScreenshot, WritesTheLastFrameAtQuitAndFailsLoudlyWhenItCannot) {
    const fs::path shot = root / "frame.png";
    auto run = client_run::RunClient(package, root / "data", 20, {"--screen", "320x180", "--screenshot", shot.string()});
    EXPECT_EQ(run.status, 0);
    const std::string bytes = client_run::ReadText(shot);
    auto image = engine::Texture2D::Decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(image) << "no PNG at " << shot;
    EXPECT_EQ(image->width(), 320);
    EXPECT_EQ(image->height(), 180);
    // The demo's interface covers the screen: its background (0.10, 0.13, 0.22), rounded to bytes.
    EXPECT_EQ(image->GetPixel32(0, 0), glm::u8vec4(26, 33, 56, 255));

    auto bad = client_run::RunClient(package, root / "data", 5, {"--screenshot", (root / "missing" / "x.png").string()});
    EXPECT_EQ(bad.status, 3);
}

}  // namespace
