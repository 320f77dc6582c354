#!/usr/bin/python3
"""Walks of the real program, as a person uses it: each walk starts the program on a fresh copy of
the demo program folder, on a virtual display of a laptop's size with the accessibility bus (run
this inside session.sh), and goes from the main window by the keys and clicks a person uses.

  run.py PROGRAM DEMO_FOLDER WORK_FOLDER [WALK...]

DEMO_FOLDER is copied for every walk into WORK_FOLDER/<walk>/program; the pictures of a failed
walk's screen are kept in WORK_FOLDER/<walk>/pictures. Exits non-zero when a walk fails."""
import os
import shutil
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import walk  # noqa: E402
import walks  # noqa: E402


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    program, demo, work = (os.path.abspath(a) for a in argv[1:4])
    chosen = argv[4:]
    failed = []
    for name, fn in walks.ALL:
        if chosen and name not in chosen:
            continue
        here = os.path.join(work, name)
        shutil.rmtree(here, ignore_errors=True)
        folder = os.path.join(here, 'program')
        shutil.copytree(demo, folder, symlinks=True)
        w = walk.Walk(program, folder, os.path.join(here, 'pictures'))
        print(f'walk {name}', flush=True)
        started = time.time()
        try:
            w.start()
            fn(w)
            print(f'walk {name}: ok ({time.time() - started:.0f} s)', flush=True)
        except Exception as e:
            try:
                shot = w.picture('failure')
                print(f'  screen at the failure: {shot}')
            except Exception:
                pass
            print(f'walk {name}: FAILED: {e}', flush=True)
            traceback.print_exc()
            failed.append(name)
        finally:
            w.stop()
    if failed:
        print(f'failed walks: {" ".join(failed)}')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
