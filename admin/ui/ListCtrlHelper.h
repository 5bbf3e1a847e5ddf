// The list operations the admin program's lists and dialogs share, over one list control: columns
// sized to their titles, rows appended or cells set by position, and the selection walked in order.
#pragma once

#include "admin/ui/ListCtrl.h"

#include <cstdint>
#include <string>
#include <vector>

namespace admin {

class ListCtrlHelper {
public:
    explicit ListCtrlHelper(ListCtrl &list) : list_(list) {}
    virtual ~ListCtrlHelper() = default;

    // What a column adds to the drawn width of the text it is made for.
    static constexpr int COLUMN_MARGIN = 15;
    // Inserts a column; a width below 0 becomes the title's drawn width plus 15 pixels (the titles
    // carry trailing blanks to widen their columns), a subItem of -1 the column's own number.
    // Returns the new column's index.
    int insertColumn(const std::u16string &text, int column, int subItem = -1, int width = -1);
    // Sub-item 0 inserts a new row (a row below 0: after the last one) and stores its index in
    // outRow; another sub-item sets that cell (a row below 0: the last row, 0 when the list is empty).
    // A new row gets the image and the item data when they are not -1; cells have neither.
    bool setItem(int row, int subItem, const std::u16string &text, intptr_t lParam = -1, int image = -1,
                 int *outRow = nullptr);
    // Appends a row with the image (-1: none) and cells[0] in its first cell, then the further cells;
    // returns the row, or -1 when none was added.
    int addRow(int image, const std::vector<std::u16string> &cells);
    // The first selected row, or -1.
    int getFirstSelected() const { return list_.getNextItem(-1, true); }
    // The next selected row after row, or -1.
    int getNextSelected(int row) const { return list_.getNextItem(row, true); }
    // A cell's whole text.
    bool getItemText(int row, int subItem, std::u16string &text) const {
        return list_.getItemText(row, subItem, text);
    }
    bool getItemData(int row, intptr_t &data) const { return list_.getItemData(row, data); }
    bool setSelected(int row, bool selected) { return list_.setSelected(row, selected); }
    // A row below 0 is refused.
    bool setItemImage(int row, int image) { return row >= 0 && list_.setItemImage(row, image); }
    // The row's image; 0 when the row does not exist.
    int getItemImage(int row) const;
    void deleteAllColumns();

private:
    ListCtrl &list_;
};

} // namespace admin
