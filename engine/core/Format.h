#pragma once
// Composite formatting with the .NET rules and the invariant culture ("{0}", "{1,-5}",
// "{0:D2}", "{0:N2}", "{0:0.##}", "{0:yyyy-MM-dd HH:mm}"): the one formatter used by the
// logs, the script utilities and the widgets. It never throws: a placeholder it cannot
// fill is copied to the output as written.
//
// The rules are those of the classic .NET Framework formatting (Mono is the reference;
// tools/formatref holds the table that checks us against it):
// - A double shows at most 15 significant digits, a float 7: the exact binary value is
//   rounded half away from zero to 15 (7) digits, and every format rounds those digits
//   again. So 0.1 + 0.2 shows "0.3", 1.005 with F2 gives "1.01", 2.675 with "0.00" gives
//   "2.68", 1.797e308 with F0 is 1797 and 305 zeros. Only "E" and "G" asking for more
//   digits get up to 17 (9), and "R" gives 15 (7) digits when they read back to the same
//   value, else 17 (9).
// - Integers of every width keep all their digits in every format.
// - Standard formats: C (invariant currency "¤1,234.50", negatives "(¤1,234.50)"), D, E,
//   F, G, N, P ("12.50 %"), R, X, with a precision of 0 to 99; anything else ("F100",
//   "D2x") is a custom format. Custom formats have digit places "0" and "#", ".", ",",
//   "%", "‰", exponents ("0.0E+00", "#e0"), quotes, "" escapes and up to three sections
//   "positive;negative;zero". Default texts ("{0}") are "G".
// - In a placeholder's format "{{" and "}}" stand for one brace ("{0:D2}}}" is "D2}").
// - Where .NET throws (D or X of a non-integer, an unknown letter, a missing argument)
//   the placeholder stays. A negative 8- or 16-bit integer under a format starting with
//   X is the unsigned number of the same bits, as in .NET.
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/DateTime.h"

namespace engine {

// The integer types that format as numbers. Plain `char` formats as a character.
template <class T>
concept FormatInteger = std::same_as<T, signed char> || std::same_as<T, unsigned char> ||
    std::same_as<T, short> || std::same_as<T, unsigned short> || std::same_as<T, int> ||
    std::same_as<T, unsigned> || std::same_as<T, long> || std::same_as<T, unsigned long> ||
    std::same_as<T, long long> || std::same_as<T, unsigned long long>;

// One argument of a format call. Text arguments are viewed, not copied: a FormatArg must
// not outlive the string it was made from (it is meant to live for one format call).
class FormatArg {
public:
    enum class Kind : uint8_t { Int, UInt, Float, Double, Bool, Char, Text, Date };

    template <FormatInteger T>
    FormatArg(T v) : bytes_(static_cast<uint8_t>(sizeof(T))) {  // NOLINT: implicit on purpose
        if constexpr (std::is_signed_v<T>) {
            kind_ = Kind::Int;
            i_ = v;
        } else {
            kind_ = Kind::UInt;
            u_ = v;
        }
    }
    FormatArg(bool v) : kind_(Kind::Bool), b_(v) {}
    FormatArg(char v) : kind_(Kind::Char), c_(v) {}
    FormatArg(float v) : kind_(Kind::Float), f_(v) {}
    FormatArg(double v) : kind_(Kind::Double), d_(v) {}
    FormatArg(const char* v) : kind_(Kind::Text), s_{v ? v : "", v ? std::char_traits<char>::length(v) : 0} {}
    FormatArg(std::string_view v) : kind_(Kind::Text), s_{v.data(), v.size()} {}
    FormatArg(const std::string& v) : kind_(Kind::Text), s_{v.data(), v.size()} {}
    FormatArg(const DateTime& v) : kind_(Kind::Date), date_(v) {}
    // A number from a script. Scripts cannot tell 5 from 5.0 (Lua arithmetic often gives the
    // latter), so a float with an integral value also takes "D" and "X" as the integer it is.
    static FormatArg ScriptNumber(double v) {
        FormatArg a(v);
        a.scriptNumber_ = true;
        return a;
    }

    Kind kind() const { return kind_; }
    // Size in bytes of the integer type the argument came from (hex of negatives uses it).
    int integerBytes() const { return bytes_; }
    bool scriptNumber() const { return scriptNumber_; }
    int64_t asInt() const { return i_; }
    uint64_t asUInt() const { return u_; }
    float asFloat() const { return f_; }
    double asDouble() const { return d_; }
    bool asBool() const { return b_; }
    char asChar() const { return c_; }
    std::string_view asText() const { return {s_.data, s_.size}; }
    const DateTime& asDate() const { return date_; }

private:
    struct View {
        const char* data;
        size_t size;
    };
    Kind kind_;
    uint8_t bytes_ = 0;
    bool scriptNumber_ = false;
    union {
        int64_t i_;
        uint64_t u_;
        float f_;
        double d_;
        bool b_;
        char c_;
        View s_;
        DateTime date_;
    };
};

// Appends `format` with its placeholders filled from `args` to `out`.
void FormatAppend(std::string& out, std::string_view format, std::span<const FormatArg> args);
std::string FormatList(std::string_view format, std::span<const FormatArg> args);

template <class... A>
std::string Format(std::string_view format, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        return FormatList(format, {});
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        return FormatList(format, list);
    }
}

// Like Format, appending to `out` (lets callers reuse one buffer).
template <class... A>
void FormatTo(std::string& out, std::string_view format, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        FormatAppend(out, format, {});
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        FormatAppend(out, format, list);
    }
}

// One value with a format string ("D2", "0.00", "HH:mm"); an empty string gives the
// default text. A format the value cannot take gives the default text as well.
std::string FormatValue(const FormatArg& value, std::string_view form);
// Appends the value formatted by `form`; false (and `out` unchanged) if the value cannot
// take that format.
bool AppendFormatted(std::string& out, const FormatArg& value, std::string_view form);

// The default text of a value: "True"/"False", decimal integers, "G" of a float or double
// (7 or 15 significant digits), "MM/dd/yyyy HH:mm:ss" for a date-time.
std::string ToText(const FormatArg& value);
void AppendText(std::string& out, const FormatArg& value);

}  // namespace engine
