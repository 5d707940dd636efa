# Reads a program's accessible tree from the AT-SPI bus of the session bus in
# DBUS_SESSION_BUS_ADDRESS, as a screen reader would.
#   atspi_probe.py tree APP          one line per named or actionable node:
#                                    role, name, actions (comma-separated) and
#                                    "showing" or "hidden", tab-separated
#   atspi_probe.py do APP NAME ACTION  runs ACTION on the first node called NAME;
#                                    status 3 when there is none
#   atspi_probe.py details APP       one line per node: role, name, the names of
#                                    its labels (labelled-by), its text (Text
#                                    interface) and "showing" or "hidden"
#   atspi_probe.py watch APP         prints "listening", then one line per
#                                    showing or name-changed event of APP:
#                                    event, role, name, detail1; and per focus
#                                    or value change: event, role, name, text
#                                    (Text interface), detail1; runs until stopped
#   atspi_probe.py follow APP        follows APP's keyboard focus from the
#                                    events, as a screen reader does (never by
#                                    looking for what seems focused): prints
#                                    "listening", then one line per event, the
#                                    event, then the node's role, name,
#                                    description, value, the states a reader
#                                    speaks and, for a list, table or tree, the
#                                    number of its rows, tab-separated; runs
#                                    until stopped:
#                                      focus    a node took the focus
#                                      window   a window was activated
#                                      changed  the focused node's name, value,
#                                               description or states changed
#                                      live     a notification showed
#   atspi_probe.py stops APP WINDOW  one line per control of the shown window
#                                    named WINDOW that the keyboard must reach (an
#                                    enabled one that takes the focus, or is a
#                                    button, box, field or link): role and name, in the
#                                    tree's order; the items of a tab bar,
#                                    list, table, tree or combo box are left out
#                                    (the arrows reach them once Tab reached
#                                    their view);
#                                    status 3 when there is no such window
#   atspi_probe.py texts APP WINDOW  one line per showing node of that window
#                                    outside its item views, as a reader reads
#                                    the window through: role and name, in the
#                                    tree's order; status 3 as for stops
# APP is the application's name; status 2 while it is not on the bus yet.
import sys

import pyatspi


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def nodes(root):
    stack = [root]
    while stack:
        node = stack.pop()
        yield node
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        stack.extend(c for c in reversed(children) if c is not None)


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def labels(node):
    out = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            out += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return out


def text(node):
    try:
        t = node.queryText()
    except NotImplementedError:
        return ""
    return t.getText(0, t.characterCount)


def watch(name):
    def report(event):
        try:
            if event.source.getApplication().name != name:
                return
            fields = [event.type, event.source.getRoleName(), event.source.name]
            if event.type.startswith("object:state-changed:focused") or "accessible-value" in event.type:
                fields.append(text(event.source))
            print("\t".join(fields + [str(event.detail1)]), flush=True)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(report, "object:state-changed:showing",
                                           "object:property-change:accessible-name",
                                           "object:state-changed:focused",
                                           "object:property-change:accessible-value")
    print("listening", flush=True)
    pyatspi.Registry.start()
    return 0


SPOKEN_STATES = [
    (pyatspi.STATE_SELECTED, "selected"),
    (pyatspi.STATE_CHECKED, "checked"),
    (pyatspi.STATE_PRESSED, "pressed"),
    (pyatspi.STATE_EXPANDED, "expanded"),
    (pyatspi.STATE_SENSITIVE, "sensitive"),
]


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def value(node):
    # What a reader says as the value: a spin button's or combo box's text
    # ("3 seconds"), else the Value interface's number.
    if node.getRole() in (pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_ENTRY):
        try:
            t = node.queryText()
            shown = t.getText(0, t.characterCount)
            if shown:
                return shown
        except NotImplementedError:
            pass
    try:
        current = node.queryValue().currentValue
        return ("%g" % current) if current == current else ""
    except NotImplementedError:
        return ""


def rows(node):
    # A view's rows; a table's header cells are among its children, not rows.
    if node.getRole() not in (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE,
                              pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE):
        return ""
    try:
        return str(node.queryTable().nRows)
    except NotImplementedError:
        return str(node.childCount)


def describe(node):
    states = node.getState()
    spoken = [word for state, word in SPOKEN_STATES if states.contains(state)]
    return "\t".join([node.getRoleName(), clean(node.name), clean(node.description), clean(value(node)),
                      ",".join(spoken), rows(node)])


