#!/usr/bin/python3
"""Finds an application's controls through the accessibility bus (pyatspi).

    atspi_reader.py APP NAME:ROLE:ACTION...

For each control: a line "found NAME|ROLE|STATE,STATE..." and a line
"extents NAME X Y WIDTH HEIGHT" (screen coordinates), or "missing NAME",
and after invoking ACTION (none when empty) "invoked NAME ACTION" or "no
action NAME ACTION". An empty ROLE takes any role; the ACTION "text=TEXT"
(which may hold ":") sets an editable text to TEXT ("typed NAME"). Of
several controls alike, the first one showing. These ACTIONs only read:
"extents" prints the extents line for each further control alike showing,
"texts" a line "text ROLE|NAME" for each of the control's descendants in
order (a table's cells row by row), "shown texts" the same for those
showing only (not a recycled cell a list hides), "choices" a line "choice NAME|STATE,..."
for each list item among its descendants (a chooser's choices), "value" a line "value NAME CURRENT
MINIMUM MAXIMUM" (a meter's or slider's value; "no value NAME" without one),
"content" a line "content NAME|TEXT" (a text's content as shown; "no content
NAME" without one), "description" a line "description NAME|TEXT" (Qt gives a
widget's tool tip when it has no description of its own). "wait" waits up to
60 s for a control alike to show (one that an earlier press opens), then
reads it as with no ACTION.
A ":" in a NAME is written "\\:", a ">" "\\>" (and so in the lines).
A NAME "OUTER>INNER" looks for INNER among the descendants of the first
control named OUTER (of several alike, the first one showing): one of two
controls of the same name, the one inside a panel; the lines name it
"OUTER>INNER".
Waits up to 60 s for the application to show up.
"""
import re
import sys
import time

import pyatspi
from gi.repository import GLib


def application(name):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    return None


def descendants(accessible):
    """The descendants in order, passing over those that go while walked (a
    window the application replaces)."""
    try:
        count = accessible.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = accessible.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            yield child
            yield from descendants(child)


def named(accessible, name, role=None):
    try:
        return accessible.name == name and (not role or accessible.getRoleName() == role)
    except Exception:
        return False


def role_of(accessible):
    """The role, or none for a control that has gone."""
    try:
        return [accessible.getRoleName()]
    except Exception:
        return []


def showing_now(accessible):
    try:
        return accessible.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def texts(accessible, shown_only=False):
    for child in descendants(accessible):
        try:
            if shown_only and not showing_now(child):
                continue
            yield child.getRoleName(), child.name
        except Exception:
            continue


def extents(accessible, name):
    try:
        box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        return
    print("extents", name, box.x, box.y, box.width, box.height, flush=True)


def read(found, name, action, showing):
    """The control's lines; it may go while read (an alert closing)."""
    states = sorted(pyatspi.stateToString(s) for s in found.getState().getStates())
    print("found %s|%s|%s" % (name, found.getRoleName(), ",".join(states)), flush=True)
    extents(found, name)
    if not action or action == "wait":
        return
    if action == "extents":
        for each in showing:
            if each is not found:
                extents(each, name)
        return
    if action.startswith("text="):
        found.queryEditableText().setTextContents(action[len("text="):])
        print("typed", name, flush=True)
        return
    if action in ("texts", "shown texts"):
        for text in texts(found, action == "shown texts"):
            print("text %s|%s" % text, flush=True)
        return
    if action == "choices":
        for child in descendants(found):
            try:
                if child.getRoleName() == "list item":
                    states = sorted(pyatspi.stateToString(s) for s in child.getState().getStates())
                    print("choice %s|%s" % (child.name, ",".join(states)), flush=True)
            except Exception:
                continue
        return
    if action == "content":
        try:
            text = found.queryText()
        except NotImplementedError:
            print("no content", name, flush=True)
            return
        print("content %s|%s" % (name, text.getText(0, -1)), flush=True)
        return
    if action == "description":
        print("description %s|%s" % (name, found.description), flush=True)
        return
    if action == "value":
        try:
            value = found.queryValue()
        except NotImplementedError:
            print("no value", name, flush=True)
            return
        print("value", name, value.currentValue, value.minimumValue, value.maximumValue,
              flush=True)
        return
    actions = found.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) == action:
            actions.doAction(i)
            print("invoked", name, action, flush=True)
            break
    else:
        names = [actions.getName(i) for i in range(actions.nActions)]
        print("no action", name, action, "actions:", ",".join(names), flush=True)


def main():
    app = application(sys.argv[1])
    if app is None:
        print("no application", sys.argv[1], flush=True)
        return 1
    for spec in sys.argv[2:]:
        name, role, action = re.split(r"(?<!\\):", spec, 2)
        label = name
        name = name.replace("\\:", ":")
        within = app
        parts = re.split(r"(?<!\\)>", name, 1)
        name = parts[-1].replace("\\>", ">")
        if len(parts) == 2:
            outer = parts[0].replace("\\>", ">")
            outers = [a for a in descendants(app) if named(a, outer)]
            within = ([a for a in outers if showing_now(a)] or outers or [None])[0]
            if within is None:
                print("missing", label, "no", outer, flush=True)
                continue
        alike = [a for a in descendants(within) if named(a, name, role)]
        showing = [a for a in alike if showing_now(a)]
        deadline = time.monotonic() + 60
        while action == "wait" and not showing and time.monotonic() < deadline:
            time.sleep(0.05)
            alike = [a for a in descendants(within) if named(a, name, role)]
            showing = [a for a in alike if showing_now(a)]
        found = (showing or alike or [None])[0]
        if found is None:
            roles = [role for a in descendants(within) if named(a, name) for role in role_of(a)]
            print("missing", label, "roles:", ",".join(roles), flush=True)
            continue
        try:
            read(found, label, action, showing)
        except GLib.GError as error:
            # The bus's own words: an object gone, or no answer in time.
            print("missing", label, "gone while read:", error.message, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
