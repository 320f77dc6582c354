#!/usr/bin/python3
"""The athletes' list of N athletes through our print action and through
the ReportLab peer, in turn, several runs each, in one run of this script:
the medians, and the medians of the ratios run by run (ours over
ReportLab's), so a machine whose speed drifts still gives a fair figure.

Ours is timed twice, each as a whole process: up to the preview
(reports_bench --preview-athletes: template rendered and laid out, the
preview opened with the pages in view drawn), and the whole print action
(--print-athletes: the same, then the PDF copy written). The peer is
elenco_atleti_reportlab.py over the same folder, which writes its PDF.

usage: compare_peer.py REPORTS_BENCH [ATHLETES [RUNS]]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(cmd):
    start = time.perf_counter()
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return time.perf_counter() - start, out.strip()


def main():
    bench = sys.argv[1]
    athletes = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    os.environ.update(env)
    with tempfile.TemporaryDirectory(prefix="corrimeta-peer-") as tmp:
        folder = os.path.join(tmp, "programma")
        subprocess.run([bench, "--make-folder", folder, str(athletes)], check=True, capture_output=True)
        peer_pdf = os.path.join(tmp, "reportlab.pdf")
        preview, ours, theirs, preview_ratios, ratios = [], [], [], [], []
        for i in range(runs + 1):  # the first round warms the caches and is not counted
            p, _ = timed([bench, "--preview-athletes", folder])
            a, detail = timed([bench, "--print-athletes", folder])
            b, _ = timed(["/usr/bin/python3", os.path.join(HERE, "elenco_atleti_reportlab.py"), folder, peer_pdf])
            if i == 0:
                continue
            preview.append(p)
            ours.append(a)
            theirs.append(b)
            preview_ratios.append(p / b)
            ratios.append(a / b)
            print(f"run {i}: ours to the preview {p:.2f} s, with the PDF {a:.2f} s ({detail}); ReportLab {b:.2f} s")
        print(f"{athletes} athletes, {runs} runs: ReportLab median {statistics.median(theirs):.2f} s; "
              f"ours to the preview median {statistics.median(preview):.2f} s "
              f"(ratio median {statistics.median(preview_ratios):.2f}), "
              f"with the PDF median {statistics.median(ours):.2f} s (ratio median {statistics.median(ratios):.2f})")

if __name__ == "__main__":
    main()
