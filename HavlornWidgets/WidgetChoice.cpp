/*
 * Turns the command line into a list of widgets, settles what to show from that list and the saved
 * names, and makes the help text and the list of names. Parsing and choosing both add through
 * addOnce, so each widget keeps its first place. Names go through desktopWidgetNamed, so a full
 * kind is accepted wherever a short name is. Help and errors come back as values in the result,
 * and acting on them is left to the caller.
 */
#include "HavlornWidgets/WidgetChoice.h"

#include <algorithm>

namespace havlorn {

namespace {

void addOnce(std::vector<DesktopWidget>& list, DesktopWidget widget) {
    if (std::find(list.begin(), list.end(), widget) == list.end()) list.push_back(widget);
}

std::string knownNames() {
    std::string names;
    for (const auto widget : allDesktopWidgets) {
        if (!names.empty()) names += ", ";
        names += info(widget).name;
    }
    return names;
}

} // namespace

WidgetArguments parseWidgetArguments(const std::vector<std::string>& arguments) {
    WidgetArguments out;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--help" || arg == "-h") {
            // Help does not end the parsing: a bad argument after it still sets error, so a result
            // can carry both.
            out.help = true;
            continue;
        }
        std::optional<std::string> value;
        if (arg == "--kind") {
            if (i + 1 >= arguments.size()) {
                out.error = "--kind needs a widget: " + knownNames();
                return out;
            }
            // Takes the next argument whatever it looks like: "--kind --help" looks for a widget
            // named "--help" and ends in the error below.
            value = arguments[++i];
        } else if (arg.starts_with("--kind=")) {
            value = arg.substr(7);
        } else {
            out.error = "unknown argument " + arg;
            return out;
        }
        const auto widget = desktopWidgetNamed(*value);
        if (!widget) {
            out.error = "no widget named " + *value + "; the widgets are " + knownNames();
            return out;
        }
        addOnce(out.kinds, *widget);
    }
    return out;
}

std::vector<DesktopWidget> chooseWidgets(const std::vector<DesktopWidget>& fromArguments,
                                         const std::vector<std::string>& lastRun) {
    std::vector<DesktopWidget> chosen;
    for (const auto widget : fromArguments)
        addOnce(chosen, widget);
    // Arguments replace the saved list and are not added to it.
    if (!chosen.empty()) return chosen;
    for (const auto& name : lastRun)
        if (const auto widget = desktopWidgetNamed(name)) addOnce(chosen, *widget);
    // Also reached when no saved name is known any more, so the result has at least one widget.
    if (chosen.empty()) chosen.push_back(DesktopWidget::overview);
    return chosen;
}

std::string widgetsHelp() {
    std::string out = "usage: havlorn-widgets [--kind NAME]...\n"
                      "Havlorn's figures in small windows on the desktop.\n"
                      "\n"
                      "  --kind NAME  show that widget (repeatable); without --kind the widgets of\n"
                      "               the last run, or the overview.\n"
                      "\n"
                      "widgets:\n";
    for (const auto widget : allDesktopWidgets) {
        std::string name(info(widget).name);
        // Pads to ten characters to line up the descriptions. The longest name, leftBehind, has
        // exactly ten; max keeps a longer one from being cut.
        name.resize(std::max<std::size_t>(name.size(), 10), ' ');
        out += "  " + name + "  " + std::string(info(widget).description) + "\n";
    }
    return out;
}

std::vector<std::string> widgetNames(const std::vector<DesktopWidget>& widgets) {
    std::vector<std::string> names;
    for (const auto widget : widgets)
        names.emplace_back(info(widget).name);
    return names;
}

} // namespace havlorn
