/*
 * Builds game objects from JSON in two passes. BuildNode creates objects and components depth
 * first and sets plain fields as it goes, while fields holding references or event calls are
 * queued. ResolvePending then resolves the queue against the finished tree. A build context
 * carries the queue, the roots and the warning count for one document. Most faults in a
 * description are logged and skipped, so the rest of the document still builds.
 */
#include "engine/scene/TemplateLoader.h"

#include <initializer_list>

#include <nlohmann/json.hpp>

#include "engine/core/Debug.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {
using json = nlohmann::json;

// Shared by all builds; while it is empty, asset references become nil.
TemplateLoader::AssetResolver g_assetResolver;

// Holds a copy of the JSON value, so the entry does not depend on the document, and a Ref to the
// target, which may be gone by the second pass.
struct PendingRef {
    Ref<Object> target;
    const FieldInfo* field;
    json value;
    std::string where;
};

// `roots` is filled only as root objects are finished, so paths cannot be resolved reliably during
// the first pass. `warnings` is mutable because Warn is also called through const contexts;
// ResolvePending compares it to avoid reporting a fault twice.
struct BuildContext {
    std::string templateName;
    bool depthWarned = false;  // one warning per document for objects nested too deep
    mutable size_t warnings = 0;
    std::vector<GameObject*> roots;  // what reference paths start from
    bool pathsIncludeRoot = false;  // scene documents name the root first
    std::vector<PendingRef> pending;

    void Warn(const std::string& where, const std::string& what) const {
        ++warnings;
        Debug::LogWarning("Template '" + templateName + "' " + where + ": " + what);
    }
};

