// A report-style list control without a window: columns, rows of cell texts with an image and an
// item-data word, and the selection. The admin program's lists and dialogs fill it; the window
// draws it and tells it what the user selected.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace admin {

// The pictures of the list rows (the image list's order).
enum ItemImage : int {
    IMAGE_PAGE = 0,        // post queue: status 3
    IMAGE_ARROW = 1,       // unused by the lists
    IMAGE_CHECK = 2,       // post queue: status 2; saved documents
    IMAGE_EXCLAMATION = 3, // post queue: status 4, 5 and 6
    IMAGE_QUESTION = 4,    // post queue: every other status
    IMAGE_WINDOW = 5,      // applications
};

class ListCtrl {
public:
    struct Column {
        std::u16string text;
        int width = 0;   // pixels
        int subItem = 0; // the cell of each row shown in this column
    };

    // What the window learns of changes made by the program.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void columnsChanged() {}
        virtual void rowsReset() {}
        virtual void rowInserted(int /*row*/) {}
        virtual void rowChanged(int /*row*/) {}
        // The program asks for an immediate repaint.
        virtual void repaint() {}
    };

    void setObserver(Observer *observer) { observer_ = observer; }
    // How wide a text is drawn, in pixels; the window sets its font's measure. Without one every
    // character counts 7 pixels.
    void setTextMeasure(std::function<int(std::u16string_view)> measure) { measure_ = std::move(measure); }
    int stringWidth(std::u16string_view text) const;

    // Inserts a column before index (at the end when past it); returns its index.
    int insertColumn(int index, Column column);
    bool deleteColumn(int index);
    int columnCount() const { return static_cast<int>(columns_.size()); }
    const Column &column(int index) const { return columns_.at(index); }

    // Inserts a row at row (at the end when past it) with the text of its first cell; -1 for a
    // negative row.
    int insertItem(int row, const std::u16string &text, int image = -1, intptr_t data = 0);
    // A cell's text: sub-item 0 or one below the column count.
    bool setItemText(int row, int subItem, const std::u16string &text);
    bool setItemImage(int row, int image);
    // A row drawn in the warning colour: something in it needs the user's attention.
    bool setItemAlert(int row, bool alert);
    bool isItemAlert(int row) const;
    bool setSelected(int row, bool selected);
    bool getItemText(int row, int subItem, std::u16string &text) const;
    bool getItemImage(int row, int &image) const;
    bool getItemData(int row, intptr_t &data) const;
    bool isSelected(int row) const;
    // The first row after start (from the top for -1) that is selected, or with selectedOnly false
    // the next row; -1 when there is none.
    int getNextItem(int start, bool selectedOnly) const;
    int itemCount() const { return static_cast<int>(rows_.size()); }
    void deleteAllItems();
    // The window is asked to repaint now.
    void updateWindow();

private:
    struct Row {
        std::vector<std::u16string> cells;
        int image = -1;
        intptr_t data = 0;
        bool selected = false;
        bool alert = false;
    };
    bool validRow(int row) const { return row >= 0 && row < itemCount(); }

    std::vector<Column> columns_;
    std::vector<Row> rows_;
    Observer *observer_ = nullptr;
    std::function<int(std::u16string_view)> measure_;
};

} // namespace admin
