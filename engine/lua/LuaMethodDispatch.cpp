// Calls of native operations from the scripts: the overload chosen by the number and the types
// of the arguments, and the unboxed path for operations on numbers and flags.
#include <string>

#include "engine/lua/LuaArgs.h"
#include "engine/lua/LuaBindingsInternal.h"
#include "engine/lua/LuaResult.h"
#include "engine/lua/LuaScalars.h"

namespace engine::lua::detail {

std::string Expected(const MethodGroup& g) {
    std::string out;
    for (const MethodInfo* m : g.overloads) {
        if (!out.empty()) out += " or ";
        out += "(";
        for (size_t i = 0; i < m->paramTypes.size(); ++i) out += (i ? ", " : "") + m->paramTypes[i];
        out += ")";
    }
    return out;
}

int CallMethod(lua_State* L) {
    return Guarded(L, [&](std::string& error) {
        auto* g = static_cast<MethodGroup*>(lua_touserdata(L, lua_upvalueindex(1)));
        const int nargs = lua_gettop(L);
        Object* self = nullptr;
        int first = 1;
        if (g->anyInstance && nargs >= 1) {
            if (Handle* h = ToHandle(L, 1); h && h->cls && h->cls->IsA(g->cls)) {
                self = h->get();
                if (!self) {
                    error = "attempt to call '" + g->qualified + "' on a destroyed " + h->cls->name + " (instance " +
                            std::to_string(h->id) + ")";
                    return 0;
                }
                first = 2;
            }
        }
        const LuaArgs args(L, first, nargs - first + 1);
        bool needsSelf = false;
        for (int pass = 0; pass < 2; ++pass) {
            for (const MethodInfo* m : g->overloads) {
                if (!m->isStatic && !self) {
                    needsSelf = true;
                    continue;
                }
                const bool fits = pass == 0 ? m->arity == static_cast<int>(args.size())
                                            : m->arity > static_cast<int>(args.size());
                if (!fits) continue;
                LuaResult result(L);
                if (!m->call(m->isStatic ? nullptr : self, args, result)) continue;
                return result.pushed;
            }
        }
        std::string got;
        for (int i = first; i <= nargs; ++i) got += (got.empty() ? "" : ", ") + LuaTypeName(L, i);
        if (needsSelf && !self)
            error = "'" + g->qualified + "' needs an object: call it as obj:" + g->overloads[0]->name + "(...)";
        else
            error = "bad arguments to '" + g->qualified + "' (expected " + Expected(*g) + ", got (" + got + "))";
        return 0;
    });
}

// An operation of one overload whose parameters and result are numbers or flags: arguments
// straight off the stack into the call. Whatever this path does not take (another count,
// another type, a missing or destroyed object) goes the general way, which gives the same
// results and the same errors.
int CallScalar(lua_State* L, const MethodInfo& m, Object* self, int first) {
    Scalar in[kMaxScalarParams];
    for (int i = 0; i < m.arity; ++i)
        if (!ReadScalar(L, first + i, m.scalarParams[i], in[i])) return CallMethod(L);
    // The message outlives the handler: a Lua error must not unwind past a live C++ object.
    static thread_local std::string failure;
    const char* failed = nullptr;
    Scalar out;
    try {
        m.scalarCall(self, in, out);
    } catch (const std::exception& e) {
        failure = e.what();
        failed = failure.c_str();
    } catch (...) {
        failed = "unknown native exception";
    }
    if (failed) {
        lua_pushstring(L, failed);
        return lua_error(L);
    }
    return PushScalar(L, m.scalarResult, out);
}

int CallScalarStatic(lua_State* L) {
    const auto& m = *static_cast<const MethodInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
    if (lua_gettop(L) != m.arity) return CallMethod(L);
    return CallScalar(L, m, nullptr, 1);
}

// Called as obj:Op(...): the object first.
int CallScalarMethod(lua_State* L) {
    const auto* g = static_cast<const MethodGroup*>(lua_touserdata(L, lua_upvalueindex(1)));
    const auto& m = *static_cast<const MethodInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
    if (lua_gettop(L) != m.arity + 1) return CallMethod(L);
    Handle* h = ToHandle(L, 1);
    Object* self = h && h->cls && h->cls->IsA(g->cls) ? h->get() : nullptr;
    if (!self) return CallMethod(L);
    return CallScalar(L, m, self, 2);
}

}  // namespace engine::lua::detail
