#pragma once
// Where the resource cache takes its files from. The values are visible to the scripts and stored in the
// load-mode settings text as decimal integers, so they never change.

namespace Framework {

enum class ResourceLoadMode : int {
    Direct = 0,             // loose assets in the editor's asset folder; no bundles, no dependencies
    AssetBundle = 1,        // bundles: the hot-updated copy when the version state lists it, else the package
    RemoteAssetBundle = 2,  // bundles from the remote resource root
};

}  // namespace Framework
