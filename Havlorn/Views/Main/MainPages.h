// The page of each main-window tab, built the first time the tab shows.
// Pages not written yet stand in with their title and one line.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/MainTab.h"

class QWidget;

namespace havlorn {

class AppFilter;
class AppState;
class FileChooser;
class PopoverOps;

struct MainPageContext {
    AppState& state;
    PopoverOps& ops;
    AppFilter& filter;
    FileChooser& files;
};

QWidget* buildMainPage(MainTab tab, const MainPageContext& context, QWidget* parent);

// The Storage tab's "All details" page.
QWidget* storageDetailsPage(AppState& state, QWidget* parent);

} // namespace havlorn
