// Last use of apps as GNOME Shell records it in
// <data home>/gnome-shell/application_state: per context, one
// <application id="ID.desktop" last-seen="SECONDS"/> element. The file is
// read once, when the reader is made (no link followed, at most 1 MiB); an
// app's ID is its desktop ID (an AppImage's integration entry); the latest
// time over all contexts wins. The shell forgets rarely used apps, so a
// missing ID is `unknown`, never `never`.
// Thread-safe after construction.
#pragma once

#include "HavlornCore/apps/AppReaders.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

class GnomeShellUsageReader : public AppUsageReading {
  public:
    static constexpr std::size_t maxFileSize = 1'048'576;

    explicit GnomeShellUsageReader(const std::string& stateFile);

    AppLastUsed lastUsed(const InstalledApp& app) const override;
    AppLastUsed lastUsed(std::string_view desktopID) const;

    // Desktop ID (".desktop" dropped) -> latest last-seen. Malformed
    // elements are skipped.
    static std::map<std::string, Timestamp, std::less<>> parse(std::string_view xml);
    // The file's bytes: a regular file reached without a link, at most
    // maxFileSize bytes; nothing otherwise.
    static std::optional<std::string> readBounded(const std::string& file);

  private:
    std::map<std::string, Timestamp, std::less<>> seen_;
};

} // namespace havlorn
