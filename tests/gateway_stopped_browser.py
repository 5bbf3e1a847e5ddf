#!/usr/bin/python3
"""A gateway that ends under an open form, in headless Chromium with the programs of a build: the
gateway is killed while the form's submission waits for its server, and, through a second gateway,
while the form is open and idle. Each time the page must say within seconds that the local service
stopped and how to start it again, on top of the form. A screenshot of each case goes to --artifacts;
exits 0 when every case passed, 1 otherwise, 77 when Chromium, its driver or Selenium is missing.

    gateway_stopped_browser.py --build DIR [--artifacts DIR]
"""

import http.server
import os
import re
import signal
import socketserver
import sys
import threading

import browser_checks
from browser_checks import run

PAGE = '''<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:xf="http://www.w3.org/2002/xforms"
      xmlns:c="urn:tarvex:hlbw-internal:client.1.0">
<head><title>Waiting</title>
<xf:model><xf:instance><d xmlns=""><name>Ada</name></d></xf:instance>
<xf:submission id="send" action="plf://%s/slow" method="post" c:offlinePost="disable"/></xf:model></head>
<body><xf:input ref="name"><xf:label>Name</xf:label></xf:input>
<xf:submit id="submit" submission="send"><xf:label>Submit</xf:label></xf:submit></body></html>
'''

# What the page shows once the gateway has gone: its text, whether it is shown, and whether it lies
# at the top of the window; none while there is no note.
_NOTE = '''
var note = document.getElementById('tarvex-stopped');
if (!note) return null;
var box = note.getBoundingClientRect();
var field = document.querySelector('input[_xid]').getBoundingClientRect();
return {text: note.textContent, shown: box.width > 0 && box.height > 0, top: Math.round(box.top),
        hides: field.top < box.bottom};
'''


class SlowServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    """A server that takes every POST and answers none until it is closed: a submission waits on it."""
    daemon_threads = True

    def __init__(self):
        self.posted = threading.Event()
        self.closing = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                self.rfile.read(int(self.headers.get('Content-Length') or 0))
                server.posted.set()
                server.closing.wait(120)

            def log_message(self, *_):
                pass

        super().__init__(('127.0.0.1', 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def close(self):
        self.closing.set()
        self.shutdown()
        self.server_close()


class Checks(run.Scenario):

    def __init__(self, system, artifacts, served):
        super().__init__(system, artifacts)
        self.host, self.slow = served

    def open_form(self, gateway):
        """Opens the form through the gateway of origin gateway."""
        self.driver.get(re.sub(r'^plf://', gateway + '/.tarvex/go/plf/', 'plf://%s/shop/form.xhtml' % self.host))
        run.wait_for('the form', lambda: self.driver.title == 'Waiting', 30)
        if self.driver.execute_script(_NOTE):
            raise run.Failure('the page says the local service stopped while it runs')

    def kill(self, name):
        os.kill(self.system.pid_of(name), signal.SIGKILL)

    def note_shown(self):
        # Generous for a loaded machine; an idle page asks every few seconds.
        note = run.wait_for('the page to say that the local service stopped',
                            lambda: self.driver.execute_script(_NOTE), 30)
        if not note['shown'] or note['top'] != 0:
            raise run.Failure('the note is not shown at the top of the page: %r' % note)
        if note['hides']:
            raise run.Failure('the note hides the form')
        for part in ('has stopped', 'scripts/run', 'sign-in'):
            if part not in note['text']:
                raise run.Failure('the note does not say "%s": %s' % (part, note['text']))

    def while_a_submission_waits(self):
        self.open_form(self.system.gateway)
        # The page waits for the gateway's answer, and the browser for the page: the gateway is
        # killed from here once the submission has reached its server.
        killed = threading.Event()

        def kill_when_posted():
            if self.slow.posted.wait(60):
                self.kill('plfgate')
                killed.set()
        killer = threading.Thread(target=kill_when_posted, daemon=True)
        killer.start()
        self.click('submit')
        killer.join(90)
        if not killed.is_set():
            raise run.Failure('the submission did not reach its server')
        self.note_shown()

    def while_idle(self):
        # A gateway of its own, as one started again: signed in anew, the form opened and left alone.
        s = self.system
        login = s.start('plfgate-idle', [s.tool('tools', 'plfgate'), '--address-file',
                                         os.path.join(s.state, 'gate-idle.address')],
                        os.path.join(s.state, 'gate-idle.address'), os.path.join(s.state, 'logs', 'plfgate-idle.log'))
        self.driver.get(login)
        self.open_form(run.origin_of(login))
        self.kill('plfgate-idle')
        self.note_shown()

    def run(self):
        self.step('00-sign-in', lambda: self.driver.get(self.system.login))
        self.step('01-killed-while-a-submission-waits', self.while_a_submission_waits)
        self.step('02-killed-while-the-form-is-idle', self.while_idle)
        return all(passed for _, passed, _ in self.steps)


def main():
    slow = SlowServer()

    def serve(system):
        pages = os.path.join(system.state, 'pages')
        os.makedirs(pages)
        with open(os.path.join(pages, 'form.xhtml'), 'w') as f:
            f.write(PAGE % ('127.0.0.1:%d' % slow.server_address[1]))
        return browser_checks.start_midtier(system, 'midtier', pages), slow

    try:
        return browser_checks.main('gateway stopped', 'Checks a form whose gateway ends in headless Chromium.',
                                   serve, Checks)
    finally:
        slow.close()


if __name__ == '__main__':
    sys.exit(main())
