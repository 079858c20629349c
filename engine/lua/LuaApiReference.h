#pragma once
// The scripts' API reference, written from the class registry as Markdown: every class
// table and namespace, its members with parameter and result types, static or instance,
// read-only or writable, its enumerations and callback types. The same registry gives the
// same text, byte for byte (classes and members in name order), so a committed copy can be
// checked against the build.
#include <string>

namespace engine::lua {

std::string LuaApiReference();

}  // namespace engine::lua
