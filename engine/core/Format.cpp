#include "engine/core/Format.h"

#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace engine {
namespace {

// Widths above this are refused (the placeholder stays verbatim) so a script cannot ask for
// a gigabyte of padding; precisions have two digits at most.
constexpr int kMaxWidth = 999999;
constexpr int kMaxIndex = 999999;

// ---------------------------------------------------------------------------------------
// Decimal digits of a number: value = 0.d[0]d[1]...d[len-1] x 10^scale, no leading or
// trailing zeros; len == 0 is zero. Large enough for the exact expansion of any double
// (at most 767 significant digits, scale up to 309) plus the longest fixed precision.
struct Number {
    char d[1400];
    int len = 0;
    int scale = 0;
    bool negative = false;

    bool zero() const { return len == 0; }
    void StripTrailingZeros() {
        while (len > 0 && d[len - 1] == '0') --len;
        if (len == 0) scale = 0;
    }
};

// Reads the digits of to_chars output ("123.45", "0.0012", "1.25e+03") into `n`.
void ParseDigits(const char* p, const char* end, Number& n) {
    n.len = 0;
    int intDigits = 0;    // significant digits before the point
    int leadingFrac = 0;  // zeros after the point before the first significant digit
    bool afterPoint = false;
    bool seen = false;
    int exponent = 0;
    for (; p < end; ++p) {
        char c = *p;
        if (c == '.') {
            afterPoint = true;
        } else if (c == 'e' || c == 'E') {
            std::from_chars(p[1] == '+' ? p + 2 : p + 1, end, exponent);
            break;
        } else {
            if (!seen && c == '0') {
                if (afterPoint) ++leadingFrac;
                continue;
            }
            seen = true;
            if (!afterPoint) ++intDigits;
            if (n.len < static_cast<int>(sizeof(n.d))) n.d[n.len++] = c;
        }
    }
    n.scale = (intDigits > 0 ? intDigits : -leadingFrac) + exponent;
    n.StripTrailingZeros();
}

// Keeps the first `pos` digits, rounding half up on the digits (half away from zero).
void RoundAt(Number& n, int pos) {
    if (pos >= n.len) return;
    if (pos < 0) {
        n.len = 0;
        n.scale = 0;
        return;
    }
    bool up = n.d[pos] >= '5';
    n.len = pos;
    if (up) {
        int i = pos - 1;
        while (i >= 0 && n.d[i] == '9') --i;
        if (i < 0) {
            n.d[0] = '1';
            n.len = 1;
            ++n.scale;
            return;
        }
        ++n.d[i];
        n.len = i + 1;
    }
    n.StripTrailingZeros();
}

void FromUnsigned(uint64_t mag, bool negative, Number& n) {
    auto r = std::to_chars(n.d, n.d + 24, mag);
    int count = static_cast<int>(r.ptr - n.d);
    n.len = mag == 0 ? 0 : count;
    n.scale = n.len;
    n.negative = negative;
    n.StripTrailingZeros();
}

// Number of decimal places of the exact value of a finite, non-zero double: with
// x = m * 2^e and m odd, the expansion has exactly max(0, -e) fractional digits, and
// when it has any, the last one is 5.
int ExactFractionDigits(double x) {
    uint64_t bits = std::bit_cast<uint64_t>(x);
    int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mant = bits & ((uint64_t{1} << 52) - 1);
    int e;
    if (biased == 0) {
        e = -1074;
    } else {
        mant |= uint64_t{1} << 52;
        e = biased - 1075;
    }
    if (mant == 0) return 0;
    e += std::countr_zero(mant);
    return e < 0 ? -e : 0;
}

// |x| rounded half away from zero to `sig` significant digits.
void DoubleSignificant(double x, int sig, Number& n) {
    n.negative = std::signbit(x);
    double ax = std::fabs(x);
    n.len = 0;
    n.scale = 0;
    if (ax == 0) return;
    if (sig > 780) sig = 780;  // beyond every double's exact length
    char buf[1500];
    int fraction = ExactFractionDigits(ax);
    if (fraction == 0) {
        // An integer: its exact digits are few enough to round by hand, and a tie can lie
        // several digits from its end (12345678901234450 at 15 digits).
        auto r = std::to_chars(buf, buf + sizeof(buf), ax, std::chars_format::fixed, 0);
        ParseDigits(buf, r.ptr, n);
        RoundAt(n, sig);
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof(buf), ax, std::chars_format::scientific, sig - 1);
    ParseDigits(buf, r.ptr, n);
    // A tie has exactly sig + 1 significant digits: sig - scale + 1 decimal places. Those
    // digits are exact, so round them by hand. (If half-even rounded a tie up across a
    // power of ten, the result is right anyway.)
    if (fraction == sig - n.scale + 1) {
        r = std::to_chars(buf, buf + sizeof(buf), ax, std::chars_format::scientific, sig);
        ParseDigits(buf, r.ptr, n);
        RoundAt(n, sig);
    }
}

// Digits of the shortest text that reads back to the same value (as a float when asked).
int ShortestDigits(double x, bool asFloat) {
    char buf[64];
    std::to_chars_result r;
    if (asFloat)
        r = std::to_chars(buf, buf + sizeof(buf), std::fabs(static_cast<float>(x)),
                          std::chars_format::scientific);
    else
        r = std::to_chars(buf, buf + sizeof(buf), std::fabs(x), std::chars_format::scientific);
    Number n;
    ParseDigits(buf, r.ptr, n);
    return n.len;
}

// How many significant digits of a binary floating value the formats see: the exact value
// rounded half away from zero to 15 digits for a double (7 for a float) is what every
// format starts from; only "E", "G" and "R" asking for more digits get up to 17 (9).
struct FloatingPrecision {
    int usual;
    int most;
};

FloatingPrecision PrecisionOf(bool isFloat) {
    return isFloat ? FloatingPrecision{7, 9} : FloatingPrecision{15, 17};
}

// The usual digits of a value, mostly from the shortest round-trip text, which is much
// cheaper to find than a rounding to 15 digits. That text lies within half a binary step
// of the value, and half a step is less than half a unit of the 15th digit and less than
// 11.1 units of the 17th. So a text of at most 15 digits is the value's 15 digits, and a
// longer one rounds the same way as the value unless its 16th and 17th digits lie within
// 12 units of the half (39 to 61); only those take the exact rounding. (For a float, half
// a binary step can reach half a unit of the 7th digit, and subnormal doubles have fewer
// binary digits: both always round exactly.)
void UsualDigits(double x, bool isFloat, Number& n) {
    if (!isFloat && std::fabs(x) >= std::numeric_limits<double>::min()) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof(buf), std::fabs(x), std::chars_format::scientific);
        ParseDigits(buf, r.ptr, n);
        n.negative = std::signbit(x);
        if (n.len <= 15) return;
        int tail = (n.d[15] - '0') * 10 + (n.len > 16 ? n.d[16] - '0' : 0);
        if (tail <= 38 || tail >= 62) {
            RoundAt(n, 15);
            return;
        }
    }
    DoubleSignificant(x, PrecisionOf(isFloat).usual, n);
}