// Whether `v` nests arrays and objects deeper than `limit` levels. Walks without recursing,
// and stops at the first level too deep, so a hostile document costs no stack.
bool NestedDeeperThan(const json& v, int limit) {
    std::vector<std::pair<const json*, int>> stack{{&v, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (!node->is_structured()) continue;
        // Only arrays and objects count as levels. With a limit of 1, [1, 2] passes, while the
        // inner array of [[1]] is met at depth 1 and is too deep.
        if (depth >= limit) return true;
        for (const auto& child : *node) stack.emplace_back(&child, depth + 1);
    }
    return false;
}

// Keys of `description` outside `known` are misspellings or leftovers: each is named, since
// what they were meant to set silently stays unset otherwise.
void WarnUnknownKeys(const BuildContext& ctx, const json& description, std::initializer_list<const char*> known,
                     const std::string& where, const char* what) {
    for (auto it = description.begin(); it != description.end(); ++it) {
        bool found = false;
        for (const char* k : known) found = found || it.key() == k;
        if (!found) ctx.Warn(where, std::string("unknown key '") + it.key() + "' of " + what);
    }
}

// References (and event lists, whose targets are references) resolve once the whole tree exists.
bool HasRefs(const json& v) {
    // An object is judged by its own keys alone, while arrays are searched through all their
    // levels. The recursion is bounded because ApplyFields checks the nesting first.
    if (v.is_object()) return v.contains("ref") || v.contains("calls");
    if (v.is_array())
        for (const auto& e : v)
            if (HasRefs(e)) return true;
    return false;
}

// A missing or non-numeric entry reads as 0.
float Num(const json& v, size_t i) { return i < v.size() && v[i].is_number() ? v[i].get<float>() : 0.0f; }

float Key(const json& v, const char* k, float def = 0) {
    auto it = v.find(k);
    return it != v.end() && it->is_number() ? it->get<float>() : def;
}

// Accepts either form, such as [1, 2] or {"x": 1, "y": 2}, and fills what is missing. Quaternion w
// and colour alpha default to 1, so [1, 0, 0] as a colour is opaque red. An array entry that is
// present but not a number gives 0 rather than the default; in an object it gives the default.
// False means that the kind or the JSON type has no such form.
bool ToVectorish(const json& v, FieldKind kind, Value& out) {
    bool arr = v.is_array();
    if (!arr && !v.is_object()) return false;
    auto at = [&](size_t i, const char* k, float def = 0) { return arr ? (i < v.size() ? Num(v, i) : def) : Key(v, k, def); };
    switch (kind) {
        case FieldKind::Vector2: out = Vector2{at(0, "x"), at(1, "y")}; return true;
        case FieldKind::Vector3: out = Vector3{at(0, "x"), at(1, "y"), at(2, "z")}; return true;
        case FieldKind::Vector4: out = Vector4{at(0, "x"), at(1, "y"), at(2, "z"), at(3, "w")}; return true;
        case FieldKind::Quaternion: out = Quaternion{at(0, "x"), at(1, "y"), at(2, "z"), at(3, "w", 1)}; return true;
        case FieldKind::Color: out = Color{at(0, "r"), at(1, "g"), at(2, "b"), at(3, "a", 1)}; return true;
        case FieldKind::Rect: out = Rect{at(0, "x"), at(1, "y"), at(2, "width"), at(3, "height")}; return true;
        default: return false;
    }
}

// Splits a reference at the first '#' into an object path and an optional component class. In a
// scene document "Player/Gun#Transform" picks the root Player, finds Gun below it and returns its
// transform. In a template the path starts below the root, so the same object is "Gun" and an
// empty path is the root itself. On failure it returns null and puts the reason in `problem`.
Object* ResolvePath(const BuildContext& ctx, const std::string& ref, std::string& problem) {
    std::string path = ref, type;
    if (auto hash = ref.find('#'); hash != std::string::npos) {
        path = ref.substr(0, hash);
        type = ref.substr(hash + 1);
    }
    GameObject* go = nullptr;
    if (ctx.pathsIncludeRoot) {
        std::string first = path.substr(0, path.find('/'));
        std::string rest = path.find('/') == std::string::npos ? "" : path.substr(path.find('/') + 1);
        for (GameObject* r : ctx.roots)
            if (r->name() == first) {
                Transform* t = rest.empty() ? r->transform() : r->transform()->Find(rest);
                if (t) go = t->gameObject();
                // The first root of that name decides; a later one with the same name is not
                // tried, even if the rest of the path was not found.
                break;
            }
    } else if (!ctx.roots.empty()) {
        Transform* t = path.empty() ? ctx.roots.front()->transform() : ctx.roots.front()->transform()->Find(path);
        if (t) go = t->gameObject();
    }
    if (!go) {
        problem = "no object at '" + path + "'";
        return nullptr;
    }
    // Without a class the object itself is meant. The transform is answered directly, under either
    // of its two names.
    if (type.empty() || type == "GameObject") return go;
    if (type == "Transform" || type == "RectTransform") return go->transform();
    if (Component* c = go->GetComponent(type)) return c;
    problem = "no component " + type + " on '" + path + "'";
    return nullptr;
}

// JSON to Value for a field; references inside the template resolve in the second pass.
bool ToValue(BuildContext& ctx, const json& v, const FieldInfo& field, Value& out, const std::string& where,
             bool resolveRefs) {
    // The order of the tests below matters: objects with the keys "ref", "calls" or "asset" are
    // recognised before an object is read as a vector. False means that the value could not be
    // converted or must wait for the second pass. A reference that cannot be resolved is not a
    // failure: it is logged and becomes nil.
    if (v.is_null()) {
        out = Value();
        return true;
    }
    if (v.is_object() && v.contains("ref")) {
        if (!resolveRefs) return false;
        std::string problem;
        Object* o = ResolvePath(ctx, v["ref"].is_string() ? v["ref"].get<std::string>() : "", problem);
        if (!o) {
            ctx.Warn(where, "unresolved reference (" + problem + ")");
            out = Value();
            return true;
        }
        out = Value(o);
        return true;
    }
    if (v.is_object() && v.contains("calls")) {
        if (!resolveRefs) return false;
        if (!v["calls"].is_array()) {
            ctx.Warn(where, "\"calls\" is not a list");
            out = Value(ValueList{});
            return true;
        }
        ValueList calls;
        // An argument belongs to no registered field, so a blank description is passed and the
        // JSON type decides the result.
        FieldInfo argField;
        for (size_t i = 0; i < v["calls"].size(); ++i) {
            const json& c = v["calls"][i];
            // Numbered by position in the document; calls left out below make the resulting list
            // shorter, so the two positions can differ.
            const std::string callWhere = where + "[" + std::to_string(i) + "]";
            if (!c.is_object() || !c.contains("method") || !c["method"].is_string()) {
                ctx.Warn(callWhere, "call without a method name");
                continue;
            }
            std::string problem;
            // An absent target gives an empty path, which in a template means its root.
            const std::string target = c.contains("target") && c["target"].is_string() ? c["target"].get<std::string>() : "";
            Object* o = ResolvePath(ctx, target, problem);
            if (!o) {
                ctx.Warn(callWhere, "unresolved call target (" + problem + ")");
                continue;
            }
            Value arg;
            if (c.contains("arg")) ToValue(ctx, c["arg"], argField, arg, callWhere + ".arg", true);
            // Each call becomes a list of target, method name and argument, with nil for an absent
            // argument.
            calls.push_back(Value(ValueList{Value(o), Value(c["method"].get<std::string>()), std::move(arg)}));
        }
        out = Value(std::move(calls));
        return true;
    }
    if (v.is_object() && v.contains("asset")) {
        std::string reference = v["asset"].is_string() ? v["asset"].get<std::string>() : "";
        if (!g_assetResolver) {
            ctx.Warn(where, "asset reference '" + reference + "' cannot be resolved here");
            out = Value();
            return true;
        }
        out = g_assetResolver(reference, field);
        if (out.isNil()) ctx.Warn(where, "asset '" + reference + "' not found");
        return true;
    }
    if (v.is_boolean()) {
        out = v.get<bool>();
        return true;
    }
    // Tested before the general number case, which would also accept integers: 5 becomes an
    // integer and 5.0 a double.
    if (v.is_number_integer()) {
        out = v.get<int64_t>();
        return true;
    }
    if (v.is_number()) {
        out = v.get<double>();
        return true;
    }
    if (v.is_string()) {
        out = v.get<std::string>();
        return true;
    }
    // The field's kind decides what an array means: [1, 2, 3] is one vector for a Vector3 field
    // but three elements for a list field. Kinds with no vector form fall through to the list
    // below.
    if (field.kind != FieldKind::List && ToVectorish(v, field.kind, out)) return true;
    if (v.is_array()) {
        ValueList list;
        FieldInfo element = field;
        // Elements are converted without the outer field's kind, which describes the whole value
        // and not its parts.
        element.kind = FieldKind::Other;
        for (const auto& e : v) {
            Value item;
            // An inner array of two to four entries is taken as a vector of that size: [[0, 1],
            // [2, 3, 4]] gives a Vector2 and a Vector3. Its entries that are not numbers become 0,
            // so short nested lists of text do not survive as lists.
            if (e.is_array() && e.size() >= 2 && e.size() <= 4) {
                static const FieldKind kinds[] = {FieldKind::Vector2, FieldKind::Vector3, FieldKind::Vector4};
                ToVectorish(e, kinds[e.size() - 2], item);
            } else {
                // The result is not checked: an element that cannot be converted stays nil and
                // keeps its place, so later elements do not shift.
                ToValue(ctx, e, element, item, where, resolveRefs);
            }
            list.push_back(std::move(item));
        }
        out = Value(std::move(list));
        return true;
    }
    return false;
}

// Sets the fields named in `fields` on `target` through the registered class. A bad entry is
// logged and skipped without affecting the others. `skipKey` names an entry that is not a field,
// such as the "type" of a transform.
void ApplyFields(BuildContext& ctx, Object* target, const std::string& className, const json& fields,
                 const std::string& where, const char* skipKey = nullptr) {
    if (!fields.is_object()) return;
    const ClassInfo* info = Registry::Get().Find(className);
    if (!info) return;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (skipKey && it.key() == skipKey) continue;
        const std::string fieldWhere = where + "." + it.key();
        // Must come before HasRefs and ToValue, which both recurse into the value.
        if (NestedDeeperThan(it.value(), TemplateLoader::kMaxValueDepth)) {
            ctx.Warn(fieldWhere, "value nested deeper than " + std::to_string(TemplateLoader::kMaxValueDepth) +
                                     " levels, left out");
            continue;
        }
        const FieldInfo* f = info->FindField(it.key());
        if (!f || !f->set || f->isStatic) {
            ctx.Warn(fieldWhere, "unknown field '" + it.key() + "' of " + className);
            continue;
        }
        if (HasRefs(it.value())) {
            // The target and field are already known, so only the conversion and the set are left
            // for ResolvePending.
            ctx.pending.push_back({Ref<Object>(target), f, it.value(), fieldWhere});
            continue;
        }
        Value v;
        // The setter has the last word: a value may convert and still be refused by the field.
        if (!ToValue(ctx, it.value(), *f, v, fieldWhere, false) || !f->set(target, v))
            ctx.Warn(fieldWhere, "value does not fit field '" + it.key() + "'");
    }
}

