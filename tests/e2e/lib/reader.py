"""The window as a screen reader sees it, over AT-SPI: every control's role and name, and a
connection made with the reader's own actions (the switch's action, the PIN typed as a reader
types, the state read from the tree).

    reader.py names                 prints "role|name" for every named node of the window
    reader.py connect PIN STATE     toggles "Connect", types PIN, waits for STATE in the tree
"""

import sys
import time

import pyatspi

APPLICATION = "vortane-hub"


def application(seconds=30):
    until = time.time() + seconds
    while time.time() < until:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == APPLICATION and app.childCount > 0:
                return app
        time.sleep(0.2)
    sys.exit("the window never showed on the accessibility bus")


def nodes(root):
    stack = [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        yield node
        stack.extend(node[i] for i in range(node.childCount))


def find(app, wanted, seconds=30):
    until = time.time() + seconds
    while time.time() < until:
        for node in nodes(app):
            if wanted(node):
                return node
        time.sleep(0.2)
    return None


def act(node, action_names):
    actions = node.queryAction()
    for index in range(actions.nActions):
        if actions.getName(index) in action_names:
            return actions.doAction(index)
    sys.exit("no %s action on %s" % (action_names, node.name))


def type_counted(dialog, character, typed, last):
    """Types one character as a reader does, again until the dialog counts it: the field takes
    the keyboard only once the dialog has opened. The last one closes the dialog."""
    wanted = "%d of 8 typed" % typed
    for _ in range(20):
        pyatspi.Registry.generateKeyboardEvent(0, character, pyatspi.KEY_STRING)
        if last:
            return
        until = time.time() + 1
        while time.time() < until:
            if dialog.name.endswith(wanted):
                return
            time.sleep(0.05)
    sys.exit("the dialog never counted " + wanted)


def names():
    app = application()
    for node in nodes(app):
        if node.name:
            print("%s|%s" % (node.getRoleName(), node.name))


def connect(pin, state):
    app = application()
    switch = find(app, lambda n: n.name == "Connect")
    if switch is None:
        sys.exit("no control named Connect")
    act(switch, ("Toggle", "toggle", "Press", "press"))
    dialog = find(app, lambda n: n.name.startswith("Enter the 8-character PIN"))
    if dialog is None:
        sys.exit("the PIN dialog did not open")
    print("dialog: " + dialog.name)
    for typed, character in enumerate(pin, start=1):
        type_counted(dialog, character, typed, last=typed == len(pin))
    reached = find(app, lambda n: n.getRoleName() == "status bar" and n.name == state, 60)
    if reached is None:
        sys.exit("the state line never read " + state)
    print("state: " + reached.name)


if __name__ == "__main__":
    if sys.argv[1] == "names":
        names()
    else:
        connect(sys.argv[2], sys.argv[3])
