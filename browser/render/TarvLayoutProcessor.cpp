// The grid layout: rows and cells written as the page is written, bands of labels placed above
// their controls by reading back the row below, shared cells by backing up over a cell's end.
#include "browser/render/TarvLayoutProcessor.h"

#include "browser/render/ControllableNode.h"
#include "browser/render/HtmlOutput.h"
#include "browser/render/NormalIERenderingProcessor.h"
#include "browser/render/RenderingHelper.h"
#include "platform/Text.h"
#include "xforms/common/XFEType.h"

#include <algorithm>

using namespace xercesc;

namespace browser {

namespace {

using H = RenderingHelper;

const char16_t *const CELLS_INVALID = u"BC::TarvLayoutProcessor: Invalid value for grid cell no property is "
                                      u"encountered; the default value: 2 is chosen.";
const char16_t *const SIDE_INVALID = u"BC::TarvLayoutProcessor: Invalid value for label align property is "
                                     u"encountered; the default value: 'left' is chosen.";

// Decimal digits and the minus sign are ASCII, so widening byte by byte gives the right UTF-16
// text.
std::u16string number(int64_t n) {
    return platform::widenLatin1(std::to_string(n));
}

enum Side { SIDE_TOP, SIDE_LEFT, SIDE_RIGHT, SIDE_BOTTOM };

// A control's label side; another value is logged and left.
Side readSide(const DOMNode *label) {
    const auto side = H::layoutView(label, u"_tarv-label-side");
    if (side.empty())
        return SIDE_LEFT;
    if (H::equalsNoCase(side, u"top"))
        return SIDE_TOP;
    if (H::equalsNoCase(side, u"left"))
        return SIDE_LEFT;
    if (H::equalsNoCase(side, u"right"))
        return SIDE_RIGHT;
    if (H::equalsNoCase(side, u"bottom"))
        return SIDE_BOTTOM;
    H::log(store::LogLevel::DEBUG2, SIDE_INVALID);
    return SIDE_LEFT;
}

} // namespace

// Every level starts at two columns, the same default enterLevel falls back to and leaveLevel puts
// back.
TarvLayoutProcessor::TarvLayoutProcessor() {
    std::fill(std::begin(cells_), std::end(cells_), uint16_t(2));
}

// At column_ 0 there is no row to end: either none was begun or closeCell already wrote its end
// tag with the last cell. Clearing bandColumn_ also drops the band, so later cells are not
// inserted into a finished row.
void TarvLayoutProcessor::closeRow(HtmlOutput &out) {
    if (column_ != 0)
        out.write(u"</tr>");
    column_ = 0;
    bandColumn_ = 0;
}

// Pairs with leaveLevel. column_ and the band fields are one set shared by the levels, not a
// stack, so the outer row is ended before the inner grid begins. Only the column count is kept per
// level.
void TarvLayoutProcessor::enterLevel(const DOMElement *container, HtmlOutput &out) {
    closeRow(out);
    ++level_;
    int32_t cells = 2;
    if (auto text = H::layoutProperty(container, u"_tarv-grid-cells")) {
        // Unreadable, zero, negative and absurd column counts take the default.
        const auto n = H::parseInteger(*text);
        if (n && *n >= 1 && *n <= MAX_CELLS)
            cells = static_cast<int32_t>(*n);
        else
            H::log(store::LogLevel::DEBUG2, CELLS_INVALID);
    }
    cells_[level_] = static_cast<uint16_t>(cells);
}

// Ends the inner grid's last row while level_ still points at it, then resets its column count.
// The outer grid goes on at column 0, so its next cell starts a new row.
void TarvLayoutProcessor::leaveLevel(HtmlOutput &out) {
    closeRow(out);
    cells_[level_] = 2;
    if (level_ > 0)
        --level_;
}

// Returns a span from 1 to the column count of the current level, which lets openCell rely on a
// single cell fitting an empty row. With 4 columns, "all" gives 4, "3" gives 3, "9" gives 4, and
// "0", "-2" or unreadable text gives 1; the corrected values are logged.
int32_t TarvLayoutProcessor::readSpan(std::u16string_view value) const {
    const int32_t n = cells_[level_];
    if (H::equalsNoCase(value, u"all"))
        return n;
    const auto parsed = H::parseInteger(value);
    // Clamping to one step outside the valid range before narrowing keeps a huge number from
    // wrapping, yet still shows on which side it was wrong: 0 means too small, n + 1 too large.
    int32_t span = parsed ? static_cast<int32_t>(std::clamp<int64_t>(*parsed, 0, n + 1)) : 0;
    if (span >= 1 && span <= n)
        return span;
    span = span < 1 ? 1 : n;
    H::log(store::LogLevel::DEBUG2,
           u"BC::TarvLayoutProcessor: Invalid value for cell span property is encountered; the value is set "
           u"to: " +
               number(span) + u".");
    return span;
}

TarvLayoutProcessor::Properties
TarvLayoutProcessor::readProperties(const DOMElement *element, int32_t defaultAlign, bool withSpan) const {
    // An absent or unknown align keeps the caller's default: labels pass RIGHT, controls and plain
    // elements LEFT.
    Properties p{defaultAlign, {}, false, 1};
    if (const auto align = H::nonEmptyView(element, u"align"); !align.empty()) {
        if (H::equalsNoCase(align, u"left"))
            p.align = LEFT;
        else if (H::equalsNoCase(align, u"right"))
            p.align = RIGHT;
        else if (H::equalsNoCase(align, u"center"))
            p.align = CENTER;
    }
    // This is a view into the element's attribute, not a copy, so the properties must not outlive
    // a change to that element.
    p.display = H::layoutView(element, u"display");
    p.inlineDisplay = H::equalsNoCase(p.display, u"inline") || H::equalsNoCase(p.display, u"block");
    // Inline and block elements share a cell with something else, so their span stays 1 and a bad
    // value is not logged.
    if (withSpan && !p.inlineDisplay)
        if (const auto span = H::layoutView(element, u"_tarv-grid-cellspan"); !span.empty())
            p.span = readSpan(span);
    return p;
}

void TarvLayoutProcessor::fillCells(int32_t count, HtmlOutput &out) {
    if (count == 1) {
        out.write(u"<td></td>");
    } else if (count >= 2) {
        out.write(u"<td colspan=\"");
        out.writeNumber(count);
        out.write(u"\"></td>");
    }
}

// Cuts the output back to the end of the band's upper row, so that what is written next lands
// there. There is room for one saved tail, so restoreTail must run before the next save.
void TarvLayoutProcessor::saveTail(HtmlOutput &out) {
    savedTail_ = out.takeTail(bandEnd_);
    tailSaved_ = true;
}

void TarvLayoutProcessor::restoreTail(HtmlOutput &out) {
    out.write(savedTail_);
    savedTail_.clear();
    tailSaved_ = false;
}

// Makes room for a cell and writes its start tag; closeCell must follow with the same a, b and
// kind. For two-cell kinds a is the span of the first cell and b of the second, and both calls
// receive both spans, so the first can check that the second will fit as well. column_ counts the
// cells used in the current row, bandColumn_ those in the upper row of a band, with 0 for no band.
void TarvLayoutProcessor::openCell(int32_t a, int32_t b, int32_t kind, int32_t align, HtmlOutput &out) {
    const int32_t n = cells_[level_];
    if (kind == UPPER) {
        // The two cells must start at the same column in both rows, so the longer row decides.
        // With 4 columns, an upper row at 1 and a lower at 2, the pair starts at 2 and the upper
        // row first gets one empty cell.
        const int32_t m = std::max(bandColumn_, column_);
        if (bandColumn_ != 0 && m + a <= n && m + b <= n) {
            if (bandColumn_ < column_) {
                // The tail is taken before filling, because these empty cells belong to the upper
                // row.
                saveTail(out);
                fillCells(column_ - bandColumn_, out);
                bandColumn_ = column_;
            } else {
                if (column_ < bandColumn_) {
                    // Here the lower row is the shorter one. Its empty cells are written before
                    // the tail is saved, so they travel with the lower row and come back with it.
                    fillCells(bandColumn_ - column_, out);
                    column_ = bandColumn_;
                }
                saveTail(out);
            }
        } else {
            // No band can take the pair, so a new one starts, in the current row if both spans
            // fit. With 4 columns, column_ 2 and spans of 1, no row tag is written and the upper
            // cell becomes the third column.
            bandColumn_ = 0;
            if (column_ + a > n) {
                out.write(u"</tr><tr>");
                column_ = 0;
                a = std::min(a, n);
            } else if (column_ + b > n) {
                out.write(u"</tr><tr>");
                column_ = 0;
            } else if (column_ == 0) {
                out.write(u"<tr>");
            }
        }
    } else if (kind == PAIR_FIRST || kind == SINGLE) {
        // A side-by-side pair is placed as a whole: its first cell moves to a new row if the
        // second would not fit beside it.
        const int32_t e = a + (kind == SINGLE ? 0 : b);
        if (bandColumn_ != 0 && bandOpen_) {
            // The upper row is tried first, then the lower, then a new row. With 4 columns,
            // bandColumn_ 3 and column_ 1, a cell of span 2 does not fit above (5) but fits below
            // (3), so it is simply appended.
            if (bandColumn_ + e <= n) {
                saveTail(out);
            } else if (column_ + e <= n) {
            } else {
                bandColumn_ = 0;
                out.write(u"</tr><tr>");
                column_ = 0;
                a = std::min(a, n);
            }
        } else if (column_ + e <= n) {
            if (column_ == 0)
                out.write(u"<tr>");
        } else {
            bandColumn_ = 0;
            if (column_ != 0) {
                out.write(u"</tr>");
                column_ = 0;
            }
            out.write(u"<tr>");
            a = std::min(a, n);
        }
    } else {
        // The second cell of a pair needs no row handling, since the first one has already chosen
        // the place.
        b = std::min(b, n);
    }
    const int32_t span = kind == PAIR_SECOND || kind == LOWER ? b : a;
    // The align value is left without its closing quote; both branches below supply it.
    out.write(align == LEFT    ? u"<td align = \"left"
              : align == RIGHT ? u"<td align= \"right"
                               : u"<td align=\"center");
    if (span < 2) {
        out.write(u"\">");
    } else {
        out.write(u"\" colspan=\"");
        out.writeNumber(span);
        out.write(u"\">");
    }
}

// Finishes an insertion into the upper row. bandEnd_ has to be taken before the tail is put back,
// while the output still ends with the inserted cell.
void TarvLayoutProcessor::insertedIntoBand(int32_t width, HtmlOutput &out) {
    bandColumn_ += width;
    // A full upper row closes the band; otherwise the next cell goes after this one.
    if (bandColumn_ >= cells_[level_])
        bandColumn_ = 0;
    else
        bandEnd_ = out.position();
    restoreTail(out);
}

// Writes the end tag and advances the counter of the row the cell went into: bandColumn_ for an
// insertion, column_ otherwise.
void TarvLayoutProcessor::closeCell(int32_t a, int32_t b, int32_t kind, HtmlOutput &out) {
    const int32_t n = cells_[level_];
    out.write(u"</td>");
    // A saved tail means openCell cut the output back, so this cell stands in the upper row.
    const bool inserting = bandColumn_ != 0 && tailSaved_;
    switch (kind) {
    case UPPER:
        if (inserting) {
            insertedIntoBand(a, out);
        } else {
            // A new band: remember how far the upper row reaches and where it ends in the output.
            // If the cell fills the row there is nothing left to insert, and the band is not kept.
            bandColumn_ = column_ + a;
            if (bandColumn_ >= n) {
                bandColumn_ = 0;
            } else {
                bandOpen_ = true;
                bandEnd_ = out.position();
            }
            // The lower row begins with empty cells under whatever preceded the upper cell, so the
            // second cell lands right below the first. column_ stays as it was and from here
            // counts the lower row.
            out.write(u"</tr><tr>");
            fillCells(column_, out);
        }
        break;
    case PAIR_FIRST:
        if (inserting)
            bandColumn_ += a;
        else
            column_ += a;
        break;
    case PAIR_SECOND:
    case SINGLE: {
        const int32_t width = kind == PAIR_SECOND ? b : a;
        if (inserting) {
            insertedIntoBand(width, out);
        } else {
            column_ += width;
            if (column_ >= n) {
                column_ = 0;
                out.write(u"</tr>");
                bandColumn_ = 0;
            } else if (bandColumn_ != 0) {
                // Once an ordinary cell stands in the lower row, later single cells and
                // side-by-side pairs no longer go into the upper one. Cells of kind UPPER still
                // do, because openCell does not test bandOpen_ for them.
                bandOpen_ = false;
            }
        }
        break;
    }
    case LOWER:
        column_ += b;
        // A full lower row stays open while the upper one can still take cells. With 4 columns, a
        // label of span 1 above a control of span 4 leaves column_ at 4 and bandColumn_ at 1, so a
        // following single cell of span up to 3 goes beside the label.
        if (column_ >= n && !(bandColumn_ != 0 && bandOpen_)) {
            column_ = 0;
            out.write(u"</tr>");
            bandColumn_ = 0;
        }
        break;
    }
    // A band whose upper row is full takes no more insertions: the saved row is back in place.
    if (bandColumn_ == 0 && tailSaved_)
        restoreTail(out);
}

// Removes the end tag of the last cell so that more content can be written into it; on success the
// caller must write saved back. If the output ends in something else, it is put back unchanged and
// false is returned.
bool TarvLayoutProcessor::backUpCellEnd(HtmlOutput &out, std::u16string &saved) {
    // At column_ 0 the last cell also ended its row, so the row's end tag has to come off too.
    const std::u16string_view end = column_ != 0 ? u"</td>" : u"</td></tr>";
    if (out.position() < end.size())
        return false;
    saved = out.takeTail(out.position() - end.size());
    if (saved == end)
        return true;
    out.write(saved);
    saved.clear();
    return false;
}

template <class Write>
void TarvLayoutProcessor::joinLastCell(const Properties &p, HtmlOutput &out, Write write) {
    std::u16string saved;
    if (backUpCellEnd(out, saved)) {
        write();
        out.write(saved);
        return;
    }
    // Nothing to join (the element comes first in its grid): it takes a cell of its own.
    openCell(p.span, 0, SINGLE, p.align, out);
    write();
    closeCell(p.span, 0, SINGLE, out);
}

// The rendering processor works on the node and control in the context, so both are switched for
// the call and then put back; layoutControl goes on using the context for its other half.
void TarvLayoutProcessor::render(NormalIERenderingContext &ctx, ControllableNode *node, HtmlOutput &out) {
    xercesc::DOMNode *savedNode = ctx.node;
    ControllableNode *savedControl = ctx.control;
    ctx.node = node->getDOMNode();
    ctx.control = node;
    ctx.processor->renderNode(ctx, out);
    ctx.node = savedNode;
    ctx.control = savedControl;
}

// The repeatLabels characters are those getReproducerElementLabelsProperty returns. With '0' a
// label in its own cell becomes a blank, which keeps the column in place, while one sharing a cell
// is still written. With '1' labelMode decides: 1 shows the label, another nonzero value writes it
// hidden. In the remaining cases the label is written plainly.
void TarvLayoutProcessor::writeLabel(NormalIERenderingContext &ctx, ControllableNode *label, bool ownCell,
                                     HtmlOutput &out) {
    if (labelMode == 0 || (repeatLabels == u'0' && !ownCell) ||
        (repeatLabels != u'0' && repeatLabels != u'1')) {
        render(ctx, label, out);
    } else if (repeatLabels == u'0') {
        out.write(u"&nbsp;");
    } else {
        out.write(labelMode == 1 ? u"<span style=\"display:inline\">" : u"<span style=\"display:none\">");
        render(ctx, label, out);
        out.write(u"</span>");
    }
}

// Inside a grid the label gets a row across all columns, written without consulting or changing
// column_, so no row may be open at that point. Outside a grid it becomes a line of its own. The
// sides "top" and none both mean centred; "bottom" and unknown values are logged and aligned left.
void TarvLayoutProcessor::writeLabelRow(NormalIERenderingContext &ctx, ControllableNode *label,
                                        HtmlOutput &out) {
    const char16_t *align = u" align=\"center\"";
    if (auto side = H::layoutProperty(label->getDOMNode(), u"_tarv-label-side")) {
        if (H::equalsNoCase(*side, u"left")) {
            align = u" align=\"left\"";
        } else if (H::equalsNoCase(*side, u"right")) {
            align = u" align=\"right\"";
        } else if (!H::equalsNoCase(*side, u"top")) {
            H::log(store::LogLevel::DEBUG2, SIDE_INVALID);
            align = u" align=\"left\"";
        }
    }
    if (level_ > 0) {
        out.write(u"<tr><td");
        out.write(align);
        if (cells_[level_] > 1) {
            out.write(u" colspan=\"");
            out.writeNumber(cells_[level_]);
            out.write(u"\">");
        } else {
            out.write(u">");
        }
        render(ctx, label, out);
        out.write(u"</td></tr>");
    } else {
        out.write(u"<span");
        out.write(align);
        out.write(u">");
        render(ctx, label, out);
        out.write(u"</span><br/>");
    }
}

// Decides where a control and its label go. Inline display wins over the rest: an inline control
// joins the previous cell together with its label, and an inline label shares the control's cell.
// Otherwise the label's side and the two spans choose between a pair in one row and a pair one
// above the other.
void TarvLayoutProcessor::layoutControl(NormalIERenderingContext &ctx, HtmlOutput &out) {
    ControllableNode *control = ctx.control;
    const auto *element = static_cast<const DOMElement *>(ctx.node);
    const int32_t type = control->getXFormsType();
    ControllableNode *label = nullptr;
    // For triggers and submits the label is not placed separately, so they take the path of a
    // control without one.
    if (type != xforms::TYPE_TRIGGER && type != xforms::TYPE_SUBMIT)
        if (xercesc::DOMNode *l = control->getLabel())
            label = ctx.nodeFactory->getControllableNode(l);
    const bool grid = level_ > 0;

    if (!label) {
        if (!grid) {
            render(ctx, control, out);
            return;
        }
        const Properties p = readProperties(element, LEFT, true);
        if (p.inlineDisplay) {
            joinLastCell(p, out, [&] { render(ctx, control, out); });
        } else if (type == xforms::TYPE_OUTPUT && p.display.empty()) {
            // An unlabelled output with no display property gets no cell; it is written at the
            // current place in the output.
            render(ctx, control, out);
        } else {
            openCell(p.span, 0, SINGLE, p.align, out);
            render(ctx, control, out);
            closeCell(p.span, 0, SINGLE, out);
        }
        return;
    }

    const auto *labelElement = static_cast<const DOMElement *>(label->getDOMNode());
    const Properties lp = readProperties(labelElement, RIGHT, true);
    const Side side = readSide(labelElement);
    const bool labelFirst = side == SIDE_TOP || side == SIDE_LEFT;
    auto both = [&](bool ownCell) {
        if (labelFirst)
            writeLabel(ctx, label, ownCell, out);
        render(ctx, control, out);
        if (!labelFirst)
            writeLabel(ctx, label, ownCell, out);
    };
    // Outside a grid these defaults stand, as spans and alignment matter only to cells.
    Properties cp{LEFT, {}, false, 1};
    if (grid) {
        cp = readProperties(element, LEFT, true);
        if (cp.inlineDisplay) {
            joinLastCell(cp, out, [&] { both(false); });
            return;
        }
    }
    if (lp.inlineDisplay) {
        if (grid) {
            openCell(cp.span, 0, SINGLE, cp.align, out);
            both(false);
            closeCell(cp.span, 0, SINGLE, out);
        } else {
            both(false);
        }
        return;
    }
    if (!grid) {
        if (side == SIDE_TOP || side == SIDE_BOTTOM) {
            ControllableNode *first = side == SIDE_TOP ? label : control;
            render(ctx, first, out);
            out.write(u"<br/>");
            render(ctx, first == label ? control : label, out);
        } else {
            // Side by side on a line: a space keeps the label's text from running into the value.
            render(ctx, side == SIDE_LEFT ? label : control, out);
            out.write(u" ");
            render(ctx, side == SIDE_LEFT ? control : label, out);
        }
        return;
    }
    // This compares with the whole grid width, not the room left in the current row, which
    // openCell checks. With 2 columns, spans 1 and 1 sit side by side, while 1 and 2 make 3 and
    // are stacked.
    const bool fits = lp.span + cp.span <= cells_[level_];
    auto cell = [&](int32_t first, int32_t second, int32_t kind, int32_t align, auto write) {
        openCell(first, second, kind, align, out);
        write();
        closeCell(first, second, kind, out);
    };
    auto writeTheLabel = [&] { writeLabel(ctx, label, true, out); };
    auto writeTheControl = [&] { render(ctx, control, out); };
    if (side == SIDE_LEFT && fits) {
        cell(lp.span, cp.span, PAIR_FIRST, lp.align, writeTheLabel);
        cell(lp.span, cp.span, PAIR_SECOND, cp.align, writeTheControl);
    } else if (side == SIDE_LEFT || side == SIDE_TOP) {
        // A left label that does not fit beside its control is placed above it, as a top label is.
        cell(lp.span, cp.span, UPPER, lp.align, writeTheLabel);
        cell(lp.span, cp.span, LOWER, cp.align, writeTheControl);
    } else if (side == SIDE_RIGHT && fits) {
        cell(cp.span, lp.span, PAIR_FIRST, cp.align, writeTheControl);
        cell(cp.span, lp.span, PAIR_SECOND, lp.align, writeTheLabel);
    } else {
        // Takes bottom labels and right labels that do not fit: the control is now the first cell,
        // so the spans are passed the other way round.
        cell(cp.span, lp.span, UPPER, cp.align, writeTheControl);
        cell(cp.span, lp.span, LOWER, lp.align, writeTheLabel);
    }
}

void TarvLayoutProcessor::layoutElement(NormalIERenderingContext &ctx, HtmlOutput &out) {
    const xercesc::DOMNode *element = ctx.node;
    const Properties p = readProperties(static_cast<const DOMElement *>(element), LEFT, true);
    auto write = [&] { H::outputContent(ctx, element, out); };
    if (p.inlineDisplay) {
        joinLastCell(p, out, write);
        return;
    }
    openCell(p.span, 0, SINGLE, p.align, out);
    write();
    closeCell(p.span, 0, SINGLE, out);
}

// Reduces the property to one character: 'a' always, '1' once, '0' none. An absent or empty
// property means 'a' without a log entry, an unknown value means 'a' with one.
char16_t TarvLayoutProcessor::getReproducerElementLabelsProperty(const DOMElement *repeat) {
    const auto value = H::layoutProperty(repeat, u"_tarv-repeat-labels");
    if (!value || H::equalsNoCase(*value, u"always"))
        return u'a';
    if (H::equalsNoCase(*value, u"once"))
        return u'1';
    if (H::equalsNoCase(*value, u"none"))
        return u'0';
    if (auto id = H::nonEmptyAttribute(repeat, u"id"))
        H::log(store::LogLevel::DEBUG2,
               u"BC::TarvLayoutProcessor->getReproducerElementLabelsProperty: Invalid property "
               u"_tarv-repeat-labels value is encountered for repeat element: " +
                   *id + u"; the default value: 'always' is chosen.");
    else
        H::log(
            store::LogLevel::DEBUG2,
            u"BC::TarvLayoutProcessor->getReproducerElementLabelsProperty: Invalid property "
            u"_tarv-repeat-labels value is encountered for a repeat element; the default value: 'always' is "
            u"chosen.");
    return u'a';
}

// Drops the declarations that only this layout understands and passes on the others.
// "_tarv-grid-cells:4;color:red;display:grid" gives "color:red".
std::u16string TarvLayoutProcessor::filterStyle(std::u16string_view style) {
    std::u16string out;
    auto strip = [](std::u16string_view text) {
        std::u16string s;
        for (char16_t c : text)
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                s.push_back(c);
        return s;
    };
    while (!style.empty()) {
        const size_t end = style.find(u';');
        const std::u16string_view declaration = style.substr(0, end);
        style = end == std::u16string_view::npos ? std::u16string_view() : style.substr(end + 1);
        const size_t colon = declaration.find(u':');
        const std::u16string name = strip(declaration.substr(0, colon));
        const std::u16string value =
            colon == std::u16string_view::npos ? std::u16string() : strip(declaration.substr(colon + 1));
        // An empty name comes from a trailing or doubled semicolon and is skipped.
        if (name.empty() || H::equalsNoCase(name, u"_tarv-grid-cells") ||
            H::equalsNoCase(name, u"_tarv-label-side") || H::equalsNoCase(name, u"_tarv-grid-cellspan") ||
            H::equalsNoCase(name, u"_tarv-repeat-labels"))
            continue;
        // Only the grid values of display are layout instructions; others, such as "inline" or
        // "none", are kept.
        if (H::equalsNoCase(name, u"display") &&
            (H::equalsNoCase(value, u"grid") || H::equalsNoCase(value, u"grid-cell") ||
             H::equalsNoCase(value, u"grid-label")))
            continue;
        if (!out.empty())
            out += u';';
        out += name + u":" + value;
    }
    return out;
}

// Numbers the sides as the Side values do: 0 top, 1 left, 2 right, 3 bottom. It reads the plain
// align attribute rather than the label side property, and an absent or unknown value silently
// counts as left.
int32_t TarvLayoutProcessor::labelAlign(const DOMElement *label) {
    const auto align = H::nonEmptyAttribute(label, u"align");
    if (!align || H::equalsNoCase(*align, u"left"))
        return 1;
    if (H::equalsNoCase(*align, u"right"))
        return 2;
    if (H::equalsNoCase(*align, u"top"))
        return 0;
    if (H::equalsNoCase(*align, u"bottom"))
        return 3;
    return 1;
}

} // namespace browser
