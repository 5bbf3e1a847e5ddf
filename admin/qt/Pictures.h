// The admin program's pictures, drawn in code: the tray icon for online and offline, the list rows'
// images, and the frames of the status bar's activity animation.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace adminqt {

// The program's icon: icon ids 130 (online) and 131 (offline).
QIcon programIcon(int iconId);
// A list row's picture (admin::ItemImage); an empty icon for none.
QIcon rowImage(int image);
// One frame of the animation of a kind of work (admin::ActivityIndicator); a blank pane for kind 0.
QPixmap activityFrame(int kind, int frame);

} // namespace adminqt
