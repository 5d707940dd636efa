// What assistive technology sees of the recommendations list: a list
// "Recommendations" with one element per shown row. An item row reads as the
// item's spoken summary, is selected while ticked, and offers "Tick" or
// "Untick"; a group row reads its title and size and offers "Tick all" or
// "Untick all"; a section row reads its title and figures.
// Thread-safety: GUI thread.
#pragma once

class QTreeView;

namespace havlorn {

class AppState;

namespace RecommendationsAccessibility {

inline constexpr const char* tickAction = "Tick";
inline constexpr const char* untickAction = "Untick";
inline constexpr const char* tickAllAction = "Tick all";
inline constexpr const char* untickAllAction = "Untick all";

// Gives `tree` (the list's own view over a RecommendationsModel) these
// elements; the factory is installed once per process.
void attach(QTreeView* tree, AppState& state);

} // namespace RecommendationsAccessibility

} // namespace havlorn