// The digits a format that wants `wanted` significant digits works on: the usual digits
// (or the most, when more are wanted), rounded again to `wanted`. Rounding twice is the
// rule: 1.005 is stored as 1.00499999999999989..., its 15 digits read 1.00500000000000
// and F2 gives 1.01.
void FloatingDigits(double x, bool isFloat, int wanted, Number& n) {
    FloatingPrecision p = PrecisionOf(isFloat);
    if (wanted <= p.usual)
        UsualDigits(x, isFloat, n);
    else
        DoubleSignificant(x, p.most, n);
    RoundAt(n, wanted);
}

void AppendPadded(std::string& out, uint64_t v, int minDigits) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof(buf), v);
    int count = static_cast<int>(r.ptr - buf);
    if (minDigits > count) out.append(static_cast<size_t>(minDigits - count), '0');
    out.append(buf, static_cast<size_t>(count));
}

// Fixed notation of a rounded number: integer part (grouped by three when asked), then
// `precision` decimals. A value that rounded to zero carries no sign.
void AppendFixed(std::string& out, const Number& n, int precision, bool groups) {
    if (n.negative && !n.zero()) out += '-';
    if (n.scale > 0) {
        for (int i = 0; i < n.scale; ++i) {
            if (groups && i > 0 && (n.scale - i) % 3 == 0) out += ',';
            out += i < n.len ? n.d[i] : '0';
        }
    } else {
        out += '0';
    }
    if (precision > 0) {
        out += '.';
        for (int i = 0; i < precision; ++i) {
            int idx = n.scale + i;
            out += idx >= 0 && idx < n.len ? n.d[idx] : '0';
        }
    }
}

void AppendExponent(std::string& out, int exponent, char expChar, int minDigits) {
    out += expChar;
    out += exponent < 0 ? '-' : '+';
    AppendPadded(out, static_cast<uint64_t>(exponent < 0 ? -exponent : exponent), minDigits);
}

// "d.dddE+ddd" with `precision` decimals (the number is already rounded).
void AppendScientific(std::string& out, const Number& n, int precision, char expChar) {
    if (n.negative && !n.zero()) out += '-';
    out += n.zero() ? '0' : n.d[0];
    if (precision > 0) {
        out += '.';
        for (int i = 1; i <= precision; ++i) out += i < n.len ? n.d[i] : '0';
    }
    AppendExponent(out, n.zero() ? 0 : n.scale - 1, expChar, 3);
}

