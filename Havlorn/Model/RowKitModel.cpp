/*
 * Maps row states to their looks: colours, symbols and short labels for chips, action tiles,
 * locks, health dots, origin badges and toasts. Most colours are roles resolved elsewhere, often
 * with the same role at low opacity as the background. Only the badges of known agents use fixed
 * colour values, which is why originBadge alone needs the appearance.
 */
#include "Havlorn/Model/RowKitModel.h"

namespace havlorn {

namespace {

// The agents' pastel texts vanish on a light window; there they are drawn at 55 % of their brightness.
Rgba darkened(Rgba c) {
    // The product is computed as int, so 255 * 55 does not overflow eight bits; the division then
    // drops the fraction, turning 165 into 90. Alpha is left unchanged.
    auto scale = [](std::uint8_t v) { return static_cast<std::uint8_t>(v * 55 / 100); };
    return {scale(c.r), scale(c.g), scale(c.b), c.alpha};
}

} // namespace

ForeBack chipColors(ChipStyle style) {
    switch (style) {
    case ChipStyle::neutral:
        return {ColorRole::secondary, ColorRole::track};
    case ChipStyle::port:
        return {ColorRole::portOrange, ColorRef(ColorRole::portOrange, 0.15)};
    case ChipStyle::agent:
        return {ColorRole::agentText, ColorRef(ColorRole::agent, 0.13)};
    case ChipStyle::ok:
        return {ColorRole::okText, ColorRef(ColorRole::ok, 0.15)};
    }
    // Fallback for a value outside the enum, equal to the neutral look.
    return {ColorRole::secondary, ColorRole::track};
}

ForeBack actionTileColors(ActionTileStyle style) {
    // Every style other than danger gets the primary look, including one added later.
    if (style == ActionTileStyle::danger) return {ColorRole::danger, ColorRef(ColorRole::danger, 0.16)};
    return {ColorRef(ColorRole::primary, 0.8), ColorRef(ColorRole::primary, 0.08)};
}

// Built-in and user rules share one short label; lockTooltip carries the reason's own text.
std::string lockShortLabel(ProtectionReason::Kind kind) {
    using Kind = ProtectionReason::Kind;
    switch (kind) {
    case Kind::builtInDefault:
    case Kind::userRule:
        return "Protected";
    case Kind::systemProcess:
        return "System";
    case Kind::otherUser:
        return "Another user";
    case Kind::havlorn:
        return "Havlorn";
    case Kind::frontmostApp:
        return "In use";
    case Kind::loginShell:
        return "Your shell";
    case Kind::unseenProcess:
        return "Unseen";
    }
    return "Protected";
}

std::string lockTooltip(const ProtectionReason& reason) { return "Can't be killed: " + reason.label(); }

HealthDotLook healthDot(PortHealthTracker::Health health) {
    using Health = PortHealthTracker::Health;
    switch (health) {
    case Health::responding:
        return {ColorRole::statusGreen, true, "Responding"};
    case Health::hung:
        return {ColorRole::statusAmber, true, "Hung: accepts connections but doesn't answer"};
    case Health::tcpOnly:
        return {ColorRef(ColorRole::secondary, 0.6), true, "TCP only"};
    case Health::unknown:
        // Full transparency and the false flag go together here, whereas tcpOnly uses the same
        // role visibly at 0.6.
        return {ColorRef(ColorRole::secondary, 0.0), false, "Not checked yet"};
    }
    return {ColorRef(ColorRole::secondary, 0.0), false, "Not checked yet"};
}

std::string portChipText(std::uint16_t port) { return std::string(":").append(std::to_string(port)); }

OriginBadgeLook originBadge(const Origin& origin, Appearance appearance) {
    // Start from the plain look, so an origin without an agent, or with an agent missing from the
    // table, still gets its label in secondary colours.
    OriginBadgeLook look{origin.label(), ColorRole::secondary, ColorRef(ColorRole::secondary, 0.15)};
    const auto agent = origin.agentName();
    if (!agent) return look;
    struct Known {
        const char* name;
        Rgba text;
        Rgba fill;
        double opacity;
    };
    // Names must match exactly, or the badge stays plain. Being static, the table is built once.
    static const Known known[] = {
        {"Claude Code", {240, 165, 133, 1}, {217, 119, 87, 1}, 0.18},
        {"Cursor", {159, 186, 255, 1}, {120, 160, 255, 1}, 0.16},
        {"Codex", {134, 224, 180, 1}, {110, 220, 170, 1}, 0.14},
        {"Gemini CLI", {138, 180, 248, 1}, {138, 180, 248, 1}, 0.16},
    };
    for (const Known& k : known)
        if (*agent == k.name) {
            // Only the text is darkened for a light window: Claude Code's 240, 165, 133 becomes
            // 132, 90, 73. The fill keeps its colour and opacity in both appearances.
            look.textColor = ColorRef(appearance == Appearance::light ? darkened(k.text) : k.text);
            look.fill = ColorRef(k.fill, k.opacity);
        }
    return look;
}

// Symbol and colour change together, so an error differs from a success in shape too.
ToastLook toastLook(bool isError) {
    if (isError) return {"exclamationmark.triangle.fill", ColorRole::danger};
    return {"checkmark.circle.fill", ColorRole::systemGreen};
}

} // namespace havlorn
