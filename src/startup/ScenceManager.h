#pragma once
// Switches the game between its three views: the city (created once from "City_Pre_Main",
// then shown and hidden), the world map (created anew from "WorldMap" on every switch to
// it, destroyed on every switch away) and the fight (city hidden, no map; the scripts
// build the battle). The views' scene objects are kept here; `cityScence` and
// `worldMapScence` are their city and world map components once those classes exist.
#include <string>

#include "engine/scene/GameObject.h"
#include "src/common/Manager.h"

namespace game {

// "Scence" is the legacy spelling, kept: scripts and templates know the class by this name.
class ScenceManager : public Manager<ScenceManager> {
public:

    // "city", "worldmap" or "fight"; any other name changes nothing.
    void Change(const std::string& scenceName);

    // The city view component (class "City") on the city object, or none.
    engine::Component* cityScence() const;
    // The world map component (class "WorldMap") on the map object, or none.
    engine::Component* worldMapScence() const;

    engine::GameObject* cityObject() const { return _cityScence.get(); }
    engine::GameObject* worldMapObject() const { return _worldMapScence.get(); }

private:
    void DestroyWorldMap();

    engine::Ref<engine::GameObject> _cityScence;
    engine::Ref<engine::GameObject> _worldMapScence;
};

}  // namespace game
