#pragma once
// The opcodes whose traffic lines the TCP threads leave out. The scripts add opcodes on the main thread
// while the receive and send threads ask for every message, so the set is guarded.

#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace Framework {

class SocketLogFilter {
public:
    static int GetOpCode(int extId, uint8_t cmd) { return cmd | (extId << 8); }

    void Ignore(int opcode) {
        std::lock_guard<std::mutex> guard(lock_);
        ignored_.insert(opcode);
    }
    bool NeedLog(int16_t extId, uint8_t cmd) const {
        std::lock_guard<std::mutex> guard(lock_);
        return ignored_.empty() || ignored_.count(GetOpCode(extId, cmd)) == 0;
    }

private:
    mutable std::mutex lock_;
    std::unordered_set<int> ignored_;
};

}  // namespace Framework
