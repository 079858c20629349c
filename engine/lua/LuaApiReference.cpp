#include "engine/lua/LuaApiReference.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "engine/reflect/Registry.h"

namespace engine::lua {
namespace {

std::string ScriptName(const ClassInfo& c) {
    return c.ns.empty() ? c.name : c.ns + "." + c.name;
}

std::string Params(const std::vector<std::string>& types) {
    std::string out = "(";
    for (size_t i = 0; i < types.size(); ++i) out += (i ? ", " : "") + types[i];
    return out + ")";
}

std::string Signature(const MethodInfo& m) {
    std::string out = Params(m.paramTypes);
    if (!m.resultType.empty() && m.resultType != "void") out += " → " + m.resultType;
    return out;
}

// Pipes inside a table cell would end it.
std::string Cell(std::string s) {
    for (size_t at = 0; (at = s.find('|', at)) != std::string::npos; at += 2) s.replace(at, 1, "\\|");
    return s;
}

std::string TypeOf(const FieldInfo& f) {
    return f.typeName.empty() ? "any" : f.typeName;
}

// How many overloads from `i` on have the same name and result and each one more trailing
// `any` than the one before (1 when none follows so).
size_t TrailingRun(const std::vector<const MethodInfo*>& methods, size_t i) {
    size_t n = 1;
    while (i + n < methods.size()) {
        const MethodInfo& prev = *methods[i + n - 1];
        const MethodInfo& next = *methods[i + n];
        if (next.name != prev.name || next.isStatic != prev.isStatic || next.resultType != prev.resultType ||
            next.paramTypes.size() != prev.paramTypes.size() + 1 || next.paramTypes.back() != "any" ||
            !std::equal(prev.paramTypes.begin(), prev.paramTypes.end(), next.paramTypes.begin()))
            break;
        ++n;
    }
    return n;
}

bool Constructible(const ClassInfo& c) {
    if (c.construct) return true;
    for (const MethodInfo& m : c.methods)
        if (m.isStatic && m.name == "New") return true;
    return false;
}

void WriteClass(std::string& out, const ClassInfo& c) {
    const std::string name = ScriptName(c);
    out += "### " + name + "\n\n";
    std::vector<std::string> facts;
    if (!c.base.empty()) facts.push_back("base `" + c.base + "` (its members are visible here too)");
    if (!c.isInstance && !c.construct) facts.push_back("static members only");
    if (c.createComponent) facts.push_back("component: `AddComponent(\"" + c.name + "\")`");
    if (Constructible(c)) facts.push_back("scripts construct it with `" + name + ".New`");
    if (!facts.empty()) {
        std::string line;
        for (size_t i = 0; i < facts.size(); ++i) line += (i ? "; " : "") + facts[i];
        line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
        out += line + ".\n\n";
    }

    std::vector<const FieldInfo*> fields;
    for (const FieldInfo& f : c.fields) fields.push_back(&f);
    std::stable_sort(fields.begin(), fields.end(), [](auto* a, auto* b) { return a->name < b->name; });
    std::vector<const MethodInfo*> methods;
    for (const MethodInfo& m : c.methods) methods.push_back(&m);
    std::stable_sort(methods.begin(), methods.end(), [](auto* a, auto* b) { return a->name < b->name; });

    if (!fields.empty() || !methods.empty()) {
        out += "| Member | Kind | Type or parameters → result |\n|---|---|---|\n";
        for (const FieldInfo* f : fields) {
            std::string kind = f->isStatic ? "static field" : "field";
            kind += f->readOnly || !f->set ? ", read-only" : "";
            out += "| `" + f->name + "` | " + kind + " | `" + Cell(TypeOf(*f)) + "` |\n";
        }
        for (size_t i = 0; i < methods.size();) {
            const MethodInfo* m = methods[i];
            const size_t run = TrailingRun(methods, i);
            std::string sig;
            if (run > 2) {  // one overload per count of trailing values: one row
                const std::vector<std::string>& first = m->paramTypes;
                std::vector<std::string> shown = first;
                shown.push_back("any...");
                sig = Params(shown);
                if (m->resultType != "void") sig += " → " + m->resultType;
                sig += "` (up to " + std::to_string(methods[i + run - 1]->paramTypes.size() - first.size()) +
                       " values)";
            } else {
                sig = Signature(*m) + "`";
            }
            out += "| `" + m->name + "` | " + (m->isStatic ? "static function" : "method") + " | `" +
                   Cell(sig) + " |\n";
            i += run > 2 ? run : 1;
        }
        out += "\n";
    }

    std::vector<const EnumInfo*> enums;
    for (const EnumInfo& e : c.enums) enums.push_back(&e);
    std::stable_sort(enums.begin(), enums.end(), [](auto* a, auto* b) { return a->name < b->name; });
    for (const EnumInfo* e : enums) {
        out += "Enumeration `" + (e->name.empty() ? name : name + "." + e->name) +
               "` (read-only; also `CheckType(v)`, `IntToEnum(i)`, `Push(v)`):";
        for (size_t i = 0; i < e->values.size(); ++i)
            out += std::string(i ? "," : "") + " `" + e->values[i].first +
                   "` = " + std::to_string(e->values[i].second);
        out += "\n\n";
    }

    std::vector<const CallbackInfo*> callbacks;
    for (const CallbackInfo& cb : c.callbacks) callbacks.push_back(&cb);
    std::stable_sort(callbacks.begin(), callbacks.end(), [](auto* a, auto* b) { return a->name < b->name; });
    for (const CallbackInfo* cb : callbacks) {
        std::string sig = Params(cb->paramTypes);
        if (cb->resultType != "void") sig += " → " + cb->resultType;
        out += "Callback type `" + name + "." + cb->name + "`: a function taking `" + Cell(sig) + "`; `" +
               name + "." + cb->name + "(fn [, self])` makes one explicitly.\n\n";
    }
}

}  // namespace

std::string LuaApiReference() {
    std::string out =
        "# Lua API reference\n\n"
        "Generated from the class registry by `client --dump-api docs/lua-api.md`; do not edit it\n"
        "by hand. After changing a registration, regenerate it with\n"
        "`cmake --build --preset release --target lua_api_doc` (the test `docs.lua_api` fails while\n"
        "it is out of date). See [scripting.md](scripting.md) for how the scripts use these tables.\n\n"
        "Reading the tables: a static member is used on the class table (`Class.Op(...)`,\n"
        "`Class.value`), an instance member on an object (`obj:Op(...)`, `obj.value`). A name listed\n"
        "more than once has several parameter lists; the call picks one by the number and the types\n"
        "of its arguments, and missing trailing arguments take their type's empty value. `any` is any\n"
        "script value, `function` a script function, `T[]` a list (0-based proxy, or a Lua table),\n"
        "`map` a table of keys to values, `object` any native object, `class` a class table.\n\n";

    std::map<std::string, std::vector<const ClassInfo*>> byNamespace;
    for (const ClassInfo* c : Registry::Get().All()) byNamespace[c->ns].push_back(c);
    for (auto& [ns, classes] : byNamespace) {
        std::sort(classes.begin(), classes.end(),
                  [](const ClassInfo* a, const ClassInfo* b) { return ScriptName(*a) < ScriptName(*b); });
        out += ns.empty() ? "## The game's classes (global tables)\n\n" : "## Namespace `" + ns + "`\n\n";
        for (const ClassInfo* c : classes) WriteClass(out, *c);
    }
    return out;
}

}  // namespace engine::lua
