#!/usr/bin/python3
"""The big screen at the finish area in a real browser (headless Chromium
through Selenium) at 1920x1080: the last finishers newest first as the
program records them, the leaders by sex (paid finishers only), the
elapsed times, large type that fits the screen without scrolling, a name
holding markup shown as text, the screen opening on the race the finish
window has chosen, an unknown race.

As live_browser_test.py does, the test drives the page's polling instead of
waiting out its period; its waits are only bounds for a page that never
shows what it must.

With --screenshot FILE it also saves a picture of the screen just after the
last arrival.
"""
import argparse
import json
import os
import shutil
import sys
import tempfile
import urllib.request

from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.support.ui import WebDriverWait

from live_browser_test import MARKUP_NAME, PATIENCE, Helper, ask_now, browser, check

START = (9, 30, 0)  # every runner's start, as the helper records it
SHOWN = 8  # the last finishers the screen lists
LEADERS = 3  # the first of each sex

# The arrivals, in their order: (helper command, sex, ranked, clock time).
# The unpaid man comes first, so a screen taking the first men by order of
# arrival rather than by their place among the paid ones is caught; there are
# more arrivals than rows, and more of each sex than leaders shown.
ARRIVALS = [
    ('unpaid', 'M', False, '10:01:05'),
    ('next M', 'M', True, '10:02:10'),
    ('next F', 'F', True, '10:03:00'),
    ('next M', 'M', True, '10:04:30'),
    ('next F', 'F', True, '10:05:00'),
    ('next M', 'M', True, '10:06:45'),
    ('next M', 'M', True, '10:07:00'),
    ('next F', 'F', True, '10:08:20'),
    ('next F', 'F', True, '10:09:00'),
    ('next M', 'M', True, '10:10:10'),
    ('markup', 'M', True, '10:59:59'),
]


