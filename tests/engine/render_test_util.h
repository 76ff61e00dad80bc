// Helpers of the render tests: buffers, clip-space vertices from pixel positions, and comparison of a
// rendered frame with a checked-in reference image.
//
// References live in tests/engine/render_reference/<name>.png. When a frame differs from its
// reference (or the reference is missing), the frame is written to
// <test executable's folder>/render_actual/<name>.png so that a person can look at it. To
// regenerate the references after an intended change, run the tests with SELVANE_UPDATE_REFERENCES=1:
// every compared frame is then written over its reference (and the comparison passes); look at the
// new images before committing them.
#pragma once

#include "engine/asset.h"
#include "engine/render/frame_buffer.h"
#include "engine/render/raster.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace render_test {

inline std::filesystem::path ReferenceDir() {
    return std::filesystem::path(SELVANE_SOURCE_DIR) / "tests" / "engine" / "render_reference";
}

inline std::filesystem::path ActualDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    auto dir = ec ? std::filesystem::current_path() : exe.parent_path();
    return dir / "render_actual";
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline std::shared_ptr<engine::Texture2D> ToTexture(const engine::FrameBuffer& fb) {
    auto tex = std::make_shared<engine::Texture2D>(fb.width(), fb.height());
    tex->SetPixels32(fb.colors());
    return tex;
}

// Compares `frame` with the reference `name`: every channel of every pixel within `tolerance`
// (small: differences in rounding, not in what is drawn).
inline void ExpectMatchesReference(const engine::FrameBuffer& frame, const std::string& name, int tolerance = 2) {
    auto actualTexture = ToTexture(frame);
    const engine::Texture2D& actual = *actualTexture;
    const auto refPath = ReferenceDir() / (name + ".png");
    const char* update = std::getenv("SELVANE_UPDATE_REFERENCES");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(WriteFile(refPath, actual.EncodeToPNG())) << "cannot write " << refPath;
        return;
    }
    auto keepActual = [&]() {
        const auto out = ActualDir() / (name + ".png");
        WriteFile(out, actual.EncodeToPNG());
        return out.string();
    };
    auto ref = engine::Texture2D::Decode(ReadFile(refPath));
    if (!ref) {
        ADD_FAILURE() << "no reference image " << refPath << "; the frame is in " << keepActual();
        return;
    }
    if (ref->width() != actual.width() || ref->height() != actual.height()) {
        ADD_FAILURE() << name << ": reference is " << ref->width() << "x" << ref->height() << ", frame is "
                      << actual.width() << "x" << actual.height() << "; the frame is in " << keepActual();
        return;
    }
    int bad = 0, worst = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            glm::ivec4 a(actual.GetPixel32(x, y)), r(ref->GetPixel32(x, y));
            int d = 0;
            for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(a[c] - r[c]));
            if (d > tolerance) {
                if (bad++ == 0) {
                    firstX = x;
                    firstY = y;
                }
            }
            worst = std::max(worst, d);
        }
    }
    if (bad > 0) {
        ADD_FAILURE() << name << ": " << bad << " pixels differ by more than " << tolerance << " (worst " << worst
                      << ", first at " << firstX << "," << firstY << "); the frame is in " << keepActual();
    }
}

// Clip-space vertex for a pixel position in a width x height viewport (z 0..1 as given, w 1).
inline engine::raster::Vertex PixelVertex(float x, float y, int width, int height, glm::vec2 uv = {0, 0},
                                          glm::vec4 color = glm::vec4(1.0f), float z = 0.5f) {
    engine::raster::Vertex v;
    v.clip = {x / static_cast<float>(width) * 2.0f - 1.0f, y / static_cast<float>(height) * 2.0f - 1.0f, z, 1.0f};
    v.uv = uv;
    v.color = color;
    return v;
}

// A draw state covering the whole buffer, opaque, no depth, no culling.
inline engine::raster::DrawState FullState(const engine::FrameBuffer& fb) {
    engine::raster::DrawState ds;
    ds.viewport = ds.scissor = fb.bounds();
    ds.state.blend = engine::BlendMode::Opaque;
    ds.state.cull = engine::CullMode::Off;
    ds.state.depthTest = false;
    ds.state.depthWrite = false;
    return ds;
}

}  // namespace render_test
