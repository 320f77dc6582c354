#!/usr/bin/python3
"""The live results pages in a real browser (headless Chromium through
Selenium) at a phone's window size: the races of the day, an arrival
recorded by the program appearing on the race page, a name holding markup
shown as text, the search box, newest first, the standings.

The test drives the page's polling (the page asks again whenever it comes
back into view) instead of waiting out its period, so a loaded machine makes
it slower, never wrong; its waits are only bounds for a page that never
shows what it must. How soon an arrival reaches a phone is the polling
period plus the feed's age, and is printed, not asserted.

With --screenshot FILE it also saves a picture of the race page.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

MARKUP_NAME = '<script>alert("x")</script> Intruso'


class Helper:
    """The program side: a program folder, the server, arrivals on request."""

    def __init__(self, binary, resources, folder, athletes=0):
        args = [binary, folder, resources]
        if athletes:
            args += ['--athletes', str(athletes)]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = self.race = None
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError('the helper stopped before it was ready')
            word, _, rest = line.strip().partition(' ')
            if word == 'PORT':
                self.port = int(rest)
            elif word == 'RACE':
                self.race = int(rest)
            elif word == 'READY':
                break
            elif word == 'ERR':
                raise RuntimeError('helper: ' + rest)

    def arrive(self, command='next'):
        self.proc.stdin.write(command + '\n')
        self.proc.stdin.flush()
        line = self.proc.stdout.readline().split()
        if not line or line[0] != 'OK':
            raise RuntimeError('arrival not recorded: %r' % line)
        return int(line[1])

    def close(self):
        try:
            self.proc.stdin.write('quit\n')
            self.proc.stdin.flush()
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()


def browser(size='390,844'):
    """Headless Chromium with a window of size (width,height), a phone's by default."""
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which('chromium') or '/usr/bin/chromium'
    for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                '--window-size=' + size, '--force-device-scale-factor=1', '--lang=it'):
        options.add_argument(arg)
    service = Service(shutil.which('chromedriver') or '/usr/bin/chromedriver')
    return webdriver.Chrome(service=service, options=options)


def rows(driver, table='arrivi'):
    return driver.find_elements(By.CSS_SELECTOR, '#%s tbody tr' % table)


def names(driver, table='arrivi'):
    # Read in one go inside the page: the page replaces its rows at every
    # refresh, and rows found first and read one by one can be gone by then.
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#' + arguments[0] + ' tbody tr .nome'),"
        " e => e.textContent.trim())", table)


# A bound on waiting for what must come, not a claim on how soon: a page
# that never shows it fails here.
PATIENCE = 60


def ask_now(driver):
    """As when the page comes back into view: it asks the server at once."""
    driver.execute_script("document.dispatchEvent(new Event('visibilitychange'))")


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--helper', required=True)
    parser.add_argument('--resources', required=True)
    parser.add_argument('--screenshot')
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix='corrimeta-live-')
    helper = Helper(args.helper, args.resources, os.path.join(work, 'Corrimeta'))
    driver = browser()
    base = 'http://127.0.0.1:%d' % helper.port
    try:
        # The races of the day lead to today's race.
        driver.get(base + '/')
        WebDriverWait(driver, PATIENCE).until(lambda d: d.find_elements(By.CSS_SELECTOR, '#gare a.gara'))
        links = [a.get_attribute('href') for a in driver.find_elements(By.CSS_SELECTOR, '#gare a.gara')]
        check(base + '/gara/%d' % helper.race in links, 'today\'s race listed: %r' % links)

        driver.get(base + '/gara/%d' % helper.race)
        WebDriverWait(driver, PATIENCE).until(lambda d: d.find_element(By.ID, 'titolo').text != 'Ordine di arrivo')
        check(rows(driver) == [], 'no arrival yet')

        # Three bibs typed at the finish: each on the phone. The page is made
        # to ask at each check (the feed may still be the one built before
        # the arrival, for its short age).
        for expected in (1, 2, 3):
            check(helper.arrive() == expected, 'overall order %d' % expected)
            start = time.monotonic()
            WebDriverWait(driver, PATIENCE, poll_frequency=0.2).until(
                lambda d: ask_now(d) or len(rows(d)) == expected)
            print('arrival %d shown after %.2f s (asked at once)' % (expected, time.monotonic() - start))

        # A name holding markup is shown as text and runs nothing.
        helper.arrive('markup')
        WebDriverWait(driver, PATIENCE, poll_frequency=0.2).until(lambda d: ask_now(d) or MARKUP_NAME in names(d))
        try:
            driver.switch_to.alert
            raise AssertionError('the name ran as a script')
        except NoAlertPresentException:
            pass
        check(driver.execute_script("return document.querySelectorAll('main script').length") == 0,
              'no script element in the page body')

        # Newest first on request; the search box by name and by bib.
        order = names(driver)
        check(order[-1] == MARKUP_NAME, 'in order of arrival: %r' % order)
        driver.find_element(By.ID, 'recenti').click()
        check(names(driver) == list(reversed(order)), 'newest first')
        driver.find_element(By.ID, 'recenti').click()
        search = driver.find_element(By.ID, 'cerca')
        search.send_keys('intruso')
        check(names(driver) == [MARKUP_NAME], 'found by name: %r' % names(driver))
        search.clear()
        search.send_keys('99999')
        check(names(driver) == [MARKUP_NAME], 'found by bib: %r' % names(driver))
        search.clear()
        driver.execute_script("document.getElementById('cerca').dispatchEvent(new Event('input'))")
        check(len(rows(driver)) == 4, 'search cleared')

        if args.screenshot:
            helper.arrive()
            WebDriverWait(driver, PATIENCE, poll_frequency=0.2).until(lambda d: ask_now(d) or len(rows(d)) == 5)
            # Past the highlight of the newest row.
            time.sleep(4.5)
            driver.save_screenshot(args.screenshot)
            print('picture:', args.screenshot)

        # The trophy's standings, men and women.
        driver.find_element(By.ID, 'trofeo').click()
        WebDriverWait(driver, PATIENCE).until(lambda d: rows(d, 'classifica'))
        check(len(rows(driver, 'classifica')) > 0, 'men\'s standings')
        driver.find_element(By.ID, 'donne').click()
        check(driver.find_element(By.ID, 'donne').get_attribute('aria-pressed') == 'true', 'women chosen')
        # The clubs' standings beside them, and the tie rule told.
        driver.find_element(By.ID, 'gruppi').click()
        check(driver.find_element(By.ID, 'gruppi').get_attribute('aria-pressed') == 'true', 'clubs chosen')
        WebDriverWait(driver, PATIENCE).until(
            lambda d: 'GRUPPO' in d.find_element(By.CSS_SELECTOR, '#classifica thead').text.upper())
        check(len(rows(driver, 'classifica')) > 0, 'clubs\' standings')
        check('A parità di punti' in driver.find_element(By.ID, 'regole').text, 'tie rule told')

        # An unknown race says so.
        driver.get(base + '/gara/987654')
        WebDriverWait(driver, PATIENCE).until(lambda d: 'Non trovato' in d.find_element(By.ID, 'contenuto').text)
        print('ok')
    finally:
        driver.quit()
        helper.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
