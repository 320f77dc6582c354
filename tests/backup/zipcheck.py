"""Reads a backup archive with Python's zipfile, independently of minizip.

Usage: zipcheck.py ARCHIVE PROGRAM_FOLDER
Prints one tab-separated line per entry, in archive order:
  name, file_size, entry CRC, CRC of the file on disk, compress_type,
  date_time (DOS fields), Unix mode (octal), DOS attribute bits, flag_bits,
  "same"/"differs"/"missing" (entry data against the file on disk),
  compress_size, size of the file compressed by zlib at level 5.
zf.read() checks each entry's CRC; a mismatch ends the run with an error.
"""
import os
import sys
import zipfile
import zlib

sys.stdout.reconfigure(encoding="utf-8")
archive, root = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive) as zf:
    for info in zf.infolist():
        data = zf.read(info)
        src = os.path.join(root, info.filename)
        if os.path.isfile(src):
            with open(src, "rb") as f:
                orig = f.read()
            same = "same" if data == orig else "differs"
            disk_crc = "%08x" % (zlib.crc32(orig) & 0xFFFFFFFF)
            co = zlib.compressobj(5, zlib.DEFLATED, -15)
            level5 = len(co.compress(orig) + co.flush())
        else:
            same, disk_crc, level5 = "missing", "-", -1
        print("\t".join([
            info.filename,
            str(info.file_size),
            "%08x" % info.CRC,
            disk_crc,
            str(info.compress_type),
            "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time,
            "%o" % (info.external_attr >> 16),
            str(info.external_attr & 0xFFFF),
            "%x" % info.flag_bits,
            same,
            str(info.compress_size),
            str(level5),
        ]))
