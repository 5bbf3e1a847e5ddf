#!/usr/bin/python3
"""Lists whose itemset's node-set gains or loses nodes, in headless Chromium through the gateway with
the programs of a build: a list outside a repeat (a list box and radio buttons), beside a repeat over
the same nodes, in an added row, a row's own list, and in an added table row. After the page's
triggers the page must still be the form (no error page) and each list must offer the items the
data has; a new item can be picked and its value reaches the data. A screenshot of each case goes
to --artifacts; exits 0 when every case passed, 1 otherwise, 77 when Chromium, its driver or Selenium
is missing.

    itemsets_browser.py --build DIR [--artifacts DIR]
"""

import os
import sys

import browser_checks
from browser_checks import run

HEAD = '''<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:xf="http://www.w3.org/2002/xforms"
      xmlns:ev="http://www.w3.org/2001/xml-events">
<head><title>Lists</title><xf:model><xf:instance><d xmlns="">%s</d></xf:instance></xf:model></head>
<body>%s</body></html>
'''

LINES = '<line><t>first</t></line><choice>first</choice>'
SHARED = '<line><pick>b</pick></line><opts><o>a</o><o>b</o></opts>'
OWN = '<line><pick>b</pick><o>a</o><o>b</o></line>'


def line_list(ui=''):
    return ('<xf:select1 id="sel" ref="choice"%s><xf:label>Line</xf:label><xf:itemset nodeset="/d/line">'
            '<xf:label ref="t"/><xf:value ref="t"/></xf:itemset></xf:select1>'
            '<p>Picked: <xf:output id="picked" ref="choice"/></p>'
            '<xf:trigger id="add"><xf:label>Add a line</xf:label><xf:action ev:event="DOMActivate">'
            '<xf:insert nodeset="line" at="last()" position="after"/>'
            '<xf:setvalue ref="line[last()]/t" value="concat(\'line \', count(/d/line))"/></xf:action></xf:trigger>'
            '<xf:trigger id="drop"><xf:label>Drop the first line</xf:label>'
            '<xf:delete ev:event="DOMActivate" nodeset="line" at="1"/></xf:trigger>') % ui


SHARED_LIST = ('<xf:select1 ref="pick"><xf:label>Pick</xf:label><xf:itemset nodeset="/d/opts/o">'
               '<xf:label ref="."/><xf:value ref="."/></xf:itemset></xf:select1>')
ADD_ROW = ('<xf:trigger id="add"><xf:label>Add a row</xf:label><xf:insert ev:event="DOMActivate" nodeset="line" '
           'at="last()" position="after"/></xf:trigger>')
OWN_LIST = ('<xf:repeat id="r" nodeset="line"><xf:select1 ref="pick"><xf:label>Pick</xf:label>'
            '<xf:itemset nodeset="../o"><xf:label ref="."/><xf:value ref="."/></xf:itemset></xf:select1>'
            '<xf:trigger id="more"><xf:label>More</xf:label><xf:action ev:event="DOMActivate">'
            '<xf:insert nodeset="o" at="last()" position="after"/><xf:setvalue ref="o[last()]">c</xf:setvalue>'
            '</xf:action></xf:trigger><xf:trigger id="less"><xf:label>Less</xf:label>'
            '<xf:delete ev:event="DOMActivate" nodeset="o" at="1"/></xf:trigger></xf:repeat>')


class Case:
    def __init__(self, name, data, body, clicks, lists, pick=None):
        self.name = name  # also the page's file name and the screenshot's
        self.data = data
        self.body = body
        self.clicks = clicks  # the ids of the triggers pressed, in order (the first on the page)
        self.lists = lists  # each list's item values after them
        self.pick = pick  # (position, text): the item picked from the first list, what the data shows


