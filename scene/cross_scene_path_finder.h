#pragma once
// Routes between scenes: scenes are nodes, teleports directed edges, and a breadth-first search gives
// the teleport ids of a route. Main thread only.
//
//   CrossScenePathFinder finder;
//   finder.SetConnection(7, 1, 2);             // teleport 7 leads from scene 1 to scene 2
//   finder.SetConnection(9, 2, 3);
//   CrossScenePathResult route;
//   finder.Find(1, 3, route);                  // true; route holds 9, 7 (the teleport taken first last)
//
// The search follows the game's rule for re-reached scenes: a scene still waiting in the queue takes
// every later scene that reaches it as its parent and is queued again, so the route found runs through
// the last scene that reached the destination before the destination came off the queue. Its nodes
// come from ObjectPool<CrossScenePathNode> and all go back when the search ends.

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/object_pool.h"

namespace Framework {

class CrossScenePathNode : public IPoolableObject {
public:
    enum class NodeFlag { Unvisited = 0, Open = 1, Closed = 2 };

    CrossScenePathNode* parent = nullptr;
    int parentTeleportId = 0;
    int sceneId = 0;
    NodeFlag visitFlag = NodeFlag::Unvisited;

    void Reset() override {
        parent = nullptr;
        parentTeleportId = 0;
        sceneId = 0;
        visitFlag = NodeFlag::Unvisited;
    }
};

class CrossScenePathResult {
public:
    const std::vector<int>& GetTeleports() const { return _teleportList; }
    int Length() const { return static_cast<int>(_teleportList.size()); }
    // 0 for an index below 0 or from Length on.
    int GetTeleport(int index) const {
        return index < 0 || index >= Length() ? 0 : _teleportList[static_cast<size_t>(index)];
    }
    void Add(int teleportId) { _teleportList.push_back(teleportId); }
    void Clear() { _teleportList.clear(); }

private:
    std::vector<int> _teleportList;
};

class CrossScenePathFinder {
public:
    // Idle search nodes the shared pool keeps; every finder sets it when constructed.
    static constexpr int kNodePoolCapacity = 10;
    // Queue entries one search may make at most. A scene graph with many parallel routes makes the
    // re-queuing rule grow the queue with every layer; past this the search gives up (false, with an
    // error line) instead of running on. Real scene graphs stay far below it.
    static constexpr int64_t kMaxQueued = 1 << 20;

    CrossScenePathFinder();
    CrossScenePathFinder(const CrossScenePathFinder&) = delete;
    CrossScenePathFinder& operator=(const CrossScenePathFinder&) = delete;

    // The teleport leads from inSceneId to outSceneId. Registering an id again replaces its pair; the id
    // also stays listed under its earlier entry scene, from where it now leads to the new exit scene.
    void SetConnection(int teleportId, int inSceneId, int outSceneId);
    // Appends the route's teleport ids, from the destination back to the source; false (nothing
    // appended) when no route exists. The same scene as source and destination is a route of none.
    bool Find(int srcId, int destId, CrossScenePathResult& pathResult);

private:
    CrossScenePathNode* TakeNode(int sceneId);
    void EndSearch();

    std::unordered_map<int, std::pair<int, int>> _teleportScenes;
    std::unordered_map<int, std::vector<int>> _sceneTeleports;
    std::deque<CrossScenePathNode*> _openTable;
    std::unordered_map<int, CrossScenePathNode*> _nodesDict;
    // Every node the running search took, so that all go back to the pool (also a source node that
    // the destination's entry replaced when both are one scene).
    std::vector<std::unique_ptr<CrossScenePathNode>> _taken;
};

}  // namespace Framework
