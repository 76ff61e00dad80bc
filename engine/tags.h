// The project's tag table and layer names: one table each for the whole process.
//
//   engine::Tags::Add("Zone");              // a game's (or a test's) own tag, beside the built-in ones
//   go->SetTag("Zone");                       // std::invalid_argument for a tag not in the table
//   int layer = engine::Layers::NameToLayer("UI");   // -1 when no layer has that name
//
// Built-in tags: "Untagged", "Respawn", "Finish", "EditorOnly", "MainCamera", "Player",
// "GameController", "HighlightSource". Tags are exact and case-sensitive; a tag once added stays for
// the rest of the process (a test fixture may add the same tag again: that is harmless).
// Layers are 0..31; layer 0 is named "Default", the project names the others.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Tags {
public:
    Tags() = delete;
    // Adds a tag to the table; nothing when it is there already. std::invalid_argument for an empty
    // tag.
    static void Add(std::string_view tag);
    static bool Contains(std::string_view tag);
    // std::invalid_argument naming the tag when it is not in the table; `what` names the caller.
    static void Require(std::string_view tag, std::string_view what);
    // The built-in tags, then the added ones in the order added.
    static std::vector<std::string> All();
};

class Layers {
public:
    Layers() = delete;
    static constexpr int kCount = 32;
    // The number of the layer with that exact name; -1 for none (and for the empty name).
    static int NameToLayer(std::string_view name);
    // The name of the layer; empty for an unnamed layer or a number outside 0..31.
    static std::string LayerToName(int layer);
    // Names layer 0..31 (std::invalid_argument outside); an empty name unnames it. A name that
    // another layer had moves to this one.
    static void SetName(int layer, std::string name);
    // Back to "Default" alone.
    static void ResetNames();
};

}  // namespace engine
