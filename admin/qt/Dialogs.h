// The admin program's dialogs on screen: the post progress dialog, the settings sheet and the
// application properties, each drawing its model (admin/) and passing the user's actions to it.
#pragma once

#include "admin/ui/CAppInfo.h"
#include "admin/ui/CPostProgress.h"
#include "admin/ui/CSettings.h"

#include <QDialog>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace adminqt {

class ListCtrlTable;

// "Post Progress": follows its model, which the worker's reports change through the UI thread.
class PostProgressDialog : public QDialog {
public:
    // Initialises the model's window (OnInitDialog); the model is kept by the caller.
    PostProgressDialog(admin::CPostProgress &model, QWidget *parent = nullptr);
    // Shows the model's state now (also done at short intervals while the dialog is open).
    void sync();

protected:
    void done(int result) override;

private:
    admin::CPostProgress &model_;
    QProgressBar *progress_;
    QLabel *status_, *postId_, *application_, *message_, *retries_;
    QCheckBox *details_;
    QPushButton *stop_;
    ListCtrlTable *list_;
};

// The settings sheet: a tab per page; a page reads its values when first shown, OK writes.
class SettingsDialog : public QDialog {
public:
    SettingsDialog(admin::CSettings &model, QWidget *parent = nullptr);
    // Brings a page to the front, as a click on its tab does.
    void showPage(int index);
    // OK: the pages shown write their values.
    void accept() override;

private:
    void addPage(QWidget *page, std::function<void()> load, std::function<void()> store);

    admin::CSettings &model_;
    QTabWidget *tabs_;
    std::vector<std::function<void()>> loads_, stores_;
    // Which pages' widgets show their values.
    std::vector<bool> filled_;
};

// "Application Properties".
class AppInfoDialog : public QDialog {
public:
    // Fills the model (OnInitDialog); the model's appName is set by the caller.
    AppInfoDialog(admin::CAppInfo &model, QWidget *parent = nullptr);

private:
    admin::CAppInfo &model_;
};

} // namespace adminqt