// A text setting of an object description; one of another type is a warning and the default.
std::string Text(BuildContext& ctx, const json& obj, const char* key, std::string def, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end()) return def;
    if (it->is_string()) return it->get<std::string>();
    ctx.Warn(where, std::string("\"") + key + "\" is not a string");
    return def;
}

// Creates one object with its components and then its children. `where` is the path of the parent
// and serves only for warnings; `depth` is 0 for a root. Null means that the node was not a JSON
// object, in which case nothing was created.
GameObject* BuildNode(BuildContext& ctx, const json& node, Scene& scene, Transform* parent, const std::string& where,
                      int depth) {
    if (!node.is_object()) {
        ctx.Warn(where, "object description expected");
        return nullptr;
    }
    std::string name = Text(ctx, node, "name", "GameObject", where.empty() ? "(root)" : where);
    const std::string here = where.empty() ? name : where + "/" + name;
    WarnUnknownKeys(ctx, node, {"name", "active", "tag", "layer", "transform", "components", "children"}, here,
                    "an object description");
    const json* tr = node.contains("transform") ? &node["transform"] : nullptr;
    // The transform's kind is fixed when the object is created, so it is read before the other
    // settings. Anything but "RectTransform" gives a plain transform.
    bool rect = tr && tr->is_object() && Text(ctx, *tr, "type", "", here + "#Transform") == "RectTransform";
    GameObject* go = GameObject::Create(name, &scene, rect);
    // Attached before the fields are applied. With false, the world position is not preserved, so
    // the document's values are relative to the parent.
    if (parent) go->transform()->SetParent(parent, false);
    // Settings of the wrong JSON type are passed over here without a warning, and the object keeps
    // what Create gave it.
    if (node.contains("tag") && node["tag"].is_string()) go->set_tag(node["tag"].get<std::string>());
    if (node.contains("layer") && node["layer"].is_number_integer()) go->set_layer(node["layer"].get<int>());
    if (node.contains("active") && node["active"].is_boolean()) go->SetActive(node["active"].get<bool>());
    if (tr && tr->is_object())
        ApplyFields(ctx, go->transform(), go->transform()->className(), *tr, here + "#Transform", "type");
    if (node.contains("components") && node["components"].is_array()) {
        for (const auto& cj : node["components"]) {
            // An entry that is not an object gets an empty type and so ends in the unknown class
            // warning below.
            std::string type = cj.is_object() ? Text(ctx, cj, "type", "", here) : std::string();
            const std::string cwhere = here + "#" + type;
            const ClassInfo* info = Registry::Get().Find(type);
            if (!info || !info->createComponent) {
                ctx.Warn(cwhere, "unknown component class '" + type + "'");
                continue;
            }
            WarnUnknownKeys(ctx, cj, {"type", "enabled", "fields"}, cwhere, "a component description");
            Component* c = go->AddComponentInstance(info->createComponent());
            // Only behaviours can be switched off; on another component the key is accepted but
            // has no effect.
            if (cj.contains("enabled") && cj["enabled"].is_boolean())
                if (auto* b = dynamic_cast<Behaviour*>(c)) b->set_enabled(cj["enabled"].get<bool>());
            if (cj.contains("fields")) ApplyFields(ctx, c, type, cj["fields"], cwhere);
        }
    }
    if (node.contains("children") && node["children"].is_array() && !node["children"].empty()) {
        // Objects deeper than the limit are left out: no real template nests so deep, and the
        // tree walks of the scene graph must not run out of stack on one that does.
        if (depth + 1 >= TemplateLoader::kMaxDepth) {
            if (!ctx.depthWarned)
                ctx.Warn(here, "objects nested deeper than " + std::to_string(TemplateLoader::kMaxDepth) +
                                   " levels, the ones below left out");
            ctx.depthWarned = true;
        } else {
            // A child that is not a JSON object gives null and is skipped; its siblings are still
            // built.
            for (const auto& child : node["children"]) BuildNode(ctx, child, scene, go->transform(), here, depth + 1);
        }
    }
    return go;
}

