#!/usr/bin/python3
"""A Linux and a Windows workstation on one shared folder: the same program
logic built for each (mixed_appender), the Windows one under Wine, append
to one table and take identifiers from one counter at the same time, for
many rounds. Every append must be stored once, every identifier be
unique, and the file be read back whole by the independent reader
(dbfread).

usage: mixed_workstations.py LINUX_APPENDER WINDOWS_APPENDER [ROUNDS]
"""
import os
import subprocess
import sys
import tempfile
import time

import dbfread


def main():
    linux, windows = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    with tempfile.TemporaryDirectory(prefix="corrimeta-mixed-") as folder:
        subprocess.run([linux, folder, "--create"], check=True)
        env = dict(os.environ, WINEDEBUG="-all")
        # Wine sees the Linux root as drive Z:.
        win_folder = "Z:" + folder
        procs = [
            subprocess.Popen(["wine", windows, win_folder, "windows", str(rounds)], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True),
            subprocess.Popen([linux, folder, "linux", str(rounds)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True),
        ]
        deadline = time.monotonic() + 120
        while not all(os.path.exists(os.path.join(folder, "ready-" + s)) for s in ("linux", "windows")):
            if time.monotonic() > deadline or any(p.poll() is not None for p in procs):
                break
            time.sleep(0.01)
        open(os.path.join(folder, "go"), "w").close()
        failed = False
        for p in procs:
            out, err = p.communicate(timeout=600)
            if p.returncode != 0:
                print(f"{p.args[0]} {p.args[-2] if len(p.args) > 2 else ''} failed ({p.returncode}): {err.strip()}")
                failed = True
        records = list(dbfread.DBF(os.path.join(folder, "Gruppi.dbf"), encoding="cp1252"))
        names = [r["NOME_GRUPP"] for r in records]
        ids = [r["ID_GRUPPO"] for r in records]
        expected = {f"{station} {i}" for station in ("linux", "windows") for i in range(1, rounds + 1)}
        lost = len(expected - set(names))
        # How often the file changes hands between the stations, in record order.
        turns = sum(1 for a, b in zip(names, names[1:]) if a.split()[0] != b.split()[0])
        twice = len(names) - len(set(names))
        clashes = len(ids) - len(set(ids))
        with open(os.path.join(folder, "Corrimeta.Ini"), encoding="cp1252") as f:
            counter = f.read()
        print(f"rounds {rounds} per station, appends {len(records)}, lost {lost}, stored twice {twice}, "
              f"identifiers shared {clashes}, highest identifier {max(ids) if ids else 0}, "
              f"turns between stations {turns}")
        ok = (not failed and lost == 0 and twice == 0 and clashes == 0 and len(records) == 2 * rounds
              and sorted(ids) == list(range(1, 2 * rounds + 1)) and f"UltimoGruppo={2 * rounds}" in counter
              and turns > 0)
        if not ok:
            print("counter file:", counter.strip().replace("\r\n", " | "))
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
