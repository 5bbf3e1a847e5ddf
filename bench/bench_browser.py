#!/usr/bin/python3
"""Two kinds of work in headless Chromium, for forms of 200 and 2,000 inputs whose sum an output
shows, each against a peer in the same run:

typing: a value typed into an input and the input left (change, then blur), timed until the output
shows the new sum, through the gateway against the same form in the browser-side form engine
enketo-core in the same Chromium; the two pages take turns. Prints the medians, their ratio and
how many bridge calls one change made.

open: the form deployed and opened offline through the gateway, from the request to the load event,
against the same bytes (the page and everything it loads, with the same headers) from a plain static
server; the two take turns, each open from a blank page. Prints the medians of the response, of the
load event and of the end of the page's own load handler (for a page of the gateway, its first
bridge call), and the ratios.

    bench_browser.py --build DIR [--work typing open] [--controls N ...] [--rounds N]

enketo-core and esbuild come from npm into DIR/enketo the first time typing is measured (build/bench
by default); opening needs neither.
"""

import argparse
import base64
import http.server
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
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


# Every resource the page loaded (itself first) as the browser got it: address, type and the bytes
# in base64. Requests the page's scripts make (its bridge calls) are not resources to serve.
CAPTURE = '''
var done = arguments[arguments.length - 1];
var addresses = [location.href].concat(performance.getEntriesByType('resource')
    .filter(function (e) { return e.initiatorType !== 'xmlhttprequest' && e.initiatorType !== 'fetch'; })
    .map(function (e) { return e.name; }));
Promise.all(addresses.map(function (address) {
    return fetch(address, {credentials: 'include'}).then(function (r) {
        return r.arrayBuffer().then(function (b) {
            var bytes = new Uint8Array(b), text = '';
            for (var i = 0; i < bytes.length; i += 8192)
                text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
            return [address, r.status, r.headers.get('Content-Type'), btoa(text)];
        });
    });
})).then(done, function (e) { done(String(e)); });
'''

# The times of the page's navigation, from its request: the response's end, the load event, and
# the end of the page's own load handler.
NAVIGATION = '''
var n = performance.getEntriesByType('navigation')[0];
return [n.responseEnd - n.requestStart, n.loadEventStart - n.requestStart, n.loadEventEnd - n.requestStart];
'''


class StaticSite:
    """A plain static server on 127.0.0.1: the same bytes at the same paths for every GET, with the
    gateway's headers (no-store, so the browser asks again each time); anything else is not found."""

    def __init__(self, files):
        served = files

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = 'HTTP/1.1'

            def do_GET(self):
                found = served.get(self.path)
                if not found:
                    return self.not_found()
                kind, body = found
                self.send_response(200)
                self.send_header('Content-Type', kind)
                self.send_header('Content-Length', str(len(body)))
                self.send_header('Cache-Control', 'no-store')
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                self.rfile.read(int(self.headers.get('Content-Length') or 0))
                self.not_found()

            def not_found(self):
                self.send_response(404)
                self.send_header('Content-Length', '0')
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.server.daemon_threads = True
        # A name of loopback, as the gateway's origins are.
        self.origin = 'http://static.localhost:%d' % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def static_copy(driver, page):
    """A static site of what the gateway's page at page loaded; the page's address on it."""
    captured = driver.execute_async_script(CAPTURE)
    if not isinstance(captured, list):
        raise RuntimeError('the page could not be read back: %s' % captured)
    origin = re.match(r'^https?://[^/]+', page).group(0)
    files = {}
    for address, status, kind, body in captured:
        if not address.startswith(origin + '/'):
            raise RuntimeError(address + ' is not a resource of the page\'s origin')
        # What the gateway does not have (the icon the browser looks for) the static site lacks too.
        if status != 200:
            continue
        files[address[len(origin):].split('#')[0]] = (kind or 'application/octet-stream', base64.b64decode(body))
    site = StaticSite(files)
    return site, site.origin + page[len(origin):]


def opens(driver, address, rounds, title):
    """The navigation times of rounds opens of address, each from a blank page."""
    out = []
    for _ in range(rounds):
        driver.get('about:blank')
        driver.get(address)
        if driver.title != title:
            raise RuntimeError('%s did not load: %s' % (address, driver.title))
        out.append(driver.execute_script(NAVIGATION))
    return out


def medians(times):
    return [statistics.median(t[i] for t in times) for i in range(3)]


def open_rows(driver, system, counts, rounds):
    """Each form opened offline through the gateway and from the static server, in turns."""
    results = []
    system.set_offline(True)
    try:
        for count in counts:
            driver.get(system.gate(system.plf('/shop/bench%d.xhtml' % count)))
            limit = time.monotonic() + 120
            while driver.title != 'Bench':
                if time.monotonic() > limit:
                    raise RuntimeError('the form did not open offline: ' + driver.title)
                time.sleep(0.05)
            page = driver.current_url.split('#')[0]
            site, copy = static_copy(driver, page)
            try:
                ours, theirs = [], []
                opens(driver, page, 2, 'Bench')
                opens(driver, copy, 2, 'Bench')
                done = 0
                while done < rounds:
                    block = min(5, rounds - done)
                    ours += opens(driver, page, block, 'Bench')
                    theirs += opens(driver, copy, block, 'Bench')
                    done += block
                results.append((count, medians(ours), medians(theirs)))
            finally:
                site.close()
    finally:
        system.set_offline(False)
    return results


