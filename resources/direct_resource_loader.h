#pragma once
// The Direct mode's loader: assets taken one at a time from the direct asset source by their project
// path, with one extra try after a miss, completing in queue order.

#include <deque>
#include <set>

#include "engine/scene_object.h"
#include "resources/resource.h"

namespace Framework {

class DirectResourceLoader : public engine::Component, public IResourceLoader {
    SELVANE_OBJECT(DirectResourceLoader, engine::Component, "Framework.DirectResourceLoader")
public:
    // Loads at once; also the number of extra tries of a load.
    static inline int MAX_CONCUR_COUNT = 1;

    void LoadResource(const ResourcePtr& res) override;
    bool IsLoading(const ResourcePtr& res) const override { return _loadingDict.contains(res); }
    void RemoveResource(const ResourcePtr& res) override;
    void SetPause(bool isPause) override;
    bool IsInLoading() const override { return _concurCount > 0; }

    bool IsPause() const { return isPause; }
    bool IsWaitting(const ResourcePtr& res) const;
    bool HasIdleLoader() const { return _concurCount < MAX_CONCUR_COUNT; }

private:
    void LoadNext();
    engine::Task LoadAsync(ResourcePtr res);
    static engine::Task LoadDirectAsync(ResourcePtr res);
    void OnLoadBegin() { ++_concurCount; }
    void OnLoadDone(const ResourcePtr& res, bool isSuccess);

    std::deque<ResourcePtr> _waitLoadQueue;
    int _concurCount = 0;
    std::set<ResourcePtr> _loadingDict;
    bool isPause = false;
};

}  // namespace Framework