CASES = [
    Case('outside', LINES, line_list(), ['add', 'add'], [['first', 'line 2', 'line 3']], (2, 'line 3')),
    Case('outside-deleted', LINES, line_list(), ['add', 'drop'], [['line 2', '']], (0, 'line 2')),
    Case('radios', LINES, line_list(' appearance="full" ui="radio"'), ['add'], [['first', 'line 2']], (1, 'line 2')),
    Case('beside-repeat', LINES,
         '<xf:repeat id="r" nodeset="line"><xf:input ref="t"><xf:label>T</xf:label></xf:input></xf:repeat>' +
         line_list(), ['add'], [['first', 'line 2']], (1, 'line 2')),
    Case('added-row', SHARED, '<xf:repeat id="r" nodeset="line">' + SHARED_LIST + '</xf:repeat>' + ADD_ROW,
         ['add'], [['a', 'b'], ['a', 'b']]),
    Case('own-list-added', OWN, OWN_LIST, ['more'], [['a', 'b', 'c']]),
    Case('own-list-deleted', OWN, OWN_LIST, ['less'], [['b']]),
    Case('added-table-row', SHARED, '<table><tbody xf:repeat-nodeset="line"><tr><td>' + SHARED_LIST +
         '</td></tr></tbody></table>' + ADD_ROW, ['add'], [['a', 'b'], ['a', 'b']]),
]

# Each list's item values in page order: a list box's options, a group of radio buttons' values.
LISTS = '''
return [].slice.call(document.querySelectorAll('select, div')).map(function (list) {
    var items = list.tagName === 'SELECT' ? list.options : list.querySelectorAll('input[type=radio]');
    return [].map.call(items, function (item) { return item.value; });
}).filter(function (list, n, all) { return list.length > 0; });
'''


class Checks(run.Scenario):

    def __init__(self, system, artifacts, host):
        super().__init__(system, artifacts)
        self.host = host

    def lists(self):
        return self.driver.execute_script(LISTS)

    def exercise(self, case):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import Select
        self.driver.get(self.system.gate('plf://%s/shop/%s.xhtml' % (self.host, case.name)))
        run.wait_for('the page', lambda: self.driver.title == 'Lists', 30)
        for n, id in enumerate(case.clicks):
            before = self.lists()
            self.click(id)
            # Each press changes the lists, or the error page takes the window.
            run.wait_for('the lists to change after "%s"' % id,
                         lambda: self.driver.title != 'Lists' or self.lists() != before, 20)
            if self.driver.title != 'Lists':
                raise run.Failure('after "%s" the page is gone: %s' % (id, self.text()))
        if self.lists() != case.lists:
            raise run.Failure('the lists offer %s, not %s' % (self.lists(), case.lists))
        if case.pick:
            position, text = case.pick
            first = self.driver.find_elements(By.CSS_SELECTOR, 'select, input[type=radio]')
            if first[0].tag_name == 'select':
                Select(first[0]).select_by_index(position)
                self.driver.execute_script('arguments[0].blur()', first[0])
            else:
                first[position].click()
            run.wait_for('the picked item in the data', lambda: self.by_id('picked').text == text, 10)
        # The screenshot shows every list box open.
        self.driver.execute_script('[].forEach.call(document.querySelectorAll("select"), function (s) {'
                                   ' s.size = Math.max(s.options.length, 2); });')

    def run(self):
        self.step('00-sign-in', lambda: self.driver.get(self.system.login))
        for n, case in enumerate(CASES, 1):
            self.step('%02d-%s' % (n, case.name), lambda: self.exercise(case))
        return all(passed for _, passed, _ in self.steps)


def serve(system):
    pages = os.path.join(system.state, 'pages')
    os.makedirs(pages)
    for case in CASES:
        with open(os.path.join(pages, case.name + '.xhtml'), 'w') as f:
            f.write(HEAD % (case.data, case.body))
    return browser_checks.start_midtier(system, 'midtier', pages)


def main():
    return browser_checks.main('itemsets', 'Checks lists whose itemsets change in headless Chromium.', serve, Checks)


if __name__ == '__main__':
    sys.exit(main())
