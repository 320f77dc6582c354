# Checks the demo season of a program folder with dbfread, against the rules
# of the archive written out again here (category codes, scores, the numbers
# the finish-order window gives), not against our own code.
# Prints one line per fault, or OK.
# Usage: check_demo.py PROGRAM_FOLDER TODAY(yyyy-mm-dd)
import configparser
import datetime
import os
import struct
import sys
import zlib

import dbfread

root = sys.argv[1]
today = datetime.date.fromisoformat(sys.argv[2])
faults = []


def fault(msg):
    faults.append(msg)


def table(name):
    return list(dbfread.DBF(os.path.join(root, 'Archivi', name), encoding='cp1252', char_decode_errors='strict'))


gruppi = table('Gruppi.dbf')
atleti = table('Atleti.dbf')
tipi = table('TipoGara.Dbf')
trofei = table('Trofei.Dbf')
gare = table('ElencoGare.Dbf')
iscritti = table('Iscritti.Dbf')
arrivi = table('Arrivi.Dbf')
default_bounds = [35, 40, 45, 50, 55, 60, 65, 70]


def category(anno, sesso, men, women, year):
    """The code of the bracket: blank at or below bound 1, the lower bound of
    the first straddling pair, bound 8 above it; blank for another sex."""
    bounds = men if sesso == 'M' else women if sesso == 'F' else None
    if bounds is None:
        return ''
    digits = ''
    for c in anno:
        if not c.isdigit():
            break
        digits += c
    age = year - int(digits or '0')
    if age <= bounds[0]:
        return ''
    for k in range(7):
        if bounds[k] < age <= bounds[k + 1]:
            return str(bounds[k])
    return str(bounds[7]) if age > bounds[7] else ''


def bounds_of(rec, s):
    return [int(rec['ETA%d%s' % (n, s)]) for n in range(1, 9)]


def score(race, u, d, sesso, code, iscritto):
    if not iscritto:
        return -9999
    s = {'M': 'U', 'F': 'D'}[sesso]
    pos = u if sesso == 'M' else d
    base = int(race['PUNTI_A' + s])
    value = int(code.strip() or '0')
    bonus = 0
    for n in range(1, 9):
        if int(race['ETA%d%s' % (n, s)]) == value:
            bonus = int(race['PUNTICAT%d%s' % (n, s)])
            break
    return (base if pos == 1 else base - pos) + bonus


# ---- groups, race types, trophies
if len(gruppi) < 4:
    fault('fewer than 4 groups: %d' % len(gruppi))
group_ids = {g['ID_GRUPPO'] for g in gruppi}
if len(group_ids) != len(gruppi) or any(not g['NOME_GRUPP'].strip() for g in gruppi):
    fault('group identifiers not unique or names empty')
for t in ('Corsa su strada', 'Trail', 'Campestre'):
    if t not in {r['TIPOGARA'] for r in tipi}:
        fault('race type missing: ' + t)
if len(trofei) != 2:
    fault('trophies: %d' % len(trofei))
trophy_names = {t['ID_TROFEO']: t['TROFEO'] for t in trofei}

# ---- athletes
if len(atleti) != 300:
    fault('athletes: %d' % len(atleti))
by_id = {a['ID_ATLETA']: a for a in atleti}
if len(by_id) != len(atleti):
    fault('athlete identifiers not unique')
bibs = [a['PETTORALE'] for a in atleti if a['PETTORALE']]
if len(set(bibs)) != len(bibs):
    fault('bibs not unique')
if any(not (b.isdigit() and 1 <= len(b) <= 4) for b in bibs):
    fault('a bib that is not 1-4 digits')
bands = [a['BRACCIALE'] for a in atleti if a['BRACCIALE']]
if len(set(bands)) != len(bands):
    fault('wristbands not unique')
if not bands or any(len(b) != 10 for b in bands):
    fault('wristband codes missing or not 10 characters')
if len({a['NOMINATIVO'] for a in atleti}) != len(atleti):
    fault('athlete names not unique')
if {a['SESSO'] for a in atleti} != {'M', 'F'}:
    fault('sexes: %r' % {a['SESSO'] for a in atleti})
