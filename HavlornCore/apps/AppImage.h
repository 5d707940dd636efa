// AppImages: how the inventory and the uninstall guard recognise one. The
// name ends ".AppImage" in any letter case and the file starts with the ELF
// magic and carries "AI" and the type (1 or 2) at offset 8. Folders are
// searched two levels deep, as users keep AppImages loose or one folder down.
// Thread-safe: pure functions that read the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::appimage {

bool hasAppImageName(std::string_view name);
// The first 11 bytes of the file.
bool hasMagic(std::string_view head);
// A regular file (links are not followed; a FIFO never blocks) with the magic.
bool isAppImageFile(const std::string& path);
// Names in plain byte order, hidden ones skipped: folder/X.AppImage whatever
// X is, and folder/sub/X.AppImage for every sub-folder that is a real folder.
// A folder that cannot be read gives nothing.
std::vector<std::string> candidates(const std::string& folder);
// The file name without ".AppImage", then without its version and
// architecture: "Editor-2.1.0-x86_64.AppImage" -> "Editor".
std::string stem(std::string_view fileName);
// The dotted version the file name carries after its name, as AppImage
// tools name their files ("Name-Version-arch.AppImage"):
// "Editor-2.1.0-x86_64.AppImage" -> "2.1.0", "tool_v3.2.AppImage" -> "3.2";
// none for "Editor.AppImage" or "App 10.AppImage".
std::optional<std::string> version(std::string_view fileName);
// The file name without ".AppImage" (any case).
std::string fileStem(std::string_view fileName);

} // namespace havlorn::appimage
