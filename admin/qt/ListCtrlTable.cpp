// The model is the truth: every change it reports is copied to the widget with the widget's own
// selection signals held back, so only the user's choices travel back to the model.
#include "admin/qt/ListCtrlTable.h"

#include "admin/qt/Pictures.h"
#include "admin/qt/QtText.h"

#include <QColor>
#include <QHeaderView>

namespace adminqt {

// The table becomes the model's observer only when its own setup is done, and then calls
// columnsChanged to copy the columns and rows the model already holds.
ListCtrlTable::ListCtrlTable(admin::ListCtrl &list, QWidget *parent) : QTreeWidget(parent), list_(list) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    header()->setStretchLastSection(false);
    // Gives the model text widths in this widget's font. The function holds this, so it must not
    // outlive the table.
    list_.setTextMeasure([this](std::u16string_view text) {
        return fontMetrics().horizontalAdvance(
            QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { selectionToModel(); });
    list_.setObserver(this);
    columnsChanged();
}

// The model lives longer than the table, so both hooks are taken back or it would call into a
// deleted widget.
ListCtrlTable::~ListCtrlTable() {
    list_.setObserver(nullptr);
    list_.setTextMeasure(nullptr);
}

void ListCtrlTable::columnsChanged() {
    updating_ = true;
    QStringList titles;
    for (int c = 0; c < list_.columnCount(); ++c)
        titles << qs(list_.column(c).text);
    setColumnCount(static_cast<int>(titles.size()));
    setHeaderLabels(titles);
    header()->setVisible(!titles.isEmpty());
    for (int c = 0; c < list_.columnCount(); ++c)
        setColumnWidth(c, list_.column(c).width);
    updating_ = false;
    // Cells are filled column by column, so new columns mean new rows. updating_ is a plain flag
    // without a count, so rowsReset sets and clears it again.
    rowsReset();
}

void ListCtrlTable::rowsReset() {
    updating_ = true;
    clear();
    for (int row = 0; row < list_.itemCount(); ++row) {
        auto *item = new QTreeWidgetItem;
        fillItem(*item, row);
        addTopLevelItem(item);
        // An item can be selected only once it belongs to the tree.
        item->setSelected(list_.isSelected(row));
    }
    updating_ = false;
}

void ListCtrlTable::rowInserted(int row) {
    updating_ = true;
    auto *item = new QTreeWidgetItem;
    fillItem(*item, row);
    insertTopLevelItem(row, item);
    updating_ = false;
}

void ListCtrlTable::rowChanged(int row) {
    // A row the widget does not have is passed over.
    if (QTreeWidgetItem *item = topLevelItem(row)) {
        updating_ = true;
        fillItem(*item, row);
        item->setSelected(list_.isSelected(row));
        updating_ = false;
    }
}

void ListCtrlTable::repaint() {
    viewport()->update();
}

void ListCtrlTable::fillItem(QTreeWidgetItem &item, int row) {
    for (int c = 0; c < list_.columnCount(); ++c) {
        std::u16string text;
        list_.getItemText(row, list_.column(c).subItem, text);
        item.setText(c, qs(text));
    }
    // Stays -1 if the model names no image.
    int image = -1;
    list_.getItemImage(row, image);
    item.setIcon(0, rowImage(image));
    // An empty QVariant removes the colour, so a row that is no longer an alert returns to the
    // normal text colour.
    const bool alert = list_.isItemAlert(row);
    for (int c = 0; c < list_.columnCount(); ++c)
        item.setData(c, Qt::ForegroundRole, alert ? QVariant(QColor(0xb0, 0x10, 0x10)) : QVariant());
}

void ListCtrlTable::selectionToModel() {
    // Halfway through a refill the widget's selection is incomplete and would overwrite the
    // model's.
    if (updating_)
        return;
    for (int row = 0; row < list_.itemCount(); ++row)
        if (QTreeWidgetItem *item = topLevelItem(row))
            list_.setSelected(row, item->isSelected());
}

} // namespace adminqt
