// Windows made in the light theme and switched to the dark one while shown,
// as a desktop's switch does: a colour a window keeps from its making shows
// up here. Named live-<window> and rendered with the dark pictures.
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class AppState;

std::vector<std::pair<std::string, QImage>>
themeSwitchShots(AppState& state, const std::function<bool(const std::string&)>& want);

} // namespace havlorn
