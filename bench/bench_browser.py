#!/usr/bin/python3
"""Typing a value into a form in headless Chromium, to the output that depends on it: a form of N
inputs whose sum an output shows, served through the gateway, against the same form in the
browser-side form engine enketo-core in the same Chromium, in the same run. Each round types a
value into one input and leaves it (change, then blur) and times that until the output shows the
new sum; the two pages take turns. Prints the medians and their ratio for 200 and 2,000 controls,
and how many bridge calls one change made.

    bench_browser.py --build DIR [--controls N ...] [--rounds N]

enketo-core and esbuild come from npm into DIR/enketo the first time (build/bench by default).
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# enketo-core 9.0.1 names a dependency by a git address and a version npm does not have: the
# registry's nearest ones stand in (neither is used by a form of text inputs).
ENKETO_PACKAGE = {
    'name': 'tarvex-bench-enketo', 'private': True,
    'dependencies': {'enketo-core': '9.0.1', 'esbuild': '0.24.0'},
    'overrides': {'leaflet-draw': '1.0.4', 'openrosa-xpath-evaluator': '3.1.0'},
}


def enketo_bundle(folder):
    """enketo-core built for the browser as one script; its path."""
    bundle = os.path.join(folder, 'enketo-bundle.js')
    if os.path.exists(bundle):
        return bundle
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'package.json'), 'w') as f:
        json.dump(ENKETO_PACKAGE, f)
    subprocess.run(['npm', 'install', '--silent', '--no-audit', '--no-fund'], cwd=folder, check=True,
                   timeout=600)
    with open(os.path.join(folder, 'entry.js'), 'w') as f:
        f.write("import { Form } from 'enketo-core';\nwindow.EnketoForm = Form;\n")
    subprocess.run([os.path.join(folder, 'node_modules', '.bin', 'esbuild'), 'entry.js', '--bundle',
                    '--format=iife', '--platform=browser', '--log-level=warning', '--outfile=' + bundle],
                   cwd=folder, check=True, timeout=300)
    return bundle


def enketo_form(count, bundle):
    """The same form as enketo-core takes it (the HTML and model its form transformation makes)."""
    fields = ''.join('<label class="question non-select"><span class="question-label active">V%d</span>'
                     '<input type="text" name="/data/v%d" data-type-xml="string"></label>' % (i, i)
                     for i in range(count))
    data = ''.join('<v%d>1</v%d>' % (i, i) for i in range(count))
    model = '<model><instance><data id="bench" xmlns="">%s<sum/><note/><meta><instanceID/></meta></data></instance></model>' % data
    return ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>Enketo</title></head><body>'
            '<form class="or clearfix" autocomplete="off" novalidate="novalidate" data-form-id="bench">%s'
            '<label class="question non-select readonly"><span class="question-label active">Sum '
            '<span class="or-output" data-value="/data/sum"> </span></span>'
            '<input type="text" name="/data/note" data-type-xml="string" readonly></label>'
            '<fieldset id="or-calculated-items" style="display:none;"><label class="calculation non-select">'
            '<input type="hidden" name="/data/sum" data-calculate="sum(/data/*[starts-with(local-name(), \'v\')])" '
            'data-type-xml="string"></label></fieldset></form>'
            '<script src="file://%s"></script><script>'
            'var form = new EnketoForm(document.querySelector("form.or"), {modelStr: %s});'
            'var loadErrors = form.init(); document.title = loadErrors.length ? "Failed" : "Bench";'
            '</script></body></html>' % (fields, bundle, json.dumps(model)))


# One round in the page: a value typed into the next input and the input left, timed until the
# output shows the new sum. The page's own form element carries the sum: ours the output's span,
# enketo's the or-output span.
ROUND = '''
var fields = Array.prototype.filter.call(document.querySelectorAll(arguments[0]),
                                         function (e) { return (e.type || 'text') === 'text'; });
var total = document.querySelector(arguments[1]);
var n = arguments[2], count = fields.length;
var field = fields[n % count];
field.focus();
var before = Number(field.value);
var value = (n % 9) + 2;
field.value = String(value);
window.__expected = (window.__expected || count) + value - before;
var started = performance.now();
field.dispatchEvent(new Event('change', {bubbles: true}));
field.blur();
var took = performance.now() - started;
return [took, total.textContent.trim(), String(window.__expected)];
'''


ENKETO_INPUTS = 'form.or input[name^="/data/v"]'


class Pages:
    def __init__(self, driver, system, enketo_path):
        self.driver = driver
        self.system = system
        self.enketo_path = enketo_path

    def open_ours(self, count):
        self.driver.get(self.system.gate(self.system.plf('/shop/bench%d.xhtml' % count)))
        self.wait_title('Bench')

    def open_enketo(self, count):
        self.driver.get('file://' + self.enketo_path(count))
        self.wait_title('Bench')

    def wait_title(self, title):
        limit = time.monotonic() + 120
        while self.driver.title != title:
            if time.monotonic() > limit or self.driver.title == 'Failed':
                raise RuntimeError('the page did not load: ' + self.driver.title)
            time.sleep(0.05)

    def rounds(self, selector, total, first, count):
        out = []
        for n in range(first, first + count):
            took, shown, expected = self.driver.execute_script(ROUND, selector, total, n)
            if float(shown) != float(expected):
                raise RuntimeError('the output shows %s, not %s' % (shown, expected))
            out.append(took)
        return out


def calls_per_change(driver):
    """The bridge calls of one change, counted by wrapping the page's requests."""
    return driver.execute_script('''
        var field = document.querySelector('input[_xid]');
        field.focus();
        var sent = 0, open = XMLHttpRequest.prototype.open;
        XMLHttpRequest.prototype.open = function () { ++sent; return open.apply(this, arguments); };
        field.value = String(Number(field.value) + 1);
        field.dispatchEvent(new Event('change', {bubbles: true}));
        field.blur();
        XMLHttpRequest.prototype.open = open;
        return sent;''')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--build', default=os.path.join(ROOT, 'build', 'bench'))
    parser.add_argument('--controls', type=int, nargs='*', default=[200, 2000])
    parser.add_argument('--rounds', type=int, default=40, help='timed rounds of each page and size')
    args, _ = parser.parse_known_args()  # the other benchmarks' options are not ours

    missing = [p for p in ('/usr/bin/chromium', '/usr/bin/chromedriver', '/usr/bin/npm') if not os.path.exists(p)]
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing.append('python3-selenium')
    if missing:
        print('bench_browser: skipped, missing ' + ', '.join(missing), flush=True)
        return 0
    build = os.path.abspath(args.build)
    bundle = enketo_bundle(os.path.join(build, 'enketo'))
    # The system and the form of N inputs whose sum an output (#sum) shows, as the main run has them.
    sys.path.insert(0, os.path.join(ROOT, 'scripts'))
    import run  # the main run's script: its System starts the mid-tier, the gateway and the rest
    state = tempfile.mkdtemp(prefix='tarvex-bench-browser-')
    system = run.System(build, state, 0)
    shop = os.path.join(state, 'shop')
    shutil.copytree(os.path.join(ROOT, 'examples', 'shop'), shop)
    enketo_pages = {}
    for count in args.controls:
        with open(os.path.join(shop, 'bench%d.xhtml' % count), 'w') as f:
            f.write(run.bench_form(count))
        enketo_pages[count] = os.path.join(state, 'enketo%d.html' % count)
        with open(enketo_pages[count], 'w') as f:
            f.write(enketo_form(count, bundle))
    results = []
    try:
        system.prepare()
        system.start_all(shop)
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        for argument in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                         '--window-size=1000,800', '--disable-background-networking',
                         '--allow-file-access-from-files', '--user-data-dir=' + os.path.join(state, 'chromium')):
            options.add_argument(argument)
        options.binary_location = '/usr/bin/chromium'
        driver = webdriver.Chrome(options=options, service=Service('/usr/bin/chromedriver'))
        driver.set_script_timeout(120)
        try:
            driver.get(system.login)
            pages = Pages(driver, system, lambda count: enketo_pages[count])
            for count in args.controls:
                ours, theirs = [], []
                pages.open_ours(count)
                calls = calls_per_change(driver)
                pages.open_ours(count)
                # Warm-up rounds first; then the pages take turns in blocks of ten rounds.
                pages.rounds('input[_xid]', '#sum', 0, 3)
                pages.open_enketo(count)
                pages.rounds(ENKETO_INPUTS, '.or-output', 0, 3)
                done = 0
                while done < args.rounds:
                    block = min(10, args.rounds - done)
                    pages.open_ours(count)
                    ours += pages.rounds('input[_xid]', '#sum', done, block)
                    pages.open_enketo(count)
                    theirs += pages.rounds(ENKETO_INPUTS, '.or-output', done, block)
                    done += block
                results.append((count, statistics.median(ours), statistics.median(theirs), calls))
        finally:
            driver.quit()
    finally:
        system.stop()
        shutil.rmtree(state, ignore_errors=True)
    print('\n%-10s %12s %12s %8s %14s' % ('controls', 'ours_ms', 'enketo_ms', 'ratio', 'calls/change'))
    for count, ours, theirs, calls in results:
        print('%-10d %12.2f %12.2f %8.2f %14d' % (count, ours, theirs, ours / theirs, calls))
    return 0


if __name__ == '__main__':
    sys.exit(main())
