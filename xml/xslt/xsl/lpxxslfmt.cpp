// format-number(): a number written by a decimal-format picture (prefix, integer and fraction
// digits, grouping, percent and per-mille, a negative subpattern), rounding half-even on the
// number's decimal value, as the decimal formats XSLT borrows its pictures from do.
#include "xml/xslt/xsl/lpxxslint.h"

#include "platform/quillunls/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace quillxml::xslt {

using namespace quillxml::xpath;

std::vector<uint32_t> codesOf(Mode mode, const std::string &s) {
    std::vector<uint32_t> out;
    out.reserve(s.size());
    const auto *p = reinterpret_cast<const uint8_t *>(s.data());
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = p[i];
        int len = mode == Mode::Bytes ? 1 : quillunls::utf8Get(p + i, s.size() - i, cp);
        if (len <= 0) {
            cp = p[i]; // text of the engine is well formed; a stray byte stands for itself
            len = 1;
        }
        out.push_back(cp);
        i += static_cast<size_t>(len);
    }
    return out;
}

void appendCode(Mode mode, uint32_t code, std::string &out) {
    if (mode == Mode::Bytes || code < 0x80) {
        out.push_back(static_cast<char>(code));
        return;
    }
    uint8_t buf[4];
    size_t n = quillunls::utf8Put(buf, code);
    out.append(reinterpret_cast<const char *>(buf), n);
}

namespace {

using Codes = std::vector<uint32_t>;

[[noreturn]] void badPicture(const std::string &why) {
    raise(ErrKind, "format-number() picture: " + why);
}

// One subpattern of a picture.
struct Subpattern {
    Codes prefix, suffix; // literal characters, quotes removed
    size_t minInt = 0, minFrac = 0, maxFrac = 0, grouping = 0;
    bool decimal = false, digits = false;
    double multiplier = 1;
};

Subpattern readSubpattern(const Codes &p, const DecimalFormat &df) {
    Subpattern s;
    auto numeric = [&](uint32_t c) {
        return c == df.digit || c == df.zero || c == df.grouping || c == df.decimal;
    };
    int phase = 0; // 0 prefix, 1 integer, 2 fraction, 3 suffix
    bool zeroSeen = false, optionalFraction = false, groupingSeen = false;
    size_t sinceGrouping = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        uint32_t c = p[i];
        if (c == '\'') {
            if (phase == 1 || phase == 2)
                phase = 3;
            Codes &to = phase == 0 ? s.prefix : s.suffix;
            if (i + 1 < p.size() && p[i + 1] == '\'') {
                to.push_back('\'');
                ++i;
                continue;
            }
            size_t end = i + 1;
            while (end < p.size() && p[end] != '\'')
                ++end;
            if (end == p.size())
                badPicture("a quote that is not closed");
            to.insert(to.end(), p.begin() + static_cast<long>(i) + 1, p.begin() + static_cast<long>(end));
            i = end;
            continue;
        }
        if (phase < 3 && numeric(c)) {
            if (phase == 0)
                phase = 1;
            if (c == df.decimal) {
                if (phase == 2)
                    badPicture("two decimal separators");
                phase = 2;
                s.decimal = true;
            } else if (c == df.grouping) {
                if (phase == 2)
                    badPicture("a grouping separator in the fraction");
                groupingSeen = true;
                sinceGrouping = 0;
            } else if (phase == 1) {
                s.digits = true;
                ++sinceGrouping;
                if (c == df.zero) {
                    zeroSeen = true;
                    ++s.minInt;
                } else if (zeroSeen) {
                    badPicture("an optional digit after a zero digit");
                }
            } else {
                s.digits = true;
                ++s.maxFrac;
                if (c == df.zero) {
                    if (optionalFraction)
                        badPicture("a zero digit after an optional fraction digit");
                    ++s.minFrac;
                } else {
                    optionalFraction = true;
                }
            }
            continue;
        }
        if (phase == 3 && numeric(c))
            badPicture("a digit in the suffix");
        if (phase == 1 || phase == 2)
            phase = 3;
        if (c == df.percent || c == df.perMille) {
            if (s.multiplier != 1)
                badPicture("more than one percent or per-mille sign");
            s.multiplier = c == df.percent ? 100 : 1000;
        }
        (phase == 0 ? s.prefix : s.suffix).push_back(c);
    }
    if (groupingSeen)
        s.grouping = sinceGrouping;
    return s;
}

