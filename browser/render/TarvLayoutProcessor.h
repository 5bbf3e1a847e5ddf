// Places the form's controls and labels into table cells while the page is written: a grid of a
// fixed number of columns per group, repeat or case; labels left, right, above or below their
// controls; cells spanning columns or shared; repeat-row labels shown always, once or never.
#pragma once

#include "browser/render/RenderingContext.h"

#include <cstdint>
#include <optional>
#include <string>

#include <xercesc/dom/DOMElement.hpp>

namespace browser {

class HtmlOutput;

class TarvLayoutProcessor {
public:
    // A grid has at most this many columns; another value takes the default of two.
    static constexpr int32_t MAX_CELLS = 64;

    TarvLayoutProcessor();
    virtual ~TarvLayoutProcessor() = default;

    // Opens a grid level with the container element's column count.
    void enterLevel(const xercesc::DOMElement *container, HtmlOutput &out);
    void leaveLevel(HtmlOutput &out);
    // Ends an open row without changing the level.
    void closeRow(HtmlOutput &out);
    // The label of a group or case, as a row of its own (or a line outside grids).
    void writeLabelRow(NormalIERenderingContext &ctx, ControllableNode *label, HtmlOutput &out);
    // The control the context names, with its label.
    void layoutControl(NormalIERenderingContext &ctx, HtmlOutput &out);
    // A plain element inside a grid.
    void layoutElement(NormalIERenderingContext &ctx, HtmlOutput &out);

    // A repeat's label mode: 'a' always, '1' once, '0' none.
    static char16_t getReproducerElementLabelsProperty(const xercesc::DOMElement *repeat);
    // A style text without the layout properties.
    static std::u16string filterStyle(std::u16string_view style);
    // The place of an output's label around it: 0 top, 1 left, 2 right, 3 bottom.
    static int32_t labelAlign(const xercesc::DOMElement *label);

    int32_t getLevel() const { return level_; }
    int32_t getColumns() const { return cells_[level_]; }
    int32_t getColumn() const { return column_; }
    int32_t labelMode = 0;
    char16_t repeatLabels = u'a';

private:
    enum Align { LEFT = 0, RIGHT = 1, CENTER = 2 };
    enum Placement { UPPER = 0, PAIR_FIRST = 1, PAIR_SECOND = 2, LOWER = 3, SINGLE = 4 };
    struct Properties {
        int32_t align;
        std::u16string_view display; // empty: none
        bool inlineDisplay = false;
        int32_t span = 1;
    };

    Properties readProperties(const xercesc::DOMElement *element, int32_t defaultAlign, bool readSpan) const;
    int32_t readSpan(std::u16string_view value) const;
    void openCell(int32_t first, int32_t second, int32_t kind, int32_t align, HtmlOutput &out);
    void closeCell(int32_t first, int32_t second, int32_t kind, HtmlOutput &out);
    void fillCells(int32_t count, HtmlOutput &out);
    // A cell of the width was written into the band's upper row: the row below goes back after it.
    void insertedIntoBand(int32_t width, HtmlOutput &out);
    void saveTail(HtmlOutput &out);
    void restoreTail(HtmlOutput &out);
    // Takes back the end of the cell written last so that an element joins it; false when the
    // output does not end with a cell.
    bool backUpCellEnd(HtmlOutput &out, std::u16string &saved);
    void writeLabel(NormalIERenderingContext &ctx, ControllableNode *label, bool ownCell, HtmlOutput &out);
    // Writes the control or the label the context is switched to.
    void render(NormalIERenderingContext &ctx, ControllableNode *node, HtmlOutput &out);
    // An element joining the cell written last; a cell of its own when there is none.
    template <class Write> void joinLastCell(const Properties &p, HtmlOutput &out, Write write);

    int32_t level_ = 0;
    uint16_t cells_[NormalIERenderingContext::MAX_DEPTH + 1];
    int32_t column_ = 0;
    int32_t bandColumn_ = 0;
    uint64_t bandEnd_ = 0;
    std::u16string savedTail_;
    bool tailSaved_ = false;
    bool bandOpen_ = true;
};

} // namespace browser
