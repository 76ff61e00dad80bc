/*
 * Loads resources from the direct asset source through a waiting queue and a set of running
 * coroutines. LoadResource queues, LoadNext starts tasks while there is no pause and a slot is
 * free, and LoadAsync ends in OnLoadDone, which informs ResourceCache and calls LoadNext again. A
 * queued resource carries one Retain, given back by OnLoadDone or by RemoveResource.
 */
#include "resources/direct_resource_loader.h"

#include <algorithm>

#include "core/clogger.h"
#include "engine/direct_asset.h"
#include "resources/file_utils.h"
#include "resources/resource_cache.h"

namespace Framework {

SELVANE_REGISTER(DirectResourceLoader);

namespace {
// The pause before each look-up, so a burst of requests does not all hit the disk in one frame.
constexpr float kDirectTryDelay = 0.01f;
}  // namespace

void DirectResourceLoader::LoadResource(const ResourcePtr& res) {
    // A resource already running or queued is left alone, so it is retained and loaded once
    // however often it is asked for.
    if (_loadingDict.contains(res) || IsWaitting(res)) return;
    res->Retain();
    _waitLoadQueue.push_back(res);
    LoadNext();
}

bool DirectResourceLoader::IsWaitting(const ResourcePtr& res) const {
    return std::find(_waitLoadQueue.begin(), _waitLoadQueue.end(), res) != _waitLoadQueue.end();
}

void DirectResourceLoader::RemoveResource(const ResourcePtr& res) {
    // A running load can't be withdrawn here; it ends through OnLoadDone, which also does the
    // Release.
    if (_loadingDict.contains(res)) return;
    auto it = std::find(_waitLoadQueue.begin(), _waitLoadQueue.end(), res);
    if (it == _waitLoadQueue.end()) return;
    _waitLoadQueue.erase(it);
    res->Release();
}

void DirectResourceLoader::SetPause(bool pause) {
    isPause = pause;
    // Setting a pause makes this call do nothing and lets running loads finish; lifting it gets
    // the queue moving again.
    LoadNext();
}

void DirectResourceLoader::LoadNext() {
    while (!isPause && _concurCount < MAX_CONCUR_COUNT && !_waitLoadQueue.empty()) {
        ResourcePtr res = std::move(_waitLoadQueue.front());
        _waitLoadQueue.pop_front();
        // Entered before the task starts: the resource has already left the queue, and a repeated
        // LoadResource must still find it in one of the two places.
        _loadingDict.insert(res);
        StartTask(LoadAsync(std::move(res)));
    }
}

engine::Task DirectResourceLoader::LoadAsync(ResourcePtr res) {
    OnLoadBegin();
    co_await LoadDirectAsync(res);
    OnLoadDone(res, res->ErrorText().empty());
}

engine::Task DirectResourceLoader::LoadDirectAsync(ResourcePtr res) {
    std::string location;
    try {
        location = FileUtils::Instance().FullPathForFile(res->ResPath(), res->ResType());
    } catch (const std::exception& e) {
        res->SetErrorText(e.what());
        CLogger::LogError("Load resource [" + res->ResPath() + "] failed,errorMsg=" + e.what());
        co_return;
    }
    co_await engine::WaitRealSeconds(kDirectTryDelay);
    auto asset = engine::DirectAssetSource::LoadAssetAtPath(location);
    if (asset) {
        res->SetDirectAsset(std::move(asset));
        co_return;
    }
    // With the limit at 1, a count of 0 is raised to 1 and the load runs once more, pause
    // included; a second miss finds 1 < 1 false and is reported.
    if (res->TryLoadCount() < MAX_CONCUR_COUNT) {
        res->SetTryLoadCount(res->TryLoadCount() + 1);
        co_await LoadDirectAsync(res);
        co_return;
    }
    res->SetErrorText("Load resource [" + location + "] failed");
    CLogger::LogError(res->ErrorText());
}

void DirectResourceLoader::OnLoadDone(const ResourcePtr& res, bool isSuccess) {
    // The slot is freed first, because LoadNext at the end would otherwise still see the limit
    // reached and leave the queue standing.
    --_concurCount;
    if (_concurCount < 0) CLogger::LogError("The count of download concurrence instances < 0!");
    res->SetIsDone(true);
    res->Release();
    _loadingDict.erase(res);
    ResourceCache::Instance().OnResourceDone(res, isSuccess);
    LoadNext();
}

}  // namespace Framework
