/*
 * Links scene objects into a tree through parent_ and children_, and converts between local and
 * world space by walking up that tree. Only local position, rotation and scale are stored; world
 * values are recomputed on each call, so moving an ancestor needs no invalidation. In this code
 * SetParent alone changes parent_, keeping it in step with the children_ lists and the scene's
 * root list. The static registrars at the end expose both transform types to reflection.
 */
#include "engine/scene/Transform.h"

#include <algorithm>

#include "engine/core/Debug.h"
#include "engine/scene/SceneHost.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"

namespace engine {

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return children_[static_cast<size_t>(index)];
}

Transform* Transform::Find(const std::string& path) const {
    const Transform* cur = this;
    size_t start = 0;
    while (cur) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const Transform* next = nullptr;
        // An empty part stays on the current node, so "" returns this object and "a//b" or "/a/b"
        // finds the same as "a/b".
        if (part.empty()) {
            next = cur;
        } else {
            // Only direct children are searched, and the first in sibling order wins when names
            // repeat.
            for (Transform* c : cur->children_)
                if (c->gameObject()->name() == part) {
                    next = c;
                    break;
                }
        }
        cur = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return const_cast<Transform*>(cur);
}

Transform* Transform::root() const {
    const Transform* t = this;
    while (t->parent_) t = t->parent_;
    return const_cast<Transform*>(t);
}

// Counts a transform as a child of itself, which SetParent relies on to refuse self-parenting.
bool Transform::IsChildOf(const Transform* other) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == other) return true;
    return false;
}

int Transform::GetSiblingIndex() const {
    const std::vector<Transform*>* list = nullptr;
    if (parent_) {
        list = &parent_->children_;
    } else if (Scene* s = gameObject()->scene()) {
        const auto& roots = s->roots();
        for (size_t i = 0; i < roots.size(); ++i)
            if (roots[i] == gameObject()) return static_cast<int>(i);
        // An object its scene does not list as a root also yields 0, so 0 does not prove it comes
        // first.
        return 0;
    }
    if (!list) return 0;
    auto it = std::find(list->begin(), list->end(), this);
    return it == list->end() ? 0 : static_cast<int>(it - list->begin());
}

// Does nothing for roots, whose order the scene holds.
void Transform::SetSiblingIndex(int index) {
    if (!parent_) return;
    auto& list = parent_->children_;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) return;
    list.erase(it);
    // Clamped after the erase, so the index refers to the list without this object: moving A to 2
    // in [A, B, C] leaves [B, C], then gives [B, C, A].
    index = std::clamp(index, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + index, this);
}

void Transform::SetAsLastSibling() {
    if (parent_) SetSiblingIndex(static_cast<int>(parent_->children_.size()));
}

std::string Transform::path() const {
    std::string out = gameObject()->name();
    for (const Transform* t = parent_; t; t = t->parent_) out = t->gameObject()->name() + "/" + out;
    return out;
}

// Order matters: scale, rotate, translate, then the parent's turn. Unrotated at x = 10 with scale
// 2, local x = 1 becomes 12 in the parent's space.
Vector3 Transform::TransformPoint(Vector3 local) const {
    Vector3 p = localPosition_ + localRotation_ * Vector3::Scale(localScale_, local);
    return parent_ ? parent_->TransformPoint(p) : p;
}

namespace {
// A zero divisor gives 0 on that axis instead of infinity or NaN, so a coordinate flattened by
// zero scale is not recovered.
Vector3 SafeDivide(Vector3 a, Vector3 b) {
    return {b.x != 0 ? a.x / b.x : 0, b.y != 0 ? a.y / b.y : 0, b.z != 0 ? a.z / b.z : 0};
}
}  // namespace

// Undoes TransformPoint in reverse, outermost ancestor first; in the example there, (12 - 10) / 2
// gives back 1.
Vector3 Transform::InverseTransformPoint(Vector3 world) const {
    Vector3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
    return SafeDivide(localRotation_.Inverse() * (p - localPosition_), localScale_);
}

Vector3 Transform::position() const {
    return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}

void Transform::set_position(Vector3 p) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
}

Quaternion Transform::rotation() const {
    return parent_ ? parent_->rotation() * localRotation_ : localRotation_;
}

