#!/usr/bin/python3
"""The window as a screen reader or a test robot has it: through the AT-SPI accessibility bus.

Used as a module by the bus test, and as a command by make screenshot:
    bus_robot.py press NAME [GROUP]         presses the button NAME (inside the group GROUP)
    bus_robot.py set-text NAME TEXT         sets the text of the edit NAME
    bus_robot.py wait-text NAME TEXT [S]    waits until the edit NAME reads TEXT (S seconds)
    bus_robot.py wait-enabled NAME [S]      waits until the button NAME can be pressed
Each finds the application by the name in BUS_APP (vezizoreza by default).
"""
import os
import sys
import time

import pyatspi
from gi.repository import GLib

APP = os.environ.get("BUS_APP", "vezizoreza")
# Parts of a control that are not controls of their own: the scroll bars of a log.
INNER_ROLES = {"filler", "scroll bar"}


class BusError(Exception):
    pass


def wait_for(condition, seconds, what):
    """Polls condition until it gives something true, which it returns; BusError at the deadline."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = condition()
        except GLib.Error:  # the bus's own: an object that went away between two calls, ask again
            found = None
        if found:
            return found
        if time.monotonic() >= deadline:
            raise BusError("timed out waiting for " + what)
        time.sleep(0.05)


def application(seconds=20):
    def find():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == APP and app.childCount > 0:
                return app
        return None

    return wait_for(find, seconds, "the application %r on the bus" % APP)


def controls(node, parent=None):
    """Every control under node, as (object, the name of the control it stands in)."""
    for child in node:
        if child is None:
            continue
        role = child.getRoleName()
        if role in INNER_ROLES and parent is not None and parent.getRoleName() == "text":
            continue
        yield child, node
        yield from controls(child, child)


def labelled_by(obj):
    return sorted(
        rel.getTarget(i).name
        for rel in obj.getRelationSet()
        if rel.getRelationType() == pyatspi.RELATION_LABELLED_BY
        for i in range(rel.getNTargets())
    )


def label_for(obj):
    return [
        rel.getTarget(i)
        for rel in obj.getRelationSet()
        if rel.getRelationType() == pyatspi.RELATION_LABEL_FOR
        for i in range(rel.getNTargets())
    ]


def find(role, name, group=None):
    """The one control of that role and name (inside the panel named group); BusError otherwise."""
    hits = [
        obj
        for obj, parent in controls(application())
        if obj.getRoleName() == role and obj.name == name and (group is None or parent.name == group)
    ]
    if len(hits) != 1:
        raise BusError("%d controls are %s %r%s" % (len(hits), role, name, " in %r" % group if group else ""))
    return hits[0]


def enabled(obj):
    return obj.getState().contains(pyatspi.STATE_ENABLED)


def press(name, group=None):
    button = find("push button", name, group)
    if not enabled(button):
        raise BusError("%r cannot be pressed" % name)
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        raise BusError("%r has no Press action, only %s" % (name, names))
    action.doAction(names.index("Press"))


def text_of(obj):
    text = obj.queryText()
    return text.getText(0, text.characterCount)


def set_text(name, value, group=None):
    edit = find("text", name, group)
    edit.queryEditableText().setTextContents(value)
    wait_for(lambda: text_of(edit) == value, 5, "%r to read %r" % (name, value))


def wait_text(name, value, seconds=10):
    edit = find("text", name)
    try:
        return wait_for(lambda: text_of(edit) == value, seconds, "")
    except BusError:
        raise BusError("%r reads %r, not %r" % (name, text_of(edit), value)) from None


def wait_enabled(name, seconds=10, group=None):
    button = find("push button", name, group)
    return wait_for(lambda: enabled(button), seconds, "%r to be enabled" % name)


def main(argv):
    try:
        if argv[:1] == ["press"] and len(argv) in (2, 3):
            press(*argv[1:])
        elif argv[:1] == ["set-text"] and len(argv) == 3:
            set_text(argv[1], argv[2])
        elif argv[:1] == ["wait-text"] and len(argv) in (3, 4):
            wait_text(argv[1], argv[2], *[float(s) for s in argv[3:]])
        elif argv[:1] == ["wait-enabled"] and len(argv) in (2, 3):
            wait_enabled(argv[1], *[float(s) for s in argv[2:]])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except BusError as e:
        print("bus_robot: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
