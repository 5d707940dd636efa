/*
 * Maps each plan provider to its identifier, its display name and, where usage cannot be read, the
 * reason shown in its place. Identifiers convert in both directions, while display names are for
 * output only. A new provider needs a case in each switch here.
 */
#include "HavlornLogic/plan-usage/PlanProvider.h"

namespace havlorn {

std::string_view toString(PlanProvider provider) {
    switch (provider) {
    case PlanProvider::claude:
        return "claude";
    case PlanProvider::codex:
        return "codex";
    case PlanProvider::cursor:
        return "cursor";
    case PlanProvider::gemini:
        return "gemini";
    case PlanProvider::copilot:
        return "copilot";
    }
    return "claude";
}

std::optional<PlanProvider> planProviderFromString(std::string_view text) {
    // Searches through toString, so both directions share one set of spellings. The match is exact
    // and case-sensitive: "claude" is found, "Claude" is not.
    for (PlanProvider p : kAllPlanProviders)
        if (toString(p) == text) return p;
    return std::nullopt;
}

std::string_view name(PlanProvider provider) {
    switch (provider) {
    case PlanProvider::claude:
        return "Claude (Pro and Max)";
    case PlanProvider::codex:
        return "Codex and ChatGPT";
    case PlanProvider::cursor:
        return "Cursor";
    case PlanProvider::gemini:
        return "Gemini CLI";
    case PlanProvider::copilot:
        return "GitHub Copilot";
    }
    return "";
}

// Must agree with notSupportedReason: a provider accepted here has no reason there, and each other
// listed provider has one.
bool isSupported(PlanProvider provider) { return provider == PlanProvider::claude; }

std::optional<std::string_view> notSupportedReason(PlanProvider provider) {
    switch (provider) {
    case PlanProvider::claude:
        return std::nullopt;
    case PlanProvider::codex:
        return "OpenAI's usage API covers API keys only. ChatGPT plan limits for Codex have no public API.";
    case PlanProvider::cursor:
        return "Cursor has no public API for plan usage.";
    case PlanProvider::gemini:
        return "Google has no public API for Gemini CLI plan quotas.";
    case PlanProvider::copilot:
        return "GitHub reports billed premium requests, not how much of your plan is left.";
    }
    return std::nullopt;
}

} // namespace havlorn
