// Class and interface identifiers: 128-bit values written as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// parsed from that text (at compile time for the constants) and written back in upper case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::com {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    // Parses the braced text form; throws std::invalid_argument (a compile-time error for constants).
    static constexpr Guid parse(std::string_view text);
    // The same for text from outside (the registry): nothing when it is not the braced form.
    static std::optional<Guid> fromString(std::u16string_view text);

    // The braced form with upper-case digits, as the registry keys are named.
    std::u16string toString() const;

    friend constexpr bool operator==(const Guid &, const Guid &) = default;
};

namespace detail {

constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The digits of text[from, from + count) as a number, or -1 when one is not a hexadecimal digit.
constexpr int64_t hexRun(std::string_view text, size_t from, size_t count) {
    int64_t value = 0;
    for (size_t i = from; i < from + count; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

constexpr std::optional<Guid> parseGuid(std::string_view t) {
    // {12345678-1234-1234-1234-123456789012}: 38 characters.
    if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' ||
        t[24] != '-')
        return std::nullopt;
    Guid g;
    const int64_t d1 = hexRun(t, 1, 8), d2 = hexRun(t, 10, 4), d3 = hexRun(t, 15, 4);
    if (d1 < 0 || d2 < 0 || d3 < 0)
        return std::nullopt;
    g.data1 = static_cast<uint32_t>(d1);
    g.data2 = static_cast<uint16_t>(d2);
    g.data3 = static_cast<uint16_t>(d3);
    constexpr size_t starts[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (size_t i = 0; i < 8; ++i) {
        const int64_t b = hexRun(t, starts[i], 2);
        if (b < 0)
            return std::nullopt;
        g.data4[i] = static_cast<uint8_t>(b);
    }
    return g;
}

} // namespace detail

constexpr Guid Guid::parse(std::string_view text) {
    const auto g = detail::parseGuid(text);
    if (!g)
        throw std::invalid_argument("not a braced GUID");
    return *g;
}

} // namespace platform::com
