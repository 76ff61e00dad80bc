#pragma once
// The start-up scene as the client builds it: the scene cameras "MainCamera" and "ClearCamera", a UI
// root with the letterbox bars under one (inactive) parent, and the start-up object "SelvaneStarter"
// with StarterExtention and SelvaneStarter.

#include "boot/selvane_starter.h"
#include "engine/scene_manager.h"

namespace selvane::app {

// Builds the scene into the active scene. The start-up object is built inactive, its editor fields
// are set, then it is activated so that StarterExtention prepares the screen with them.
Framework::SelvaneStarter* BuildStartupScene();

}  // namespace selvane::app