// The general form: positional unless the exponent is large or very negative.
void AppendGeneral(std::string& out, const Number& n, int maxDigits, char expChar) {
    if (n.negative && !n.zero()) out += '-';
    int digPos = n.scale;
    bool scientific = false;
    if (!n.zero() && (digPos > maxDigits || digPos < -3)) {
        digPos = 1;
        scientific = true;
    }
    int di = 0;
    if (digPos > 0) {
        do {
            out += di < n.len ? n.d[di++] : '0';
        } while (--digPos > 0);
    } else {
        out += '0';
    }
    if (di < n.len || digPos < 0) {
        out += '.';
        for (; digPos < 0; ++digPos) out += '0';
        while (di < n.len) out += n.d[di++];
    }
    if (scientific) AppendExponent(out, n.scale - 1, expChar, 2);
}

// "G" with `digits` significant digits (0: the usual count) of a float or double.
void AppendFloatingGeneral(std::string& out, double x, bool isFloat, int digits, char expChar) {
    Number n;
    if (digits <= 0) digits = PrecisionOf(isFloat).usual;
    FloatingDigits(x, isFloat, digits, n);
    AppendGeneral(out, n, digits, expChar);
}

// "R": the usual digits when they read back to the same value, else the most.
void AppendRoundTrip(std::string& out, double x, bool isFloat) {
    FloatingPrecision p = PrecisionOf(isFloat);
    int digits = x == 0 || ShortestDigits(x, isFloat) <= p.usual ? p.usual : p.most;
    Number n;
    FloatingDigits(x, isFloat, digits, n);
    AppendGeneral(out, n, digits, 'E');
}

void AppendNonFinite(std::string& out, double x) {
    out += std::isnan(x) ? "NaN" : x < 0 ? "-Infinity" : "Infinity";
}

// ---------------------------------------------------------------------------------------
// Standard numeric formats: one letter and an optional precision from 0 to 99 (leading
// zeros allowed: "E000" is "E0"); any other form ("F100", "D2x") is a custom format.

enum class FormKind { Standard, Custom };