void Transform::set_rotation(Quaternion q) {
    // Cancels the parent's rotation on the left, so that rotation() multiplies back to q.
    localRotation_ = parent_ ? parent_->rotation().Inverse() * q : q;
}

// A per-axis product that ignores rotation, so it cannot express the skew of a rotated child under
// a non-uniformly scaled parent.
Vector3 Transform::lossyScale() const {
    return parent_ ? Vector3::Scale(parent_->lossyScale(), localScale_) : localScale_;
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    GameObject* go = gameObject();
    if (newParent == parent_) return;
    if (newParent && newParent->IsChildOf(this)) {
        Debug::LogError("SetParent: '" + go->name() + "' cannot become a child of its own descendant");
        return;
    }
    // Read before any relinking, because these getters walk the old parent chain.
    Vector3 worldPos = position();
    Quaternion worldRot = rotation();
    Vector3 worldScale = lossyScale();

    if (parent_) {
        auto& list = parent_->children_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    } else if (go->scene()) {
        // Must run before the scene may change below, while go->scene() is still the one listing
        // this root.
        go->scene()->RemoveRoot(go);
    }
    parent_ = newParent;
    Scene* target = newParent ? newParent->gameObject()->scene() : go->scene();
    if (target && target != go->scene()) go->SetSceneRecursive(target);
    if (newParent)
        newParent->children_.push_back(this);
    else if (go->scene())
        go->scene()->AddRoot(go);

    // Runs after parent_ is switched, since the setters convert through the new parent. Without it
    // the local values stay and the object shifts with its new parent.
    if (worldPositionStays) {
        set_position(worldPos);
        set_rotation(worldRot);
        // World scale 2 under a parent of scale 4 gives local scale 0.5.
        localScale_ = newParent ? SafeDivide(worldScale, newParent->lossyScale()) : worldScale;
    }
    go->RefreshActive(newParent ? newParent->gameObject()->activeInHierarchy() : true);
}

namespace {
ClassRegistrar<Transform, Component> regTransform("Transform", [](ClassBuilder<Transform>& c) {
    c.inNamespace("Engine");
    // Assigning the property goes through SetParent with its default, so the world placement is
    // kept and cycles are refused.
    c.property<Transform*>(
        "parent", [](Transform* t) { return t->parent(); }, [](Transform* t, Transform* const& p) { t->SetParent(p); });
    c.notCopied();
    c.property("childCount", &Transform::childCount);
    c.notCopied();
    c.method("SetParent", +[](Transform* t, Transform* p) { t->SetParent(p, true); });
    c.method("SetParent", +[](Transform* t, Transform* p, bool stays) { t->SetParent(p, stays); });
    c.method("SetAsFirstSibling", &Transform::SetAsFirstSibling);
    c.method("SetAsLastSibling", &Transform::SetAsLastSibling);
    c.method("GetSiblingIndex", &Transform::GetSiblingIndex);
    c.method("SetSiblingIndex", &Transform::SetSiblingIndex);
    c.method("TransformPoint", &Transform::TransformPoint);
    c.method("InverseTransformPoint", &Transform::InverseTransformPoint);
    c.property("localPosition", &Transform::localPosition, &Transform::set_localPosition);
    c.property("localRotation", &Transform::localRotation, &Transform::set_localRotation);
    c.property("localEulerAngles", &Transform::localEulerAngles, &Transform::set_localEulerAngles);
    // The angles are another view of localRotation_ and hold no state of their own.
    c.notCopied();
    c.property("localScale", &Transform::localScale, &Transform::set_localScale);
    c.property("position", &Transform::position, &Transform::set_position);
    c.notCopied();
    c.method("Find", &Transform::Find);
    c.method("GetChild", &Transform::GetChild);
});
ClassRegistrar<RectTransform, Transform> regRect("RectTransform", [](ClassBuilder<RectTransform>& c) {
    c.inNamespace("Engine");
    c.field("anchorMin", &RectTransform::anchorMin);
    c.field("anchorMax", &RectTransform::anchorMax);
    c.field("anchoredPosition", &RectTransform::anchoredPosition);
    c.field("sizeDelta", &RectTransform::sizeDelta);
    c.field("pivot", &RectTransform::pivot);
});
}  // namespace

}  // namespace engine
