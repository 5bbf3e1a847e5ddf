// The list control's storage and its change notices.
#include "admin/ui/ListCtrl.h"

namespace admin {

// Keeps columns and rows in two separate vectors and checks each position before using it. Changes
// to columns, cells, images and the alert flag are stored first and then reported to the observer,
// if one is set, so it can already read the new state inside the notice. Getters with an output
// argument leave it untouched when they return false.
int ListCtrl::stringWidth(std::u16string_view text) const {
    return measure_ ? measure_(text) : static_cast<int>(text.size()) * 7;
}

int ListCtrl::insertColumn(int index, Column column) {
    if (index < 0)
        return -1;
    // An index past the end appends: with 2 columns, index 9 becomes 2, which is also returned.
    // Unclamped, the iterator would lie outside the vector.
    if (index > columnCount())
        index = columnCount();
    columns_.insert(columns_.begin() + index, std::move(column));
    if (observer_)
        observer_->columnsChanged();
    return index;
}

bool ListCtrl::deleteColumn(int index) {
    if (index < 0 || index >= columnCount())
        return false;
    columns_.erase(columns_.begin() + index);
    if (observer_)
        observer_->columnsChanged();
    return true;
}

int ListCtrl::insertItem(int row, const std::u16string &text, int image, intptr_t data) {
    if (row < 0)
        return -1;
    if (row > itemCount())
        row = itemCount();
    rows_.insert(rows_.begin() + row, Row{{text}, image, data, false});
    if (observer_)
        observer_->rowInserted(row);
    return row;
}

bool ListCtrl::setItemText(int row, int subItem, const std::u16string &text) {
    // Sub-item 0 is accepted even without columns; higher ones must lie below the column count.
    if (!validRow(row) || subItem < 0 || (subItem > 0 && subItem >= columnCount()))
        return false;
    auto &cells = rows_[row].cells;
    // A row starts with one cell and grows on demand: setting sub-item 3 on a new row makes 4
    // cells, with 1 and 2 empty.
    if (cells.size() <= static_cast<size_t>(subItem))
        cells.resize(subItem + 1);
    cells[subItem] = text;
    if (observer_)
        observer_->rowChanged(row);
    return true;
}

bool ListCtrl::setItemImage(int row, int image) {
    if (!validRow(row))
        return false;
    rows_[row].image = image;
    if (observer_)
        observer_->rowChanged(row);
    return true;
}

bool ListCtrl::setSelected(int row, bool selected) {
    if (!validRow(row))
        return false;
    // Unlike the other row setters, this sends no notice.
    rows_[row].selected = selected;
    return true;
}

bool ListCtrl::getItemText(int row, int subItem, std::u16string &text) const {
    if (!validRow(row) || subItem < 0 || (subItem > 0 && subItem >= columnCount()))
        return false;
    const auto &cells = rows_[row].cells;
    // A cell the row has not grown to reads as empty text and still counts as success.
    text = static_cast<size_t>(subItem) < cells.size() ? cells[subItem] : std::u16string();
    return true;
}

bool ListCtrl::setItemAlert(int row, bool alert) {
    if (!validRow(row))
        return false;
    rows_[row].alert = alert;
    if (observer_)
        observer_->rowChanged(row);
    return true;
}

bool ListCtrl::isItemAlert(int row) const {
    return validRow(row) && rows_[row].alert;
}

bool ListCtrl::getItemImage(int row, int &image) const {
    if (!validRow(row))
        return false;
    image = rows_[row].image;
    return true;
}

bool ListCtrl::getItemData(int row, intptr_t &data) const {
    if (!validRow(row))
        return false;
    data = rows_[row].data;
    return true;
}

bool ListCtrl::isSelected(int row) const {
    return validRow(row) && rows_[row].selected;
}

int ListCtrl::getNextItem(int start, bool selectedOnly) const {
    // Passing each result back as start visits no row twice: with rows 1 and 3 selected, the walk
    // gives 1, 3, then -1.
    for (int row = start < 0 ? 0 : start + 1; row < itemCount(); ++row)
        if (!selectedOnly || rows_[row].selected)
            return row;
    return -1;
}

void ListCtrl::deleteAllItems() {
    rows_.clear();
    if (observer_)
        observer_->rowsReset();
}

void ListCtrl::updateWindow() {
    if (observer_)
        observer_->repaint();
}

} // namespace admin
