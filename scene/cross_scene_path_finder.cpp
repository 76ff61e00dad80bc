/*
 * Searches the one-way teleport links between scenes for a route and reports the teleports to
 * take. SetConnection must have recorded the links before Find runs. Find spreads out from the
 * source through a first-in, first-out queue, noting on each node the scene and teleport it was
 * reached by, then walks those notes back from the destination. Nodes come from a shared pool and
 * are returned after every search.
 */
#include "scene/cross_scene_path_finder.h"

#include <string>

#include "core/clogger.h"

namespace Framework {

using NodeFlag = CrossScenePathNode::NodeFlag;

CrossScenePathFinder::CrossScenePathFinder() {
    ObjectPool<CrossScenePathNode>::Instance().SetCapacity(kNodePoolCapacity);
}

void CrossScenePathFinder::SetConnection(int teleportId, int inSceneId, int outSceneId) {
    _teleportScenes[teleportId] = {inSceneId, outSceneId};
    _sceneTeleports[inSceneId].push_back(teleportId);
}

// _taken owns the node; the queue, the dictionary and the parent links hold plain pointers that
// are valid only until EndSearch.
CrossScenePathNode* CrossScenePathFinder::TakeNode(int sceneId) {
    _taken.push_back(ObjectPool<CrossScenePathNode>::Instance().GetObject());
    CrossScenePathNode* node = _taken.back().get();
    node->sceneId = sceneId;
    return node;
}

bool CrossScenePathFinder::Find(int srcId, int destId, CrossScenePathResult& pathResult) {
    CrossScenePathNode* src = TakeNode(srcId);
    CrossScenePathNode* dest = TakeNode(destId);
    dest->visitFlag = NodeFlag::Open;
    _nodesDict[srcId] = src;
    _nodesDict[destId] = dest;  // one scene for both: the destination's node is the one kept
    _openTable.push_back(src);
    src->visitFlag = NodeFlag::Open;

    bool found = false;
    int64_t queued = 1;
    while (!_openTable.empty()) {
        CrossScenePathNode* node = _openTable.front();
        _openTable.pop_front();
        node->visitFlag = NodeFlag::Closed;
        if (node->sceneId == destId) {
            // Teleports are added from the last to the first: with 1 to 2 by teleport 10 and 2 to
            // 3 by 20, a search from 1 to 3 adds 20, then 10. Equal source and destination add
            // nothing and still count as found.
            for (CrossScenePathNode* at = dest; at && at->sceneId != srcId; at = at->parent) {
                pathResult.Add(at->parentTeleportId);
            }
            found = true;
            break;
        }
        auto leaving = _sceneTeleports.find(node->sceneId);
        if (leaving == _sceneTeleports.end()) continue;
        for (int teleportId : leaving->second) {
            const int exitScene = _teleportScenes[teleportId].second;
            CrossScenePathNode*& next = _nodesDict[exitScene];
            if (!next) {
                next = TakeNode(exitScene);
                next->visitFlag = NodeFlag::Open;
            }
            // A closed scene keeps its parent, so loops between scenes end here and the walk back
            // cannot circle. An open one takes the new parent and is queued again, so queued
            // counts entries, not distinct scenes.
            if (next->visitFlag != NodeFlag::Open) continue;
            next->parent = node;
            next->parentTeleportId = teleportId;
            _openTable.push_back(next);
            ++queued;
        }
        if (queued > kMaxQueued) {
            CLogger::LogError("CrossScenePathFinder: the search from scene " + std::to_string(srcId) + " to scene " +
                              std::to_string(destId) + " queued more than " + std::to_string(kMaxQueued) +
                              " scenes; no route is given");
            break;
        }
    }
    EndSearch();
    return found;
}

// Drops the plain pointers before the nodes go back to the pool, so that no later search sees
// them.
void CrossScenePathFinder::EndSearch() {
    _openTable.clear();
    _nodesDict.clear();
    auto& pool = ObjectPool<CrossScenePathNode>::Instance();
    for (auto& node : _taken) pool.DisposeObject(std::move(node));
    _taken.clear();
}

}  // namespace Framework
