// The socket manager as a script fetches it by type name.
#include <gtest/gtest.h>

#include "net_fixture.h"

using namespace nettest;

TEST_F(NetTest, ScriptsFetchTheSocketManagerByTypeNameAsItself) {
    state->SetGlobal("starter", starter);
    state->DoString(R"lua(
        mgr = starter:GetComponent("Framework.SocketMgr")
        found = Framework.SceneObjectUtil.AddComponentOnce(starter, "Framework.SocketMgr")
    )lua");
    // rfind from position 0 can only match at the start, so this checks the prefix that tostring
    // gives.
    EXPECT_EQ(state->Call<std::string>("tostring", state->GetGlobal("mgr")).rfind("Framework.SocketMgr", 0), 0u);
    // rawequal bypasses __eq, so all three routes must yield the very same Lua value; Throughput
    // then shows that a script write reaches the C++ field.
    state->DoString(R"lua(
        assert(rawequal(mgr, found) and rawequal(mgr, Framework.SocketMgr.Instance))
        assert(mgr:GetStatus(1) == Framework.SocketStatus.DisConnect)
        assert(not mgr:IsConnected(1))
        mgr.Throughput = 7
    )lua");
    EXPECT_EQ(mgr->Throughput, 7);
}
