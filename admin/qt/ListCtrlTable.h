// A report-style list on screen for a list model (admin::ListCtrl): it draws the model's columns and
// rows as the model changes them and hands the user's selection back to the model.
#pragma once

#include "admin/ui/ListCtrl.h"

#include <QTreeWidget>

namespace adminqt {

class ListCtrlTable : public QTreeWidget, private admin::ListCtrl::Observer {
public:
    // The model is kept by the caller while the table lives.
    ListCtrlTable(admin::ListCtrl &list, QWidget *parent = nullptr);
    ~ListCtrlTable() override;

    admin::ListCtrl &model() { return list_; }

private:
    void columnsChanged() override;
    void rowsReset() override;
    void rowInserted(int row) override;
    void rowChanged(int row) override;
    void repaint() override;

    void fillItem(QTreeWidgetItem &item, int row);
    void selectionToModel();

    admin::ListCtrl &list_;
    bool updating_ = false;
};

} // namespace adminqt