// The digits of v >= 0 rounded to at most maxFrac fraction digits: its integer digits (none for
// zero) and its fraction digits. A number is read by its shortest decimal form, which gives back
// the double. Rounding that form to fewer digits gives what rounding the double's exact value gives,
// except where the form ends in a 5 just past the cut: there the exact value, which lies above or
// below that half or on it, decides, rounding half to even.
void digitsOf(double v, size_t maxFrac, std::string &whole, std::string &frac) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    size_t e = sci.find('e');
    long exp = 0;
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
    std::string digits;
    for (char ch : sci.substr(0, e))
        if (ch != '.')
            digits += ch;
    long point = exp + 1; // digits before the decimal point
    long cut = point + static_cast<long>(maxFrac);
    if (cut < static_cast<long>(digits.size())) {
        bool tie = cut >= 0 && digits[static_cast<size_t>(cut)] == '5' &&
                   digits.find_first_not_of('0', static_cast<size_t>(cut) + 1) == std::string::npos;
        if (tie) {
            int n = std::snprintf(nullptr, 0, "%.*f", static_cast<int>(maxFrac), v);
            if (n <= 0 || n >= (1 << 24))
                badPicture("a number that cannot be written with " + std::to_string(maxFrac) +
                           " fraction digits");
            std::vector<char> out(static_cast<size_t>(n) + 1);
            std::snprintf(out.data(), out.size(), "%.*f", static_cast<int>(maxFrac), v);
            std::string fixed(out.data(), static_cast<size_t>(n));
            size_t dot = fixed.find('.');
            whole = fixed.substr(0, dot);
            frac = dot == std::string::npos ? std::string() : fixed.substr(dot + 1);
            size_t lead = whole.find_first_not_of('0');
            whole = lead == std::string::npos ? std::string() : whole.substr(lead);
            return;
        }
        bool up = cut >= 0 && digits[static_cast<size_t>(cut)] >= '5';
        if (cut < 0 || (cut == 0 && !up)) { // below half a unit of the last digit shown
            whole.clear();
            frac.clear();
            return;
        }
        digits.resize(static_cast<size_t>(cut));
        if (up) {
            size_t k = digits.size();
            while (k > 0 && digits[k - 1] == '9')
                digits[--k] = '0';
            if (k > 0) {
                ++digits[k - 1];
            } else {
                digits.insert(digits.begin(), '1');
                ++point;
            }
        }
    }
    if (point <= 0) {
        whole.clear();
        frac = std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= static_cast<long>(digits.size())) {
        whole = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
        frac.clear();
    } else {
        whole = digits.substr(0, static_cast<size_t>(point));
        frac = digits.substr(static_cast<size_t>(point));
    }
    size_t lead = whole.find_first_not_of('0');
    whole = lead == std::string::npos ? std::string() : whole.substr(lead);
}

} // namespace

std::string formatDecimal(double x, const std::string &picture, const DecimalFormat &df, Mode mode) {
    Codes p = codesOf(mode, picture);
    // Split at the pattern separator outside quotes.
    std::vector<Codes> parts(1);
    bool quoted = false;
    for (uint32_t c : p) {
        if (c == '\'')
            quoted = !quoted;
        if (c == df.separator && !quoted) {
            if (parts.size() == 2)
                badPicture("more than one pattern separator");
            parts.emplace_back();
            continue;
        }
        parts.back().push_back(c);
    }
    Subpattern pos = readSubpattern(parts[0], df);
    if (!pos.digits)
        badPicture("no digit in \"" + picture + "\"");
    if (std::isnan(x))
        return df.nan;
    std::string out;
    auto put = [&](const Codes &cs) {
        for (uint32_t c : cs)
            appendCode(mode, c, out);
    };
    // A negative number takes the negative subpattern's prefix and suffix; without one, or with
    // one that adds nothing, the minus sign goes before the positive prefix. Negative zero is zero.
    bool negative = x < 0;
    Codes prefix = pos.prefix, suffix = pos.suffix;
    double multiplier = pos.multiplier;
    if (parts.size() == 2) {
        if (parts[1].empty())
            badPicture("an empty negative subpattern");
        Subpattern neg = readSubpattern(parts[1], df);
        if (negative && (neg.prefix != pos.prefix || neg.suffix != pos.suffix)) {
            prefix = neg.prefix;
            suffix = neg.suffix;
            multiplier = neg.multiplier != 1 ? neg.multiplier : pos.multiplier;
            negative = false; // the subpattern says how
        }
    }
    if (negative)
        prefix.insert(prefix.begin(), df.minus);
    double v = std::fabs(x) * multiplier;
    put(prefix);
    if (std::isinf(v)) {
        out += df.infinity;
        put(suffix);
        return out;
    }
    std::string whole, frac;
    digitsOf(v, pos.maxFrac, whole, frac);
    while (frac.size() > pos.minFrac && frac.back() == '0')
        frac.pop_back();
    if (frac.size() < pos.minFrac)
        frac.append(pos.minFrac - frac.size(), '0');
    if (whole.size() < pos.minInt)
        whole = std::string(pos.minInt - whole.size(), '0') + whole;
    // With no integer digit to show, a zero stands alone when no fraction follows either.
    if (whole.empty() && frac.empty())
        whole.push_back('0');
    for (size_t k = 0; k < whole.size(); ++k) {
        if (pos.grouping && k && (whole.size() - k) % pos.grouping == 0)
            appendCode(mode, df.grouping, out);
        appendCode(mode, df.zero + static_cast<uint32_t>(whole[k] - '0'), out);
    }
    if (!frac.empty() || (pos.decimal && pos.maxFrac == 0))
        appendCode(mode, df.decimal, out);
    for (char d : frac)
        appendCode(mode, df.zero + static_cast<uint32_t>(d - '0'), out);
    put(suffix);
    return out;
}

} // namespace quillxml::xslt
