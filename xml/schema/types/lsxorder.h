// The order of the ordered datatypes: decimals and integers, float and double, the date and time
// family and durations. Dates with and without a time zone, and durations of months against days,
// are only partly ordered: such pairs may compare as indeterminate.
#pragma once

#include <cstdint>
#include <string_view>

// Results of LsxCompareValues besides -1, 0 and 1.
enum { LSX_ORDER_INDETERMINATE = 2, LSX_ORDER_NONE = 3 };

// Compares two values that the built-in type of id accepts (UTF-8, white space collapsed): -1, 0 or
// 1; LSX_ORDER_INDETERMINATE when neither is greater nor both equal (NaN, zoned against unzoned
// times, P1M against P30D); LSX_ORDER_NONE when the type is not ordered or a value does not parse.
int LsxCompareValues(uint32_t id, std::string_view a, std::string_view b);

// True for the ids whose values LsxCompareValues orders.
bool LsxIsOrderedId(uint32_t id);