FormKind ParseStandard(std::string_view form, char& letter, int& precision) {
    char c = form[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return FormKind::Custom;
    for (size_t i = 1; i < form.size(); ++i)
        if (form[i] < '0' || form[i] > '9') return FormKind::Custom;
    letter = c;
    precision = -1;
    if (form.size() > 1) {
        precision = 0;
        for (size_t i = 1; i < form.size(); ++i) {
            precision = precision * 10 + (form[i] - '0');
            if (precision > 99) return FormKind::Custom;
        }
    }
    return FormKind::Standard;
}

bool IsIntegerKind(FormatArg::Kind k) {
    return k == FormatArg::Kind::Int || k == FormatArg::Kind::UInt;
}

void IntegerMagnitude(const FormatArg& v, uint64_t& mag, bool& negative) {
    if (v.kind() == FormatArg::Kind::Int) {
        int64_t i = v.asInt();
        negative = i < 0;
        mag = negative ? uint64_t{0} - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
    } else {
        negative = false;
        mag = v.asUInt();
    }
}

void ToNumber(const FormatArg& v, Number& n) {
    uint64_t mag;
    bool neg;
    IntegerMagnitude(v, mag, neg);
    FromUnsigned(mag, neg, n);
}

double AsDouble(const FormatArg& v) {
    return v.kind() == FormatArg::Kind::Float ? static_cast<double>(v.asFloat()) : v.asDouble();
}

// The invariant currency pattern: "¤1,234.50", negatives in parentheses "(¤1,234.50)".
void AppendCurrency(std::string& out, Number& n, int precision) {
    bool negative = n.negative && !n.zero();
    n.negative = false;
    if (negative) out += '(';
    out += "\xC2\xA4";
    AppendFixed(out, n, precision, true);
    if (negative) out += ')';
}

bool AppendStandardInteger(std::string& out, const FormatArg& v, char letter, int precision) {
    uint64_t mag;
    bool neg;
    IntegerMagnitude(v, mag, neg);
    Number n;
    switch (letter) {
        case 'D':
        case 'd':
            if (neg) out += '-';
            AppendPadded(out, mag, precision);
            return true;
        case 'X':
        case 'x': {
            uint64_t bits = v.kind() == FormatArg::Kind::Int ? static_cast<uint64_t>(v.asInt()) : v.asUInt();
            int bytes = v.integerBytes();
            if (bytes < 8) bits &= (uint64_t{1} << (bytes * 8)) - 1;  // two's complement in the type's width
            char buf[20];
            auto r = std::to_chars(buf, buf + sizeof(buf), bits, 16);
            int count = static_cast<int>(r.ptr - buf);
            if (precision > count) out.append(static_cast<size_t>(precision - count), '0');
            for (int i = 0; i < count; ++i) {
                char c = buf[i];
                out += (letter == 'X' && c >= 'a') ? static_cast<char>(c - 'a' + 'A') : c;
            }
            return true;
        }
        case 'F':
        case 'f':
        case 'N':
        case 'n':
            if (precision < 0) precision = 2;
            FromUnsigned(mag, neg, n);
            AppendFixed(out, n, precision, letter == 'N' || letter == 'n');
            return true;
        case 'C':
        case 'c':
            if (precision < 0) precision = 2;
            FromUnsigned(mag, neg, n);
            AppendCurrency(out, n, precision);
            return true;
        case 'P':
        case 'p':
            if (precision < 0) precision = 2;
            FromUnsigned(mag, neg, n);
            if (!n.zero()) n.scale += 2;
            RoundAt(n, n.scale + precision);
            AppendFixed(out, n, precision, true);
            out += " %";
            return true;
        case 'E':
        case 'e':
            if (precision < 0) precision = 6;
            FromUnsigned(mag, neg, n);
            RoundAt(n, precision + 1);
            AppendScientific(out, n, precision, letter);
            return true;
        case 'G':
        case 'g':
            if (precision <= 0) {
                if (neg) out += '-';
                AppendPadded(out, mag, 0);
                return true;
            }
            FromUnsigned(mag, neg, n);
            RoundAt(n, precision);
            AppendGeneral(out, n, precision, letter == 'g' ? 'e' : 'E');
            return true;
        default:
            return false;
    }
}

bool AppendStandardFloating(std::string& out, const FormatArg& v, char letter, int precision) {
    double x = AsDouble(v);
    bool isFloat = v.kind() == FormatArg::Kind::Float;
    Number n;
    switch (letter) {
        case 'C':
        case 'c':
            if (precision < 0) precision = 2;
            UsualDigits(x, isFloat, n);
            RoundAt(n, n.scale + precision);
            AppendCurrency(out, n, precision);
            return true;
        case 'F':
        case 'f':
        case 'N':
        case 'n':
            if (precision < 0) precision = 2;
            UsualDigits(x, isFloat, n);
            RoundAt(n, n.scale + precision);
            AppendFixed(out, n, precision, letter == 'N' || letter == 'n');
            return true;
        case 'P':
        case 'p':
            if (precision < 0) precision = 2;
            UsualDigits(x, isFloat, n);
            if (!n.zero()) n.scale += 2;
            RoundAt(n, n.scale + precision);
            AppendFixed(out, n, precision, true);
            out += " %";
            return true;
        case 'E':
        case 'e':
            if (precision < 0) precision = 6;
            FloatingDigits(x, isFloat, precision + 1, n);
            AppendScientific(out, n, precision, letter);
            return true;
        case 'G':
        case 'g':
            AppendFloatingGeneral(out, x, isFloat, precision, letter == 'g' ? 'e' : 'E');
            return true;
        case 'R':
        case 'r':
            AppendRoundTrip(out, x, isFloat);
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------
// Custom numeric formats: "0", "#", ".", ",", "%", "‰", quoted and escaped literals, and
// up to three sections "positive;negative;zero".

constexpr std::string_view kPerMille = "\xE2\x80\xB0";

size_t FindSection(std::string_view f, int section) {
    if (section == 0) return 0;
    size_t i = 0;
    while (true) {
        if (i >= f.size()) return 0;
        char ch = f[i++];
        switch (ch) {
            case '\'':
            case '"':
                while (i < f.size() && f[i++] != ch) {
                }
                break;
            case '\\':
                if (i < f.size()) ++i;
                break;
            case ';':
                if (--section != 0) break;
                if (i < f.size() && f[i] != ';') return i;
                return 0;
            default:
                break;
        }
    }
}

struct SectionLayout {
    int digitCount = 0;
    int decimalPos = -1;
    int firstDigit = INT_MAX;
    int lastDigit = 0;
    int scaleAdjust = 0;
    bool thousandSeps = false;
    bool scientific = false;  // an exponent "E0", "E+00", "e-0" follows the digits
};

// At an 'E' or 'e' (at f[i - 1]): whether an exponent's zeros follow, with an optional sign.
bool ExponentFollows(std::string_view f, size_t i) {
    if (i < f.size() && f[i] == '0') return true;
    return i + 1 < f.size() && (f[i] == '+' || f[i] == '-') && f[i + 1] == '0';
}

SectionLayout ScanSection(std::string_view f, size_t start) {
    SectionLayout s;
    int thousandPos = -1;
    int thousandCount = 0;
    size_t i = start;
    while (i < f.size() && f[i] != ';') {
        char ch = f[i++];
        switch (ch) {
            case '#':
                ++s.digitCount;
                break;
            case '0':
                if (s.firstDigit == INT_MAX) s.firstDigit = s.digitCount;
                ++s.digitCount;
                s.lastDigit = s.digitCount;
                break;
            case '.':
                if (s.decimalPos < 0) s.decimalPos = s.digitCount;
                break;
            case ',':
                if (s.digitCount > 0 && s.decimalPos < 0) {
                    if (thousandPos >= 0) {
                        if (thousandPos == s.digitCount) {
                            ++thousandCount;
                            break;
                        }
                        s.thousandSeps = true;
                    }
                    thousandPos = s.digitCount;
                    thousandCount = 1;
                }
                break;
            case '%':
                s.scaleAdjust += 2;
                break;
            case 'E':
            case 'e':
                // The exponent's zeros are not digit places.
                if (ExponentFollows(f, i)) {
                    if (f[i] != '0') ++i;
                    while (i < f.size() && f[i] == '0') ++i;
                    s.scientific = true;
                }
                break;
            case '\'':
            case '"':
                while (i < f.size() && f[i++] != ch) {
                }
                break;
            case '\\':
                if (i < f.size()) ++i;
                break;
            default:
                if (f.substr(i - 1, 3) == kPerMille) {
                    s.scaleAdjust += 3;
                    i += 2;
                }
                break;
        }
    }
    if (s.decimalPos < 0) s.decimalPos = s.digitCount;
    if (thousandPos >= 0) {
        if (thousandPos == s.decimalPos)
            s.scaleAdjust -= thousandCount * 3;
        else
            s.thousandSeps = true;
    }
    return s;
}

void AppendCustomNumber(std::string& out, const FormatArg& v, std::string_view f) {
    bool floating = !IsIntegerKind(v.kind());
    double x = floating ? AsDouble(v) : 0.0;
    Number n;
    bool isZero, isNegative;
    if (floating) {
        isZero = x == 0;
        isNegative = std::signbit(x);
    } else {
        ToNumber(v, n);
        isZero = n.zero();
        isNegative = n.negative;
    }
    size_t section = FindSection(f, isZero ? 2 : isNegative ? 1 : 0);
    SectionLayout s = ScanSection(f, section);
    if (floating) UsualDigits(x, v.kind() == FormatArg::Kind::Float, n);
    if (!n.zero()) {
        n.scale += s.scaleAdjust;
        // A mantissa keeps as many digits as the section has places; a plain number
        // keeps those after the point.
        RoundAt(n, s.scientific ? s.digitCount : n.scale + s.digitCount - s.decimalPos);
        if (n.zero()) {
            // Rounded away to nothing: the zero section applies (the first one if there
            // is none).
            size_t zeroSection = FindSection(f, 2);
            if (zeroSection != section) {
                section = zeroSection;
                s = ScanSection(f, section);
            }
        }
    }
    int firstDigit = s.firstDigit < s.decimalPos ? s.decimalPos - s.firstDigit : 0;
    int lastDigit = s.lastDigit > s.decimalPos ? s.decimalPos - s.lastDigit : 0;
    int digPos = s.scientific ? s.decimalPos : n.scale > s.decimalPos ? n.scale : s.decimalPos;
    int adjust = s.scientific ? 0 : n.scale - s.decimalPos;
    bool exponentDue = s.scientific;

    // Where group separators go, counted in digits from the decimal point.
    int sepPos[400];
    int sepCtr = -1;
    if (s.thousandSeps) {
        int totalDigits = digPos + (adjust < 0 ? adjust : 0);
        int numDigits = firstDigit > totalDigits ? firstDigit : totalDigits;
        for (int total = 3; numDigits > total && sepCtr + 1 < 400; total += 3) sepPos[++sepCtr] = total;
    }
    auto groupAfterDigit = [&]() {
        if (s.thousandSeps && digPos > 1 && sepCtr >= 0 && digPos == sepPos[sepCtr] + 1) {
            out += ',';
            --sepCtr;
        }
    };

    if (n.negative && section == 0 && !n.zero()) out += '-';
    bool decimalWritten = false;
    int di = 0;
    size_t i = section;
    while (i < f.size() && f[i] != ';') {
        char ch = f[i++];
        if (adjust > 0 && (ch == '#' || ch == '0' || ch == '.')) {
            // More integer digits than placeholders: all extra ones go here.
            while (adjust > 0) {
                out += di < n.len ? n.d[di++] : '0';
                groupAfterDigit();
                --digPos;
                --adjust;
            }
        }
        switch (ch) {
            case '#':
            case '0': {
                char c;
                if (adjust < 0) {
                    ++adjust;
                    c = digPos <= firstDigit ? '0' : '\0';
                } else {
                    c = di < n.len ? n.d[di++] : digPos > lastDigit ? '0' : '\0';
                }
                if (c) {
                    out += c;
                    groupAfterDigit();
                }
                --digPos;
                break;
            }
            case '.':
                if (digPos != 0 || decimalWritten) break;
                if (lastDigit < 0 || (s.decimalPos < s.digitCount && di < n.len)) {
                    out += '.';
                    decimalWritten = true;
                }
                break;
            case ',':
                break;
            case '\'':
            case '"':
                while (i < f.size()) {
                    char q = f[i++];
                    if (q == ch) break;
                    out += q;
                }
                break;
            case '\\':
                if (i < f.size()) out += f[i++];
                break;
            case 'E':
            case 'e':
                if (exponentDue && ExponentFollows(f, i)) {
                    // The first exponent: as many digits as zeros (at most ten), "+" shown
                    // only when written.
                    bool plus = f[i] == '+';
                    if (f[i] != '0') ++i;
                    int zeros = 0;
                    while (i < f.size() && f[i] == '0') ++i, ++zeros;
                    int exponent = n.zero() ? 0 : n.scale - s.decimalPos;
                    out += ch;
                    if (exponent < 0)
                        out += '-';
                    else if (plus)
                        out += '+';
                    AppendPadded(out, static_cast<uint64_t>(exponent < 0 ? -exponent : exponent),
                                 zeros > 10 ? 10 : zeros);
                    exponentDue = false;
                } else {
                    // A later exponent, or an 'E' with no zeros after it, is text.
                    out += ch;
                    if (!exponentDue) {
                        if (i < f.size() && (f[i] == '+' || f[i] == '-')) out += f[i++];
                        while (i < f.size() && f[i] == '0') out += f[i++];
                    }
                }
                break;
            default:
                out += ch;
                break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Date-time formats.

constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

std::string_view StandardDatePattern(char c) {
    switch (c) {
        case 'd':
            return "MM/dd/yyyy";
        case 'D':
            return "dddd, dd MMMM yyyy";
        case 'f':
            return "dddd, dd MMMM yyyy HH:mm";
        case 'F':
        case 'U':
            return "dddd, dd MMMM yyyy HH:mm:ss";
        case 'g':
            return "MM/dd/yyyy HH:mm";
        case 'G':
            return "MM/dd/yyyy HH:mm:ss";
        case 'm':
        case 'M':
            return "MMMM dd";
        case 'o':
        case 'O':
            return "yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'fffffff";
        case 'r':
        case 'R':
            return "ddd, dd MMM yyyy HH':'mm':'ss 'GMT'";
        case 's':
            return "yyyy'-'MM'-'dd'T'HH':'mm':'ss";
        case 't':
            return "HH:mm";
        case 'T':
            return "HH:mm:ss";
        case 'u':
            return "yyyy'-'MM'-'dd HH':'mm':'ss'Z'";
        case 'y':
        case 'Y':
            return "yyyy MMMM";
        default:
            return {};
    }
}

bool AppendCustomDate(std::string& out, const DateTime& t, std::string_view f) {
    size_t i = 0;
    while (i < f.size()) {
        char ch = f[i];
        size_t run = 1;
        while (i + run < f.size() && f[i + run] == ch) ++run;
        int len = static_cast<int>(run);
        switch (ch) {
            case 'h': {
                int h = t.hour % 12;
                AppendPadded(out, static_cast<uint64_t>(h == 0 ? 12 : h), len >= 2 ? 2 : 1);
                break;
            }
            case 'H':
                AppendPadded(out, static_cast<uint64_t>(t.hour), len >= 2 ? 2 : 1);
                break;
            case 'm':
                AppendPadded(out, static_cast<uint64_t>(t.minute), len >= 2 ? 2 : 1);
                break;
            case 's':
                AppendPadded(out, static_cast<uint64_t>(t.second), len >= 2 ? 2 : 1);
                break;
            case 'f':
            case 'F': {
                if (len > 7) return false;
                // Seven fraction digits: milliseconds, microseconds and the unused 100 ns digit.
                char digits[8];
                uint64_t frac =
                    static_cast<uint64_t>(t.millisecond) * 10000 + static_cast<uint64_t>(t.microsecond) * 10;
                for (int k = 6; k >= 0; --k) {
                    digits[k] = static_cast<char>('0' + frac % 10);
                    frac /= 10;
                }
                int keep = len;
                if (ch == 'F') {
                    while (keep > 0 && digits[keep - 1] == '0') --keep;
                    if (keep == 0 && !out.empty() && out.back() == '.') out.pop_back();
                }
                out.append(digits, static_cast<size_t>(keep));
                break;
            }
            case 't':
                if (len == 1)
                    out += t.hour < 12 ? 'A' : 'P';
                else
                    out += t.hour < 12 ? "AM" : "PM";
                break;
            case 'd':
                if (len <= 2) {
                    AppendPadded(out, static_cast<uint64_t>(t.day), len);
                } else {
                    std::string_view name = kDayNames[t.DayOfWeek()];
                    out += len == 3 ? name.substr(0, 3) : name;
                }
                break;
            case 'M':
                if (len <= 2) {
                    AppendPadded(out, static_cast<uint64_t>(t.month), len);
                } else if (t.month >= 1 && t.month <= 12) {
                    std::string_view name = kMonthNames[t.month - 1];
                    out += len == 3 ? name.substr(0, 3) : name;
                }
                break;
            case 'y': {
                int y = t.year < 0 ? -t.year : t.year;
                if (len <= 2)
                    AppendPadded(out, static_cast<uint64_t>(y % 100), len);
                else
                    AppendPadded(out, static_cast<uint64_t>(y), len);
                break;
            }
            case 'g':
                out += "A.D.";
                break;
            case 'z':
            case 'K':
                // A local date-time here carries no zone; these print nothing.
                break;
            case '\'':
            case '"': {
                size_t j = i + 1;
                while (j < f.size() && f[j] != ch) {
                    if (f[j] == '\\' && j + 1 < f.size()) ++j;
                    out += f[j++];
                }
                if (j >= f.size()) return false;  // unterminated quote
                i = j + 1;
                continue;
            }
            case '%':
                // "%d" is the custom "d" alone; the next character is read as usual.
                if (i + 1 >= f.size() || f[i + 1] == '%') return false;
                i += 1;
                continue;
            case '\\':
                if (i + 1 >= f.size()) return false;
                out += f[i + 1];
                i += 2;
                continue;
            default:
                out += ch;
                i += 1;
                continue;
        }
        i += run;
    }
    return true;
}

bool AppendDate(std::string& out, const DateTime& t, std::string_view form) {
    if (form.size() == 1) {
        std::string_view pattern = StandardDatePattern(form[0]);
        if (pattern.empty()) return false;
        return AppendCustomDate(out, t, pattern);
    }
    return AppendCustomDate(out, t, form);
}

bool AppendFormattedRaw(std::string& out, const FormatArg& v, std::string_view form) {
    if (form.empty()) {
        AppendText(out, v);
        return true;
    }
    switch (v.kind()) {
        case FormatArg::Kind::Bool:
        case FormatArg::Kind::Char:
        case FormatArg::Kind::Text:
            // These have no formats of their own; the format is ignored.
            AppendText(out, v);
            return true;
        case FormatArg::Kind::Date:
            return AppendDate(out, v.asDate(), form);
        case FormatArg::Kind::Float:
        case FormatArg::Kind::Double:
            if (!std::isfinite(AsDouble(v))) {
                AppendText(out, v);
                return true;
            }
            break;
        default:
            break;
    }
    if (v.kind() == FormatArg::Kind::Int && v.integerBytes() < 4 && v.asInt() < 0 &&
        (form[0] == 'X' || form[0] == 'x')) {
        // A negative 8- or 16-bit integer under a format starting with X is read as the
        // unsigned number of the same bits first, also when the format turns out custom.
        uint64_t bits = static_cast<uint64_t>(v.asInt()) & ((uint64_t{1} << (v.integerBytes() * 8)) - 1);
        return AppendFormattedRaw(out, FormatArg(bits), form);
    }
    char letter;
    int precision;
    switch (ParseStandard(form, letter, precision)) {
        case FormKind::Standard:
            if (IsIntegerKind(v.kind())) return AppendStandardInteger(out, v, letter, precision);
            if (v.scriptNumber() && (letter == 'D' || letter == 'd' || letter == 'X' || letter == 'x')) {
                // Scripts cannot tell 5 from 5.0: an integral float takes the integer formats.
                double x = v.asDouble();
                if (std::floor(x) != x || x < -0x1p63 || x >= 0x1p63) return false;
                return AppendStandardInteger(out, FormatArg(static_cast<int64_t>(x)), letter, precision);
            }
            return AppendStandardFloating(out, v, letter, precision);
        case FormKind::Custom:
            AppendCustomNumber(out, v, form);
            return true;
    }
    return false;
}

size_t CodePoints(const char* p, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) count += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
    return count;
}

bool ReadNumber(std::string_view f, size_t& pos, int limit, int& value) {
    size_t start = pos;
    value = 0;
    while (pos < f.size() && f[pos] >= '0' && f[pos] <= '9') {
        value = value * 10 + (f[pos] - '0');
        if (value > limit) return false;
        ++pos;
    }
    return pos > start;
}

void SkipSpaces(std::string_view f, size_t& pos) {
    while (pos < f.size() && f[pos] == ' ') ++pos;
}

// One "{index[,alignment][:format]}" starting at `pos` (on the '{'). On success appends
// the text and moves `pos` past the '}'.
bool AppendItem(std::string& out, std::string_view f, size_t& pos, std::span<const FormatArg> args) {
    size_t p = pos + 1;
    int index;
    if (!ReadNumber(f, p, kMaxIndex, index)) return false;
    SkipSpaces(f, p);
    int width = 0;
    bool left = false;
    if (p < f.size() && f[p] == ',') {
        ++p;
        SkipSpaces(f, p);
        if (p < f.size() && f[p] == '-') {
            left = true;
            ++p;
        }
        if (!ReadNumber(f, p, kMaxWidth, width)) return false;
        SkipSpaces(f, p);
    }
    std::string_view form;
    std::string unescaped;
    if (p < f.size() && f[p] == ':') {
        // The format runs to the first single '}'; "{{" and "}}" in it are one brace each
        // ("{0:D2}}}" is the custom format "D2}").
        size_t start = ++p;
        bool escapes = false;
        while (p < f.size()) {
            if (f[p] == '{' || (f[p] == '}' && p + 1 < f.size() && f[p + 1] == '}')) {
                if (f[p] == '{' && (p + 1 >= f.size() || f[p + 1] != '{')) return false;
                escapes = true;
                p += 2;
                continue;
            }
            if (f[p] == '}') break;
            ++p;
        }
        form = f.substr(start, p - start);
        if (escapes) {
            for (size_t k = 0; k < form.size(); ++k) {
                unescaped += form[k];
                if (form[k] == '{' || form[k] == '}') ++k;
            }
            form = unescaped;
        }
    }
    if (p >= f.size() || f[p] != '}') return false;
    if (static_cast<size_t>(index) >= args.size()) return false;
    size_t start = out.size();
    if (!AppendFormatted(out, args[static_cast<size_t>(index)], form)) return false;
    if (width > 0) {
        size_t shown = CodePoints(out.data() + start, out.size() - start);
        if (shown < static_cast<size_t>(width)) {
            size_t pad = static_cast<size_t>(width) - shown;
            if (left)
                out.append(pad, ' ');
            else
                out.insert(start, pad, ' ');
        }
    }
    pos = p + 1;
    return true;
}

}  // namespace

bool AppendFormatted(std::string& out, const FormatArg& value, std::string_view form) {
    size_t start = out.size();
    if (AppendFormattedRaw(out, value, form)) return true;
    out.resize(start);
    return false;
}

void AppendText(std::string& out, const FormatArg& v) {
    switch (v.kind()) {
        case FormatArg::Kind::Int: {
            int64_t i = v.asInt();
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof(buf), i);
            out.append(buf, static_cast<size_t>(r.ptr - buf));
            return;
        }
        case FormatArg::Kind::UInt:
            AppendPadded(out, v.asUInt(), 0);
            return;
        case FormatArg::Kind::Float:
        case FormatArg::Kind::Double: {
            double x = AsDouble(v);
            if (std::isfinite(x))
                AppendFloatingGeneral(out, x, v.kind() == FormatArg::Kind::Float, 0, 'E');
            else
                AppendNonFinite(out, x);
            return;
        }
        case FormatArg::Kind::Bool:
            out += v.asBool() ? "True" : "False";
            return;
        case FormatArg::Kind::Char:
            out += v.asChar();
            return;
        case FormatArg::Kind::Text:
            out += v.asText();
            return;
        case FormatArg::Kind::Date:
            AppendCustomDate(out, v.asDate(), "MM/dd/yyyy HH:mm:ss");
            return;
    }
}

std::string ToText(const FormatArg& value) {
    std::string out;
    AppendText(out, value);
    return out;
}

std::string FormatValue(const FormatArg& value, std::string_view form) {
    std::string out;
    if (!AppendFormatted(out, value, form)) AppendText(out, value);
    return out;
}

void FormatAppend(std::string& out, std::string_view f, std::span<const FormatArg> args) {
    size_t i = 0;
    const size_t n = f.size();
    while (i < n) {
        size_t j = i;
        while (j < n && f[j] != '{' && f[j] != '}') ++j;
        out.append(f.data() + i, j - i);
        if (j >= n) break;
        if (f[j] == '}') {
            // "}}" is one brace; a lone one is kept as it is.
            out += '}';
            i = (j + 1 < n && f[j + 1] == '}') ? j + 2 : j + 1;
            continue;
        }
        if (j + 1 < n && f[j + 1] == '{') {
            out += '{';
            i = j + 2;
            continue;
        }
        size_t pos = j;
        if (AppendItem(out, f, pos, args)) {
            i = pos;
            continue;
        }
        // Not a placeholder we can fill: copy it as written, up to its closing brace or
        // the next opening one.
        size_t k = j + 1;
        while (k < n && f[k] != '}' && f[k] != '{') ++k;
        if (k < n && f[k] == '}') ++k;
        out.append(f.data() + j, k - j);
        i = k;
    }
}

std::string FormatList(std::string_view format, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    FormatAppend(out, format, args);
    return out;
}

}  // namespace engine