mails = [a['EMAIL'] for a in atleti if a['EMAIL']]
if not mails or any(not m.endswith('@example.org') for m in mails) or len(set(mails)) != len(mails):
    fault('mail addresses missing, not on example.org, or repeated')
for a in atleti:
    if not ('1950' <= a['ANNO_NASC'] <= '2008' and len(a['ANNO_NASC']) == 4):
        fault('birth year %r' % a['ANNO_NASC'])
    if a['ID_GRUPPO'] != 0 and a['ID_GRUPPO'] not in group_ids:
        fault('athlete %d in a missing group' % a['ID_ATLETA'])
    want = category(a['ANNO_NASC'], a['SESSO'], default_bounds, default_bounds, today.year)
    if a['CATEGORIA'] != want:
        fault('athlete %d category %r, expected %r' % (a['ID_ATLETA'], a['CATEGORIA'], want))
    if len(a['CF']) != 16:
        fault('tax code %r' % a['CF'])
if len({a['CATEGORIA'] for a in atleti}) < 5:
    fault('categories hardly vary')

# ---- races
if len(gare) != 6:
    fault('races: %d' % len(gare))
race_by_id = {g['ID_GARA']: g for g in gare}
per_trophy = {}
for g in gare:
    per_trophy.setdefault(g['ID_TROFEO'], []).append(g)
    if trophy_names.get(g['ID_TROFEO']) != g['TROFEO']:
        fault('race %d: trophy copy %r' % (g['ID_GARA'], g['TROFEO']))
    if g['TIPO'] not in {r['TIPOGARA'] for r in tipi}:
        fault('race %d: type %r' % (g['ID_GARA'], g['TIPO']))
    if g['TIPO_ID'] not in (1, 2) or g['PUNTI_AU'] <= 0 or g['PUNTI_AD'] <= 0 or g['COSTOISCR'] <= 0:
        fault('race %d: scoring or fee not filled' % g['ID_GARA'])
    if g['ASSOLUTI_U'] <= 0 or g['ASSOLUTI_D'] <= 0:
        fault('race %d: absolute prizes' % g['ID_GARA'])
    for s, letter in (('U', 'M'), ('D', 'F')):
        b = bounds_of(g, s)
        if b != sorted(b) or b[0] <= 0:
            fault('race %d: brackets %r' % (g['ID_GARA'], b))
        for n in range(1, 9):
            if g['N_CAT%d%s' % (n, s)] != '%s%d' % (letter, b[n - 1]):
                fault('race %d: bracket name %r' % (g['ID_GARA'], g['N_CAT%d%s' % (n, s)]))
            if g['PREMICAT%d%s' % (n, s)] <= 0 or g['PUNTICAT%d%s' % (n, s)] <= 0:
                fault('race %d: bracket %d%s prizes or bonus' % (g['ID_GARA'], n, s))
    for f in ('ORA_RITRO', 'ORA_PART'):
        if len(g[f]) != 8 or g[f][2] != ':' or g[f][5] != ':':
            fault('race %d: %s %r' % (g['ID_GARA'], f, g[f]))
if sorted(len(v) for v in per_trophy.values()) != [3, 3] or 0 in per_trophy:
    fault('races per trophy: %r' % {k: len(v) for k, v in per_trophy.items()})
if sum(1 for g in gare if g['DATA'] == today) != 1:
    fault('not exactly one race today')
if not any(g['DATA'] < today for g in gare) or not any(g['DATA'] > today for g in gare):
    fault('no past or no future race')
if sorted(g['TIPO_ID'] for g in gare).count(2) != 1:
    fault('wristband races: %r' % [g['TIPO_ID'] for g in gare])

