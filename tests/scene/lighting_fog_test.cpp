// Scene fog blends between two area settings, the role ambient, and the fog set by mode number.
#include "tests/scene/lighting_fixture.h"

#include <cmath>
#include <limits>

namespace {

using engine::Color;
using engine::FogMode;
using engine::RenderSettings;
using Framework::FogSetter;
using Framework::SceneFogSetter;

using SceneFogTest = LightingTest;

// Drives the scene fog setters with tables of inputs and reads the outcome back from the global
// RenderSettings. A transition first stores a left and a right setting and only SetWeight turns
// them into engine fog, while SetFogWithStr and FogSetter::SetFog act at once. CurrentFog takes a
// snapshot that ExpectFog compares field by field. The settings are static and outlive a call, so
// a row that must start clean resets them and writes known values before it acts.
struct Fog {
    bool on;
    Color color;
    float start, end;
};

// Mode and density are not part of the snapshot, so a test that depends on them has to check them
// on its own.
Fog CurrentFog() {
    return {RenderSettings::fog(), RenderSettings::fogColor(), RenderSettings::fogStartDistance(),
            RenderSettings::fogEndDistance()};
}

// Distances are compared with gtest's float tolerance, since blended values are computed; the
// switch and the colour go through their own ==.
void ExpectFog(const Fog& f, bool on, Color color, float start, float end) {
    EXPECT_EQ(f.on, on);
    EXPECT_EQ(f.color, color);
    EXPECT_FLOAT_EQ(f.start, start);
    EXPECT_FLOAT_EQ(f.end, end);
}

// Left: black fog 10..30, white ambient; right: white fog 20..50, black ambient.
TEST_F(SceneFogTest, SetWeightBlendsThePresentSettings) {
    const Color grey(0.5f, 0.5f, 0.5f, 1), white = Color::white(), black = Color::black();
    // Red occurs in no other expected fog colour here, so finding it proves that the fog was left
    // alone.
    const Color before(1, 0, 0, 1);
    struct Case {
        const char* name;
        float leftStart, leftEnd, rightStart, rightEnd, weight;
        bool fogSet;  // false: the fog is left as it was
        Color fogColor;
        float start, end;
        Color ambient;
    };
    // A side whose start equals its end counts as absent. With both present, weight 0.5 gives
    // start 10 + (20 - 10) * 0.5 = 15 and end 30 + (50 - 30) * 0.5 = 40. With one side absent the
    // other's fog is taken whole, yet the ambient still blends: weight 0.25 from white to black
    // gives 0.75.
    const Case cases[] = {
        {"both, halfway", 10, 30, 20, 50, 0.5f, true, grey, 15, 40, grey},
        {"both, weight 2 is 1", 10, 30, 20, 50, 2.0f, true, white, 20, 50, black},
        {"both, weight -1 is 0", 10, 30, 20, 50, -1.0f, true, black, 10, 30, white},
        {"both, NaN weight is 0", 10, 30, 20, 50, std::nanf(""), true, black, 10, 30, white},
        {"only the right, unblended", 10, 10, 20, 50, 0.25f, true, white, 20, 50, Color(0.75f, 0.75f, 0.75f, 1)},
        {"only the left, unblended", 10, 30, 50, 50, 0.75f, true, black, 10, 30, Color(0.25f, 0.25f, 0.25f, 1)},
        {"neither: the fog stays", 30, 30, 50, 50, 0.5f, false, before, 1, 2, grey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        RenderSettings::SetFog(false);
        RenderSettings::SetFogColor(before);
        RenderSettings::SetFogStartDistance(1);
        RenderSettings::SetFogEndDistance(2);
        // Both sides must be stored before SetWeight, which reads them together.
        SceneFogSetter::SetTransitionLeftFog("#000000", c.leftStart, c.leftEnd, "#FFFFFF");
        SceneFogSetter::SetTransitionRightFog("#FFFFFF", c.rightStart, c.rightEnd, "#000000");
        SceneFogSetter::SetWeight(c.weight);
        ExpectFog(CurrentFog(), c.fogSet, c.fogColor, c.start, c.end);
        if (c.fogSet) EXPECT_EQ(RenderSettings::fogMode(), FogMode::Linear);
        // Checked for every row, because the ambient is blended even when neither side has fog.
        EXPECT_EQ(SceneFogSetter::ambientColor, c.ambient);
    }
}

// Empty and missing texts take their defaults; a text that does not parse leaves the parser's
// failure value, transparent black, in fog colours and ambients alike.
TEST_F(SceneFogTest, ColourTextsGiveDefaultsOrTheParseFailureValue) {
    struct Case {
        const char* fog;
        const char* ambient;
        Color fogColor, ambientColor;
    };
    // The first two rows differ only in the ambient: an empty text gives white, an unreadable one
    // clear. In the last row the fourth hex pair is the alpha, 0x80 = 128, so 128 / 255.
    const Case cases[] = {
        {"", "", Color::clear(), Color::white()},
        {"nonsense", "bogus", Color::clear(), Color::clear()},
        {"#00FF0080", "red", Color(0, 1, 0, 128 / 255.0f), Color(1, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fog);
        SceneFogSetter::SetTransitionLeftFog(c.fog, 1, 2, c.ambient);
        SceneFogSetter::SetTransitionRightFog(c.fog, 1, 2, c.ambient);
        EXPECT_EQ(SceneFogSetter::color1, c.fogColor);
        EXPECT_EQ(SceneFogSetter::color2, c.fogColor);
        EXPECT_EQ(SceneFogSetter::ambientColor1, c.ambientColor);
        EXPECT_EQ(SceneFogSetter::ambientColor2, c.ambientColor);
        // The first text goes to the left ambient and the second to the right, where the empty
        // text must replace the value stored just before with white.
        SceneFogSetter::SetTransientAmbientColor(c.ambient, "");
        EXPECT_EQ(SceneFogSetter::ambientColor1, c.ambientColor);
        EXPECT_EQ(SceneFogSetter::ambientColor2, Color::white());
    }
    EXPECT_FALSE(RenderSettings::fog()) << "storing a setting does not touch the fog";
}

TEST_F(SceneFogTest, SetFogWithStrHasNoColourDefault) {
    // The fog goes on even though the empty text gives a fully transparent colour; the empty
    // ambient text still becomes white.
    SceneFogSetter::SetFogWithStr("", 5, 25, "");
    ExpectFog(CurrentFog(), true, Color::clear(), 5, 25);
    EXPECT_EQ(SceneFogSetter::ambientColor, Color::white());
    SceneFogSetter::SetFogWithStr("#808080", 1, 2, "#000000");
    EXPECT_EQ(RenderSettings::fogColor(), Color(128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1));
    EXPECT_EQ(SceneFogSetter::ambientColor, Color::black());
    SceneFogSetter::CloseFog();
    EXPECT_FALSE(RenderSettings::fog());
}

// The engine's fog by mode number; unknown modes switch it off instead of reaching the engine.
TEST_F(SceneFogTest, FogSetterByModeNumber) {
    const Color before(0, 0, 1, 1);
    // The meaning of p1 depends on the mode: the start distance for mode 1, the density for modes
    // 2 and 3. The 99 passed as p2 in those two modes must not turn up anywhere.
    struct Case {
        int mode;
        const char* color;
        float p1, p2;
        bool on;
        FogMode fogMode;
        Color fogColor;
        float start, end, density;
    };
    // Modes 0, -3 and 4 change the switch and nothing else. In the mode 3 row the unreadable
    // colour keeps the earlier blue, where the transition setters would store clear.
    const Case cases[] = {
        {0, "#FF0000", 5, 25, false, FogMode::ExponentialSquared, before, 1, 2, 0.5f},
        {-3, "#FF0000", 5, 25, false, FogMode::ExponentialSquared, before, 1, 2, 0.5f},
        {1, "#FF0000", 5, 25, true, FogMode::Linear, Color(1, 0, 0, 1), 5, 25, 0.5f},
        {2, "#00FF00", 0.05f, 99, true, FogMode::Exponential, Color(0, 1, 0, 1), 1, 2, 0.05f},
        {3, "not a colour", 0.1f, 99, true, FogMode::ExponentialSquared, before, 1, 2, 0.1f},
        {4, "#FF0000", 5, 25, false, FogMode::ExponentialSquared, before, 1, 2, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        RenderSettings::ResetForTests();
        // The fog starts switched on, so that a mode which turns it off makes a visible
        // difference.
        RenderSettings::SetFog(true);
        RenderSettings::SetFogMode(FogMode::ExponentialSquared);
        RenderSettings::SetFogColor(before);
        RenderSettings::SetFogStartDistance(1);
        RenderSettings::SetFogEndDistance(2);
        RenderSettings::SetFogDensity(0.5f);
        FogSetter::SetFog(c.mode, c.color, c.p1, c.p2);
        ExpectFog(CurrentFog(), c.on, c.fogColor, c.start, c.end);
        EXPECT_EQ(RenderSettings::fogMode(), c.fogMode);
        EXPECT_FLOAT_EQ(RenderSettings::fogDensity(), c.density);
    }
}

}  // namespace
