#!/usr/bin/python3
# tests/e2e/atspi.py - reads the program's text area through AT-SPI from another process, as a screen reader does.
#
#   atspi.py area PID PREFIX   the text area of the program PID: its text into PREFIX.text
#                              (UTF-8, exactly), its role, name, description, states, caret
#                              and the caret's cell on the screen into PREFIX.info, one
#                              key=value a line; status 1 while there is no such area
#   atspi.py tree PID          the program's accessible tree, the area's first rows and caret
#   atspi.py buttons PID       each push button: "name|key binding of its press|states"
#   atspi.py listen LOG        writes the caret, text and name events of the text area
#                              of any program into LOG, one a line ("caret 86", "insert 96
#                              1 6", "delete 0 1294", "name ..." with the name the
#                              event carries), after a first line
#                              "ready"; a text longer than 12 characters is left out
#   atspi.py offset FILE COL ROW  the offset of a cell in a text like PREFIX.text, for a
#                              row whose cells before COL are single characters
#   atspi.py session CMD...    runs CMD (a private session bus and what runs in it) and
#                              waits until every process it started has ended, its bus
#                              daemons too, reaping them; CMD's exit status
import os
import signal
import sys

pyatspi = None  # imported by the commands that read: it joins the accessibility bus

AREA_NAME = "16進ダンプ"


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away meanwhile
            continue
    return None


def find_area(node):
    if node is None:
        return None
    try:
        if node.getRole() == pyatspi.ROLE_TEXT and node.name.startswith(AREA_NAME):
            return node
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return None
    for child in children:
        found = find_area(child)
        if found is not None:
            return found
    return None


def states(node):
    names = []
    for s in node.getState().getStates():
        names.append(pyatspi.stateToString(s) if hasattr(pyatspi, "stateToString") else str(s))
    return ",".join(sorted(n.replace(" ", "-") for n in names))


def area_command(pid, prefix):
    area = find_area(application(pid))
    if area is None:
        return 1
    text = area.queryText()
    caret = text.caretOffset
    extents = text.getCharacterExtents(caret, pyatspi.DESKTOP_COORDS)
    with open(prefix + ".text", "w", encoding="utf-8", newline="") as out:
        out.write(text.getText(0, -1))
    with open(prefix + ".info", "w", encoding="utf-8") as out:
        out.write("role=%s\n" % area.getRoleName())
        out.write("name=%s\n" % area.name)
        out.write("description=%s\n" % area.description)
        out.write("states=%s\n" % states(area))
        out.write("count=%d\n" % text.characterCount)
        out.write("caret=%d\n" % caret)
        out.write("caret-cell=%d %d %d %d\n" % tuple(extents))
    return 0


def tree_command(pid):
    def show(node, depth):
        line = "  " * depth + "%s %r" % (node.getRoleName(), node.name)
        print(line)
        if node.getRole() == pyatspi.ROLE_TEXT and node.name.startswith(AREA_NAME):
            text = node.queryText()
            print("  " * depth + "  description %r" % node.description)
            print("  " * depth + "  states %s" % states(node))
            print("  " * depth + "  caret %d of %d characters" % (text.caretOffset, text.characterCount))
            for number, row in enumerate(text.getText(0, -1).split("\n")[:7]):
                print("  " * depth + "  row %d: %r" % (number, row))
        for i in range(node.childCount):
            show(node.getChildAtIndex(i), depth + 1)

    app = application(pid)
    if app is None:
        return 1
    show(app, 0)
    return 0


def buttons_command(pid):
    """Each push button of the program: its name, its press action's key binding, its states."""
    def walk(node):
        try:
            if node.getRole() == pyatspi.ROLE_PUSH_BUTTON:
                action = node.queryAction()
                keys = [action.getKeyBinding(i) for i in range(action.nActions) if action.getName(i).lower() == "press"]
                print("%s|%s|%s" % (node.name, ",".join(keys), states(node)))
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            return
        for child in children:
            walk(child)

    app = application(pid)
    if app is None:
        return 1
    walk(app)
    return 0


def listen_command(log):
    out = open(log, "a", encoding="utf-8", buffering=1)

    def heard(event):
        try:
            if not event.source.name.startswith(AREA_NAME):
                return  # the open dialog's name field, a window's title
        except Exception:
            return
        kind = event.type
        if kind.startswith("object:text-caret-moved"):
            out.write("caret %d\n" % event.detail1)
        elif kind.startswith("object:text-changed:insert") or kind.startswith("object:text-changed:delete"):
            what = "insert" if ":insert" in kind else "delete"
            text = event.any_data if isinstance(event.any_data, str) else ""
            shown = text if len(text) <= 12 else ""
            out.write(("%s %d %d %s" % (what, event.detail1, event.detail2, shown)).rstrip() + "\n")
        elif kind.startswith("object:property-change:accessible-name"):
            # The new name as the event carries it, which a screen reader compares with
            # the name it last heard (an event that carries no text shows as "?").
            said = event.any_data if isinstance(event.any_data, str) else "?"
            out.write("name %s\n" % said)

    for kind in ("object:text-caret-moved", "object:text-changed", "object:property-change:accessible-name"):
        pyatspi.Registry.registerEventListener(heard, kind)
    out.write("ready\n")
    pyatspi.Registry.start()
    return 0


def offset_command(path, col, row):
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.read().split("\n")
    print(sum(len(line) + 1 for line in lines[:row]) + col)
    return 0


def session_command(argv):
    # The bus daemons outlive dbus-run-session by a moment: they are made this process's
    # children when their parents end, so that they are waited for here.
    import ctypes

    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    child = os.fork()
    if child == 0:
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    status = 1

    def stop_the_rest(signum, frame):
        # Whatever is still there long after the command ended: asked to end, then made to.
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            if parent == os.getpid():
                sys.stderr.write("atspi.py: process %s did not end with its session; stopping it\n" % entry)
                os.kill(int(entry), signal.SIGTERM if signum == signal.SIGALRM else signal.SIGKILL)
        signal.signal(signal.SIGALRM, lambda s, f: stop_the_rest(signal.SIGKILL, f))
        signal.alarm(10)

    while True:
        try:
            pid, st = os.waitpid(-1, 0)
        except ChildProcessError:
            break
        except InterruptedError:
            continue
        if pid == child:
            code = os.waitstatus_to_exitcode(st)
            status = code if code >= 0 else 128 - code
            signal.signal(signal.SIGALRM, stop_the_rest)
            signal.alarm(30)
    return status


def main(argv):
    global pyatspi
    if len(argv) > 1 and argv[1] in ("area", "tree", "buttons", "listen"):
        import pyatspi as module

        pyatspi = module
    if len(argv) == 4 and argv[1] == "area":
        return area_command(int(argv[2]), argv[3])
    if len(argv) == 3 and argv[1] == "tree":
        return tree_command(int(argv[2]))
    if len(argv) == 3 and argv[1] == "buttons":
        return buttons_command(int(argv[2]))
    if len(argv) == 3 and argv[1] == "listen":
        return listen_command(argv[2])
    if len(argv) == 5 and argv[1] == "offset":
        return offset_command(argv[2], int(argv[3]), int(argv[4]))
    if len(argv) > 2 and argv[1] == "session":
        return session_command(argv[2:])
    sys.stderr.write("usage: atspi.py area PID PREFIX | tree PID | buttons PID | listen LOG | offset FILE COL ROW | session CMD...\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
