#pragma once
// Composite formatting over values as callers hold them (a script's arguments, a list
// read from a table): each value becomes the format argument of its kind, and a
// script number keeps the scripts' rule for integral floats.
#include <span>
#include <string>

#include "engine/reflect/Value.h"

namespace engine {

std::string FormatValues(const std::string& format, std::span<const Value> args);

}  // namespace engine
