#!/usr/bin/python3
"""Pages that once rendered misleadingly, opened in headless Chromium through the gateway with the
programs of a build: the shared rendering cases (read in place), the sample order form, and engine
pages of tests/pages/engine (a bound message, the error page of a failing expression). Each
check takes a screenshot into --artifacts; exits 0 when every check passed, 1 otherwise, 77 when
Chromium, its driver, Selenium or the shared cases are missing.

    render_cases_browser.py --build DIR [--artifacts DIR]
"""

import os
import sys

import browser_checks
from browser_checks import ROOT, run


def cases_dir():
    """The shared cases: TVX_CASES_DIR, else shared/cases beside the source tree or an ancestor."""
    if os.environ.get('TVX_CASES_DIR'):
        return os.environ['TVX_CASES_DIR']
    path = ROOT
    while True:
        candidate = os.path.join(path, 'shared', 'cases')
        if os.path.isdir(os.path.join(candidate, 'render')):
            return candidate
        parent = os.path.dirname(path)
        if parent == path:
            return None
        path = parent


class Checks(run.Scenario):
    """The checks, on the scenario's browser, against two mid-tiers: the cases and the examples."""

    def __init__(self, system, artifacts, cases, examples, engine):
        super().__init__(system, artifacts)
        self.cases = cases
        self.examples = examples
        self.engine = engine

    def page(self, host, path, title):
        self.driver.get(self.system.gate('plf://%s%s' % (host, path)))
        run.wait_for('the page "%s"' % title, lambda: self.driver.title == title, 30)

    def selected(self, id):
        return self.driver.execute_script(
            'var s = document.getElementById(arguments[0]);'
            'return s.selectedIndex < 0 ? null : s.options[s.selectedIndex].value;', id)

    def log(self):
        with open(os.path.join(self.system.state, 'velto.htm'), encoding='utf-16-le', errors='replace') as f:
            return f.read()

    def run(self):
        s = self.system

        def sign_in():
            self.driver.get(s.login)

        def select1_no_match():
            self.page(self.cases, '/shop/select1-no-match.xhtml', 'select1 whose value matches no item')
            for id in ('flavor', 'size'):
                if self.selected(id) != '':
                    raise run.Failure('%s shows %r, not the empty choice' % (id, self.selected(id)))
            if (self.by_id('out1').text, self.by_id('out2').text) != ('', 'XL'):
                raise run.Failure('the data changed without a pick: %r %r' % (self.by_id('out1').text,
                                                                              self.by_id('out2').text))
            self.shot('select1-no-match-opened')
            from selenium.webdriver.support.ui import Select
            Select(self.by_id('size')).select_by_index(0)
            self.driver.execute_script('arguments[0].blur()', self.by_id('size'))
            run.wait_for('the picked size in the data', lambda: self.by_id('out2').text == 'S', 10)
            if self.selected('size') != 'S' or self.by_id('out1').text != '':
                raise run.Failure('after the pick: size %r, flavor %r' % (self.selected('size'),
                                                                          self.by_id('out1').text))

        def range_upload():
            self.page(self.cases, '/shop/range-upload-invisible.xhtml', 'range and upload controls')
            text = self.text()
            for label in ('Mileage', 'Attach a file'):
                if label + ' (not available here' not in text:
                    raise run.Failure('no label and note for %s in %r' % (label, text))
            log = self.log()
            for id in ('km', 'file'):
                if 'control &#39;%s&#39; is not rendered' % id not in log:
                    raise run.Failure('the log does not name %s' % id)

        def blank_band():
            self.page(self.cases, '/shop/blank-band.xhtml', 'one input')
            box = self.driver.execute_script(
                'var r = document.getElementById("VeltoEventProc").getBoundingClientRect();'
                'return [r.width, r.height];')
            top = self.driver.execute_script('return document.getElementById("n").getBoundingClientRect().top')
            if box != [0, 0] or top > 30:
                raise run.Failure('the event object takes %r; the field starts at %r' % (box, top))

        def order_form_labels():
            self.page(self.examples, '/shop/order.xhtml', 'Order')
            text = self.text()
            if 'Total 2.5' not in text or 'Total2.5' in text:
                raise run.Failure('the total reads %r' % text)

        def order_form_alert_and_colours():
            self.page(self.examples, '/shop/order.xhtml', 'Order')

            def total_label_colour():
                return self.driver.execute_script(
                    'var l = [].filter.call(document.getElementsByTagName("label"),'
                    ' function (e) { return e.textContent === "Total"; })[0];'
                    'return l ? getComputedStyle(l).backgroundColor : null;')

            before = total_label_colour()
            if before in (None, 'rgba(0, 0, 0, 0)'):
                raise run.Failure('the read-only total has no colour of its own: %r' % before)
            quantity = self.inputs()[2]
            from selenium.common.exceptions import UnexpectedAlertPresentException
            try:
                self.type_into(quantity, '0')
            except UnexpectedAlertPresentException:
                pass  # the alert opened while the field was left; it stays open to be read
            text = self.alert_text()
            if text != 'A whole number above 0':
                raise run.Failure('the alert says %r' % text)
            self.shot('order-form-invalid-quantity')
            self.type_into(quantity, '4')
            run.wait_for('the new total', lambda: self.by_id('total').text == '10', 10)
            if total_label_colour() != before:
                raise run.Failure('the total label went from %r to %r' % (before, total_label_colour()))

        def bound_message():
            from selenium.webdriver.common.by import By
            self.driver.get(s.gate('plf://%s/shop/message-bound.xhtml' % self.engine))
            run.wait_for('the triggers', lambda: self.driver.find_elements(By.ID, 't3'), 30)
            # Bound by ref, by bind, and by ref without text of its own: each shows the node's value.
            for id in ('t1', 't2', 't3'):
                self.click(id)
                text = self.alert_text()
                if text != 'from data':
                    raise run.Failure('the message of %s says %r' % (id, text))

        def compute_failure_page():
            self.driver.get(s.gate('plf://%s/shop/index-unknown.xhtml' % self.engine))
            expected = ("the expression 'index('nonexistent')' of <xf:output value=\"index('nonexistent')\"> "
                        "failed: no repeat has the id 'nonexistent'")
            run.wait_for('the error page', lambda: 'xforms-compute-exception' in self.text(), 30)
            if expected not in self.text():
                raise run.Failure('the error page says %r' % self.text())

        self.step('00-sign-in', sign_in)
        self.step('01-select1-no-match', select1_no_match)
        self.step('02-range-upload', range_upload)
        self.step('03-blank-band', blank_band)
        self.step('04-order-form-labels', order_form_labels)
        self.step('05-order-form-alert-and-colours', order_form_alert_and_colours)
        self.step('06-bound-message', bound_message)
        self.step('07-compute-failure-page', compute_failure_page)
        return all(passed for _, passed, _ in self.steps)


def main():
    cases = cases_dir()

    def serve(system):
        # The sample mid-tier serves its folder under /shop/.
        return (browser_checks.start_midtier(system, 'cases', os.path.join(cases, 'render')),
                browser_checks.start_midtier(system, 'examples', os.path.join(ROOT, 'examples', 'shop')),
                browser_checks.start_midtier(system, 'engine', os.path.join(ROOT, 'tests', 'pages', 'engine')))

    return browser_checks.main('render cases', 'Checks rendered pages in headless Chromium.', serve,
                               lambda system, artifacts, hosts: Checks(system, artifacts, *hosts),
                               [] if cases else ['the shared cases'])


if __name__ == '__main__':
    sys.exit(main())
