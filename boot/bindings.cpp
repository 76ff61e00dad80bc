// Script exports of the start-up layer: the start-up extension's statics and editor fields.
#include <string>
#include <vector>

#include "boot/starter_extention.h"
#include "script/class.h"

namespace {

using namespace Framework;

void BindStartup(script::LuaState& state) {
    script::Class<StarterExtention>(state, "Framework.StarterExtention")
        .Base<engine::Behaviour>()
        .Static("AdjustCameraRender", [](engine::Camera* c) { StarterExtention::AdjustCameraRender(c); })
        .Static("ReloadLuaClient", [] { StarterExtention::ReloadLuaClient(); })
        .Static("SetUserId", [](std::string id) { StarterExtention::SetUserId(id); })
        .Property("upSideImg", [](StarterExtention& s) { return s.upSideImg.get(); },
                  [](StarterExtention& s, engine::RectTransform* r) { s.upSideImg = r; })
        .Property("downSideImg", [](StarterExtention& s) { return s.downSideImg.get(); },
                  [](StarterExtention& s, engine::RectTransform* r) { s.downSideImg = r; })
        .Property("sceneCameras", [](StarterExtention& s) {
            // Builds a new list on each read and skips empty references, so with three entries of
            // which the second is empty the script gets two, and positions can differ from the
            // field's. Without a setter, the field itself cannot be replaced from here.
            std::vector<engine::Camera*> out;
            for (const auto& c : s.sceneCameras) if (c) out.push_back(c.get());
            return out;
        });
}

// Its constructor runs during static initialisation and takes only the function's address; the
// exports are made when BindStartup is called with a script state.
script::BindRegistration startupBindings("boot", &BindStartup);

}  // namespace