# Pictures: path without drive letter, beginning with '\', naming a valid PNG.
pictures = 0
for g in gare:
    for f in ('PERCORSO', 'IMG_TOP', 'IMG_BOTTOM', 'IMG_CART', 'IMG_TOP_P', 'IMG_SFON_P'):
        v = g[f]
        if not v:
            continue
        pictures += 1
        path = v.replace('\\', '/')
        if not v.startswith('\\') or not os.path.isfile(path) or os.path.dirname(path) != os.path.realpath(
                os.path.join(root, 'Percorsi')):
            fault('race %d: %s %r does not name a file in Percorsi' % (g['ID_GARA'], f, v))
            continue
        data = open(path, 'rb').read()
        if data[:8] != b'\x89PNG\r\n\x1a\n':
            fault('%s: not a PNG' % path)
            continue
        pos, idat, width, height = 8, b'', 0, 0
        while pos < len(data):
            n, kind = struct.unpack('>I4s', data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + n]
            (crc,) = struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])
            if zlib.crc32(kind + body) != crc:
                fault('%s: bad CRC in %r' % (path, kind))
            if kind == b'IHDR':
                width, height = struct.unpack('>II', body[:8])
            if kind == b'IDAT':
                idat += body
            pos += 12 + n
        if len(zlib.decompress(idat)) != height * (1 + 3 * width):
            fault('%s: pixel data of the wrong size' % path)
if pictures < 2:
    fault('pictures referenced: %d' % pictures)

# ---- registrations
seen = set()
registration = {}
for r in iscritti:
    a, g = by_id.get(r['ID_ATLETA']), race_by_id.get(r['ID_GARA'])
    if a is None or g is None:
        fault('registration %d: athlete or race missing' % r['ID_ISCRIZI'])
        continue
    key = (r['ID_GARA'], r['ID_ATLETA'])
    if key in seen:
        fault('athlete %d registered twice for race %d' % (key[1], key[0]))
    seen.add(key)
    registration[key] = r
    if g['DATA'] > today:
        fault('registration for a future race %d' % g['ID_GARA'])
    if not r['DATAISCR'] or r['DATAISCR'] > g['DATA'] or r['DATAISCR'] > today:
        fault('registration %d dated %r' % (r['ID_ISCRIZI'], r['DATAISCR']))
    copies = (r['NOMEGARA'] == g['NOME'] and r['NOMEATLETA'] == a['NOMINATIVO'] and r['ID_GRUPPO'] == a['ID_GRUPPO']
              and r['PETTORALE'] == a['PETTORALE'] and r['BRACCIALE'] == a['BRACCIALE'])
    if not copies:
        fault('registration %d: copies differ from athlete or race' % r['ID_ISCRIZI'])
    if r['QUOTAISCR'] != g['COSTOISCR'] or r['PAGATOISCR'] is not True or r['TIPOISCR'] != 'RITROVO':
        fault('registration %d: fee, paid flag or kind' % r['ID_ISCRIZI'])
    if len(r['ORAISCR']) != 8:
        fault('registration %d: time %r' % (r['ID_ISCRIZI'], r['ORAISCR']))
    if g['TIPO_ID'] == 2 and not r['BRACCIALE']:
        fault('registration %d for a wristband race without wristband' % r['ID_ISCRIZI'])
    want = category(a['ANNO_NASC'], a['SESSO'], bounds_of(g, 'U'), bounds_of(g, 'D'), r['DATAISCR'].year)
    if r['CATEGORIA'] != want:
        fault('registration %d category %r, expected %r' % (r['ID_ISCRIZI'], r['CATEGORIA'], want))
if len({r['ID_ISCRIZI'] for r in iscritti}) != len(iscritti):
    fault('registration identifiers not unique')
for g in gare:
    has = any(k[0] == g['ID_GARA'] for k in seen)
    if has != (g['DATA'] <= today):
        fault('race %d: registrations %s' % (g['ID_GARA'], 'present' if has else 'missing'))

