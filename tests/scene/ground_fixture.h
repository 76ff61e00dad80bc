// Shared fixture of the curved-ground tests: a fresh engine and script state, the ground model flat
// and no navigation mesh, before and after each case.
#pragma once

#include "engine/nav/nav_mesh.h"
#include "scene/curve_surface.h"
#include "tests/script_fixture.h"

class GroundTest : public ScriptEngineTest {
protected:
    void SetUp() override {
        ScriptEngineTest::SetUp();
        Reset();
    }
    void TearDown() override {
        Reset();
        ScriptEngineTest::TearDown();
    }

private:
    static void Reset() {
        engine::NavMesh::SetActive(nullptr);
        Framework::CurveSurface::Instance() = Framework::CurveSurface();
    }
};
