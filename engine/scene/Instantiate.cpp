/*
 * Clones an object tree in two passes. CopyTree first builds every object and component, noting
 * each source and its copy in a remap table and in a list of pairs. Instantiate then walks the
 * pairs and copies the registered fields, turning references inside the tree into references to
 * the copies. All this happens in a scene that does not run; only afterwards is the tree handed to
 * its target scene and made active.
 */
#include <unordered_map>

#include "engine/core/Debug.h"
#include "engine/scene/SceneHost.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"

namespace engine {
namespace {
using RemapTable = std::unordered_map<const Object*, Object*>;

// A reference missing from the table points outside the cloned tree and is kept, so the clone
// shares that object with its source. Lists are rebuilt element by element: [child, outsider]
// becomes [child's copy, outsider].
Value Remap(const Value& v, const RemapTable& table) {
    if (v.isObject()) {
        auto it = table.find(v.asObject());
        return it == table.end() ? v : Value(it->second);
    }
    if (v.isList()) {
        ValueList out;
        for (const auto& e : v.asList()) out.push_back(Remap(e, table));
        return Value(std::move(out));
    }
    return v;
}

struct Pair {
    const Component* source;
    Component* copy;
};

GameObject* CopyOne(const GameObject* src, Scene& scene, Transform* parent, RemapTable& table,
                    std::vector<Pair>& pairs, bool top) {
    const bool rect = dynamic_cast<const RectTransform*>(src->transform()) != nullptr;
    GameObject* copy = GameObject::Create(top ? src->name() + "(Clone)" : src->name(), &scene, rect);
    if (parent) copy->transform()->SetParent(parent, false);
    copy->set_tag(src->tag());
    copy->set_layer(src->layer());
    copy->SetActive(src->activeSelf());
    // The object and its transform both get an entry, since a field may refer to either.
    table[src] = copy;
    table[src->transform()] = copy->transform();
    pairs.push_back({src->transform(), copy->transform()});
    for (const auto& c : src->components()) {
        // Create has already made the transform. A component waiting to be destroyed gets no table
        // entry, so references to it keep pointing at the source's component.
        if (c.get() == src->transform() || c->destroyRequested()) continue;
        const ClassInfo* info = Registry::Get().Find(c->className());
        if (!info || !info->createComponent) {
            Debug::LogWarning(std::string("Instantiate: component ") + c->className() + " of '" +
                              src->name() + "' is not registered and is not copied");
            continue;
        }
        Component* cc = copy->AddComponentInstance(info->createComponent());
        table[c.get()] = cc;
        pairs.push_back({c.get(), cc});
    }
    return copy;
}

// Copies the tree in depth-first order without recursing, so a deep hierarchy costs no stack.
GameObject* CopyTree(const GameObject* source, Scene& scene, RemapTable& table, std::vector<Pair>& pairs) {
    GameObject* top = CopyOne(source, scene, nullptr, table, pairs, true);
    struct Pending {
        const GameObject* source;
        Transform* parent;
    };
    std::vector<Pending> stack;
    auto pushChildren = [&](const GameObject* src, GameObject* copy) {
        const auto& kids = src->transform()->children();
        // Pushed in reverse because the stack pops from its end: for children A and B, A and its
        // whole subtree are copied before B, which keeps the sibling order.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.push_back({(*it)->gameObject(), copy->transform()});
    };
    pushChildren(source, top);
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        GameObject* copy = CopyOne(p.source, scene, p.parent, table, pairs, false);
        pushChildren(p.source, copy);
    }
    return top;
}
}  // namespace

GameObject* Instantiate(const GameObject* source, Transform* parent, bool worldPositionStays) {
    if (!source) return nullptr;
    // Built aside so that no hook runs before every setting is in place.
    Scene staging("(instantiating)", false);
    RemapTable table;
    std::vector<Pair> pairs;
    GameObject* copy = CopyTree(source, staging, table, pairs);
    // Fields wait until the table is complete, since a field may refer to an object copied later
    // than its owner.
    for (const Pair& p : pairs) {
        const ClassInfo* info = Registry::Get().Find(p.source->className());
        if (!info) continue;
        for (const FieldInfo* f : info->AllFields()) {
            if (f->isStatic || f->readOnly || !f->copied || !f->get || !f->set) continue;
            Object* src = const_cast<Component*>(p.source);
            f->set(p.copy, Remap(f->get(src), table));
        }
    }
    // The parent's scene comes first, then the host's active scene, then the scene of the source.
    Scene* target = parent ? parent->gameObject()->scene() : nullptr;
    if (!target) {
        SceneHost* e = SceneHost::Instance();
        target = e ? e->activeScene() : nullptr;
    }
    if (!target) target = source->scene();
    // This must happen before the return, because the staging scene destroys whatever it still
    // owns when it goes out of scope.
    copy->SetSceneRecursive(target);
    if (parent) {
        copy->transform()->SetParent(parent, worldPositionStays);
    } else {
        target->AddRoot(copy);
        copy->RefreshActive(true);
    }
    return copy;
}

}  // namespace engine
