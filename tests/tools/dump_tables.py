# Reads every table of a program folder with dbfread (a reader nobody here
# wrote) and prints, per file, its header and field list and its records:
#   T <relative path> <dbversion> <language driver> <record count>
#   F <name> <type> <length> <decimals>
#   R <field>=<repr(value)> ...
# Usage: dump_tables.py PROGRAM_FOLDER
import os
import sys

import dbfread

root = sys.argv[1]
paths = ['cfg.dbf'] + sorted(os.path.join('Archivi', f) for f in os.listdir(os.path.join(root, 'Archivi')))
for rel in paths:
    t = dbfread.DBF(os.path.join(root, rel), encoding='cp1252', load=True, char_decode_errors='strict')
    h = t.header
    print('T', rel, h.dbversion, h.language_driver, len(t.records) + len(t.deleted))
    for f in t.fields:
        print('F', f.name, f.type, f.length, f.decimal_count)
    for r in t.records:
        print('R', ' '.join('%s=%r' % (k, v) for k, v in r.items()))
