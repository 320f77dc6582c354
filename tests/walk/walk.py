"""What a walk of the real program asserts, on top of screen.py: the window a person sees on top,
a control laid out with a visible, non-empty rectangle inside the screen, the focus where the
next keystroke goes, no message box left open, and a picture of the screen when a step fails.

A walk is a function taking a Walk; run.py starts each on a fresh copy of the demo program folder,
on a display of a laptop's size (session.sh), and keeps the pictures of a failed walk."""
import os
import time

import pyatspi

import screen

# The part of a 1280x800 screen a window can use under a title bar and a task bar.
USABLE_W, USABLE_H = 1280, 720


class StepFailed(AssertionError):
    pass


def extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def showing(node):
    try:
        st = node.getState()
        return st.contains(pyatspi.STATE_SHOWING) and st.contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def focused(node):
    try:
        return node.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:
        return False


class Walk:
    def __init__(self, program, folder, pictures):
        self.program = program
        self.folder = folder
        self.pictures = pictures
        self.proc = None
        self.app = None
        self.main = None
        self.step_no = 0
        self.step_name = ''

    # ------------------------------------------------------------ the program

    def start(self):
        # The display of a fresh session now and then refuses the first
        # client for a moment: the program is started again.
        for attempt in range(3):
            try:
                self.proc, self.app = screen.start(self.program, self.folder)
                break
            except screen.NoDisplay:
                if attempt == 2:
                    raise
                time.sleep(2)
        self.main = screen.window(self.app, 'Corrimeta')
        return self.main

    def stop(self):
        if self.proc is not None:
            screen.stop(self.proc)
            self.proc = None

    def step(self, name):
        """Names the step that follows, for the report and the pictures of a failure."""
        self.step_no += 1
        self.step_name = name
        print(f'  {self.step_no:2d}. {name}', flush=True)

    def picture(self, tag):
        os.makedirs(self.pictures, exist_ok=True)
        path = os.path.join(self.pictures, f'{self.step_no:02d}-{tag}.png')
        screen.screenshot(path)
        return path

    def fail(self, message):
        raise StepFailed(f'step {self.step_no} ({self.step_name}): {message}')

    def check(self, condition, message):
        if not condition:
            self.fail(message)

    # ------------------------------------------------------------ windows

    def top_windows(self):
        """Titles of the application's windows that are on screen."""
        out = []
        for i in range(self.app.childCount):
            try:
                w = self.app.getChildAtIndex(i)
                if w is not None and showing(w):
                    out.append((w.name, w))
            except Exception:
                pass
        return out

    def window(self, title, timeout=20.0):
        """The window titled title, on screen, fitting a laptop's usable screen, and the active
        one: the window a person is looking at and typing into."""
        w = screen.window(self.app, title, timeout=timeout)
        end = time.time() + timeout
        while time.time() < end and not (showing(w) and w.getState().contains(pyatspi.STATE_ACTIVE)):
            time.sleep(0.2)
        self.check(showing(w), f'window {title!r} is not on screen')
        self.check(w.getState().contains(pyatspi.STATE_ACTIVE),
                   f'window {title!r} is not the active window; on screen: {[t for t, _ in self.top_windows()]}')
        x, y, width, height = extents(w)
        self.check(width <= USABLE_W and height <= USABLE_H,
                   f'window {title!r} is {width}x{height}, larger than a 1280x800 screen leaves ({USABLE_W}x{USABLE_H})')
        self.check(x >= 0 and y >= 0 and x + width <= 1280 and y + height <= 800,
                   f'window {title!r} at {x},{y} {width}x{height} runs off the screen')
        self.no_message_box()
        return w

    def closed(self, title, timeout=15.0):
        self.check(screen.gone(self.app, title, timeout), f'window {title!r} did not close')

    def no_message_box(self):
        boxes = screen.alerts(self.app)
        self.check(not boxes, f'an unexpected message box is open: {boxes}')

    # ------------------------------------------------------------ controls

    def find(self, root, role, name, timeout=10.0, contains=False):
        try:
            return screen.find(root, role, name, timeout=timeout, contains=contains, showing=True)
        except LookupError:
            self.fail(f'no {role} named {name!r} on screen')

    def visible(self, root, role, name, contains=False, within=None):
        """The control, on screen with a non-empty rectangle that lies inside its window."""
        node = self.find(root, role, name, contains=contains)
        x, y, w, h = extents(node)
        self.check(w > 0 and h > 0, f'{role} {name!r} has an empty rectangle ({w}x{h})')
        box = extents(within or root)
        self.check(x >= box[0] and y >= box[1] and x + w <= box[0] + box[2] and y + h <= box[1] + box[3],
                   f'{role} {name!r} at {x},{y} {w}x{h} lies outside its window {box}')
        return node

    def focus_on(self, root, role, name, timeout=5.0):
        """Asserts that the keyboard focus is on the named control."""
        end = time.time() + timeout
        node = None
        while time.time() < end:
            node = self.focused_control(root)
            if node is not None and node.getRoleName() == role and (node.name or '') == name:
                return node
            time.sleep(0.2)
        got = f'{node.getRoleName()} {node.name!r}' if node is not None else 'nothing'
        self.fail(f'the focus is on {got}, not on {role} {name!r}')

    def labelled(self, root, role, label):
        """The control a label names: on this bus a drop-down's name is the value it shows,
        and a screen reader reads it by the label that points at it."""
        for node, _ in screen.walk(root):
            try:
                if node.getRoleName() != 'label' or (node.name or '') != label:
                    continue
                for rel in node.getRelationSet():
                    if rel.getRelationType() == pyatspi.RELATION_LABEL_FOR:
                        target = rel.getTarget(0)
                        if target is not None and target.getRoleName() == role:
                            return target
            except Exception:
                continue
        self.fail(f'no {role} labelled {label!r} on screen')

    def focus_on_labelled(self, root, role, label, timeout=5.0):
        """Asserts that the keyboard focus is on the control the label names."""
        target = self.labelled(root, role, label)
        end = time.time() + timeout
        while time.time() < end:
            if focused(target):
                return target
            time.sleep(0.2)
        node = self.focused_control(root)
        got = f'{node.getRoleName()} {node.name!r}' if node is not None else 'nothing'
        self.fail(f'the focus is on {got}, not on the {role} labelled {label!r}')

    def list_has_focus(self, table, timeout=5.0):
        """Whether the keyboard focus is in the list: on it or on one of its cells."""
        end = time.time() + timeout
        while time.time() < end:
            if focused(table):
                return True
            try:
                for i in range(min(table.childCount, 400)):
                    c = table.getChildAtIndex(i)
                    if c is not None and focused(c):
                        return True
            except Exception:
                pass
            time.sleep(0.2)
        return False

    def focused_control(self, root):
        for node, _ in screen.walk(root):
            if focused(node) and node.getRoleName() not in ('dialog', 'frame', 'window', 'filler'):
                return node
        return None

    def press(self, root, name, role='push button'):
        node = self.visible(root, role, name)
        self.check(screen.enabled(node), f'{role} {name!r} is disabled')
        screen.ui.press(node)
        return node

    # ------------------------------------------------------------ message boxes

    def message(self, expect=None, timeout=15.0):
        """The message box that must now be open: (title, text, buttons)."""
        got = screen.wait_alert(self.app, timeout)
        self.check(got is not None, f'no message box appeared (expected {expect!r})')
        if expect is not None:
            self.check(expect in got[1], f'the message box says {got[1]!r}, not {expect!r}')
        return got

    def answer_by_key(self, key, expect=None):
        """Answers the open message box with a key, as a person does (Return, Escape)."""
        got = self.message(expect)
        screen.keys(key)
        # Gone, or followed at once by the next box.
        end = time.time() + 10
        while time.time() < end and any(text == got[1] for _, text, _ in screen.alerts(self.app)):
            time.sleep(0.2)
        self.check(not any(text == got[1] for _, text, _ in screen.alerts(self.app)),
                   f'the message box {got[1]!r} stayed open after {key}')
        return got

    # ------------------------------------------------------------ the keyboard

    def keys(self, *names):
        screen.keys(*names)

    def type(self, text):
        screen.type_keys(text)

    def read(self, seconds):
        """A person reads what is on the screen."""
        time.sleep(seconds)

    # ------------------------------------------------------------ lists

    def rows(self, table):
        try:
            return table.queryTable().nRows
        except Exception:
            return -1

    def cell_text(self, table, row, column):
        t = table.queryTable()
        cell = t.getAccessibleAt(row, column)
        return screen.text_of(cell) if cell is not None else ''

    def headers(self, table):
        t = table.queryTable()
        out = []
        for c in range(t.nColumns):
            h = t.getColumnHeader(c)
            out.append(h.name if h is not None else '')
        return out

    # ------------------------------------------------------------ files

    def records(self, table):
        return screen.records(self.folder, table)

    def stored(self, table, match, timeout=10.0):
        """The records of the table that match, once there are any (a save runs after the
        click returns); an empty list when none came within the time."""
        end = time.time() + timeout
        while True:
            got = [r for r in self.records(table) if match(r)]
            if got or time.time() > end:
                return got
            time.sleep(0.3)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)
