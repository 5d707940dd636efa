// The AI plans a user may ask about; only Claude's usage can be read. The
// application lists the others, with the reason, as plans it cannot show.
// Thread-safe: plain value.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace havlorn {

enum class PlanProvider { claude, codex, cursor, gemini, copilot };

inline constexpr std::array<PlanProvider, 5> kAllPlanProviders = {PlanProvider::claude, PlanProvider::codex,
                                                                  PlanProvider::cursor, PlanProvider::gemini,
                                                                  PlanProvider::copilot};

// The text value ("claude", "codex", ...).
std::string_view toString(PlanProvider provider);
// Exactly the five lower-case text values; nullopt otherwise.
std::optional<PlanProvider> planProviderFromString(std::string_view text);

std::string_view name(PlanProvider provider);
bool isSupported(PlanProvider provider);
// Why the plan's usage cannot be shown; nullopt for Claude.
std::optional<std::string_view> notSupportedReason(PlanProvider provider);

} // namespace havlorn
