#!/usr/bin/python3
"""The sample forms' layout in headless Chromium through the gateway, with the programs of a build:
each form at a 400 px phone's screen and at 1280 px, opened, with rows added and removed, and reopened
from a saved draft. After each step the page must keep its screen's width and every shown row of the
repeat must start where the first does, be displayed as the first is and hold its fields where the
first holds them. A text field shows capitals with accents and letters with descenders whole ("Äpfel
gjpqy"): the marks above and the tails below stand as far from the letters as in a field whose line
is much taller. A screenshot of each step goes to --artifacts; exits 0 when every check passed, 1
otherwise, 77 when Chromium, its driver or Selenium is missing.

    sample_forms_browser.py --build DIR [--artifacts DIR]
"""

import os
import shutil
import sys

import browser_checks
from browser_checks import ROOT, run
import page_layout  # in scripts/, beside run, on the path browser_checks sets


def rows_of(id):
    """The rows of the table section with the id (the first one, when repeat copies share it)."""
    return "(document.getElementById('%s') || {}).rows" % id


class Form:
    def __init__(self, name, path, rows, first, add=None, remove=None, save=False):
        self.name = name  # also the screenshots' prefix
        self.path = path  # under the mid-tier's /shop/
        self.rows = rows  # script expression for the repeat's rows
        self.first = first  # rows when the form opens
        self.add = add  # the id of the trigger that adds a row
        self.remove = remove  # the id of the trigger that removes one
        self.save = save  # whether the form saves a draft


FORMS = [
    Form('order', 'order.xhtml', rows_of('lines'), 1, 'add', 'remove', save=True),
    Form('expenses', 'expenses.xhtml', rows_of('items'), 1, 'add', 'remove'),
    Form('catalog', 'catalog.xhtml', rows_of('products'), 3),
    Form('items', 'items.xhtml', rows_of('r'), 3, 'add', 'remove', save=True),
    # The first order's lines: an attribute repeat inside a repeat, a line added after the first.
    Form('orders', 'orders.xhtml', rows_of('lines'), 2, 'add-line'),
]

SCREENS = [('phone', 400, True), ('desktop', 1280, False)]

# Shows text in the field (as its value, nothing sent to the client), on a line as tall as the
# field's own or four times its font's; answers the width of the field's border in pixels.
_SHOW = '''
var e = arguments[0];
e.value = arguments[1];
e.style.lineHeight = arguments[2] ? '4' : '';
var style = getComputedStyle(e);
return Math.ceil(Math.max(parseFloat(style.borderTopWidth), parseFloat(style.borderLeftWidth)));
'''


def ink(driver, field, text, tall):
    """The first and last rows of the field's picture, inside its border, that hold the text's ink."""
    border = driver.execute_script(_SHOW, field, text, tall)
    width, height, rows = browser_checks.png_pixels(field.screenshot_as_png)
    dark = [y for y in range(border, height - border)
            if any(sum(p) < 3 * 150 for p in rows[y][border:width - border])]
    if not dark:
        raise run.Failure('the field shows none of "%s"' % text)
    return dark[0], dark[-1]


def marks(driver, field, tall):
    """How far above capitals the marks of accented ones rise, and how far below the capitals' feet
    the tails of letters reach, in the field's picture (on a line four times its font's when tall)."""
    capitals, accented, tails = (ink(driver, field, text, tall) for text in ('AAA', '\u00c4\u00c9\u00c5', 'gjpqy'))
    return capitals[0] - accented[0], tails[1] - capitals[1]


def clipped_marks(driver, field):
    """What the field cuts off, as sentences: marks or tails that stand less far from the letters
    than on a line so tall that nothing can be cut off."""
    rise, fall = marks(driver, field, False)
    whole_rise, whole_fall = marks(driver, field, True)
    if whole_rise < 2 or whole_fall < 2:
        raise run.Failure('the accents or tails cannot be told from the capitals even on a tall line')
    found = []
    if rise < whole_rise:
        found.append('the marks over capitals rise %d px above them, not %d: the field cuts them off' %
                     (rise, whole_rise))
    if fall < whole_fall:
        found.append('the tails of letters reach %d px below the capitals, not %d: the field cuts them off' %
                     (fall, whole_fall))
    return found


