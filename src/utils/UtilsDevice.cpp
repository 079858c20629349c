// Utils: clock, device facts, the debug console and the account's preferences.
#include "engine/core/DateTime.h"
#include "engine/core/Debug.h"
#include "engine/loop/Engine.h"
#include "engine/platform/Application.h"
#include "engine/platform/PlayerPrefs.h"
#include "src/common/Const.h"
#include "src/utils/Utils.h"

namespace game {
namespace {
// Gives scripts thin access to the engine's clock, device facts, console and stored preferences.
// The scene tests share one helper that compares the active scene's name and answers false while
// there is no engine or no active scene. The preference methods all pass their key through GetKey,
// so entries belong to whichever account id is set at the time of the call.
bool ActiveSceneIs(const char* name) {
    engine::Engine* e = engine::Engine::Instance();
    return e && e->activeScene() && e->activeScene()->name() == name;
}
}  // namespace

int64_t Utils::GetTime() {
    const int64_t micros = engine::DateTime::UnixMicrosNow();
    // Rounds down on both sides of 1970, where plain division would round towards zero: -1
    // microsecond gives -1 ms, and -1000 gives -1 as well.
    return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
}

int32_t Utils::GetMillisecond() {
    return engine::DateTime::Now().millisecond;
}

int32_t Utils::MemSize() {
    return engine::SystemInfo::systemMemorySize;
}

bool Utils::NetAvailable() {
    return engine::Application::internetReachability != engine::NetworkReachability::NotReachable;
}

bool Utils::IsWifi() {
    return engine::Application::internetReachability ==
           engine::NetworkReachability::ReachableViaLocalAreaNetwork;
}

bool Utils::isLogin() {
    return ActiveSceneIs("login");
}
bool Utils::isMain() {
    return ActiveSceneIs("main");
}
bool Utils::isFight() {
    return ActiveSceneIs("fight");
}

void Utils::Vibrate() {
    engine::Handheld::Vibrate();
}

void Utils::Log(const std::string& text) {
    engine::Debug::Log(text);
}
void Utils::LogWarning(const std::string& text) {
    engine::Debug::LogWarning(text);
}
void Utils::LogError(const std::string& text) {
    engine::Debug::LogError(text);
}

std::string Utils::GetKey(const std::string& key) {
    return Const::AppPrefix + Const::userid + "_" + key;
}

int32_t Utils::GetInt(const std::string& key) {
    // A missing entry reads as 0, just like a stored 0; HasKey tells them apart.
    return engine::PlayerPrefs::GetInt(GetKey(key), 0);
}

std::string Utils::GetString(const std::string& key) {
    return engine::PlayerPrefs::GetString(GetKey(key), "");
}

bool Utils::HasKey(const std::string& key) {
    return engine::PlayerPrefs::HasKey(GetKey(key));
}

void Utils::SetInt(const std::string& key, int32_t value) {
    const std::string stored = GetKey(key);
    // The old entry is removed before the new one is written, and the full key is built once so
    // that both calls address the same entry.
    engine::PlayerPrefs::DeleteKey(stored);
    engine::PlayerPrefs::SetInt(stored, value);
}

void Utils::SetString(const std::string& key, const std::string& value) {
    const std::string stored = GetKey(key);
    engine::PlayerPrefs::DeleteKey(stored);
    engine::PlayerPrefs::SetString(stored, value);
}

void Utils::RemoveData(const std::string& key) {
    engine::PlayerPrefs::DeleteKey(GetKey(key));
}

}  // namespace game
