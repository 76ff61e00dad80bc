#pragma once
// Replacing a file whole, so that a crash, a full disk or a second writer never leaves it half-written.
//
//   engine::ReplaceFile("/data/Preferences.txt", text);                        // flushed to the device
//   engine::ReplaceFile(recordPath, json, engine::FileDurability::NoFlush);   // renamed only
//
// The content goes to a temporary file of its own beside the target (a unique name, so no leftover can
// block it and two writers never share one), is flushed to the device unless asked not to, and is
// renamed over the target: readers see the old or the new content, never a mix. Missing folders are
// created. A failure throws std::system_error naming the step and the file, removes the temporary, and
// leaves the target as it was. Any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine {

enum class FileDurability { Flush, NoFlush };

void ReplaceFile(const std::string& path, std::span<const uint8_t> bytes,
                 FileDurability durability = FileDurability::Flush);
void ReplaceFile(const std::string& path, std::string_view text, FileDurability durability = FileDurability::Flush);

}  // namespace engine
