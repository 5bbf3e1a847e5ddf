#!/usr/bin/python3
"""The Java-engine build in headless Chromium through the gateway, with the programs of a build:
libvelto-java.so registered in place of libvelto.so, form pages served by the sample mid-tier and
run by the Java engine. On a page with a date input the calendar icon is clicked, the calendar box
opens, a day is picked in its month view and the converted date lands in the input. On a page with
a switch a trigger makes the engine switch cases, and the page shows the other case in place of the
first, and the first again. A screenshot of each step goes to --artifacts; exits 0 when every step
passed, 1 otherwise, 77 when Chromium, its driver or Selenium is missing.

    java_calendar_browser.py --build DIR [--artifacts DIR]
"""

import datetime
import os
import subprocess
import sys

import browser_checks
from browser_checks import ROOT, run

MONTHS = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC']


class Checks(run.Scenario):
    """The calendar steps on the scenario's browser."""

    def __init__(self, system, artifacts, host):
        super().__init__(system, artifacts)
        self.host = host

    def box_visibility(self):
        return self.driver.execute_script(
            'var b = document.getElementById("tarv_cal"); return b ? getComputedStyle(b).visibility : null;')

    def run(self):
        from selenium.webdriver.common.by import By
        s = self.system

        def sign_in():
            self.driver.get(s.login)

        def form():
            self.driver.get(s.gate('plf://%s/shop/date.xhtml' % self.host))
            run.wait_for('the form page', lambda: self.driver.title == 'Travel date', 60)
            if self.by_id('leave').get_attribute('value') != '1-JAN-2027':
                raise run.Failure('the date input holds %r' % self.by_id('leave').get_attribute('value'))
            icons = self.driver.find_elements(By.CSS_SELECTOR, 'img[_xid="_xci"]')
            if len(icons) != 1:
                raise run.Failure('%d calendar icons on the page' % len(icons))
            loaded = self.driver.execute_script('return arguments[0].complete && arguments[0].naturalWidth', icons[0])
            if not loaded:
                raise run.Failure('the calendar icon did not load')
            if self.box_visibility() != 'hidden':
                raise run.Failure('the calendar box shows before the icon is clicked')

        def open_box():
            self.driver.find_element(By.CSS_SELECTOR, 'img[_xid="_xci"]').click()
            run.wait_for('the calendar box', lambda: self.box_visibility() == 'visible', 20)
            if not self.driver.find_elements(By.CSS_SELECTOR, '#tarv_cal td[data-day="15"]'):
                raise run.Failure('the box holds no month view')

        def pick_day():
            today = datetime.date.today()
            self.driver.find_element(By.CSS_SELECTOR, '#tarv_cal td[data-day="15"]').click()
            wanted = '15-%s-%d' % (MONTHS[today.month - 1], today.year)
            run.wait_for('the picked date in the input',
                         lambda: self.by_id('leave').get_attribute('value') == wanted, 20)
            run.wait_for('the box to close', lambda: self.box_visibility() == 'hidden', 20)

        def shown(text):
            return self.driver.execute_script(
                'var r = document.evaluate("//*[text()[contains(., \'" + arguments[0] + "\')]]", document, null, 9,'
                ' null).singleNodeValue; return !!r && r.offsetParent !== null;', text)

        def steps_page():
            self.driver.get(s.gate('plf://%s/shop/trip.xhtml' % self.host))
            run.wait_for('the steps page', lambda: self.driver.title == 'Trip steps', 60)
            if not shown('Choose your seat') or shown('Seat booked'):
                raise run.Failure('the page does not show the first case alone')

        def switch_case():
            self.driver.find_element(By.CSS_SELECTOR, '#next').click()
            run.wait_for('the second case', lambda: shown('Seat booked'), 20)
            if shown('Choose your seat'):
                raise run.Failure('the first case still shows')

        def switch_back():
            self.driver.find_element(By.CSS_SELECTOR, '#back').click()
            run.wait_for('the first case again', lambda: shown('Choose your seat'), 20)
            if shown('Seat booked'):
                raise run.Failure('the second case still shows')

        self.step('00-sign-in', sign_in)
        self.step('01-form-with-calendar-icon', form)
        self.step('02-calendar-box-open', open_box)
        self.step('03-day-picked', pick_day)
        self.step('04-switch-first-case', steps_page)
        self.step('05-switch-second-case', switch_case)
        self.step('06-switch-first-case-again', switch_back)
        return all(passed for _, passed, _ in self.steps)


def prepare_java_build(system):
    """Prepares the run's state with libvelto-java.so registered in place of libvelto.so, and the
    engine's class path and the bridge in the install's bin. Set system.env before: the gateway runs
    with it."""
    state = system.state
    system.prepare()
    regsvr = system.tool('tools', 'regsvr')
    for command in ([regsvr, '-u', system.tool('browser', 'velto', 'libvelto.so')],
                    [regsvr, system.tool('browser', 'velto-java', 'libvelto-java.so')]):
        result = subprocess.run(command, env=system.env, capture_output=True, text=True)
        if result.returncode != 0:
            raise run.Failure('%s: %s%s' % (' '.join(command), result.stdout, result.stderr))
    if 'vnd.tarvex' in system.reg('dump', 'HKCR\\PROTOCOLS'):
        raise run.Failure('the Java-engine build registered MIME filters')
    # The engine's class path, and the bridge where the engine loads it from: the install's bin.
    system.reg('set', run.XFORMS_KEY + '\\JNIConnector', 'classpath',
               system.tool('platform', 'java', 'connector', 'tvx-connector.jar'))
    os.makedirs(os.path.join(state, 'install', 'bin'), exist_ok=True)
    os.symlink(system.tool('jni', 'engine', 'libsarnet.so'), os.path.join(state, 'install', 'bin', 'libsarnet.so'))


def run_java_build(label, pages, make_checks, prepare=None):
    """The whole run of a Java-engine browser test from its command line (--build, --artifacts):
    prepare(system) may set the run's state and environment up first, make_checks(system,
    artifacts, host) gives the Scenario to run against the mid-tier serving pages. Answers the exit
    code (77 when Chromium, its driver or Selenium is missing)."""
    def set_up(system):
        # The Java virtual machine in the gateway's process handles its own faults.
        system.env['ASAN_OPTIONS'] = 'detect_leaks=0:handle_segv=0:allow_user_segv_handler=1'
        if prepare:
            prepare(system)
        prepare_java_build(system)

    return browser_checks.main(label, 'Runs the Java-engine build in headless Chromium.',
                               lambda system: browser_checks.start_midtier(system, 'midtier', pages),
                               make_checks, prepare=set_up)


def main():
    return run_java_build('java calendar', os.path.join(ROOT, 'tests', 'pages', 'java-calendar'), Checks)


if __name__ == '__main__':
    sys.exit(main())
