#!/usr/bin/python3
"""Helpers for walking the program as a person would, on the accessibility bus (built on
uidriver): starting and stopping the program in a program folder, finding controls without
descending into the cells of long lists (a list of 300 athletes has thousands of cells on the bus,
which makes every plain walk take seconds), waiting for windows, message boxes and enabled
states, keyboard input through xdotool, screenshots, and reading tables with dbfread."""
import os
import subprocess
import time

import pyatspi
import uidriver as ui

DBF_OPTS = dict(encoding='cp1252', ignore_missing_memofile=True, char_decode_errors='replace')


# ------------------------------------------------------------------ the program

class NoDisplay(RuntimeError):
    """The virtual display was taken by another program before this one could open it."""


def start(program, folder, timeout=30.0):
    """Starts the program in its program folder (its output goes to program.log beside the
    folder); returns (process, application on the bus)."""
    log_path = os.path.join(os.path.dirname(os.path.abspath(folder)), 'program.log')
    log = open(log_path, 'ab')
    p = subprocess.Popen([program], cwd=folder, stdout=log, stderr=subprocess.STDOUT)
    log.close()
    try:
        a = ui.app(os.path.basename(program), timeout=timeout)
        # The main window is on the bus once its buttons are.
        find(a, 'push button', 'Configura mail', timeout=timeout)
    except Exception as e:
        stop(p)
        with open(log_path, 'rb') as f:
            text = f.read().decode('utf-8', 'replace')
        if 'could not connect to display' in text:
            raise NoDisplay(text.strip().splitlines()[0])
        raise RuntimeError(f'{e}; program output: {text.strip()[-300:]!r}')
    return p, a


def stop(p):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait(10)


# ------------------------------------------------------------------ the bus

def walk(node, depth=0, limit=40):
    """Like uidriver.walk, without the rows and cells of tables and lists."""
    if node is None or depth > limit:
        return
    yield node, depth
    try:
        role = node.getRoleName()
        n = node.childCount
    except Exception:
        return
    if role in ('table', 'tree table', 'list') and depth > 0:
        return
    for i in range(n):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1, limit)


def _matches(node, role, name, contains, showing):
    try:
        r, n = node.getRoleName(), node.name or ''
    except Exception:
        return False
    if role and r != role:
        return False
    if name is not None and not ((name in n) if contains else (n == name)):
        return False
    if showing and not node.getState().contains(pyatspi.STATE_SHOWING):
        return False
    return True


def find(root, role=None, name=None, timeout=10.0, contains=False, showing=False):
    end = time.time() + timeout
    while True:
        for node, _ in walk(root):
            if _matches(node, role, name, contains, showing):
                return node
        if time.time() > end:
            raise LookupError(f'no {role or "control"} named {name!r}')
        time.sleep(0.2)


def find_all(root, role=None, name=None, contains=False):
    return [n for n, _ in walk(root) if _matches(n, role, name, contains, False)]


def window(a, title, timeout=15.0):
    """The top-level window (dialog or frame) of the application with this title."""
    end = time.time() + timeout
    while True:
        for i in range(a.childCount):
            try:
                w = a.getChildAtIndex(i)
                if w is not None and w.name == title and w.getRoleName() in ('dialog', 'frame', 'window'):
                    return w
            except Exception:
                pass
        if time.time() > end:
            raise LookupError(f'no window titled {title!r}')
        time.sleep(0.2)


def gone(a, title, timeout=15.0):
    """True once no top-level window of the application carries this title."""
    end = time.time() + timeout
    while time.time() < end:
        names = []
        for i in range(a.childCount):
            try:
                names.append(a.getChildAtIndex(i).name)
            except Exception:
                pass
        if title not in names:
            return True
        time.sleep(0.2)
    return False


def enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


def wait_enabled(node, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        if enabled(node):
            return True
        time.sleep(0.1)
    return False


def text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except Exception:
        return node.name or ''


def alerts(a):
    """[(title, text, buttons)] of every message box open in the application."""
    out = []
    for node, _ in walk(a):
        try:
            if node.getRoleName() != 'alert':
                continue
        except Exception:
            continue
        texts = [n.name for n, _ in walk(node) if n.getRoleName() == 'label' and n.name]
        buttons = [n.name.replace('&', '') for n, _ in walk(node) if n.getRoleName() == 'push button']
        out.append((node.name, '\n'.join(texts), buttons))
    return out


def wait_alert(a, timeout=15.0):
    end = time.time() + timeout
    while time.time() < end:
        got = alerts(a)
        if got:
            return got[0]
        time.sleep(0.2)
    return None


def answer(a, button, timeout=10.0):
    """Presses the named button of the first open message box; False when there is none."""
    end = time.time() + timeout
    while time.time() < end:
        for node, _ in walk(a):
            try:
                if node.getRoleName() != 'alert':
                    continue
                for b, _ in walk(node):
                    if b.getRoleName() == 'push button' and b.name.replace('&', '') == button:
                        ui.press(b)
                        return True
            except Exception:
                pass
        time.sleep(0.2)
    return False


def no_alert_left(a, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        if not alerts(a):
            return True
        time.sleep(0.2)
    return False


def focus(node):
    node.queryComponent().grabFocus()
    time.sleep(0.3)


def keys(*names):
    """Keys to the focused window, as typed on the keyboard (xdotool names: Return, Tab, F...)."""
    subprocess.run(['xdotool', 'key', '--delay', '80', *names], check=True)
    time.sleep(0.4)


def screenshot(path):
    subprocess.run(['import', '-window', 'root', path], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


# ------------------------------------------------------------------ files

def table_path(folder, name):
    d = os.path.join(folder, 'Archivi')
    for e in os.listdir(d):
        if e.lower() == name.lower() or (os.path.splitext(e)[0].lower() == name.lower() and e.lower().endswith('.dbf')):
            return os.path.join(d, e)
    raise FileNotFoundError(name)


def records(folder, name):
    from dbfread import DBF
    return list(DBF(table_path(folder, name), **DBF_OPTS))


def ini_value(folder, section, key):
    """The value of key in section of Corrimeta.Ini (names without regard to case), or None."""
    path = os.path.join(folder, 'Corrimeta.Ini')
    current = None
    with open(path, encoding='latin-1') as f:
        for line in f:
            line = line.strip()
            if line.startswith('[') and line.endswith(']'):
                current = line[1:-1].strip().lower()
            elif current == section.lower() and '=' in line:
                k, v = line.split('=', 1)
                if k.strip().lower() == key.lower():
                    return v.strip()
    return None


def find_button(root, caption, timeout=10.0):
    """The push button whose caption, without surrounding blanks, is caption (the main window's
    captions carry blanks: "   Gruppi        ")."""
    end = time.time() + timeout
    while True:
        for node, _ in walk(root):
            try:
                if node.getRoleName() == 'push button' and (node.name or '').strip() == caption:
                    return node
            except Exception:
                pass
        if time.time() > end:
            raise LookupError(f'no button {caption!r}')
        time.sleep(0.2)


def wait_state(node, want_enabled, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        if enabled(node) == want_enabled:
            return True
        time.sleep(0.1)
    return False


def type_keys(text):
    """Types text on the keyboard into the focused control."""
    subprocess.run(['xdotool', 'type', '--delay', '60', text], check=True)
    time.sleep(0.3)
