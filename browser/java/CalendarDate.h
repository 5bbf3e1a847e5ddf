// The date the page's month view hands over ("month/day/year") written the way date inputs of the
// Java-engine build take it: "day-MON-year".
#pragma once

#include <string>
#include <string_view>

namespace browser {

// The day and year parts stay as they are; a month that is not 1 to 12 (or not a number) gives an
// empty month name. Parts missing from the text are empty.
std::u16string convertPickedDate(std::u16string_view picked);

} // namespace browser
