/*
 * Keeps at most one city object and one world map object and changes which of them is present or
 * active. Change is the entry point: for each name it knows, it first puts the other views away
 * and then shows or builds its own. The city is only deactivated, so it keeps its state between
 * visits, while the map starts fresh each time. The component getters search the held object on
 * every call and cache nothing.
 */
#include "src/startup/ScenceManager.h"

#include "engine/reflect/Registry.h"
#include "src/assets/ResourceManager.h"
#include "src/storage/LogUtil.h"

namespace game {

void ScenceManager::Change(const std::string& scenceName) {
    if (scenceName == "city") {
        DestroyWorldMap();
        // Null until a city has been created, so a switch whose template failed to load is tried
        // again on the next "city".
        if (engine::GameObject* city = _cityScence.get()) {
            city->SetActive(true);
            return;
        }
        LogUtil::WriteGame("<CityLoad> Loading Start!");
        // A missing template is reported by the loader; the view then stays without a city.
        if (engine::GameObject* tpl = ResourceManager::LoadPrefab("City_Pre_Main")) {
            _cityScence = engine::Ref<engine::GameObject>(engine::Instantiate(tpl));
            LogUtil::WriteGame("<CityLoad> CityMain Inited!");
        }
    } else if (scenceName == "fight") {
        if (engine::GameObject* city = _cityScence.get()) city->SetActive(false);
        DestroyWorldMap();
    } else if (scenceName == "worldmap") {
        if (engine::GameObject* city = _cityScence.get()) city->SetActive(false);
        // Also runs when the map is already the current view, so a repeated "worldmap" replaces
        // the old map instead of adding a second one.
        DestroyWorldMap();
        if (engine::GameObject* tpl = ResourceManager::LoadPrefab("WorldMap"))
            _worldMapScence = engine::Ref<engine::GameObject>(engine::Instantiate(tpl));
    }
}

void ScenceManager::DestroyWorldMap() {
    if (engine::GameObject* map = _worldMapScence.get()) engine::Destroy(map);
    // Dropping the reference makes worldMapScence() return null from here on and turns a second
    // call into a no-op.
    _worldMapScence.reset();
}

engine::Component* ScenceManager::cityScence() const {
    engine::GameObject* city = _cityScence.get();
    return city ? city->GetComponent("City") : nullptr;
}

engine::Component* ScenceManager::worldMapScence() const {
    engine::GameObject* map = _worldMapScence.get();
    return map ? map->GetComponent("WorldMap") : nullptr;
}

namespace {
engine::ClassRegistrar<ScenceManager, engine::MonoBehaviour> reg(
    "ScenceManager", [](engine::ClassBuilder<ScenceManager>& c) {
        c.staticField("instance", &ScenceManager::instance);
        c.property<engine::Component*>("cityScence", [](ScenceManager* m) { return m->cityScence(); });
        c.property<engine::Component*>("worldMapScence",
                                       [](ScenceManager* m) { return m->worldMapScence(); });
        c.method("Change", &ScenceManager::Change);
    });
}  // namespace
}  // namespace game
