// The month view a page embeds as an object to let the user pick a date, in place of the system's
// month-view control: it shows one month, the user picks a day of it, and its value property (the
// default one) gives the picked date as "month/day/year" without leading zeros, the way the page's
// "dateclick" script reads it.
#pragma once

#include "platform/com/Dispatch.h"

#include <array>
#include <string>
#include <vector>

namespace platform::dom {

class MonthView final : public com::Object<com::IDispatch> {
public:
    static constexpr com::Guid CLSID = com::Guid::parse("{232E456A-87C3-11D1-8BE3-0000F8754DA1}");
    // The dispatch identifier of the value property.
    static constexpr int32_t DISPID_VALUE = 0;

    // Shows the month of year; nothing is picked yet.
    MonthView(int32_t year, int32_t month);

    // Shows another month (1 to 12; another value is refused); the pick stays.
    bool show(int32_t year, int32_t month);
    int32_t year() const { return year_; }
    int32_t month() const { return month_; }
    // The shown month's weeks, Sunday first, 0 where a week has no day of the month.
    std::vector<std::array<int32_t, 7>> weeks() const;
    // Picks a day of the shown month; false (nothing changed) when the month has no such day.
    bool pick(int32_t day);
    // The picked date, empty before a pick.
    const std::u16string &value() const { return value_; }

    com::HRESULT GetIDsOfNames(const char16_t *name, int32_t *dispid) override;
    // The value property, read only.
    com::HRESULT Invoke(int32_t dispid, const std::vector<com::Variant> &arguments,
                        com::Variant *result) override;

    static int32_t daysIn(int32_t year, int32_t month);

private:
    ~MonthView() override = default;

    int32_t year_;
    int32_t month_;
    std::u16string value_;
};

} // namespace platform::dom
