#!/usr/bin/python3
"""Drives the running client the way a screen-reader user would: finds controls by role and
accessible name over AT-SPI and presses them. Used by scripts/run on a virtual screen.

  drive_home.py --pid PID dump                  print the visible controls
  drive_home.py --pid PID wait NAME [--timeout S]
  drive_home.py --pid PID press NAME [--timeout S] [--contains]
  drive_home.py --pid PID gone NAME [--timeout S]
  drive_home.py --pid PID type NAME TEXT [--timeout S]   fill the text field named NAME

NAME matches the accessible name exactly (or as a part with --contains); with --last the
control found last in the tree wins (a page pushed over another comes after it). Exit code 0
on success, 1 when the control did not show (or go) in time.
"""
import argparse
import sys
import time

import pyatspi

EDITABLE = {"text", "password text", "entry"}
PRESSABLE = {"push button", "toggle button", "list item", "menu item", "check box", "radio button",
             "page tab", "table cell", "label", "panel", "filler"}


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def walk(acc, depth=0):
    if acc is None or depth > 60:
        return
    try:
        states = acc.getState()
        if not states.contains(pyatspi.STATE_SHOWING) and depth > 1:
            return
    except Exception:
        return
    yield acc, depth
    try:
        children = list(acc)
    except Exception:
        children = []
    for child in children:
        yield from walk(child, depth + 1)


def matches(acc, name, contains):
    try:
        text = acc.name or ""
    except Exception:
        return False
    return (name in text) if contains else text == name


def find(pid, name, contains, last=False, editable=False):
    app = find_app(pid)
    if app is None:
        return None
    best = None
    found = None
    for acc, _ in walk(app):
        if not matches(acc, name, contains):
            continue
        try:
            role = acc.getRoleName()
        except Exception:
            role = ""
        if editable:
            if role in EDITABLE:
                found = acc
                if not last:
                    return found
            continue
        try:
            has_action = acc.queryAction().nActions > 0
        except Exception:
            has_action = False
        # A control that can be pressed wins over a label with the same text.
        if has_action and role in PRESSABLE:
            found = acc
            if not last:
                return found
        best = best or acc
    return found or (None if editable else best)


def fill(acc, text):
    # The field's own editing interface: the program sees ordinary text changes.
    editable = acc.queryEditableText()
    return editable.setTextContents(text)


def enabled(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_ENABLED)
    except Exception:
        return False


def press(acc):
    action = acc.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    for wanted in ("press", "click", "activate"):
        if wanted in names:
            return action.doAction(names.index(wanted))
    return action.nActions > 0 and action.doAction(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("command", choices=["dump", "wait", "press", "gone", "type"])
    parser.add_argument("name", nargs="?", default="")
    parser.add_argument("text", nargs="?", default="")
    parser.add_argument("--last", action="store_true")
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("--contains", action="store_true")
    args = parser.parse_args()

    if args.command == "dump":
        app = find_app(args.pid)
        if app is None:
            print("no accessible application for pid %d" % args.pid)
            return 1
        for acc, depth in walk(app):
            try:
                print("%s%s: %r" % ("  " * depth, acc.getRoleName(), acc.name))
            except Exception:
                pass
        return 0

    deadline = time.monotonic() + args.timeout
    while time.monotonic() < deadline:
        acc = find(args.pid, args.name, args.contains, args.last, args.command == "type")
        if args.command == "type":
            if acc is not None and enabled(acc):
                if not fill(acc, args.text):
                    print("drive_home: %r cannot be typed into" % args.name, file=sys.stderr)
                    return 1
                return 0
        elif args.command == "gone":
            if acc is None:
                return 0
        elif acc is not None and (args.command == "wait" or enabled(acc)):
            if args.command == "press" and not press(acc):
                print("drive_home: %r cannot be pressed" % args.name, file=sys.stderr)
                return 1
            return 0
        time.sleep(0.25)
    print("drive_home: %s %r: not in time" % (args.command, args.name), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
