"""How a form page is laid out in a real browser: whether the page keeps the width of its screen and
whether the rows of a repeat line up with its first row. Used by scripts/run's checks and the browser
tests, on a Selenium driver of headless Chromium."""

import json
import time

# The page's width and, for each row of the repeat, where it starts, how the browser displays it and
# where its fields sit inside it. rows: a script expression for the rows, in order.
_MEASURE = '''
var rows = [].slice.call(%s || []);
var page = {width: document.documentElement.scrollWidth, screen: window.innerWidth, rows: []};
rows.forEach(function (row) {
    var box = row.getBoundingClientRect();
    page.rows.push({
        left: Math.round(box.left),
        display: getComputedStyle(row).display,
        fields: [].map.call(row.querySelectorAll('input[_xid], select[_xid], textarea[_xid]'), function (e) {
            var b = e.getBoundingClientRect();
            return [Math.round(b.left - box.left), Math.round(b.top - box.top)];
        })
    });
});
return page;
'''


def measure(driver, rows):
    """The page's width, its screen's, and its repeat's rows (see _MEASURE)."""
    return driver.execute_script(_MEASURE % rows)


def faults(page):
    """What is wrong with a measured page, as sentences; empty when nothing. A hidden row is left out;
    a row whose fields sit elsewhere than the first row's, or that starts elsewhere, is a fault."""
    found = []
    if page['width'] > page['screen']:
        found.append('the page is %d px wide on a %d px screen' % (page['width'], page['screen']))
    shown = [(n, row) for n, row in enumerate(page['rows'], 1) if row['display'] != 'none']
    if not shown:
        return found
    first = shown[0][1]
    for n, row in shown[1:]:
        if row['display'] != first['display']:
            found.append('row %d is displayed "%s", the first "%s"' % (n, row['display'], first['display']))
        if abs(row['left'] - first['left']) > 1:
            found.append('row %d starts at x %d, the first at %d' % (n, row['left'], first['left']))
        if len(row['fields']) != len(first['fields']) or any(
                abs(a - b) > 1 for p, q in zip(row['fields'], first['fields']) for a, b in zip(p, q)):
            found.append('the fields of row %d sit at %s, those of the first at %s' %
                         (n, json.dumps(row['fields']), json.dumps(first['fields'])))
    return found


def wait_for_rows(driver, rows, count, limit=20.0):
    """Waits until the repeat shows count rows; answers the measured page, or None after limit seconds."""
    end = time.monotonic() + limit
    while True:
        page = measure(driver, rows)
        if len([r for r in page['rows'] if r['display'] != 'none']) == count:
            return page
        if time.monotonic() > end:
            return None
        time.sleep(0.05)


def press(driver, id):
    """Clicks the element with the id as a person does, without waiting for what its handler does:
    the handler waits for the gateway, and a question it asks stays open."""
    driver.execute_script('setTimeout(function(){document.getElementById(%s).click();},0)' % json.dumps(id))