def elapsed(clock):
    h, m, s = (int(x) for x in clock.split(':'))
    seconds = (h * 3600 + m * 60 + s) - (START[0] * 3600 + START[1] * 60 + START[2])
    return '%d:%02d:%02d' % (seconds // 3600, seconds // 60 % 60, seconds % 60)


def screen(driver):
    """What the screen shows, read in one go inside the page (it draws its
    rows anew at every refresh)."""
    return driver.execute_script("""
      const cells = (tr) => Array.from(tr.cells, (td) => td.textContent.trim());
      const rows = (id) => Array.from(document.querySelectorAll('#' + id + ' tbody tr:not(.attesa)'),
        (tr) => ({cells: cells(tr), nuovo: tr.classList.contains('nuovo')}));
      const t = document.getElementById('titolo');
      const c = document.getElementById('conteggio');
      return {title: t ? t.textContent : null, count: c ? c.textContent : null,
              last: rows('ultimi'), men: rows('uomini'), women: rows('donne'),
              text: document.getElementById('contenuto').textContent};
    """)


def layout(driver):
    """How the page sits in the window: its scrolling extent, the lowest and
    rightmost edges of its rows, and the smallest font of the names."""
    return driver.execute_script("""
      const s = document.scrollingElement;
      const rows = Array.from(document.querySelectorAll('#ultimi tr, #uomini tr, #donne tr'));
      const names = Array.from(document.querySelectorAll('td.nome'));
      return {scrollHeight: s.scrollHeight, scrollWidth: s.scrollWidth,
              innerHeight: window.innerHeight, innerWidth: window.innerWidth,
              bottom: Math.max(...rows.map((r) => r.getBoundingClientRect().bottom)),
              right: Math.max(...rows.map((r) => r.getBoundingClientRect().right)),
              names: names.length,
              nameFont: Math.min(...names.map((n) => parseFloat(getComputedStyle(n).fontSize)))};
    """)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--helper', required=True)
    parser.add_argument('--resources', required=True)
    parser.add_argument('--screenshot')
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix='corrimeta-screen-')
    helper = Helper(args.helper, args.resources, os.path.join(work, 'Corrimeta'))
    driver = browser('1920,1080')
    base = 'http://127.0.0.1:%d' % helper.port
    try:
        # The page's viewport is the screen's, whatever the window around it.
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                               {'width': 1920, 'height': 1080, 'deviceScaleFactor': 1, 'mobile': False})
        driver.get(base + '/schermo/%d' % helper.race)
        WebDriverWait(driver, PATIENCE).until(lambda d: (screen(d)['count'] or '').startswith('Arrivati'))
        race_name = screen(driver)['title']
        check(race_name and race_name != 'Arrivi in diretta', 'the race named: %r' % race_name)
        shown = screen(driver)
        check(shown['count'] == 'Arrivati: 0', 'none arrived: %r' % shown['count'])
        check(shown['last'] == [] and shown['men'] == [] and shown['women'] == [], 'no rows yet: %r' % shown)
        check('Ancora nessun arrivo' in shown['text'], 'told that none arrived')

        # Each arrival typed at the finish reaches the top of the screen.
        recorded = []  # (ORD_ARRIVO, sex, ranked, clock time)
        highlighted = 0
        for command, sex, ranked, clock in ARRIVALS:
            pos = helper.arrive(command + ' ' + clock)
            recorded.append((pos, sex, ranked, clock))
            WebDriverWait(driver, PATIENCE, poll_frequency=0.2).until(
                lambda d: ask_now(d) or (screen(d)['last'] or [{'cells': ['']}])[0]['cells'][0] == str(pos))
            shown = screen(driver)
            top = shown['last'][0]
            check(top['cells'][5] == elapsed(clock), 'elapsed time of %d: %r' % (pos, top['cells']))
            check(shown['count'] == 'Arrivati: %d' % len(recorded), 'count: %r' % shown['count'])
            # Newest first, as many as fit.
            expected = [str(p) for p, _, _, _ in reversed(recorded)][:SHOWN]
            check([r['cells'][0] for r in shown['last']] == expected,
                  'last finishers newest first: %r' % [r['cells'][0] for r in shown['last']])
            # How long the highlight lasts is not a matter for this test:
            # only that a new row is highlighted (the first drawing of the
            # page highlights nothing, checked below).
            if top['nuovo']:
                highlighted += 1
        check(highlighted > 0, 'a new finisher highlighted')

        if args.screenshot:
            driver.save_screenshot(args.screenshot)
            print('picture:', args.screenshot)

        # Names and bibs as the program has them, from the feed the phones read.
        with urllib.request.urlopen(base + '/dati/gara/%d' % helper.race) as answer:
            feed = {a['pos']: a for a in json.load(answer)['arrivi']}
        shown = screen(driver)
        for row in shown['last']:
            a = feed[int(row['cells'][0])]
            check(row['cells'][1:3] == [a['pettorale'], a['nome']] and row['cells'][4] == a['categoria'],
                  'row as the feed has it: %r' % row['cells'])
        check(shown['last'][0]['cells'][2] == MARKUP_NAME, 'the name holding markup, as text: %r' % shown['last'][0])
        try:
            driver.switch_to.alert
            raise AssertionError('the name ran as a script')
        except NoAlertPresentException:
            pass
        check(driver.execute_script("return document.querySelectorAll('main script').length") == 0,
              'no script element in the page body')

        # The leaders by sex: the first paid finishers of each, in order, at
        # their place among their sex, with their elapsed times.
        for sex, key in (('M', 'men'), ('F', 'women')):
            firsts = [(p, clock) for p, s, ranked, clock in recorded if s == sex and ranked][:LEADERS]
            expected = [[str(i + 1), feed[p]['nome'], elapsed(clock)] for i, (p, clock) in enumerate(firsts)]
            got = [r['cells'] for r in shown[key]]
            check(len(expected) == LEADERS and got == expected, '%s leaders %r, expected %r' % (sex, got, expected))

        # Read from afar: large names, the whole of it on the screen.
        fit = layout(driver)
        print('layout at 1920x1080:', fit)
        check(fit['innerHeight'] == 1080 and fit['innerWidth'] == 1920, 'the screen\'s size')
        check(fit['names'] == SHOWN + 2 * LEADERS, 'every name drawn: %d' % fit['names'])
        check(fit['nameFont'] >= 40, 'names in large type: %.1f px' % fit['nameFont'])
        check(fit['scrollHeight'] <= fit['innerHeight'] and fit['scrollWidth'] <= fit['innerWidth'], 'no scrolling')
        check(fit['bottom'] <= fit['innerHeight'] and fit['right'] <= fit['innerWidth'], 'every row on the screen')

        # Without a race in its address, the screen opens on the race the
        # finish window has chosen; its first drawing highlights nothing.
        driver.get(base + '/schermo')
        WebDriverWait(driver, PATIENCE).until(lambda d: screen(d)['count'] == 'Arrivati: %d' % len(recorded))
        shown = screen(driver)
        check(shown['title'] == race_name, 'the chosen race: %r' % shown['title'])
        check(shown['last'][0]['cells'][0] == str(recorded[-1][0]), 'its newest finisher on top')
        check(not any(r['nuovo'] for r in shown['last']), 'nothing highlighted at the first drawing')

        # An unknown race says so.
        driver.get(base + '/schermo/987654')
        WebDriverWait(driver, PATIENCE).until(lambda d: 'Non trovato' in screen(d)['text'])
        print('ok')
    finally:
        driver.quit()
        helper.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
