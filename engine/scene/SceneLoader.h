#pragma once
// Scene loading: reads a scene's document by name, builds it and puts it in place of the
// active scene, whose objects go first with every hook (a single-mode load). A load asked
// for during a frame happens at the frame's end. The frame loop owns one and supplies the
// reader of the installed package.
#include <functional>
#include <memory>
#include <string>

namespace engine {

class Scene;
class SceneHost;

class SceneLoader {
public:
    using SceneSource = std::function<bool(const std::string& name, std::string& json, std::string& error)>;

    // `packageReader` reads scenes while no other source is set.
    explicit SceneLoader(SceneSource packageReader) : packageReader_(std::move(packageReader)) {}

    void Request(const std::string& name) { pending_ = name; }
    bool pending() const { return !pending_.empty(); }
    void SetSource(SceneSource source) { source_ = std::move(source); }
    // Loads the requested scene, if any, in place of `active`.
    void RunPending(SceneHost& host, std::unique_ptr<Scene>& active, int frame);
    // Loads `name` now in place of `active`; false (logged) when it can't be read or built.
    bool LoadNow(const std::string& name, SceneHost& host, std::unique_ptr<Scene>& active, int frame);

private:
    bool Read(const std::string& name, std::string& json, std::string& error);

    SceneSource packageReader_;
    SceneSource source_;
    std::string pending_;
};

}  // namespace engine
