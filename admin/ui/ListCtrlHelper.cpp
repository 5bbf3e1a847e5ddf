// Positions and widths as the lists fill their rows and columns.
#include "admin/ui/ListCtrlHelper.h"

namespace admin {

// Turns the callers' shorthand positions and widths into concrete values and passes them to the
// list control, which checks the ranges and sends the notices. The helper stores no rows or
// columns itself.
int ListCtrlHelper::insertColumn(const std::u16string &text, int column, int subItem, int width) {
    if (width < 0)
        width = list_.stringWidth(text) + COLUMN_MARGIN;
    if (subItem == -1)
        subItem = column;
    return list_.insertColumn(column, {text, width, subItem});
}

bool ListCtrlHelper::setItem(int row, int subItem, const std::u16string &text, intptr_t lParam, int image,
                             int *outRow) {
    if (subItem == 0) {
        if (row < 0)
            row = list_.itemCount();
        // An lParam of -1 stands for no data and is stored as 0.
        int inserted = list_.insertItem(row, text, image, lParam == -1 ? 0 : lParam);
        if (outRow)
            *outRow = inserted;
        return inserted >= 0;
    }
    if (row < 0)
        row = list_.itemCount() > 0 ? list_.itemCount() - 1 : 0;
    return list_.setItemText(row, subItem, text);
}

int ListCtrlHelper::addRow(int image, const std::vector<std::u16string> &cells) {
    int row = -1;
    // The first cell creates the row, and the index it yields addresses the remaining cells.
    if (cells.empty() || !setItem(-1, 0, cells[0], -1, image, &row))
        return -1;
    for (size_t i = 1; i < cells.size(); ++i)
        setItem(row, static_cast<int>(i), cells[i]);
    return row;
}

int ListCtrlHelper::getItemImage(int row) const {
    int image = 0;
    return list_.getItemImage(row, image) ? image : 0;
}

void ListCtrlHelper::deleteAllColumns() {
    // Each deletion shifts the rest down to index 0, until the empty list refuses.
    while (list_.deleteColumn(0)) {
    }
}

} // namespace admin