def print_open_rows(results):
    print('\nopen of a deployed form offline: gateway against a static server of the same bytes (medians, ms '
          'from the request)')
    print('%-10s %10s %10s %7s %10s %10s %7s %10s %10s %7s' % (
        'controls', 'response', 'static', 'ratio', 'load', 'static', 'ratio', 'loaded', 'static', 'ratio'))
    for count, ours, theirs in results:
        cells = []
        for mine, peer in zip(ours, theirs):
            cells += [mine, peer, mine / peer]
        print('%-10d %10.2f %10.2f %7.2f %10.2f %10.2f %7.2f %10.2f %10.2f %7.2f' % ((count,) + tuple(cells)))


def typing_rows(driver, system, counts, rounds, enketo_pages):
    """Typing in each form through the gateway and in enketo-core, in turns."""
    results = []
    pages = Pages(driver, system, lambda count: enketo_pages[count])
    for count in counts:
        ours, theirs = [], []
        pages.open_ours(count)
        calls = calls_per_change(driver)
        pages.open_ours(count)
        # Warm-up rounds first; then the pages take turns in blocks of ten rounds.
        pages.rounds('input[_xid]', '#sum', 0, 3)
        pages.open_enketo(count)
        pages.rounds(ENKETO_INPUTS, '.or-output', 0, 3)
        done = 0
        while done < rounds:
            block = min(10, rounds - done)
            pages.open_ours(count)
            ours += pages.rounds('input[_xid]', '#sum', done, block)
            pages.open_enketo(count)
            theirs += pages.rounds(ENKETO_INPUTS, '.or-output', done, block)
            done += block
        results.append((count, statistics.median(ours), statistics.median(theirs), calls))
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--build', default=os.path.join(ROOT, 'build', 'bench'))
    parser.add_argument('--work', nargs='*', choices=['typing', 'open'], default=['typing', 'open'])
    parser.add_argument('--controls', type=int, nargs='*', default=[200, 2000])
    parser.add_argument('--rounds', type=int, default=40, help='timed rounds of each page and size')
    args, _ = parser.parse_known_args()  # the other benchmarks' options are not ours

    # The main run's script: its System starts the mid-tier, the gateway and the rest, and it knows
    # what the headless Chromium checks need.
    sys.path.insert(0, os.path.join(ROOT, 'scripts'))
    import run
    missing = run.missing_browser()
    if missing:
        print('bench_browser: skipped, missing ' + ', '.join(missing), flush=True)
        return 0
    work = list(args.work)
    if 'typing' in work and not os.path.exists('/usr/bin/npm'):
        print('bench_browser: typing skipped, missing /usr/bin/npm', flush=True)
        work.remove('typing')
    build = os.path.abspath(args.build)
    bundle = enketo_bundle(os.path.join(build, 'enketo')) if 'typing' in work else None
    # The system and the form of N inputs whose sum an output (#sum) shows, as the main run has them.
    state = tempfile.mkdtemp(prefix='tarvex-bench-browser-')
    system = run.System(build, state, 0)
    shop = os.path.join(state, 'shop')
    shutil.copytree(os.path.join(ROOT, 'examples', 'shop'), shop)
    enketo_pages = {}
    for count in args.controls:
        with open(os.path.join(shop, 'bench%d.xhtml' % count), 'w') as f:
            f.write(run.bench_form(count))
        if bundle:
            enketo_pages[count] = os.path.join(state, 'enketo%d.html' % count)
            with open(enketo_pages[count], 'w') as f:
                f.write(enketo_form(count, bundle))
    # The forms are forms of the sample application, so that deploying it makes them open offline.
    descriptor = os.path.join(shop, 'shop.xad')
    with open(descriptor) as f:
        text = f.read()
    forms = ''.join('  <form id="bench%d" href="bench%d.xhtml"/>\n' % (count, count) for count in args.controls)
    with open(descriptor, 'w') as f:
        f.write(text.replace('</xad>', forms + '</xad>'))
    typing, opening = [], []
    try:
        system.prepare()
        system.start_all(shop)
        if 'open' in work:
            system.deploy()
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
            if 'typing' in work:
                typing = typing_rows(driver, system, args.controls, args.rounds, enketo_pages)
            if 'open' in work:
                opening = open_rows(driver, system, args.controls, args.rounds)
        finally:
            driver.quit()
    finally:
        system.stop()
        shutil.rmtree(state, ignore_errors=True)
    if typing:
        print('\n%-10s %12s %12s %8s %14s' % ('controls', 'ours_ms', 'enketo_ms', 'ratio', 'calls/change'))
        for count, ours, theirs, calls in typing:
            print('%-10d %12.2f %12.2f %8.2f %14d' % (count, ours, theirs, ours / theirs, calls))
    if opening:
        print_open_rows(opening)
    return 0


if __name__ == '__main__':
    sys.exit(main())