def application_name(node):
    try:
        return node.getApplication().name
    except Exception:
        return None


def follow(name):
    focused = [None]

    def report(kind, node):
        print(kind + "\t" + describe(node), flush=True)

    def on_event(event):
        try:
            source = event.source
            if application_name(source) != name:
                return
            kind = event.type
            if kind.startswith("object:state-changed:focused"):
                if event.detail1:
                    focused[0] = source
                    report("focus", source)
            elif kind.startswith("window:activate"):
                report("window", source)
            elif kind.startswith("object:state-changed:showing"):
                if event.detail1 and source.getRole() == pyatspi.ROLE_NOTIFICATION:
                    report("live", source)
            elif focused[0] is not None and source == focused[0]:
                report("changed", source)
            elif kind.startswith("object:property-change:accessible-name") and \
                    source.getRole() == pyatspi.ROLE_NOTIFICATION and source.getState().contains(
                        pyatspi.STATE_SHOWING):
                report("live", source)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(
        on_event, "object:state-changed:focused", "window:activate", "object:state-changed:showing",
        "object:state-changed:selected", "object:state-changed:checked", "object:state-changed:expanded",
        "object:property-change:accessible-name", "object:property-change:accessible-description",
        "object:property-change:accessible-value", "object:value-changed", "object:text-changed")
    print("listening", flush=True)
    pyatspi.Registry.start()
    return 0


# Views whose items the arrows walk.
ITEM_VIEWS = (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE,
              pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_MENU, pyatspi.ROLE_PAGE_TAB_LIST)
# Controls a keyboard must reach, whether or not they take the focus.
CONTROLS = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
            pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SPIN_BUTTON,
            pyatspi.ROLE_SLIDER, pyatspi.ROLE_LINK, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT)


def shown_nodes(name, window_name, wanted):
    # Prints the showing nodes of the window, outside its item views, that
    # `wanted` takes.
    app = application(name)
    if app is None:
        return 2
    windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
    for window in windows:
        if window is None or window.name != window_name:
            continue
        if not window.getState().contains(pyatspi.STATE_SHOWING):
            continue
        stack = [window]
        while stack:
            node = stack.pop()
            states = node.getState()
            if not states.contains(pyatspi.STATE_SHOWING):
                continue
            if node is not window and wanted(node, states):
                print(node.getRoleName() + "\t" + clean(node.name), flush=True)
            if node.getRole() in ITEM_VIEWS:
                continue
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
            stack.extend(c for c in reversed(children) if c is not None)
        return 0
    return 3


def stops(name, window_name):
    # A disabled control is passed over by Tab, as everywhere.
    return shown_nodes(name, window_name, lambda node, states: states.contains(pyatspi.STATE_SENSITIVE) and (
        states.contains(pyatspi.STATE_FOCUSABLE) or node.getRole() in CONTROLS))


def main():
    if sys.argv[1] == "watch":
        return watch(sys.argv[2])
    if sys.argv[1] == "follow":
        return follow(sys.argv[2])
    if sys.argv[1] == "stops":
        return stops(sys.argv[2], sys.argv[3])
    if sys.argv[1] == "texts":
        return shown_nodes(sys.argv[2], sys.argv[3], lambda node, states: True)
    app = application(sys.argv[2])
    if app is None:
        return 2
    if sys.argv[1] == "tree":
        for node in nodes(app):
            names = actions(node)
            if not node.name and not names:
                continue
            showing = node.getState().contains(pyatspi.STATE_SHOWING)
            print("\t".join([node.getRoleName(), node.name.replace("\n", " "), ",".join(names),
                             "showing" if showing else "hidden"]))
        return 0
    if sys.argv[1] == "details":
        for node in nodes(app):
            showing = node.getState().contains(pyatspi.STATE_SHOWING)
            print("\t".join([node.getRoleName(), node.name.replace("\n", " "), ",".join(labels(node)),
                             text(node).replace("\n", " "), "showing" if showing else "hidden"]))
        return 0
    wanted, verb = sys.argv[3], sys.argv[4]
    for node in nodes(app):
        if node.name == wanted:
            names = actions(node)
            if verb not in names:
                return 3
            node.queryAction().doAction(names.index(verb))
            return 0
    return 3


sys.exit(main())