class Checks(run.Scenario):
    """The checks, one browser per screen, against one mid-tier serving the sample forms."""

    def __init__(self, system, artifacts):
        # The scenario's own browser is the first screen's; the others start as they come.
        self.system = system
        self.artifacts = artifacts
        os.makedirs(artifacts, exist_ok=True)
        self.driver = None
        self.steps = []

    def close(self):
        if self.driver:
            super().close()

    def screen(self, profile, width, mobile):
        if self.driver:
            self.driver.quit()
        self.driver = self.browser(profile, mobile=mobile)
        if not mobile:
            self.driver.set_window_size(width, 900)
        self.driver.get(self.system.fresh_login())

    def check(self, form, count, what):
        page = page_layout.wait_for_rows(self.driver, form.rows, count)
        if not page:
            shown = page_layout.measure(self.driver, form.rows)['rows']
            raise run.Failure('%s shows %d rows %s, not %d' % (form.name, len(shown), what, count))
        wrong = page_layout.faults(page)
        if wrong:
            raise run.Failure('%s %s: %s' % (form.name, what, '; '.join(wrong)))

    def exercise(self, screen, form):
        s = self.system
        self.driver.get(s.gate(s.plf('/shop/' + form.path)))
        self.check(form, form.first, 'as it opens')
        for field in self.inputs()[:1]:
            value = field.get_attribute('value')
            wrong = clipped_marks(self.driver, field)
            self.driver.execute_script(_SHOW, field, '\u00c4pfel gjpqy \u00c9\u00c5', False)
            self.shot('%s-%s-accents' % (screen, form.name))
            self.driver.execute_script(_SHOW, field, value, False)
            if wrong:
                raise run.Failure('the first text field: ' + '; '.join(wrong))
        count = form.first
        if form.add:
            for _ in range(2):
                page_layout.press(self.driver, form.add)
                count += 1
                self.check(form, count, 'with %d rows added' % (count - form.first))
            self.shot('%s-%s-added' % (screen, form.name))
        if form.remove:
            page_layout.press(self.driver, form.remove)
            count -= 1
            self.check(form, count, 'with a row removed')
            self.shot('%s-%s-removed' % (screen, form.name))
        if form.save:
            name = '%s %s' % (form.name, screen)
            before = set(self.posts_with(8))
            self.click('save')
            self.alert_text(keys=name)
            saved = run.wait_for('the saved draft', lambda: set(self.posts_with(8)) - before, 20).pop()
            self.driver.get(s.gate('plf://.postdata/' + saved))
            self.check(form, count, 'reopened from its draft')
            self.shot('%s-%s-reopened' % (screen, form.name))

    def run(self):
        for screen, width, mobile in SCREENS:
            self.step('%s-sign-in' % screen, lambda: self.screen(screen, width, mobile))
            for form in FORMS:
                self.step('%s-%s' % (screen, form.name), lambda: self.exercise(screen, form))
        return all(passed for _, passed, _ in self.steps)


def serve(system):
    """The shop's forms with their data, and the other sample forms beside them, on one mid-tier."""
    shop = os.path.join(system.state, 'shop')
    shutil.copytree(os.path.join(ROOT, 'examples', 'shop'), shop)
    for name in ('items.xhtml', 'orders.xhtml'):
        shutil.copy(os.path.join(ROOT, 'examples', name), shop)
    system.midtier_host = browser_checks.start_midtier(system, 'midtier', shop)


def main():
    return browser_checks.main('sample forms', 'Checks the sample forms\' layout in headless Chromium.', serve,
                               lambda system, artifacts, _: Checks(system, artifacts))


if __name__ == '__main__':
    sys.exit(main())
