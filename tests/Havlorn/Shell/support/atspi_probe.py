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


def main():
    if sys.argv[1] == "watch":
        return watch(sys.argv[2])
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
