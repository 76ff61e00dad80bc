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
    // The top-left corner: the interface's title band (0.10, 0.13, 0.22 at alpha 0.75) over the town
    // camera's sky (0.58, 0.74, 0.90), whatever of the town has streamed in by then.
    const glm::u8vec4 band = image->GetPixel32(0, 179);
    EXPECT_NEAR(band.r, 56, 2);
    EXPECT_NEAR(band.g, 72, 2);
    EXPECT_NEAR(band.b, 99, 2);

    auto bad = client_run::RunClient(package, root / "data", 5, {"--screenshot", (root / "missing" / "x.png").string()});
    EXPECT_EQ(bad.status, 3);
}

}  // namespace
