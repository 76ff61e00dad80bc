/*
 * Reads an XML description into zones of elements, then loads and places each started zone's
 * elements step by step. SetSceneInfo comes first, since SetSceneDynInfo copies its path and
 * interval into the zones it stores. LoadZoneDynElems starts a zone, StepZones drives it,
 * DynZone::Step requests one resource at a time, and OnResLoaded places the copy under the
 * container. Element records are shared between the zones and the road table, so hiding a road
 * also reaches elements not loaded yet. CacheBeforeExit and the next cached SetSceneInfo carry
 * zones across a scene change without a new parse.
 */
#include "scene/dyn_zone_mgr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include <pugixml.hpp>

#include "core/scene_object_util.h"
#include "engine/application.h"
#include "engine/asset_prefab.h"
#include "engine/math.h"
#include "resources/resource_cache.h"

namespace Framework {

namespace {

// ---- numbers and vectors of the description ----

std::string_view WithoutPlus(std::string_view text) {
    // std::from_chars takes a minus but no plus, so a single leading plus is removed. "+5" reads
    // as 5, while "+-5", "++5" and a lone "+" stay as they are and then fail to read.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    return text;
}

// Decimal notation: an optional sign, digits with an optional fraction, an optional exponent. No white
// space, no hexadecimal, no infinity or NaN; a value beyond the float range does not read.
std::optional<float> ParseFloat(std::string_view text) {
    text = WithoutPlus(text);
    if (text.empty()) return std::nullopt;
    float value = 0.0f;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // from_chars stops at the first character it cannot use, so the end has to be compared too:
    // "1.5x" is refused. It also accepts "inf" and "nan", which the finite test turns away.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// An optional sign and decimal digits, within 32 bits.
std::optional<int> ParseInt(std::string_view text) {
    text = WithoutPlus(text);
    if (text.empty()) return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // "12a" fails on the end position, and "3000000000" on the error code because it does not fit
    // 32 bits.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// x "_" y "_" z; parts after the third are ignored.
std::optional<glm::vec3> ParseVector(std::string_view text) {
    glm::vec3 out(0.0f);
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        size_t stop = text.find('_', start);
        if (stop == std::string_view::npos) {
            // Only the third part may lack a separator after it. "1_2" is refused, "1_2_3_4" reads
            // as 1, 2, 3, and "1__3" fails because its middle part is empty.
            if (i < 2) return std::nullopt;
            stop = text.size();
        }
        auto v = ParseFloat(text.substr(start, stop - start));
        if (!v) return std::nullopt;
        out[i] = *v;
        start = stop + 1;
    }
    return out;
}

// Called without a format, to_chars writes the shortest text that reads back as the same float, so
// ParseVector recovers exactly the finite values that VectorText wrote.
std::string FloatText(float v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string VectorText(const glm::vec3& v) { return FloatText(v.x) + "_" + FloatText(v.y) + "_" + FloatText(v.z); }

// Marked noreturn: callers dereference an optional right after a failed test would have ended
// here.
[[noreturn]] void Unreadable(const std::string& where, const std::string& what) {
    throw std::runtime_error("zone description: " + where + ": " + what);
}

// Skips comments and text between the elements. The count ends at stopAbove + 1, which is enough
// to show that a limit is exceeded without walking a huge node to its end.
size_t ElementChildCount(const pugi::xml_node& node, size_t stopAbove) {
    size_t n = 0;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && ++n > stopAbove) break;
    return n;
}

// Forwards to the shared resource cache. Zones reach resources through the interface alone, so
// SetResourceSource can put another source in its place.
class CacheSource final : public ZoneResourceSource {
public:
    ResourcePtr GetResource(const std::string& path, const CompleteHandler& handler) override {
        return ResourceCache::Instance().GetResource(path, handler, ResourceType::ASSET_BUNDLE, true);
    }
    ResourcePtr GetResourceNoLoadIfNotExists(const std::string& path) override {
        return ResourceCache::Instance().GetResourceNoLoadIfNotExists(path);
    }
    void RemoveListener(const std::string& path, const CompleteHandler& handler) override {
        ResourceCache::Instance().RemoveListener(path, handler);
    }
};

// Not owned: whoever sets it must keep it alive while it is set. Null selects the cache.
ZoneResourceSource* gSource = nullptr;

}  // namespace

// ---- DynElemInfo ----

std::string DynElemInfo::GetPosStr() const { return VectorText(position); }
std::string DynElemInfo::GetRotationStr() const { return VectorText(rotation); }
std::string DynElemInfo::GetScaleStr() const { return VectorText(scale); }

// ---- DynZone ----

DynZone::CompleteHandler DynZone::Handler() { return CompleteHandler(shared_from_this(), &DynZone::OnResLoaded); }

void DynZone::StartLoad(engine::SceneObject* container, float x, float z) {
    // Step advances the index before using it, so -1 makes element 0 the first.
    _loadIndex = -1;
    _zoneRoot = container;
    // The counter has three states: below 0 the zone is idle, above 0 it waits that many steps,
    // and at 0 the next step requests an element.
    _frameCounter = 0;
    focusX = x;
    focusZ = z;
    // Ground first, then along x + z; the description's order among equals.
    std::stable_sort(_dynElemes.begin(), _dynElemes.end(), [](const auto& a, const auto& b) {
        if (a->dynElemType != b->dynElemType) return a->dynElemType < b->dynElemType;
        // Parsed coordinates are finite, so these sums cannot be NaN, which would break the
        // ordering that std::stable_sort relies on.
        return a->position.x + a->position.z < b->position.x + b->position.z;
    });
}

// Returns false only for an element skipped as a duplicate; idle, waiting and finished zones all
// return true.
bool DynZone::Step(ZoneResourceSource& source) {
    if (_frameCounter < 0) return true;
    if (_frameCounter > 0) {
        // With a loadInterval of 2 the counter goes 2, 1, 0, so two steps pass idle and the third
        // makes the next request. With 0 each step makes one.
        --_frameCounter;
        return true;
    }
    ++_loadIndex;
    if (_loadIndex >= _dynLen) {
        // Past the last element the zone goes idle until StartLoad sets the counter again.
        _frameCounter = -1;
        return true;
    }
    _frameCounter = loadInterval;
    std::shared_ptr<DynElemInfo> elem = _dynElemes[static_cast<size_t>(_loadIndex)];
    const std::string path = sceneResPath + elem->path;
    // A resource the source already knows can be entered in the map before the request, so its
    // completion finds the element by lookup. An unknown one has no pointer yet and goes through
    // _requesting below.
    if (ResourcePtr existing = source.GetResourceNoLoadIfNotExists(path)) {
        // One resource stands for one element of the zone.
        if (_resInfoMap.count(existing)) {
            engine::Debug::LogError("DynZone " + std::to_string(zoneIndex) + ": duplicate key [" + path +
                                    "]: the element is already requested; it is not loaded again");
            // The index and the counter have already moved on, so the zone continues with its next
            // element after the usual wait.
            return false;
        }
        // Entered first: the completion may come inside the request.
        _resInfoMap.emplace(existing, elem);
        source.GetResource(path, Handler());
        return true;
    }
    // The new resource's pointer is known only once GetResource returns, yet the completion may
    // run inside that call. Until then OnResLoaded recognises the element by comparing the path
    // with this slot.
    _requesting = elem;
    // Empties the slot on every way out, including an exception thrown by the request or by a
    // completion inside it.
    struct Done {
        std::shared_ptr<DynElemInfo>& slot;
        ~Done() { slot = nullptr; }
    } done{_requesting};
    ResourcePtr res = source.GetResource(path, Handler());
    // A completion inside the request has already taken the element (or dropped a failed resource).
    if (res && _requesting && !(res->IsDone() && !res->IsSuccess())) _resInfoMap.emplace(res, elem);
    return true;
}

void DynZone::OnResLoaded(ResourcePtr res) {
    if (!res) return;
    auto it = _resInfoMap.find(res);
    std::shared_ptr<DynElemInfo> elem;
    if (it != _resInfoMap.end()) {
        elem = it->second;
    } else if (_requesting && res->ResPath() == sceneResPath + _requesting->path) {
        elem = _requesting;
        // The emptied slot tells Step, once its request returns, that the element has been dealt
        // with and must not be entered again.
        _requesting = nullptr;
        if (res->IsSuccess()) _resInfoMap.emplace(res, elem);
    }
    if (!res->IsSuccess()) {
        // With the entry gone, DestroyElems neither releases this resource nor removes a handler
        // for it.
        _resInfoMap.erase(res);
        return;
    }
    if (!elem) {
        // Not an element of this zone any more (given up): nothing is taken or placed.
        engine::Debug::LogError("DynZone " + std::to_string(zoneIndex) + ": missing key [" + res->ResPath() + "]");
        return;
    }
    // Taken before anything that can fail. Even when the container is gone or the template
    // unusable, the entry stays in the map with its flag set, and DestroyElems gives the reference
    // back.
    res->Retain();
    elem->retained = true;
    auto containerGone = [&] {
        engine::Debug::LogWarning("DynZone " + std::to_string(zoneIndex) + ": the container of [" + res->ResPath() +
                                  "] is gone; the element is not placed");
    };
    if (!_zoneRoot) return containerGone();
    auto prefab = std::dynamic_pointer_cast<engine::PrefabAsset>(DynZoneMgr::Source().MainAsset(*res));
    if (!prefab) throw std::runtime_error("[" + res->ResPath() + "]: the main asset is not an object template");
    if (!prefab->IsAlive()) throw std::runtime_error("[" + res->ResPath() + "]: the object template is destroyed");
    // The copy's components wake inside Instantiate and run scripts, which may destroy the copy, the
    // container, or this zone's elements; `self` keeps the zone itself alive through the call.
    const std::shared_ptr<DynZone> self = shared_from_this();
    // Named exactly like the template, before its components wake.
    engine::SceneObject* instance = prefab->Instantiate(nullptr, prefab->rootName());
    if (!instance) {
        engine::Debug::LogWarning("DynZone " + std::to_string(zoneIndex) + ": the copy of [" + res->ResPath() +
                                  "] was destroyed as it woke; the element is not placed");
        return;
    }
    // Read again because the scripts run by Instantiate may have destroyed the container. The copy
    // has no parent yet, so it has to be destroyed here or it would stay behind in the scene.
    engine::SceneObject* root = _zoneRoot.get();
    if (!root) {
        engine::Object::Destroy(instance);
        return containerGone();
    }
    engine::Transform* t = instance->transform();
    // The parent comes first; the position and rotation set after it are world values, so the
    // container's own placement does not shift them. The scale is local and combines with the
    // container's.
    t->SetParent(root->transform(), true);
    elem->go = instance;
    elem->fadeBuilding = instance->GetComponent<FadeBuilding>();
    t->SetPosition(elem->position);
    t->SetRotation(engine::QuatFromEuler(elem->rotation));
    t->SetLocalScale(elem->scale);
    // SetHRoadInvisibles may have hidden the element before it was loaded. It is switched off
    // outright, without a fade.
    if (!elem->isVisible) instance->SetActive(false);
}

// Lets go of resources and pending requests. The placed copies are not destroyed here: they are
// children of the container, and only the links to them are cleared. The element list and its
// visibility flags stay, so StartLoad can run the zone again.
void DynZone::DestroyElems(ZoneResourceSource& source) {
    _frameCounter = -1;
    _zoneRoot = nullptr;
    // Built from the same zone and method as the handler passed in Step, so that it names the
    // listener to remove.
    const CompleteHandler handler = Handler();
    for (auto& [res, elem] : _resInfoMap) {
        // Only a completion that ran took a reference; a request still waiting (also one whose bundle
        // is loaded and whose asset is still being preloaded) only loses its handler.
        if (elem->retained) {
            res->Release();
            // Reset together with the release, so that a later load starts from an element that
            // holds nothing.
            elem->retained = false;
        } else {
            source.RemoveListener(res->ResPath(), handler);
        }
    }
    for (auto& elem : _dynElemes) {
        elem->go = nullptr;
        elem->fadeBuilding = nullptr;
    }
    // Emptied once each entry is settled; a second DestroyElems then finds nothing to release.
    _resInfoMap.clear();
    _requesting = nullptr;
}

// ---- DynZoneTable ----

std::shared_ptr<DynZone> DynZoneTable::Find(int key) const {
    // index_ holds positions in entries_, so a lookup needs no walk while iteration keeps the
    // order of first insertion.
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : entries_[it->second].second;
}

std::shared_ptr<DynZone> DynZoneTable::Assign(int key, std::shared_ptr<DynZone> zone) {
    auto it = index_.find(key);
    if (it == index_.end()) {
        // The size before the insertion is the position the new entry is about to get.
        index_.emplace(key, entries_.size());
        entries_.emplace_back(key, std::move(zone));
        return nullptr;
    }
    // A replaced zone keeps the position of the old one. The old zone goes back to the caller, who
    // decides whether it still has to let go of its resources.
    return std::exchange(entries_[it->second].second, std::move(zone));
}

// A zone is only ever kept under its own index.
bool DynZoneTable::HoldsZone(const DynZone* zone) const { return zone && Find(zone->zoneIndex).get() == zone; }

// ---- DynZoneMgr ----

void DynZoneMgr::SetResourceSource(ZoneResourceSource* source) { gSource = source; }

// Looked up at each use, so a source changed while requests are waiting also receives the
// RemoveListener calls for them.
ZoneResourceSource& DynZoneMgr::Source() {
    static CacheSource cache;
    return gSource ? *gSource : cache;
}

DynZoneMgr* DynZoneMgr::Get(engine::SceneObject* go) { return SceneObjectUtil::AddComponentOnce<DynZoneMgr>(go); }

void DynZoneMgr::SetSceneInfo(const std::optional<std::string>& resPath, int interval, bool isCached) {
    // The path and interval are copied into zones when they are parsed; zones already stored,
    // including those restored below, keep the values they were built with.
    _sceneResPath = resPath;
    // A negative interval would end up in the step counter, where below 0 means idle, and stop a
    // zone after its first request.
    _loadInterval = std::max(0, interval);
    _isCached = isCached;
    // Restoring takes both a preceding CacheBeforeExit and a scene that asks for the cache;
    // otherwise the cached tables stay untouched.
    if (!(_cacheFlag && isCached)) return;
    for (const auto& [key, zone] : _cachedZoneElemsInfo.entries()) {
        std::shared_ptr<DynZone> replaced = _zoneElemsInfo.Assign(key, zone);
        // A different zone under the same index has just been pushed out and would otherwise keep
        // its references and handlers.
        if (replaced && replaced != zone) GiveUpIfUnheld(replaced);
    }
    for (auto& [name, list] : _cachedHroadInvisibles) _hroadInvisibles[name] = list;
    for (auto& [id, names] : _cachedZoneHroads) _zoneHroads[id] = names;
    for (auto& [name, trigger] : _cachedHroadInvisibleGos) _hroadInvisibleGos[name] = trigger;
    // _cacheFlag stays set on purpose: the SetSceneDynInfo that follows reads it as the sign that
    // the zones are already there, and clears it.
    _cachedZoneElemsInfo.Clear();
    _cachedHroadInvisibles.clear();
    _cachedZoneHroads.clear();
    _cachedHroadInvisibleGos.clear();
}

void DynZoneMgr::SetSceneDynInfo(const engine::TextAsset* textAsset) {
    // Tested before the null check, so a scene restored from the cache needs no asset. Clearing
    // the flag makes the skip happen once.
    if (_cacheFlag && _isCached) {
        _cacheFlag = false;
        return;
    }
    if (!textAsset) throw std::invalid_argument("SetSceneDynInfo: no text asset");
    const auto& bytes = textAsset->bytes();
    SetSceneDynInfo(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void DynZoneMgr::SetSceneDynInfo(std::string_view text) {
    // The same one-time skip for callers that pass the text directly.
    if (_cacheFlag && _isCached) {
        _cacheFlag = false;
        return;
    }
    // Refused before parsing, so an oversized text never gets a document tree built for it.
    if (text.size() > kMaxDescriptionBytes)
        throw std::invalid_argument("zone description: " + std::to_string(text.size()) + " bytes, more than " +
                                    std::to_string(kMaxDescriptionBytes));
    // The nodes and attribute strings used below point into this document, so it must live to the
    // end of the function; whatever is kept is copied out.
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    // pugixml also reports a text without a root element as an error, so root is a real element
    // from here on.
    if (!parsed)
        throw std::runtime_error(std::string("zone description: ") + parsed.description() + " at offset " +
                                 std::to_string(parsed.offset));
    const pugi::xml_node root = doc.document_element();

    // The counts, before anything is stored.
    size_t zoneCount = 0, elementCount = 0;
    for (pugi::xml_node zone = root.first_child(); zone; zone = zone.next_sibling()) {
        if (zone.type() != pugi::node_element) continue;
        if (++zoneCount > kMaxZones)
            throw std::invalid_argument("zone description: more than " + std::to_string(kMaxZones) + " zones");
        // A single zone adds at most kMaxElements + 1 and the total is tested after each, so the
        // sum cannot overflow.
        elementCount += ElementChildCount(zone, kMaxElements);
        if (elementCount > kMaxElements)
            throw std::invalid_argument("zone description: more than " + std::to_string(kMaxElements) + " elements");
    }

    const std::string scenePath = _sceneResPath.value_or("");
    for (pugi::xml_node zoneNode = root.first_child(); zoneNode; zoneNode = zoneNode.next_sibling()) {
        if (zoneNode.type() != pugi::node_element) continue;
        const pugi::xml_attribute indexAttr = zoneNode.attribute("index");
        const std::string zoneWhere = std::string("zone <") + zoneNode.name() + ">";
        if (!indexAttr) Unreadable(zoneWhere, "\"index\" is missing");
        const std::optional<int> index = ParseInt(indexAttr.value());
        if (!index) Unreadable(zoneWhere, std::string("\"index\" is not an integer: \"") + indexAttr.value() + "\"");

        auto zone = std::make_shared<DynZone>();
        zone->_dynElemes.reserve(ElementChildCount(zoneNode, kMaxElements));
        int ordinal = 0;
        for (pugi::xml_node e = zoneNode.first_child(); e; e = e.next_sibling()) {
            if (e.type() != pugi::node_element) continue;
            // Counts elements only and starts at 1; it serves the error messages.
            ++ordinal;
            const std::string where = "zone " + std::to_string(*index) + ", element " + std::to_string(ordinal) +
                                      " <" + e.name() + ">";
            auto elem = std::make_shared<DynElemInfo>();
            const pugi::xml_attribute path = e.attribute("path");
            if (!path) Unreadable(where, "\"path\" is missing");
            if (!*path.value()) Unreadable(where, "\"path\" is empty");
            elem->path = path.value();
            // These two are required, while scale and type below may be left out.
            for (const char* name : {"pos", "rotation"}) {
                const pugi::xml_attribute a = e.attribute(name);
                if (!a) Unreadable(where, std::string("\"") + name + "\" is missing");
                const auto v = ParseVector(a.value());
                if (!v) Unreadable(where, std::string("\"") + name + "\" is not a vector: \"" + a.value() + "\"");
                (name[0] == 'p' ? elem->position : elem->rotation) = *v;
            }
            // pugixml gives an empty string for a missing attribute, so a missing and an empty
            // scale both leave the default of DynElemInfo.
            if (const char* scale = e.attribute("scale").value(); *scale) {
                const auto v = ParseVector(scale);
                if (!v) Unreadable(where, std::string("\"scale\" is not a vector: \"") + scale + "\"");
                elem->scale = *v;
            }
            if (const char* type = e.attribute("type").value(); *type) {
                const auto v = ParseInt(type);
                if (!v) Unreadable(where, std::string("\"type\" is not an integer: \"") + type + "\"");
                elem->dynElemType = *v;
            }
            if (std::string_view roads = e.attribute("hroads").value(); !roads.empty()) {
                // Names are separated by '#', so n names contain n - 1 of them. Were the limit 4,
                // "a#b#c#d" with 3 would pass and a fourth '#' would mean a fifth name.
                if (static_cast<size_t>(std::count(roads.begin(), roads.end(), '#')) >= kMaxRoadsPerElement)
                    Unreadable(where, "more than " + std::to_string(kMaxRoadsPerElement) + " roads");
                size_t start = 0;
                while (true) {
                    const size_t stop = roads.find('#', start);
                    const std::string_view name =
                        roads.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
                    // The road list shares the record with the zone, which is how a visibility
                    // change reaches it. "a##b" also registers the element under an empty name.
                    _hroadInvisibles[std::string(name)].push_back(elem);
                    if (stop == std::string_view::npos) break;
                    start = stop + 1;
                }
            }
            zone->_dynElemes.push_back(std::move(elem));
        }
        zone->_dynLen = static_cast<int>(zone->_dynElemes.size());
        zone->sceneResPath = scenePath;
        zone->loadInterval = _loadInterval;
        zone->zoneIndex = *index;
        // Tested first because Assign would silently replace the zone. An index left in the table
        // by an earlier description counts as a duplicate too.
        if (_zoneElemsInfo.Contains(*index))
            throw std::invalid_argument("zone description: duplicate key: zone index " + std::to_string(*index));
        _zoneElemsInfo.Assign(*index, std::move(zone));
    }
}

// A zone can be in the live and the cached table at once, and giving it up while either holds it
// would drop resources that table still relies on. Callers must take the zone out of its table
// before calling.
void DynZoneMgr::GiveUpIfUnheld(const std::shared_ptr<DynZone>& zone) {
    if (!zone || _zoneElemsInfo.HoldsZone(zone.get()) || _cachedZoneElemsInfo.HoldsZone(zone.get())) return;
    zone->DestroyElems(Source());
}

void DynZoneMgr::ClearSceneDynInfo() {
    _sceneResPath.reset();
    _loadInterval = 0;
    // Zones neither destroyed nor kept for a later scene let go of their references and handlers here.
    std::vector<std::shared_ptr<DynZone>> live;
    for (const auto& e : _zoneElemsInfo.entries()) live.push_back(e.second);
    // Emptied before the loop, since each zone would otherwise still count as held. Zones that
    // CacheBeforeExit stored are found in the cached table and keep their resources.
    _zoneElemsInfo.Clear();
    for (auto& zone : live) GiveUpIfUnheld(zone);
    _hroadInvisibles.clear();
    _hroadInvisibleGos.clear();
    _zoneHroads.clear();
}

void DynZoneMgr::OnDestroy() {
    // The manager's end lets go of every reference and handler its zones hold, as a scene exit does.
    ClearCache();
    // A zone that was in both tables is let go twice, the second time with an empty resource map.
    ClearSceneDynInfo();
    SingletonComponent::OnDestroy();
}

void DynZoneMgr::LoadZoneDynElems(int zoneId, engine::SceneObject* container, float focusX, float focusZ) {
    if (auto zone = _zoneElemsInfo.Find(GetIndexFromId(zoneId)); zone && zone->_dynLen > 0)
        zone->StartLoad(container, focusX, focusZ);

    // The names this id registers, so that its destroy unregisters exactly them; names whose triggers
    // were unregistered since are dropped first.
    std::vector<std::string>& names = _zoneHroads[zoneId];
    // After DestroyZoneDynElems the id's list still holds its old names; without this they would
    // be looked up again at the next destroy and not be found.
    std::erase_if(names, [this](const std::string& n) { return _hroadInvisibleGos.count(n) == 0; });

    engine::SceneObject* trigger = container ? SceneObjectUtil::FindChild(container, "Trigger") : nullptr;
    if (!trigger || trigger->transform()->childCount() == 0) return;
    engine::Transform* t = trigger->transform();
    for (int i = 0; i < t->childCount(); ++i) {
        engine::SceneObject* child = t->GetChild(i)->sceneObject();
        // Inactive children are passed over and never registered, so Trigger does not find them by
        // name.
        if (!child->activeSelf()) continue;
        auto* road = child->GetComponent<HRoadInvisibleObjects>();
        if (!road) continue;
        // Names are unique across all zones. Loading an id again before it was destroyed also ends
        // here once a road trigger it registered comes up.
        if (_hroadInvisibleGos.count(child->name()))
            throw std::invalid_argument("LoadZoneDynElems(" + std::to_string(zoneId) + "): duplicate key: road trigger \"" +
                                        child->name() + "\" is already registered");
        _hroadInvisibleGos.emplace(child->name(), road);
        // The list and the table grow together for each child, so after a throw part-way the
        // triggers registered so far can still be unregistered through this id.
        if (std::find(names.begin(), names.end(), child->name()) == names.end()) names.push_back(child->name());
    }
}

void DynZoneMgr::DestroyZoneDynElems(int zoneId) {
    if (auto zone = _zoneElemsInfo.Find(GetIndexFromId(zoneId))) zone->DestroyElems(Source());
    // The triggers of the id go whether or not the description has a zone for it, as they came.
    auto it = _zoneHroads.find(zoneId);
    if (it == _zoneHroads.end()) return;
    for (const auto& name : it->second) {
        auto found = _hroadInvisibleGos.find(name);
        if (found == _hroadInvisibleGos.end())
            throw std::out_of_range("DestroyZoneDynElems(" + std::to_string(zoneId) + "): missing key: road trigger \"" +
                                    name + "\" is not registered");
        // The trigger object may be gone already; its entry is erased all the same, which frees
        // the name for the next load.
        if (HRoadInvisibleObjects* road = found->second.get()) road->Clear();
        _hroadInvisibleGos.erase(found);
    }
}

// Null both for a name not registered and for a trigger whose object was destroyed, so callers
// need one test.
HRoadInvisibleObjects* DynZoneMgr::Trigger(const std::string& name) const {
    auto it = _hroadInvisibleGos.find(name);
    return it == _hroadInvisibleGos.end() ? nullptr : it->second.get();
}

void DynZoneMgr::SetHRoadInvisibles(const std::optional<std::string>& hroad, bool isVisible, bool isImmediately,
                                    const std::string& nextHRoad) {
    if (!hroad) throw std::invalid_argument("SetHRoadInvisibles: the road name is null");
    if (auto it = _hroadInvisibles.find(*hroad); it != _hroadInvisibles.end()) {
        // A copy: showing or fading an element wakes its components, whose scripts may clear the tables.
        const auto elems = it->second;
        for (const auto& elem : elems) {
            // Set even when there is no object yet: OnResLoaded reads it when it places the
            // element.
            elem->isVisible = isVisible;
            engine::SceneObject* go = elem->go.get();
            // The link is empty before loading and after DestroyElems. It is read afresh for each
            // element, as scripts woken by an earlier one may have destroyed this object.
            if (!go) continue;
            FadeBuilding* fade = elem->fadeBuilding.get();
            // Without a fade component the object is simply switched on or off, and isImmediately
            // makes no difference.
            if (!fade) {
                go->SetActive(isVisible);
            } else if (isImmediately) {
                fade->SetVisible(isVisible);
            } else if (isVisible) {
                fade->StartFadeIn();
            } else {
                fade->StartFadeOut();
            }
        }
    }
    // Looked up after the loop, because scripts run there may have unregistered or destroyed a
    // trigger.
    HRoadInvisibleObjects* next = nextHRoad.empty() ? nullptr : Trigger(nextHRoad);
    if (HRoadInvisibleObjects* road = Trigger(*hroad)) road->SetVisible(isVisible, isImmediately, next);
}

// Acts on the road's trigger alone; the elements listed for the road and their visibility flags
// are not touched.
void DynZoneMgr::SetGroundInvisibles(const std::optional<std::string>& hroad, bool isVisible, bool isImmediately,
                                     const std::string& nextHRoad) {
    if (!hroad) throw std::invalid_argument("SetGroundInvisibles: the road name is null");
    HRoadInvisibleObjects* next = nextHRoad.empty() ? nullptr : Trigger(nextHRoad);
    if (HRoadInvisibleObjects* road = Trigger(*hroad)) road->SetGroundVisible(isVisible, isImmediately, next);
}

// Has to run before ClearSceneDynInfo: the live tables stay filled here, and the later clearing
// spares the zones it finds in the cache.
void DynZoneMgr::CacheBeforeExit() {
    _cacheFlag = true;
    for (const auto& [key, zone] : _zoneElemsInfo.entries()) {
        std::shared_ptr<DynZone> replaced = _cachedZoneElemsInfo.Assign(key, zone);
        // A zone kept from an earlier exit and replaced now lets go of what it holds.
        if (replaced && replaced != zone) GiveUpIfUnheld(replaced);
    }
    // Entries with the same key are overwritten, while those kept from earlier exits under other
    // keys remain.
    for (auto& [name, list] : _hroadInvisibles) _cachedHroadInvisibles[name] = list;
    for (auto& [id, names] : _zoneHroads) _cachedZoneHroads[id] = names;
    for (auto& [name, trigger] : _hroadInvisibleGos) _cachedHroadInvisibleGos[name] = trigger;
}

void DynZoneMgr::ClearCache() {
    _cacheFlag = false;
    std::vector<std::shared_ptr<DynZone>> cached;
    for (const auto& e : _cachedZoneElemsInfo.entries()) cached.push_back(e.second);
    _cachedZoneElemsInfo.Clear();
    // Does not ask whether the live table holds the zone as well: a zone in both tables loses its
    // references and goes idle here.
    for (auto& zone : cached) zone->DestroyElems(Source());
    _cachedHroadInvisibles.clear();
    _cachedZoneHroads.clear();
    _cachedHroadInvisibleGos.clear();
}

void DynZoneMgr::StepZones() {
    // A snapshot: a completion inside a request may reach scripts that change the table.
    stepScratch_.clear();
    // The shared pointers keep each zone alive through the loop. One given up meanwhile has a
    // counter below 0, so its Step returns at once.
    for (const auto& e : _zoneElemsInfo.entries()) stepScratch_.push_back(e.second);
    for (auto& zone : stepScratch_) {
        try {
            zone->Step(Source());
        } catch (const std::exception& e) {
            // One zone's failure does not hold up the others.
            engine::Debug::LogException(e, "DynZone " + std::to_string(zone->zoneIndex));
        }
    }
    // Emptied so that the snapshot does not keep removed zones alive until the next call; the
    // vector keeps its capacity.
    stepScratch_.clear();
}

}  // namespace Framework

SELVANE_REGISTER(Framework::DynZoneMgr);
