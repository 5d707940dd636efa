# Reads a program's accessible tree from the AT-SPI bus of the session bus in
# DBUS_SESSION_BUS_ADDRESS, as a screen reader would.
#   atspi_probe.py tree APP          one line per named or actionable node:
#                                    role, name, actions (comma-separated) and
#                                    "showing" or "hidden", tab-separated
#   atspi_probe.py do APP NAME ACTION  runs ACTION on the first node called NAME;
#                                    status 3 when there is none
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


def main():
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
