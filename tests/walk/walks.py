"""The walks: each takes a Walk whose program has just shown its main window on a fresh copy of the
demo season, and goes where a person goes, by the keys and clicks a person uses, checking at each
step what a person sees."""
import datetime
import os
import subprocess
import time

import pyatspi

import screen
import uidriver
from walk import extents

READ = 10  # seconds a person reads a preview before closing it


def open_from_main(w, caption, title):
    w.step(f'"{caption.strip()}" opens "{title}"')
    # The main window's captions carry blanks ("   Gruppi        "): found without them.
    screen.ui.press(screen.find_button(w.main, caption))
    return w.window(title)


def from_maintenance_menu(w, entry):
    """The arrow of the main window's "Manutenzione" button, then an entry of its menu."""
    maintenance = screen.find_button(w.main, 'Manutenzione')
    click_at(maintenance, dx=extents(maintenance)[2] - 6)
    click_at(screen.find(w.app, 'menu item', entry, timeout=5, showing=True))


def click_at(node, dx=None, dy=None, double=False):
    x, y, width, height = extents(node)
    px = x + (width // 2 if dx is None else dx)
    py = y + (height // 2 if dy is None else dy)
    args = ['xdotool', 'mousemove', str(px), str(py), 'click']
    if double:
        args += ['--repeat', '2', '--delay', '120']
    args.append('1')
    subprocess.run(args, check=True)
    time.sleep(0.6)


def close_preview_after_reading(w):
    """A preview is read for a while, then closed; nothing comes over it meanwhile, and once
    closed its PDF copy is on disk."""
    preview = w.window('Anteprima di stampa', timeout=60)
    w.step('the preview is read for ten seconds; nothing comes over it')
    for _ in range(READ):
        w.read(1)
        titles = [t for t, _ in w.top_windows()]
        w.check('Stampa' not in titles, f'a window "Stampa" came over the preview: {titles}')
        w.check(preview.getState().contains(pyatspi.STATE_ACTIVE),
                f'the preview is no longer the active window: {titles}')
    w.step('the preview is closed with Escape')
    w.keys('Escape')
    w.closed('Anteprima di stampa')


def pdf_text(path):
    return subprocess.run(['pdftotext', '-layout', path, '-'], capture_output=True, text=True, check=True).stdout


# ---------------------------------------------------------------------- the main window

def every_window_opens_and_fits(w):
    """Every button of the main window opens its window, which fits a 1280x800 screen, shows its
    controls inside it, and closes with Escape."""
    for caption, title, probe in [
        ('Gestione gare', 'Elenco Gare', ('check box', 'Solo gare da correre')),
        ('Gestione atleti', 'Anagrafica atleti', ('push button', 'Nuovo')),
        ('Gruppi', 'Gruppi', ('push button', 'Nuovo gruppo')),
        ('Iscrizioni', 'Iscrizione alla gara', ('check box', 'Invia mail iscrizione')),
        ('Inserimento arrivi', 'Inserimento arrivi', ('push button', 'Inserisci arrivo atleta')),
        ('Premiazioni', 'Premiazioni', ('push button', 'Stampa')),
        ('Configura mail', 'Configura mail', ('push button', 'Test')),
    ]:
        win = open_from_main(w, caption, title)
        w.visible(win, *probe)
        w.picture(title.replace(' ', '_'))
        w.step(f'"{title}" closes with Escape')
        w.keys('Escape')
        w.closed(title)
        w.no_message_box()


# ---------------------------------------------------------------------- races

def a_new_race_with_typed_date_and_time(w):
    lst = open_from_main(w, 'Gestione gare', 'Elenco Gare')
    table = w.visible(lst, 'table', 'Elenco gare')
    w.step('a double click on a race opens the race editor')
    click_at(table, dx=250, dy=45, double=True)
    ed = w.window('Anagrafica gara')
    w.step('"Nuova" starts a blank race with the cursor in its name')
    w.press(ed, 'Nuova')
    w.focus_on(ed, 'text', 'Nome:')
    w.step('the name, then the date and the times typed as a person types them, Tab from field to field')
    w.type('Corsa di Natale')
    date_field = w.visible(ed, 'text', 'Data:')
    screen.focus(date_field)
    w.type('24/12/2026')
    w.keys('Tab')
    w.focus_on(ed, 'text', 'Orario ritrovo:')
    w.type('9:30')
    w.keys('Tab')
    w.focus_on(ed, 'text', 'Orario partenza:')
    w.type('10')
    w.keys('Tab')
    w.focus_on(ed, 'text', 'Ritrovo:')
    w.type('Piazza del Campo')
    w.check(screen.text_of(date_field) == '24-12-2026', f'the date reads {screen.text_of(date_field)!r}')
    w.step('"Salva" stores the race')
    w.press(ed, 'Salva')
    w.no_message_box()
    races = [r for r in w.records('ElencoGare') if (r['NOME'] or '').strip() == 'Corsa di Natale']
    w.check(len(races) == 1, f'{len(races)} races named "Corsa di Natale" stored')
    r = races[0]
    w.check(r['DATA'] == datetime.date(2026, 12, 24), f'DATA stored as {r["DATA"]!r}')
    w.check(r['ORA_RITRO'] == '09:30:00' and r['ORA_PART'] == '10:00:00',
            f'times stored as {r["ORA_RITRO"]!r}, {r["ORA_PART"]!r}')
    rules_file = w.path('Regolamenti', f'{int(r["ID_GARA"])}.rtf')
    w.check(os.path.exists(rules_file), 'no rules file written for the new race')
    text = subprocess.run(['unrtf', '--text', rules_file], capture_output=True, text=True).stdout
    body = [l for l in text.splitlines() if l.strip() and not l.startswith('###') and not l.startswith('-----')]
    w.check(not body, f'the new race took another race\'s rules: {body[:3]}')
    w.step('the editor and the list close with Escape')
    w.keys('Escape')
    w.closed('Anagrafica gara')
    w.keys('Escape')
    w.closed('Elenco Gare')


# ---------------------------------------------------------------------- registrations

def registration_by_bib_and_enter(w):
    desk = open_from_main(w, 'Iscrizioni', 'Iscrizione alla gara')
    before = len(w.records('Iscritti'))
    athletes = w.records('Atleti')
    registered = {(int(r['ID_ATLETA'])) for r in w.records('Iscritti')}
    bibs = [a for a in athletes if (a['PETTORALE'] or '').strip() and int(a['ID_ATLETA']) not in registered]
    w.check(bibs, 'the demo season has no athlete with a bib left to register')
    for n, athlete in enumerate(bibs[:2]):
        bib = athlete['PETTORALE'].strip()
        w.step(f'bib {bib} typed and Enter: the athlete\'s card and the question')
        if n == 0:
            radio = w.visible(desk, 'radio button', 'Pettorale')
            screen.focus(radio)
            w.keys('space')
        w.focus_on(desk, 'text', 'Controlla pettorale')
        w.type(bib)
        w.keys('Return')
        w.answer_by_key('Return', expect='SI per iscrivere')
        w.step('Space ticks the first race, Enter registers')
        races = w.visible(desk, 'table', 'Elenco gare')
        w.check(w.list_has_focus(races), 'the race list does not have the focus')
        w.keys('space')
        w.keys('Return')
        w.answer_by_key('Return', expect='Gare selezionate')
        w.answer_by_key('Escape', expect='Vuoi stampare cartellino')
        w.answer_by_key('Return', expect='Importo da pagare')
        w.step('the bib field is ready, empty, with the focus')
        field = w.focus_on(desk, 'text', 'Controlla pettorale')
        w.check(screen.text_of(field) == '', f'the bib field holds {screen.text_of(field)!r}')
        after = w.records('Iscritti')
        w.check(len(after) == before + n + 1, f'{len(after) - before} registrations written, not {n + 1}')
        w.check(int(after[-1]['ID_ATLETA']) == int(athlete['ID_ATLETA']), 'the registration is not the athlete\'s')
    w.step('the list of registrations, narrowed with the filter row to one race')
    w.keys('ctrl+Tab')
    w.keys('ctrl+Tab')
    listing = w.visible(desk, 'table', 'Elenco iscrizioni')
    total = w.rows(listing)
    check = w.visible(desk, 'check box', 'Attiva filtri')
    screen.focus(check)
    w.keys('space')
    cell = w.visible(desk, 'text', 'Filtro Denominazione gara')
    w.focus_on(desk, 'text', 'Filtro Denominazione gara')
    race = w.records('Iscritti')[0]['NOMEGARA'].strip()
    w.type(race)
    w.keys('Return')
    time.sleep(1)
    narrowed = w.rows(listing)
    expect = sum(1 for r in w.records('Iscritti') if race.lower() in (r['NOMEGARA'] or '').lower())
    w.check(0 < narrowed < total and narrowed == expect,
            f'the filter row left {narrowed} of {total} rows, {expect} expected')
    w.picture('filtered')
    w.keys('Escape')
    w.closed('Iscrizione alla gara')



def fill_new_runner(w, form, name, sex, year, paid=True):
    """The short form of a runner not in the registry, filled by the keys a person uses: the
    cursor starts in the name; Tab goes on field by field."""
    w.focus_on(form, 'text', 'Nominativo:')
    w.type(name)
    w.keys('Tab')
    w.focus_on_labelled(form, 'combo box', 'Sesso:')
    w.keys(sex.lower())
    w.keys('Tab')
    w.focus_on(form, 'text', 'Anno di nascita:')
    w.type(year)
    if not paid:
        check = w.visible(form, 'check box', 'Quota pagata')
        screen.focus(check)
        w.keys('space')
    w.picture('short-form')


def a_runner_added_on_the_spot_pays_later(w):
    """On race morning a runner who is not in the registry comes to the desk: "Nuovo atleta..."
    adds and registers him in one go, as still to pay; later the list marks him paid, and the
    cash of the race is printed for the end of the desk."""
    desk = open_from_main(w, 'Iscrizioni', 'Iscrizione alla gara')
    races = [r for r in w.records('ElencoGare') if r['DATA'] and r['DATA'] >= datetime.date.today()]
    w.check(races, 'the demo season has no race today or later')
    bibs = {(a['PETTORALE'] or '').strip() for a in w.records('Atleti')}
    bib = next(str(b) for b in range(900, 999) if str(b) not in bibs)
    w.step('"Nuovo atleta...": the short form, the cursor in the name')
    w.press(desk, 'Nuovo atleta...')
    form = w.window('Nuovo atleta e iscrizione')
    fill_new_runner(w, form, 'Walk Sul Posto', 'M', '1977', paid=False)
    w.step(f'the bib {bib} typed, Enter registers')
    bibfield = w.labelled(form, 'text', 'Pettorale:')
    screen.focus(bibfield)
    w.type(bib)
    w.keys('Return')
    w.closed('Nuovo atleta e iscrizione')
    w.answer_by_key('Escape', expect='Vuoi stampare cartellino')
    added = w.stored('Atleti', lambda a: (a['NOMINATIVO'] or '').strip() == 'Walk Sul Posto')
    w.check(len(added) == 1 and (added[0]['PETTORALE'] or '').strip() == bib, f'stored as {added}')
    ida = int(added[0]['ID_ATLETA'])
    reg = w.stored('Iscritti', lambda r: int(r['ID_ATLETA'] or 0) == ida)
    w.check(len(reg) == 1 and reg[0]['PAGATOISCR'] is False, f'the registration is {reg}')
    idg = int(reg[0]['ID_GARA'])
    w.find(desk, 'label', 'Iscritto: Walk Sul Posto', contains=True)
    w.step('the desk is ready for the next runner, in the mode it was in')
    w.focus_on(desk, 'text', 'Controlla bracciale')

    w.step('the list of registrations: the row found with the filter row, "Segna pagato"')
    w.keys('ctrl+Tab')
    w.keys('ctrl+Tab')
    listing = w.visible(desk, 'table', 'Elenco iscrizioni')
    screen.focus(w.visible(desk, 'check box', 'Attiva filtri'))
    w.keys('space')
    w.visible(desk, 'text', 'Filtro Nome iscritto')
    w.focus_on(desk, 'text', 'Filtro Denominazione gara')
    w.keys('Tab')
    w.focus_on(desk, 'text', 'Filtro Nome iscritto')
    w.type('Walk Sul Posto')
    w.keys('Return')
    time.sleep(1)
    w.check(w.rows(listing) == 1, f'the filter left {w.rows(listing)} rows')
    cell = listing.queryTable().getAccessibleAt(0, 1)
    click_at(cell)
    w.press(desk, 'Segna pagato')
    w.no_message_box()
    paid = w.stored('Iscritti', lambda r: int(r['ID_ATLETA'] or 0) == ida and r['PAGATOISCR'] is True)
    w.check(len(paid) == 1, 'the payment was not stored')

    w.step('the cash of the race: its figures on screen, "Stampa cassa", the preview read')
    cash = w.visible(desk, 'label', 'Iscritti:', contains=True)
    count = sum(1 for r in w.records('Iscritti') if int(r['ID_GARA'] or 0) == idg)
    w.check(f'Iscritti: {count} ' in (cash.name or ''), f'the cash says {cash.name!r}, {count} registrations expected')
    w.picture('cash')
    w.press(desk, 'Stampa cassa')
    close_preview_after_reading(w)
    pdf = w.path('PDF', 'Iscrizioni', f'Cassa_{idg}.pdf')
    w.check(os.path.exists(pdf), f'no PDF copy {pdf}')
    text = pdf_text(pdf)
    w.check('Riepilogo cassa' in text and 'Firma del cassiere' in text, 'the PDF is not the cash summary')
    w.keys('Escape')
    w.closed('Iscrizione alla gara')


def the_results_pages_stay_up(w):
    """"Risultati in rete" in the main window: the address shown, the phone page and the
    big screen served; the finish window opened and closed leaves them up; stopped on request."""
    import urllib.request
    w.step('"Risultati in rete": the address under the buttons')
    live = screen.find(w.main, None, 'Risultati in rete', showing=True)
    screen.ui.press(live)
    w.no_message_box()
    label = w.visible(w.main, 'label', 'http://', contains=True)
    address = (label.name or '').strip()
    w.check(address.startswith('http://') and address.endswith('/'), f'the address is {address!r}')
    w.visible(w.main, 'push button', 'Codice QR')
    w.picture('main-live')
    port = address.rstrip('/').rsplit(':', 1)[1]
    local = f'http://127.0.0.1:{port}'

    def served(path):
        try:
            with urllib.request.urlopen(local + path, timeout=5) as r:
                return r.status == 200
        except Exception:
            return False
    w.check(served('/') and served('/schermo') and served('/dati/gare'), 'the pages are not served')
    w.step('"Inserimento arrivi" says the pages are up; closed, they stay up')
    finish = open_from_main(w, 'Inserimento arrivi', 'Inserimento arrivi')
    w.find(finish, 'label', 'Risultati in rete su', contains=True)
    w.picture('finish-live')
    w.read(2)
    w.keys('Escape')
    w.closed('Inserimento arrivi')
    w.check(served('/dati/gare'), 'closing the finish window stopped the pages')
    w.step('"Risultati in rete" again: asked, Enter stops them')
    screen.ui.press(live)
    w.answer_by_key('Return', expect='Fermare i risultati in rete?')
    time.sleep(1)
    w.check(not served('/dati/gare'), 'the pages are still served')

# ---------------------------------------------------------------------- the finish line

def choose_in_combo(w, combo, text):
    """Picks text in a drop-down by keyboard: Home, then Down until it shows. The race chooser
    shows a race's date after its name: "Name (dd-mm-yyyy)"."""
    screen.focus(combo)
    w.keys('Home')
    for _ in range(60):
        shown = (combo.name or '').strip()
        if shown == text or shown.startswith(text + ' ('):
            return
        w.keys('Down')
    w.fail(f'the drop-down never showed {text!r} (it shows {combo.name!r})')


def expected_points(race, order, athletes, registrations):
    """The race's points recomputed from the rules, independently of the program: order is the
    athletes' identifiers in order of arrival. A paid finisher takes the next place among his
    sex; the first scores the base, place p > 1 the base minus p; plus the bonus of the first
    bracket of the race whose bound equals the category; an unpaid one scores -9999."""
    paid = {int(r['ID_ATLETA']) for r in registrations
            if int(r['ID_GARA']) == int(race['ID_GARA']) and r['PAGATOISCR']}
    by_id = {int(a['ID_ATLETA']): a for a in athletes}
    places = {'M': 0, 'F': 0}
    points = {}
    for ida in order:
        a = by_id[ida]
        sex = (a['SESSO'] or '').strip()
        if ida not in paid or sex not in places:
            points[ida] = -9999
            continue
        places[sex] += 1
        p = places[sex]
        s = 'U' if sex == 'M' else 'D'
        base = int(race['PUNTI_A' + s] or 0)
        digits = ''.join(ch for ch in (a['CATEGORIA'] or '').strip() if ch.isdigit())
        code = int(digits) if digits else 0
        bonus = 0
        for n in range(1, 9):
            if int(race[f'ETA{n}{s}'] or 0) == code:
                bonus = int(race[f'PUNTICAT{n}{s}'] or 0)
                break
        points[ida] = (base if p == 1 else base - p) + bonus
    return points


def race_by_bib_for_today(w, need=4, started=False):
    """A race by bib with registrations and no arrival yet, and the bibs of its paid runners
    (with their identifiers); started: one whose start time is a few minutes past already."""
    races = w.records('ElencoGare')
    if started:
        now = datetime.datetime.now()
        latest = (now - datetime.timedelta(minutes=3)).strftime('%H:%M:%S')
        races = [g for g in races if '00:00:00' < (g['ORA_PART'] or '').strip() <= latest]
    with_arrivals = {int(a['ID_GARA']) for a in w.records('Arrivi')}
    athletes = {int(a['ID_ATLETA']): a for a in w.records('Atleti')}
    bibs = {}
    for r in w.records('Iscritti'):
        a = athletes.get(int(r['ID_ATLETA']))
        if r['PAGATOISCR'] and a is not None and (a['PETTORALE'] or '').strip():
            bibs.setdefault(int(r['ID_GARA']), []).append((a['PETTORALE'].strip(), int(a['ID_ATLETA'])))
    candidates = [g for g in races if int(g['ID_GARA']) not in with_arrivals and int(g['TIPO_ID'] or 1) == 1
                  and len(bibs.get(int(g['ID_GARA']), [])) >= need]
    w.check(candidates, f'the demo season has no race by bib with {need} paid runners and no arrival')
    race = candidates[0]
    return race, bibs[int(race['ID_GARA'])]


def finish_window_on(w, name):
    """"Inserimento arrivi" from the main window, the race chosen by keyboard in its chooser."""
    finish = open_from_main(w, 'Inserimento arrivi', 'Inserimento arrivi')
    combo = [n for n, _ in screen.walk(finish) if n.getRoleName() == 'combo box'][0]
    choose_in_combo(w, combo, name)
    return finish


def lock_the_race(w, finish):
    """Space on "Blocca selezione gara": the bib field takes the focus. Returns the check box."""
    lock = w.visible(finish, 'check box', 'Blocca selezione gara')
    screen.focus(lock)
    w.keys('space')
    w.focus_on(finish, 'text', 'Pettorale:')
    return lock


def arrivals_typed_at_the_finish_line(w):
    races = w.records('ElencoGare')
    arrivals = w.records('Arrivi')
    registrations = w.records('Iscritti')
    with_arrivals = {int(a['ID_GARA']) for a in arrivals}
    # A race by bib with registrations and no arrival yet: the race of the day.
    bibs = {}
    for r in registrations:
        if (r['PETTORALE'] or '').strip():
            bibs.setdefault(int(r['ID_GARA']), []).append(r['PETTORALE'].strip())
    candidates = [g for g in races if int(g['ID_GARA']) not in with_arrivals and int(g['TIPO_ID'] or 1) == 1
                  and len(bibs.get(int(g['ID_GARA']), [])) >= 3]
    w.check(candidates, 'the demo season has no race by bib with registrations and no arrival')
    race = candidates[0]
    name = race['NOME'].strip()
    w.step(f'"Inserimento arrivi", the race "{name}" chosen by keyboard in the race chooser')
    finish = finish_window_on(w, name)
    w.step('Space on "Blocca selezione gara": the bib field takes the focus')
    lock = lock_the_race(w, finish)
    typed = bibs[int(race['ID_GARA'])][:3]
    for bib in typed:
        w.step(f'bib {bib} typed and Enter: recorded, the field empty and ready again')
        w.type(bib)
        w.keys('Return')
        w.no_message_box()
        field = w.focus_on(finish, 'text', 'Pettorale:')
        w.check(screen.text_of(field) == '', f'the bib field holds {screen.text_of(field)!r}')
    stored = [a for a in w.records('Arrivi') if int(a['ID_GARA']) == int(race['ID_GARA'])]
    w.check([a['PETTORALE'].strip() for a in stored] == typed, f'arrivals stored: {[a["PETTORALE"] for a in stored]}')
    w.check([int(a['ORD_ARRIVO']) for a in stored] == [1, 2, 3], 'the order numbers are not 1, 2, 3')
    table = w.visible(finish, 'table', 'Arrivi della gara')
    w.check(w.rows(table) == 3, f'the grid shows {w.rows(table)} arrivals')
    w.step('the same bib again is refused')
    w.type(typed[0])
    w.keys('Return')
    w.answer_by_key('Return', expect='già inserito')
    w.step('the race unlocked, the window closed')
    screen.focus(lock)
    w.keys('space')
    w.keys('Escape')
    w.closed('Inserimento arrivi')


def an_unknown_bib_keeps_its_place(w):
    """At the finish line a bib nobody holds is typed among known ones: no box stops the operator,
    the entry keeps its place as "da assegnare", survives the window being closed and opened
    again, and is then assigned to the runner it was; the race's points are those the rules give
    had the bib been known at the finish."""
    race, runners = race_by_bib_for_today(w, need=4)
    name = race['NOME'].strip()
    idg = int(race['ID_GARA'])
    (b1, a1), (b2, a2), (b3, a3), (_, late) = runners[:4]
    late_name = next(a['NOMINATIVO'].strip() for a in w.records('Atleti') if int(a['ID_ATLETA']) == late)
    unknown = '9999'
    w.check(all((a['PETTORALE'] or '').strip() != unknown for a in w.records('Atleti')), 'bib 9999 is someone\'s')
    w.step(f'"Inserimento arrivi", the race "{name}" chosen in the race chooser, which shows its date')
    finish = finish_window_on(w, name)
    lock = lock_the_race(w, finish)
    for bib in (b1, unknown, b2, b3):
        w.step(f'bib {bib} typed and Enter: no box, the field ready again')
        w.type(bib)
        w.keys('Return')
        w.no_message_box()
        w.focus_on(finish, 'text', 'Pettorale:')
    pending = w.visible(finish, 'table', 'Arrivi da assegnare')
    w.check(w.rows(pending) == 1, f'the list of entries to assign shows {w.rows(pending)} rows')
    w.check(w.cell_text(pending, 0, 0) == '2' and w.cell_text(pending, 0, 1) == unknown,
            f'the entry to assign shows {w.cell_text(pending, 0, 0)!r} {w.cell_text(pending, 0, 1)!r}')
    w.find(finish, 'label', 'non assegnato: arrivo n. 2 da assegnare', contains=True)
    stored = [a for a in w.records('Arrivi') if int(a['ID_GARA']) == idg]
    w.check([int(a['ORD_ARRIVO']) for a in stored] == [1, 3, 4],
            f'the known runners took places {[a["ORD_ARRIVO"] for a in stored]}, not 1, 3, 4')
    w.check(os.path.exists(w.path('Giornale', f'DaAssegnare_{idg}.csv')), 'the entry is not on the disk')

    w.step('the race unlocked and the window closed; opened again, the entry is still there')
    screen.focus(lock)
    w.keys('space')
    w.keys('Escape')
    w.closed('Inserimento arrivi')
    finish = finish_window_on(w, name)
    pending = w.visible(finish, 'table', 'Arrivi da assegnare')
    w.check(w.rows(pending) == 1, f'after reopening, {w.rows(pending)} entries to assign')

    w.step(f'"Assegna atleta": the runner found by name ({late_name}) and Enter')
    w.press(finish, 'Assegna atleta')
    dialog = w.window('Assegna atleta')
    w.focus_on_labelled(dialog, 'text', 'Cerca atleta (nome o pettorale):')
    w.type(late_name)
    athletes = w.visible(dialog, 'table', 'Atleti')
    w.check(w.rows(athletes) >= 1, 'no athlete matches the name typed')
    w.keys('Return')
    w.closed('Assegna atleta')
    w.no_message_box()
    pending = w.visible(finish, 'table', 'Arrivi da assegnare')
    w.check(w.rows(pending) == 0, f'{w.rows(pending)} entries still to assign')

    stored = sorted((a for a in w.records('Arrivi') if int(a['ID_GARA']) == idg), key=lambda a: int(a['ORD_ARRIVO']))
    w.check([int(a['ID_ATLETA']) for a in stored] == [a1, late, a2, a3],
            f'the order of arrival is {[a["ID_ATLETA"] for a in stored]}')
    want = expected_points(race, [a1, late, a2, a3], w.records('Atleti'), w.records('Iscritti'))
    got = {int(a['ID_ATLETA']): int(a['PUNTEGGIO']) for a in stored}
    w.check(got == want, f'points {got}, the rules give {want}')
    w.step('the window closed')
    w.keys('Escape')
    w.closed('Inserimento arrivi')



def a_runner_not_in_the_registry_added_at_the_finish(w):
    """A bib nobody holds is a runner who never registered: from the entry kept for him,
    "Nuovo atleta..." adds him, registers him for the race and stores his arrival at its place,
    with the points the rules give had he been known at the finish."""
    race, runners = race_by_bib_for_today(w, need=2)
    name = race['NOME'].strip()
    idg = int(race['ID_GARA'])
    (b1, a1), (b2, a2) = runners[:2]
    bibs = {(a['PETTORALE'] or '').strip() for a in w.records('Atleti')}
    unknown = next(str(b) for b in range(9000, 9999) if str(b) not in bibs)
    finish = finish_window_on(w, name)
    lock = lock_the_race(w, finish)
    for bib in (b1, unknown, b2):
        w.step(f'bib {bib} typed and Enter')
        w.type(bib)
        w.keys('Return')
        w.no_message_box()
        w.focus_on(finish, 'text', 'Pettorale:')
    w.step('"Assegna atleta", then "Nuovo atleta...": the form holds the bib and the race')
    w.press(finish, 'Assegna atleta')
    chooser = w.window('Assegna atleta')
    w.press(chooser, 'Nuovo atleta...')
    w.closed('Assegna atleta')
    form = w.window('Nuovo atleta e iscrizione')
    held = screen.text_of(w.labelled(form, 'text', 'Pettorale:'))
    w.check(held == unknown, f'the form holds bib {held!r}, not {unknown}')
    fill_new_runner(w, form, 'Walk Al Traguardo', 'F', '1983')
    w.keys('Return')
    w.closed('Nuovo atleta e iscrizione')
    w.no_message_box()
    pending = w.visible(finish, 'table', 'Arrivi da assegnare')
    w.check(w.rows(pending) == 0, f'{w.rows(pending)} entries still to assign')
    added = w.stored('Atleti', lambda a: (a['NOMINATIVO'] or '').strip() == 'Walk Al Traguardo')
    w.check(len(added) == 1, f'{len(added)} athletes stored')
    ida = int(added[0]['ID_ATLETA'])
    stored = sorted((a for a in w.records('Arrivi') if int(a['ID_GARA']) == idg), key=lambda a: int(a['ORD_ARRIVO']))
    w.check([int(a['ID_ATLETA']) for a in stored] == [a1, ida, a2],
            f'the order of arrival is {[a["ID_ATLETA"] for a in stored]}')
    want = expected_points(race, [a1, ida, a2], w.records('Atleti'), w.records('Iscritti'))
    got = {int(a['ID_ATLETA']): int(a['PUNTEGGIO']) for a in stored}
    w.check(got == want, f'points {got}, the rules give {want}')
    w.check(got[ida] != -9999, 'the runner added on the spot has no points')
    w.step('the race unlocked and the window closed')
    screen.focus(lock)
    w.keys('space')
    w.keys('Escape')
    w.closed('Inserimento arrivi')

def chip_reads_imported_while_typing(w):
    """At the finish line two runners are typed by hand; the timing system's file, holding a
    runner who came before them, an unknown tag and one after them, is imported: the preview
    says what each read becomes, the reads take their places by time among the typed ones, the
    unknown tag is kept "da assegnare", typing goes on at once, and the same file imported
    again adds nothing. The points are those the rules give for that order."""
    race, runners = race_by_bib_for_today(w, need=5, started=True)
    name = race['NOME'].strip()
    idg = int(race['ID_GARA'])
    by_id = {int(a['ID_ATLETA']): a for a in w.records('Atleti')}
    (b1, a1), (b2, a2), (_, c1), (_, c2), (b3, a3) = runners[:5]

    def tag(ida):
        a = by_id[ida]
        return (a['BRACCIALE'] or '').strip() or a['PETTORALE'].strip()

    w.step(f'"Inserimento arrivi", the race "{name}" chosen and locked')
    finish = finish_window_on(w, name)
    lock = lock_the_race(w, finish)
    for bib in (b1, b2):
        w.step(f'bib {bib} typed by hand')
        w.type(bib)
        w.keys('Return')
        w.no_message_box()
        w.focus_on(finish, 'text', 'Pettorale:')
    typed = {int(a['ID_ATLETA']): a['ORA_END'].strip() for a in w.records('Arrivi') if int(a['ID_GARA']) == idg}
    w.check(set(typed) == {a1, a2}, f'typed arrivals stored: {typed}')

    def at(hms, delta):
        t = datetime.datetime.strptime(hms, '%H:%M:%S') + datetime.timedelta(seconds=delta)
        return t.strftime('%H:%M:%S')
    first, last = min(typed.values()), max(typed.values())
    unknown = 'E2009999999'
    lines = ['Tag;Ora;Antenna',
             f'{tag(c1)};{at(first, -30)}.250;1',
             f'{tag(c1)};{at(first, -30)}.650;2',
             f'{unknown};{at(last, 1)}.100;1',
             f'{tag(c2)};{at(last, 2)}.900;1']
    path = w.path('letture.txt')
    with open(path, 'w', newline='') as f:
        f.write('\r\n'.join(lines) + '\r\n')

    w.step('"Importa letture": the file named and Enter shows what each read becomes')
    w.press(finish, 'Importa letture')
    dialog = w.window('Importa letture')
    w.focus_on_labelled(dialog, 'text', 'File delle letture:')
    w.type(path)
    w.keys('Return')
    reads = w.visible(dialog, 'table', 'Letture')
    end = time.time() + 10
    while time.time() < end and w.rows(reads) != 3:
        time.sleep(0.3)
    w.check(w.rows(reads) == 3, f'the preview shows {w.rows(reads)} reads, not 3')
    outcomes = [w.cell_text(reads, r, 4) for r in range(3)]
    w.check(outcomes == ['nuovo arrivo', 'da assegnare', 'nuovo arrivo'], f'the preview says {outcomes}')
    w.find(dialog, 'label', 'ripetute: 1', contains=True)
    w.step('"Importa": the dialog closes, the bib field has the focus again')
    w.press(dialog, 'Importa')
    w.closed('Importa letture')
    w.no_message_box()
    w.focus_on(finish, 'text', 'Pettorale:')
    w.step(f'bib {b3} typed by hand after the import')
    w.type(b3)
    w.keys('Return')
    w.no_message_box()

    stored = sorted((a for a in w.records('Arrivi') if int(a['ID_GARA']) == idg), key=lambda a: int(a['ORD_ARRIVO']))
    got = [(int(a['ORD_ARRIVO']), int(a['ID_ATLETA'])) for a in stored]
    w.check(got == [(1, c1), (2, a1), (3, a2), (5, c2), (6, a3)], f'the order of arrival is {got}')
    w.check(stored[0]['ORA_END'].strip() == at(first, -30), f'the first read\'s time is {stored[0]["ORA_END"]}')
    pending = w.visible(finish, 'table', 'Arrivi da assegnare')
    w.check(w.rows(pending) == 1 and w.cell_text(pending, 0, 0) == '4' and w.cell_text(pending, 0, 1) == unknown,
            'the unknown tag is not kept at place 4')
    want = expected_points(race, [c1, a1, a2, c2, a3], list(by_id.values()), w.records('Iscritti'))
    points = {int(a['ID_ATLETA']): int(a['PUNTEGGIO']) for a in stored}
    w.check(points == want, f'points {points}, the rules give {want}')

    w.step('the same file imported again: every read already in, nothing to import')
    w.press(finish, 'Importa letture')
    dialog = w.window('Importa letture')
    reads = w.visible(dialog, 'table', 'Letture')
    end = time.time() + 10
    while time.time() < end and w.rows(reads) != 3:
        time.sleep(0.3)
    outcomes = [w.cell_text(reads, r, 4) for r in range(w.rows(reads))]
    w.check(outcomes == ['già inserito'] * 3, f'imported again, the preview says {outcomes}')
    importer = w.visible(dialog, 'push button', 'Importa')
    w.check(not screen.enabled(importer), '"Importa" is enabled with nothing new')
    w.keys('Escape')
    w.closed('Importa letture')
    w.step('the race unlocked, the window closed')
    screen.focus(lock)
    w.keys('space')
    w.keys('Escape')
    w.closed('Inserimento arrivi')
    stored = [a for a in w.records('Arrivi') if int(a['ID_GARA']) == idg]
    w.check(len(stored) == 5, f'{len(stored)} arrivals stored after closing')


# ---------------------------------------------------------------------- standings and prizes

def standings_print_read_for_ten_seconds(w):
    lst = open_from_main(w, 'Gestione gare', 'Elenco Gare')
    w.press(lst, 'Classifiche')
    st = w.window('Trofei')
    w.step('the general standings printed from the menu "Stampa"')
    pdfs = w.path('PDF', 'Classifiche')
    before = set(os.listdir(pdfs)) if os.path.isdir(pdfs) else set()
    bar = [n for n, _ in screen.walk(st) if n.getRoleName() == 'menu bar']
    w.check(bar, 'no menu bar')
    menu = [n for n, _ in uidriver.walk(bar[0], limit=2) if n.name == 'Stampa' and n.getRoleName() in ('menu', 'menu item')]
    w.check(menu, 'no menu "Stampa"')
    click_at(menu[0])
    item = screen.find(w.app, 'menu item', 'Classifica generale', timeout=5, showing=True)
    click_at(item)
    close_preview_after_reading(w)
    w.step('no mail to the athletes; the PDF copy is written and reads as the standings')
    w.answer_by_key('Escape', expect='Vuoi inviare')
    after = set(os.listdir(pdfs))
    new = sorted(after - before) or sorted(after)
    w.check(new, 'no PDF in PDF/Classifiche')
    text = pdf_text(os.path.join(pdfs, new[-1]))
    w.check('Classifica' in text, f'the PDF does not read as standings: {text[:200]!r}')
    w.keys('Escape')
    w.closed('Trofei')
    w.keys('Escape')
    w.closed('Elenco Gare')


def prize_list_printed(w):
    prizes = open_from_main(w, 'Premiazioni', 'Premiazioni')
    w.step('"Stampa" prints the prize list; the preview is read, then closed')
    pdfs = w.path('PDF', 'Premiazioni')
    w.press(prizes, 'Stampa')
    close_preview_after_reading(w)
    got = w.message()
    if 'Vuoi inviare' in got[1]:
        w.answer_by_key('Escape')
    files = [f for f in os.listdir(pdfs) if f.endswith('.pdf')]
    w.check(files, 'no PDF in PDF/Premiazioni')
    w.keys('Escape')
    w.closed('Premiazioni')


def open_tab(w, root, caption):
    w.step(f'the tab "{caption}" chosen')
    tab = w.visible(root, 'page tab', caption)
    click_at(tab)
    return tab


def print_from_menu(w, win, item_name):
    bar = [n for n, _ in screen.walk(win) if n.getRoleName() == 'menu bar']
    w.check(bar, 'no menu bar')
    menu = [n for n, _ in uidriver.walk(bar[0], limit=2) if n.name == 'Stampa' and n.getRoleName() in ('menu', 'menu item')]
    w.check(menu, 'no menu "Stampa"')
    click_at(menu[0])
    click_at(screen.find(w.app, 'menu item', item_name, timeout=5, showing=True))


def newest_pdf(w, folder, before):
    after = {f for f in os.listdir(folder) if f.lower().endswith('.pdf')} if os.path.isdir(folder) else set()
    new = sorted(after - before, key=lambda f: os.path.getmtime(os.path.join(folder, f)))
    w.check(new, f'no new PDF in {folder}')
    return os.path.join(folder, new[-1])


def pdfs_in(folder):
    return set(os.listdir(folder)) if os.path.isdir(folder) else set()


def club_standings_printed(w):
    lst = open_from_main(w, 'Gestione gare', 'Elenco Gare')
    w.press(lst, 'Classifiche')
    st = w.window('Trofei')
    open_tab(w, st, 'Gruppi')
    w.step("the clubs' standings are on screen, best club first")
    table = w.visible(st, 'table', 'Classifica gruppi')
    w.check(w.rows(table) > 0, "the clubs' standings are empty")
    heads = w.headers(table)
    w.check('Gruppo' in heads, f'no column "Gruppo" among {heads}')
    first_club = w.cell_text(table, 0, heads.index('Gruppo')).strip()
    w.check(first_club, 'the first club has no name')
    w.step('"Stampa", "Classifica gruppi": the preview read, then closed')
    pdfs = w.path('PDF', 'Classifiche')
    before = pdfs_in(pdfs)
    print_from_menu(w, st, 'Classifica gruppi')
    close_preview_after_reading(w)
    got = w.message()
    if 'Vuoi inviare' in got[1]:
        w.answer_by_key('Escape')
    w.step("the PDF copy reads as the clubs' standings, the first club on it")
    text = pdf_text(newest_pdf(w, pdfs, before))
    w.check(first_club in text, f'{first_club!r} is not in the PDF: {text[:300]!r}')
    w.keys('Escape')
    w.closed('Trofei')
    w.keys('Escape')
    w.closed('Elenco Gare')


def ceremony_list_read_and_printed(w):
    prizes = open_from_main(w, 'Premiazioni', 'Premiazioni')
    open_tab(w, prizes, 'Cerimonia')
    w.step("the ceremony's list: the overall men's winner called first")
    table = w.visible(prizes, 'table', 'Premiazioni in ordine di chiamata')
    w.check(w.rows(table) > 0, "the ceremony's list is empty")
    heads = w.headers(table)
    first = {h: w.cell_text(table, 0, c).strip() for c, h in enumerate(heads)}
    w.check(first.get('Premiazione', '').lower().startswith('assolut') and first.get('Premio', '').startswith('1°'),
            f'the first call is {first}')
    w.check(first.get('Nominativo atleta'), f'the first call names nobody: {first}')
    open_tab(w, prizes, 'Riepilogo')
    w.step("\"Stampa\" prints the ceremony's list; the preview is read, then closed")
    pdfs = w.path('PDF', 'Premiazioni')
    before = pdfs_in(pdfs)
    w.press(prizes, 'Stampa')
    close_preview_after_reading(w)
    got = w.message()
    if 'Vuoi inviare' in got[1]:
        w.answer_by_key('Escape')
    w.step("the PDF reads as the speaker calls: the first line is the overall winner's")
    text = pdf_text(newest_pdf(w, pdfs, before))
    w.check(first['Nominativo atleta'] in text, f'{first["Nominativo atleta"]!r} is not in the PDF: {text[:400]!r}')
    w.check(text.find('assolut') >= 0 and text.find('assolut') < text.find(first['Nominativo atleta']) + 200,
            f'the PDF does not open with the overall prizes: {text[:400]!r}')
    w.keys('Escape')
    w.closed('Premiazioni')


# ---------------------------------------------------------------------- registry and the other windows

def an_athlete_and_a_group_added(w):
    people = open_from_main(w, 'Gestione atleti', 'Anagrafica atleti')
    w.step('"Nuovo": the cursor in the name; name, birth year and sex typed, "Salva"')
    w.press(people, 'Nuovo')
    w.focus_on(people, 'text', 'Nominativo atleta:')
    w.type('Zanetti Nicoletta')
    w.keys('Tab')
    w.focus_on(people, 'text', 'Anno di nascita:')
    w.type('1984')
    w.keys('Tab', 'Tab')
    w.focus_on_labelled(people, 'combo box', 'Sesso:')
    w.keys('f')
    w.press(people, 'Salva')
    w.no_message_box()
    added = w.stored('Atleti', lambda a: (a['NOMINATIVO'] or '').strip() == 'Zanetti Nicoletta')
    w.check(len(added) == 1, f'{len(added)} athletes "Zanetti Nicoletta" stored')
    w.check(added[0]['ANNO_NASC'].strip() == '1984' and added[0]['SESSO'] == 'F' and int(added[0]['ID_ATLETA']) > 0,
            f'stored as {dict(added[0])}')
    w.keys('Escape')
    w.closed('Anagrafica atleti')
    groups = open_from_main(w, 'Gruppi', 'Gruppi')
    w.step('"Nuovo gruppo": the name typed in the new row and Enter')
    w.press(groups, 'Nuovo gruppo')
    time.sleep(0.5)
    w.type('Podistica della Walk')
    w.keys('Return')
    w.no_message_box()
    added = w.stored('Gruppi', lambda g: (g['NOME_GRUPP'] or '').strip() == 'Podistica della Walk')
    w.check(added, 'the group was not stored')
    w.keys('Escape')
    w.closed('Gruppi')


def the_race_list_opens_its_windows(w):
    lst = open_from_main(w, 'Gestione gare', 'Elenco Gare')
    for button, title, probe in [('Elenco trofei', 'Gestione trofei', ('table', 'Gestione trofei')),
                                 ('Elenco tipi gare', 'Tipo gara', ('table', 'Tipo gara'))]:
        w.step(f'"{button}" opens "{title}"')
        w.press(lst, button)
        win = w.window(title)
        w.visible(win, *probe)
        w.keys('Escape')
        w.closed(title)
        w.window('Elenco Gare')
    w.step('"Solo gare da correre" leaves the races dated today or later')
    table = w.visible(lst, 'table', 'Elenco gare')
    before = w.rows(table)
    check = w.visible(lst, 'check box', 'Solo gare da correre')
    screen.focus(check)
    w.keys('space')
    time.sleep(0.5)
    today = datetime.date.today()
    expect = sum(1 for r in w.records('ElencoGare') if r['DATA'] and r['DATA'] >= today)
    w.check(w.rows(table) == expect and expect < before, f'{w.rows(table)} of {before} races shown, {expect} expected')
    w.keys('Escape')
    w.closed('Elenco Gare')


def a_backup_written(w):
    w.step('"Manutenzione", then "Backup"')
    from_maintenance_menu(w, 'Backup')
    win = w.window('Backup archivi')
    w.step('"Avvia backup", the proposed name taken with Enter')
    w.press(win, 'Avvia backup')
    time.sleep(1.5)
    w.keys('Return')
    got = w.message('Backup eseguito correttamente', timeout=60)
    w.answer_by_key('Return')
    folder = os.path.join(os.path.dirname(w.folder), 'CorrimetaBackUp')
    zips = [f for f in os.listdir(folder) if f.endswith('.zip')] if os.path.isdir(folder) else []
    w.check(len(zips) == 1, f'backup archives written: {zips}')
    test = subprocess.run(['unzip', '-tq', os.path.join(folder, zips[0])], capture_output=True, text=True)
    w.check(test.returncode == 0, f'unzip -t: {test.stdout} {test.stderr}')
    w.closed('Backup archivi')
    w.step('"Backup" again, "Ripristina backup...", the archive chosen by its name')
    from_maintenance_menu(w, 'Backup')
    win = w.window('Backup archivi')
    w.press(win, 'Ripristina backup...')
    time.sleep(1.5)
    w.type(os.path.join(folder, zips[0]))
    w.keys('Return')
    w.step('the archive is whole; Enter restores it in a new folder beside the program')
    w.answer_by_key('Return', expect='integro')
    got = w.message('Backup ripristinato in', timeout=60)
    restored = got[1].split('\n')[1].strip()
    w.answer_by_key('Return')
    w.check(os.path.isdir(restored), f'no folder {restored!r}')
    w.check(len(screen.records(restored, 'Atleti')) == len(w.records('Atleti')), 'the restored athletes differ')
    w.keys('Escape')
    w.closed('Backup archivi')


def a_new_season_made(w):
    w.step('"Manutenzione", then "Nuova stagione"')
    from_maintenance_menu(w, 'Nuova stagione')
    win = w.window('Nuova stagione')
    w.step('the year proposed has the focus; Enter creates the season in the folder proposed')
    year = w.focused_control(win)
    w.check(year is not None and year.getRoleName() in ('spin button', 'text'), f'the focus is on {year}')
    folder = screen.text_of(w.visible(win, 'text', 'Cartella della nuova stagione'))
    w.check(folder and not os.path.exists(folder), f'the folder proposed is {folder!r}')
    w.keys('Return')
    w.message('Nuova stagione', timeout=60)
    w.answer_by_key('Return')
    w.closed('Nuova stagione')
    w.step('the new season: the athletes, no race, no arrival; the current season as it was')
    athletes = screen.records(folder, 'Atleti')
    w.check(len(athletes) == len(w.records('Atleti')), f'{len(athletes)} athletes in the new season')
    w.check(all(not (a['PETTORALE'] or '').strip() for a in athletes), 'bibs were kept')
    w.check(not screen.records(folder, 'ElencoGare') and not screen.records(folder, 'Arrivi'),
            'races or arrivals came into the new season')
    w.check(w.records('Arrivi'), 'the current season lost its arrivals')
    backups = os.path.join(os.path.dirname(w.folder), 'CorrimetaBackUp')
    w.check(any(f.startswith('Stagione') for f in os.listdir(backups)), 'no backup of the closing season')


def a_duplicate_merged(w):
    people = open_from_main(w, 'Gestione atleti', 'Anagrafica atleti')
    first = sorted(w.records('Atleti'), key=lambda a: a['NOMINATIVO'])[0]
    name = first['NOMINATIVO'].strip()
    typed = name.replace(' ', '  ', 1)
    w.step(f'"Nuovo": {typed!r}, born as {name!r}, typed again at another desk')
    w.press(people, 'Nuovo')
    w.focus_on(people, 'text', 'Nominativo atleta:')
    w.type(typed)
    w.keys('Tab')
    w.type(first['ANNO_NASC'].strip())
    w.keys('Tab', 'Tab')
    w.focus_on_labelled(people, 'combo box', 'Sesso:')
    w.keys(first['SESSO'].lower())
    w.press(people, 'Salva')
    w.no_message_box()
    w.check(w.stored('Atleti', lambda a: a['NOMINATIVO'] == typed), 'the second record was not stored')
    w.step('"Unisci": the pair is proposed')
    w.press(people, 'Unisci')
    win = w.window('Unisci atleti')
    pairs = w.visible(win, 'list', 'Possibili doppioni')
    item = None
    for i in range(pairs.childCount):
        c = pairs.getChildAtIndex(i)
        if c is not None and typed in (c.name or ''):
            item = c
            break
    w.check(item is not None, f'the pair of {name!r} is not proposed')
    click_at(item)
    w.step('"Unisci", Enter to confirm: one athlete again')
    w.press(win, 'Unisci')
    w.answer_by_key('Return', expect='Unire')
    w.answer_by_key('Return', expect='Atleti uniti')
    left = [a for a in w.records('Atleti') if (a['NOMINATIVO'] or '').replace(' ', '') == name.replace(' ', '')]
    w.check(len(left) == 1, f'{len(left)} records of {name!r} after the merge')
    w.check(os.path.exists(w.path('Giornale', 'Unioni.csv')), 'the merge is not traced')
    w.press(win, 'Chiudi')
    w.closed('Unisci atleti')
    w.keys('Escape')
    w.closed('Anagrafica atleti')


ALL = [
    ('main', every_window_opens_and_fits),
    ('race', a_new_race_with_typed_date_and_time),
    ('desk', registration_by_bib_and_enter),
    ('finish', arrivals_typed_at_the_finish_line),
    ('unknownbib', an_unknown_bib_keeps_its_place),
    ('newrunner', a_runner_not_in_the_registry_added_at_the_finish),
    ('onthespot', a_runner_added_on_the_spot_pays_later),
    ('live', the_results_pages_stay_up),
    ('chipfile', chip_reads_imported_while_typing),
    ('standings', standings_print_read_for_ten_seconds),
    ('prizes', prize_list_printed),
    ('clubs', club_standings_printed),
    ('ceremony', ceremony_list_read_and_printed),
    ('registry', an_athlete_and_a_group_added),
    ('racelist', the_race_list_opens_its_windows),
    ('backup', a_backup_written),
    ('season', a_new_season_made),
    ('merge', a_duplicate_merged),
]
