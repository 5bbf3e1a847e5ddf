// The month view's calendar arithmetic (the proleptic Gregorian calendar) and its value property.
#include "platform/dom/MonthView.h"

#include "platform/Text.h"

#include <string>

namespace platform::dom {

namespace {

// 2024 and 2000 are leap years, 1900 is not.
bool isLeap(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// 0 for Sunday.
int32_t weekday(int32_t year, int32_t month, int32_t day) {
    static constexpr int32_t offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count to the year before, so a leap day shifts only the dates after it.
    // The 64-bit type keeps the subtraction and the sum below from overflowing.
    const int64_t y = month < 3 ? int64_t{year} - 1 : year;
    // For 1 August 2026: 2026 + 506 - 20 + 5 + 1 + 1 = 2519, and 2519 % 7 = 6, a Saturday.
    const int64_t w = (y + y / 4 - y / 100 + y / 400 + offsets[month - 1] + day) % 7;
    // The remainder of a negative sum is negative; weeks() uses the result as an array index, so
    // it must be 0 to 6.
    return static_cast<int32_t>(w < 0 ? w + 7 : w);
}

// Folds ASCII letters only. Both strings must end together, so a mere prefix does not match.
bool equalsNoCase(const char16_t *a, std::u16string_view b) {
    size_t i = 0;
    for (; a[i] && i < b.size(); ++i) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return !a[i] && i == b.size();
}

} // namespace

// A month out of range becomes January. With the check in show(), month_ stays 1 to 12, which the
// table lookups need.
MonthView::MonthView(int32_t year, int32_t month)
    : year_(year), month_(month < 1 || month > 12 ? 1 : month) {}

int32_t MonthView::daysIn(int32_t year, int32_t month) {
    static constexpr int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

bool MonthView::show(int32_t year, int32_t month) {
    if (month < 1 || month > 12)
        return false;
    year_ = year;
    month_ = month;
    return true;
}

std::vector<std::array<int32_t, 7>> MonthView::weeks() const {
    std::vector<std::array<int32_t, 7>> out;
    const int32_t count = daysIn(year_, month_);
    int32_t column = weekday(year_, month_, 1);
    std::array<int32_t, 7> week{};
    for (int32_t day = 1; day <= count; ++day) {
        week[column] = day;
        // A full row is stored and cleared, so a short last row keeps no days of the week before.
        if (++column == 7) {
            out.push_back(week);
            week = {};
            column = 0;
        }
    }
    // Column 0 means the last row was just stored; February 2026 gives exactly four rows.
    if (column != 0)
        out.push_back(week);
    return out;
}

bool MonthView::pick(int32_t day) {
    if (day < 1 || day > daysIn(year_, month_))
        return false;
    // The text is built now, so a later show() does not alter it.
    value_ = widenLatin1(std::to_string(month_) + "/" + std::to_string(day) + "/" + std::to_string(year_));
    return true;
}

com::HRESULT MonthView::GetIDsOfNames(const char16_t *name, int32_t *dispid) {
    if (!name || !dispid)
        return com::E_POINTER;
    if (!equalsNoCase(name, u"value"))
        return com::DISP_E_UNKNOWNNAME;
    *dispid = DISPID_VALUE;
    return com::S_OK;
}

com::HRESULT MonthView::Invoke(int32_t dispid, const std::vector<com::Variant> &arguments,
                               com::Variant *result) {
    if (dispid != DISPID_VALUE)
        return com::DISP_E_MEMBERNOTFOUND;
    if (!arguments.empty())
        return com::E_INVALIDARG;
    // A caller may pass no result and still get success.
    if (result)
        *result = value_;
    return com::S_OK;
}

} // namespace platform::dom