// Runs the second pass, once every object and component that a path can name exists. Entries whose
// target has since been destroyed are dropped silently.
void ResolvePending(BuildContext& ctx) {
    for (auto& p : ctx.pending) {
        Object* target = p.target.get();
        if (!target) continue;
        Value v;
        // An unresolved reference has been named already; its nil not fitting is the same fault.
        const size_t before = ctx.warnings;
        // A failed conversion is reported in any case. A refused value is reported only if
        // converting it raised no warning: a reference to a missing object is logged once as
        // unresolved, while one to an existing object of the wrong type is logged here.
        if (!ToValue(ctx, p.value, *p.field, v, p.where, true) || (!p.field->set(target, v) && ctx.warnings == before))
            ctx.Warn(p.where, "reference does not fit field '" + p.field->name + "'");
    }
    ctx.pending.clear();
}
}  // namespace

void TemplateLoader::SetAssetResolver(AssetResolver resolver) { g_assetResolver = std::move(resolver); }

Value TemplateLoader::ResolveAsset(const std::string& reference, const FieldInfo& field) {
    return g_assetResolver ? g_assetResolver(reference, field) : Value();
}

// The root is registered in the context only after the whole tree is built, and pending references
// are resolved after that. Null is returned only when the document is not a JSON object; other
// faults leave a usable, partly filled tree.
GameObject* TemplateLoader::Build(const json& doc, const std::string& templateName, Scene& scene) {
    BuildContext ctx;
    ctx.templateName = templateName;
    GameObject* root = BuildNode(ctx, doc, scene, nullptr, "", 0);
    if (!root) return nullptr;
    ctx.roots.push_back(root);
    ResolvePending(ctx);
    return root;
}

GameObject* TemplateLoader::BuildFromText(const std::string& text, const std::string& templateName, Scene& scene) {
    // With exceptions turned off, a syntax error gives a discarded value instead of throwing.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        Debug::LogError("Template '" + templateName + "' is not valid JSON");
        return nullptr;
    }
    return Build(doc, templateName, scene);
}

// A scene document is an object whose "roots" array holds object descriptions. A missing or empty
// array still succeeds and leaves the scene without objects; false is returned only when the text
// does not parse to an object.
bool TemplateLoader::BuildScene(const std::string& text, const std::string& sceneName, Scene& scene) {
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        Debug::LogError("Scene '" + sceneName + "' is not valid JSON");
        return false;
    }
    BuildContext ctx;
    ctx.templateName = sceneName;
    ctx.pathsIncludeRoot = true;
    if (doc.contains("roots") && doc["roots"].is_array())
        for (const auto& node : doc["roots"])
            if (GameObject* r = BuildNode(ctx, node, scene, nullptr, "", 0)) ctx.roots.push_back(r);
    // Runs after the last root, so an object under one root can refer to an object under another,
    // whatever their order.
    ResolvePending(ctx);
    return true;
}

}  // namespace engine
