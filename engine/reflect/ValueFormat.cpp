#include "engine/reflect/ValueFormat.h"

#include <vector>

#include "engine/core/Format.h"

namespace engine {

std::string FormatValues(const std::string& format, std::span<const Value> args) {
    // Texts of the values that are not numbers or texts; reserved so the views stay valid.
    std::vector<std::string> texts;
    texts.reserve(args.size());
    std::vector<FormatArg> list;
    list.reserve(args.size());
    for (const Value& v : args) {
        if (v.isBool())
            list.emplace_back(v.asBool());
        else if (v.isInt())
            list.emplace_back(v.asInt());
        else if (v.isNumber())
            list.push_back(FormatArg::ScriptNumber(v.asNumber()));
        else if (const std::string* s = v.getIf<std::string>())
            list.emplace_back(*s);
        else
            list.emplace_back(texts.emplace_back(v.isNil() ? std::string() : v.asString()));
    }
    return FormatList(format, list);
}

}  // namespace engine
