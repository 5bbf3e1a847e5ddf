// The list helper's position rules (rows below 0, the sub-item of a column), column widths, the
// selection walk, and the notices the window receives.
#include "admin/ui/ListCtrlHelper.h"

#include <gtest/gtest.h>

using namespace admin;

namespace {

// Runs the helper against a real list control with no window behind it. This observer appends a
// short code per notice to one string, so a single comparison covers which notices came, for which
// row and in what order. The other tests check the helper's return values and then read the list
// back.
struct Notices : ListCtrl::Observer {
    void columnsChanged() override { log += "c"; }
    void rowsReset() override { log += "r"; }
    void rowInserted(int row) override { log += "i" + std::to_string(row); }
    void rowChanged(int row) override { log += "s" + std::to_string(row); }
    void repaint() override { log += "p"; }
    std::string log;
};

TEST(ListCtrlHelperTest, RowsBelowZeroMeanAfterTheLastOrTheLast) {
    ListCtrl list;
    ListCtrlHelper helper(list);
    helper.insertColumn(u"A", 0);
    helper.insertColumn(u"B", 1);
    // A cell of an empty list: row 0, which does not exist.
    EXPECT_FALSE(helper.setItem(-1, 1, u"x"));
    int row = -1;
    EXPECT_TRUE(helper.setItem(-1, 0, u"first", 7, IMAGE_PAGE, &row));
    EXPECT_EQ(row, 0);
    EXPECT_TRUE(helper.setItem(-1, 0, u"second", -1, -1, &row));
    EXPECT_EQ(row, 1);
    EXPECT_TRUE(helper.setItem(-1, 1, u"of second"));
    // Inserting at 0 shifts the earlier rows down: "first" is now row 1 and "second" row 2, as the
    // reads below expect.
    EXPECT_TRUE(helper.setItem(0, 0, u"new first", -1, -1, &row));
    EXPECT_EQ(row, 0);
    // Two columns exist, so sub-item 2 is the first one refused.
    EXPECT_FALSE(helper.setItem(0, 2, u"no such column"));

    std::u16string text;
    ASSERT_TRUE(helper.getItemText(2, 1, text));
    EXPECT_EQ(text, u"of second");
    ASSERT_TRUE(helper.getItemText(1, 0, text));
    EXPECT_EQ(text, u"first");
    intptr_t data = 0;
    ASSERT_TRUE(helper.getItemData(1, data));
    EXPECT_EQ(data, 7);
    EXPECT_EQ(helper.getItemImage(1), IMAGE_PAGE);
    // Row 9 does not exist; the 0 returned equals IMAGE_PAGE, so the value alone cannot tell the
    // two cases apart.
    EXPECT_EQ(helper.getItemImage(9), 0);
    EXPECT_FALSE(helper.setItemImage(-1, IMAGE_CHECK));
    EXPECT_TRUE(helper.setItemImage(2, IMAGE_CHECK));
    EXPECT_EQ(helper.getItemImage(2), IMAGE_CHECK);
}

TEST(ListCtrlHelperTest, ColumnsTakeTheirTitleWidthPlusFifteen) {
    ListCtrl list;
    // 6 pixels per character differs from the built-in 7, so the expected widths hold only if this
    // measure is used.
    list.setTextMeasure([](std::u16string_view text) { return static_cast<int>(text.size()) * 6; });
    ListCtrlHelper helper(list);
    EXPECT_EQ(helper.insertColumn(u"Name   ", 0), 0);
    EXPECT_EQ(helper.insertColumn(u"Fixed", 1, -1, 80), 1);
    // Inserting at 1 pushes "Fixed" to index 2, while its sub-item stays 1 because it was stored
    // at insertion.
    EXPECT_EQ(helper.insertColumn(u"Other", 1, 4), 1);
    // The three trailing blanks count: 7 characters * 6 + 15 = 57.
    EXPECT_EQ(list.column(0).width, 7 * 6 + 15);
    EXPECT_EQ(list.column(2).width, 80);
    EXPECT_EQ(list.column(2).subItem, 1);
    EXPECT_EQ(list.column(1).subItem, 4);
    helper.deleteAllColumns();
    EXPECT_EQ(list.columnCount(), 0);
}

TEST(ListCtrlHelperTest, SelectionIsWalkedInListOrder) {
    ListCtrl list;
    ListCtrlHelper helper(list);
    for (int i = 0; i < 5; ++i)
        helper.setItem(-1, 0, u"row");
    EXPECT_EQ(helper.getFirstSelected(), -1);
    // Row 3 is selected before row 1 to show that the walk follows row order, not selection order.
    helper.setSelected(3, true);
    helper.setSelected(1, true);
    EXPECT_EQ(helper.getFirstSelected(), 1);
    EXPECT_EQ(helper.getNextSelected(1), 3);
    EXPECT_EQ(helper.getNextSelected(3), -1);
    EXPECT_FALSE(helper.setSelected(5, true));
}

TEST(ListCtrlHelperTest, WindowIsToldOfEachChange) {
    ListCtrl list;
    Notices notices;
    list.setObserver(&notices);
    ListCtrlHelper helper(list);
    helper.insertColumn(u"A", 0);
    helper.insertColumn(u"B", 1);
    helper.addRow(IMAGE_WINDOW, {u"a", u"b"});
    list.updateWindow();
    list.deleteAllItems();
    helper.deleteAllColumns();
    // Two columns give "cc", the new row "i0", its second cell "s0", the repaint "p", the reset
    // "r" and the two deletions "cc". The refused deletion that ends deleteAllColumns adds
    // nothing.
    EXPECT_EQ(notices.log, "cci0s0prcc");
}

} // namespace
