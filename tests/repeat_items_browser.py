#!/usr/bin/python3
"""Items inserted into and deleted from a repeat, in headless Chromium through the gateway with the
programs of a build: repeats whose items are groups (one, two, nested, beside controls) and of plain
controls, an item inserted after the first, before it and after the last, one deleted. After each
change every item must stand below the one before it and start where the first does, as the items
written at start-up do, never beside another, in the data's order. A screenshot of each step goes to
--artifacts; exits 0 when every check passed, 1 otherwise, 77 when Chromium, its driver or Selenium
is missing.

    repeat_items_browser.py --build DIR [--artifacts DIR]
"""

import os
import sys

import browser_checks
from browser_checks import run
import page_layout  # in scripts/, beside run, on the path browser_checks sets

PAGE = '''<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:xf="http://www.w3.org/2002/xforms"
      xmlns:ev="http://www.w3.org/2001/xml-events">
<head><title>Items</title><xf:model><xf:instance><d xmlns=""><i><n>a</n></i><i><n>b</n></i><i><n>c</n></i></d>
</xf:instance></xf:model></head>
<body><h3>%s</h3>
<xf:repeat id="r" nodeset="i">%s</xf:repeat>
<xf:trigger id="after-first"><xf:label>Insert after item 1</xf:label>
  <xf:insert ev:event="DOMActivate" nodeset="i" at="1" position="after"/></xf:trigger>
<xf:trigger id="before-first"><xf:label>Insert before item 1</xf:label>
  <xf:insert ev:event="DOMActivate" nodeset="i" at="1" position="before"/></xf:trigger>
<xf:trigger id="after-last"><xf:label>Insert after the last</xf:label>
  <xf:insert ev:event="DOMActivate" nodeset="i" at="last()" position="after"/></xf:trigger>
<xf:trigger id="delete-second"><xf:label>Delete item 2</xf:label>
  <xf:delete ev:event="DOMActivate" nodeset="i" at="2"/></xf:trigger>
</body></html>
'''

# Each item's value: an output of class "item" (in every item, as the first field of its group).
ITEM = '<xf:output class="item" ref="n"><xf:label>Item</xf:label></xf:output>'
AFTER = '<xf:output ref="n"><xf:label>after</xf:label></xf:output>'


def group(inside):
    return '<xf:group>%s</xf:group>' % inside


SHAPES = [
    ('groups', group(ITEM)),
    ('two-groups', group(ITEM) + group(AFTER)),
    ('control-then-group', AFTER + group(ITEM)),
    ('group-then-control', group(ITEM) + AFTER),
    ('nested-groups', group(ITEM + group(AFTER))),
    ('controls', ITEM + AFTER),
]

# The triggers pressed one after another, with the items' values after each (an insert copies the
# last item).
STEPS = [
    ('after-first', ['a', 'c', 'b', 'c']),
    ('before-first', ['c', 'a', 'c', 'b', 'c']),
    ('after-last', ['c', 'a', 'c', 'b', 'c', 'c']),
    ('delete-second', ['c', 'c', 'b', 'c', 'c']),
]

# Each item's box: where the values of class "item" stand, and the box of all of the item's fields.
_ITEMS = '''
return [].map.call(document.querySelectorAll('.item'), function (e) {
    var b = e.getBoundingClientRect();
    return {text: e.textContent, left: Math.round(b.left), top: Math.round(b.top), bottom: Math.round(b.bottom)};
});
'''


def layout_faults(items, first_left):
    """What is wrong with the items' layout, as sentences: an item beside or above the one before
    it, or one that starts elsewhere than the first did at start-up."""
    found = []
    for n, item in enumerate(items):
        if abs(item['left'] - first_left) > 1:
            found.append('item %d ("%s") starts at x %d, the first at start-up at %d' %
                         (n + 1, item['text'], item['left'], first_left))
        if n and item['top'] < items[n - 1]['bottom']:
            found.append('item %d ("%s") stands beside or above item %d' % (n + 1, item['text'], n))
    return found


class Checks(run.Scenario):

    def __init__(self, system, artifacts, host):
        super().__init__(system, artifacts)
        self.host = host

    def items(self):
        return self.driver.execute_script(_ITEMS)

    def exercise(self, name):
        self.driver.get(self.system.gate('plf://%s/shop/%s.xhtml' % (self.host, name)))
        run.wait_for('the page', lambda: self.driver.title == 'Items', 30)
        start = self.items()
        if [i['text'] for i in start] != ['a', 'b', 'c']:
            raise run.Failure('the page opens with the items %s' % [i['text'] for i in start])
        wrong = layout_faults(start, start[0]['left'])
        if wrong:
            raise run.Failure('as it opens: ' + '; '.join(wrong))
        for id, values in STEPS:
            page_layout.press(self.driver, id)
            run.wait_for('the items after "%s"' % id, lambda: [i['text'] for i in self.items()] == values, 20)
            self.shot('%s-%s' % (name, id))
            wrong = layout_faults(self.items(), start[0]['left'])
            if wrong:
                raise run.Failure('after "%s": %s' % (id, '; '.join(wrong)))

    def run(self):
        self.step('00-sign-in', lambda: self.driver.get(self.system.login))
        for n, (name, _) in enumerate(SHAPES, 1):
            self.step('%02d-%s' % (n, name), lambda: self.exercise(name))
        return all(passed for _, passed, _ in self.steps)


def serve(system):
    pages = os.path.join(system.state, 'pages')
    os.makedirs(pages)
    for name, row in SHAPES:
        with open(os.path.join(pages, name + '.xhtml'), 'w') as f:
            f.write(PAGE % (name, row))
    return browser_checks.start_midtier(system, 'midtier', pages)


def main():
    return browser_checks.main('repeat items', 'Checks items inserted into repeats in headless Chromium.', serve,
                               Checks)


if __name__ == '__main__':
    sys.exit(main())
