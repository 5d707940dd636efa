#include "Havlorn/Model/PopoverRoutes.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace havlorn::PopoverRoutes {

std::string mainTab(std::string_view name) {
    if (name == "awake" || name == "plans") return "agents";
    if (std::find(mainTabs.begin(), mainTabs.end(), name) != mainTabs.end()) return std::string(name);
    return "overview";
}

std::optional<std::string> mainTabForURL(std::string_view url) {
    // QUrl lower-cases the scheme and host it parses, and decodes them, so the
    // exact test reads the text itself.
    constexpr std::string_view known = "://open";
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || url.substr(0, colon) != urlScheme) return std::nullopt;
    const std::string_view rest = url.substr(colon);
    if (!rest.starts_with(known) || (rest.size() > known.size() && rest[known.size()] != '?') ||
        rest.find('#') != std::string_view::npos)
        return std::nullopt;
    const QUrl parsed(QString::fromUtf8(url.data(), qsizetype(url.size())), QUrl::StrictMode);
    if (!parsed.isValid() || !parsed.hasQuery()) return mainTab("overview");
    const QUrlQuery query(parsed);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (name != QLatin1String("tab")) continue;
        // Only the first "tab" item counts, even without a value.
        const std::string requested = value.isEmpty() ? std::string("overview") : value.toStdString();
        return mainTab(requested);
    }
    return mainTab("overview");
}

} // namespace havlorn::PopoverRoutes