# ---- arrivals, race by race in overall order, as the finish-order window numbers them
unregistered = 0
for g in gare:
    rows = sorted((r for r in arrivi if r['ID_GARA'] == g['ID_GARA']), key=lambda r: r['ORD_ARRIVO'])
    if bool(rows) != (g['DATA'] < today):
        fault('race %d: arrivals %s' % (g['ID_GARA'], 'present' if rows else 'missing'))
    if [r['ORD_ARRIVO'] for r in rows] != list(range(1, len(rows) + 1)):
        fault('race %d: ORD_ARRIVO not 1..%d' % (g['ID_GARA'], len(rows)))
    u = d = 1
    last_end = ''
    athletes_seen = set()
    for r in rows:
        a = by_id.get(r['ID_ATLETA'])
        if a is None:
            fault('arrival of a missing athlete %d' % r['ID_ATLETA'])
            continue
        if r['ID_ATLETA'] in athletes_seen:
            fault('athlete %d arrives twice in race %d' % (r['ID_ATLETA'], g['ID_GARA']))
        athletes_seen.add(r['ID_ATLETA'])
        reg = registration.get((g['ID_GARA'], r['ID_ATLETA']))
        paid = bool(reg and reg['PAGATOISCR'])
        if r['ISCRITTO'] != paid:
            fault('race %d arrival %d: ISCRITTO %r' % (g['ID_GARA'], r['ORD_ARRIVO'], r['ISCRITTO']))
        want_u = u if a['SESSO'] == 'M' and paid else 0
        want_d = d if a['SESSO'] == 'F' and paid else 0
        if (r['ORD_ARR_U'], r['ORD_ARR_D']) != (want_u, want_d):
            fault('race %d arrival %d: positions %d/%d, expected %d/%d' %
                  (g['ID_GARA'], r['ORD_ARRIVO'], r['ORD_ARR_U'], r['ORD_ARR_D'], want_u, want_d))
        u += a['SESSO'] == 'M' and paid
        d += a['SESSO'] == 'F' and paid
        want = score(g, r['ORD_ARR_U'], r['ORD_ARR_D'], r['SESSO'], r['CATEGORIA'], r['ISCRITTO'])
        if r['PUNTEGGIO'] != want:
            fault('race %d arrival %d: points %d, expected %d' % (g['ID_GARA'], r['ORD_ARRIVO'], r['PUNTEGGIO'], want))
        unregistered += r['PUNTEGGIO'] == -9999
        copies = (r['GARA'] == g['NOME'] and r['ID_TROFEO'] == g['ID_TROFEO'] and r['TROFEO'] == g['TROFEO']
                  and r['NOME_ATLET'] == a['NOMINATIVO'] and r['SESSO'] == a['SESSO']
                  and r['CATEGORIA'] == a['CATEGORIA'] and r['ID_GRUPPO'] == a['ID_GRUPPO'] and r['EMAIL'] == a['EMAIL'])
        if not copies:
            fault('race %d arrival %d: copies differ' % (g['ID_GARA'], r['ORD_ARRIVO']))
        typed = (r['PETTORALE'], r['BRACCIALE'])
        if typed != ((a['PETTORALE'], '') if g['TIPO_ID'] == 1 else ('', a['BRACCIALE'])):
            fault('race %d arrival %d: typed %r' % (g['ID_GARA'], r['ORD_ARRIVO'], typed))
        if r['ORA_START'] != g['ORA_PART'] or not (r['ORA_END'] > r['ORA_START']) or r['ORA_END'] < last_end:
            fault('race %d arrival %d: times %s %s' % (g['ID_GARA'], r['ORD_ARRIVO'], r['ORA_START'], r['ORA_END']))
        last_end = r['ORA_END']
        if r['PREMIO'] != '':
            fault('race %d arrival %d: prize before prize-giving' % (g['ID_GARA'], r['ORD_ARRIVO']))
if unregistered < 2:
    fault('unregistered finishers: %d' % unregistered)

# ---- counters: each the highest identifier of its table
ini = configparser.ConfigParser()
ini.optionxform = str
ini.read(os.path.join(root, 'Corrimeta.Ini'), encoding='cp1252')
for key, rows, field in (('UltimaGara', gare, 'ID_GARA'), ('UltimoAtleta', atleti, 'ID_ATLETA'),
                         ('UltimoGruppo', gruppi, 'ID_GRUPPO'), ('UltimoIscritto', iscritti, 'ID_ISCRIZI'),
                         ('UltimoTrofeo', trofei, 'ID_TROFEO')):
    if int(ini['CODICI'][key]) != max(r[field] for r in rows):
        fault('%s = %s, highest %s %d' % (key, ini['CODICI'][key], field, max(r[field] for r in rows)))

print('\n'.join(faults) if faults else 'OK')
