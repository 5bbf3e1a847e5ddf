#!/usr/bin/env python3
"""Tests of scripts/run as a user meets it, with the programs of a build: a run with --state keeps
the sample mid-tier's address across a restart, a state or a port another run holds is refused,
"offline"/"online" switch the running state, the run's opener sends plf addresses to its gateway,
scripts/kova finds the run, --quiet silences the progress lines, and Ctrl-C during start-up stops at
once and leaves nothing behind (during --check too, keeping the screenshots under the path it printed).

    run_test.py --build DIR [unittest options]
"""
import os
import queue
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RUN = os.path.join(HERE, 'run.py')
BUILD = None
NETWORK_KEY = 'HKLM\\Software\\Tarvex\\Xforms\\Network'
# A sanitizer build on a loaded machine starts slowly: the bounds are generous.
START_LIMIT = 300


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Run:
    """One run.py process; its output lines are collected as they come."""

    def __init__(self, env, *args):
        self.process = subprocess.Popen([sys.executable, RUN, '--build', BUILD] + list(args), env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.seen = []
        self.errors = []
        threading.Thread(target=self._read, args=(self.process.stdout, self.lines), daemon=True).start()
        self.error_reader = threading.Thread(target=self._read, args=(self.process.stderr, None), daemon=True)
        self.error_reader.start()

    def _read(self, stream, into):
        for line in stream:
            if into is None:
                self.errors.append(line)
            else:
                into.put(line)
        if into is not None:
            into.put(None)

    def wait_line(self, pattern, limit=START_LIMIT):
        """The first output line matching pattern; fails when the run ends or the time is up."""
        end = time.monotonic() + limit
        while True:
            try:
                line = self.lines.get(timeout=max(0.1, end - time.monotonic()))
            except queue.Empty:
                raise AssertionError('no line like %r within %d s; seen %r' % (pattern, limit, self.seen))
            if line is None:
                raise AssertionError('the run ended (%s) before a line like %r; seen %r, errors %r' % (
                    self.process.wait(), pattern, self.seen, self.errors))
            self.seen.append(line.rstrip('\n'))
            if re.search(pattern, line):
                return line.rstrip('\n')

    def refused(self):
        """The exit status of a run that must end by itself before it serves anything."""
        try:
            line = self.wait_line(r'^Open ')
        except AssertionError:
            return self.end(None)
        raise AssertionError('the run was not refused: ' + line)

    def end(self, how=signal.SIGTERM, limit=60):
        """Signals the run (how None: waits for it to end by itself); its exit status."""
        if how is not None and self.process.poll() is None:
            self.process.send_signal(how)
        code = self.process.wait(timeout=limit)
        self.error_reader.join(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()
        return code


class RunScriptTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.env = dict(os.environ)
        # The record of the running run, and temporary states, stay inside the test's folder; the
        # browser opener is a stand-in that records what it was given.
        self.env['XDG_STATE_HOME'] = os.path.join(self.tmp.name, 'xdg')
        self.env['TMPDIR'] = os.path.join(self.tmp.name, 'tmp')
        os.makedirs(self.env['TMPDIR'])
        self.fake = os.path.join(self.tmp.name, 'fakebin')
        os.makedirs(self.fake)
        with open(os.path.join(self.fake, 'xdg-open'), 'w') as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$@" > %s\n' % os.path.join(self.tmp.name, 'opened'))
        os.chmod(os.path.join(self.fake, 'xdg-open'), 0o755)
        self.env['PATH'] = self.fake + os.pathsep + self.env.get('PATH', '')
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            if run.process.poll() is None or not run.process.stdout.closed:
                run.end(signal.SIGKILL)
        self.tmp.cleanup()

    def start(self, *args):
        run = Run(self.env, *args)
        self.runs.append(run)
        return run

    def reg(self, state, *args):
        env = dict(self.env, TVX_REGISTRY=os.path.join(state, 'registry.db'))
        return subprocess.run([os.path.join(BUILD, 'tools', 'tvx-reg')] + list(args), env=env, capture_output=True,
                              text=True, check=True).stdout

    def read(self, path):
        with open(path) as f:
            return f.read().strip()

    def test_a_state_run_keeps_its_address_its_state_and_port_are_its_own(self):
        state = os.path.join(self.tmp.name, 'state')
        port = free_port()
        first = self.start('--state', state, '--port', str(port))
        first.wait_line(r'^run: deploying the sample application')
        opened = first.wait_line(r'^Open http://tarvex\.localhost:%d/' % port)
        self.assertIn('run: starting plfgate', first.seen)
        first.wait_line(r'^Go offline: .*/scripts/run --state %s offline$' % re.escape(state))
        midtier = self.read(os.path.join(state, 'midtier.address'))

        # A second run on the same state is refused while the first runs, and leaves it alone.
        second = self.start('--state', state)
        self.assertEqual(second.refused(), 1)
        self.assertIn('is in use by another run (process %d)' % first.process.pid, ''.join(second.errors))
        self.assertEqual(self.read(os.path.join(state, 'midtier.address')), midtier)
        # Another run on the same gateway port is refused, not served beside it.
        other = self.start('--state', os.path.join(self.tmp.name, 'other'), '--port', str(port))
        self.assertEqual(other.refused(), 1)
        self.assertIn('cannot listen on 127.0.0.1:%d: the port is in use' % port, ''.join(other.errors))
        self.assertIsNone(first.process.poll())

        # "offline" and "online" switch the run that is up, whose registry is the state's.
        for command, value in (('offline', '1'), ('online', '0')):
            switch = subprocess.run([sys.executable, RUN, '--build', BUILD, command], env=self.env,
                                    capture_output=True, text=True, timeout=120)
            self.assertEqual(switch.returncode, 0, switch.stderr)
            self.assertIn('is %s now' % command, switch.stdout)
            self.assertIn(value, self.reg(state, 'get', NETWORK_KEY, 'forceOffline'))

        # The admin program's opener sends plf addresses to this run's gateway.
        gateway = re.match(r'^Open (http://[^/]+)/', opened).group(1)
        env = dict(self.env, PATH=os.path.join(state, 'bin') + os.pathsep + self.env['PATH'])
        plf = 'plf://%s/shop/order.xhtml' % midtier.replace('http://', '')
        subprocess.run(['xdg-open', plf], env=env, check=True, timeout=60)
        self.assertEqual(self.read(os.path.join(self.tmp.name, 'opened')),
                         gateway + '/.tarvex/go/plf/%s/shop/order.xhtml' % midtier.replace('http://', ''))

        # scripts/kova finds the run's registry; its admin program already runs there, so it hands
        # over and ends.
        if subprocess.run([os.path.join(HERE, 'setup'), '--check'], capture_output=True).returncode == 0:
            kova = subprocess.run([os.path.join(HERE, 'kova'), '/h'], env=dict(self.env, TVX_KOVA_BUILD=BUILD),
                                  capture_output=True, text=True, timeout=START_LIMIT)
            self.assertIn('kova: the registry of the run in %s: %s' % (state, os.path.join(state, 'registry.db')),
                          kova.stderr)

        self.assertEqual(first.end(), 0)
        self.assertFalse(os.path.exists(os.path.join(self.env['XDG_STATE_HOME'], 'tarvex', 'run.json')))

        # Started again, quietly: the same mid-tier address, which the deployed application names.
        again = self.start('--state', state, '--quiet')
        line = again.wait_line(r'.')
        self.assertTrue(line.startswith('Open '), again.seen)
        self.assertEqual(self.read(os.path.join(state, 'midtier.address')), midtier)
        self.assertIn('"url" = sz:"plf://%s/shop/order.xhtml"' % midtier.replace('http://', ''),
                      self.reg(state, 'dump', 'HKLM\\Software\\Tarvex\\Xforms\\AppList\\shop'))
        self.assertEqual(again.end(), 0)

    def test_b_interrupt_during_start_up_stops_at_once_and_leaves_nothing(self):
        run = self.start()
        state = re.match(r'^run: state in (\S+) \(temporary\)$', run.wait_line(r'^run: state in ')).group(1)
        run.wait_line(r'^run: starting kova')
        self.assertEqual(run.end(signal.SIGINT), 130)
        errors = ''.join(run.errors)
        self.assertNotIn('Traceback', errors)
        self.assertIn('run: interrupted', errors)
        self.assertFalse(os.path.exists(state), 'the temporary state is left behind')
        self.assertEqual(os.listdir(self.env['TMPDIR']), [])
        self.assertEqual(self.running_with(state), [], 'a program it started runs on')

    def test_b_interrupt_during_check_stops_the_browser_and_keeps_the_screenshots(self):
        try:
            import selenium  # noqa: F401
        except ImportError:
            self.skipTest('no Selenium')
        if not all(os.path.exists(p) for p in ('/usr/bin/chromium', '/usr/bin/chromedriver')):
            self.skipTest('no Chromium or its driver')
        run = self.start('--check')
        state = re.match(r'^run: state in (\S+) ', run.wait_line(r'^run: state in ')).group(1)
        artifacts = run.wait_line(r'^check: screenshots in ').split(' in ', 1)[1]
        run.wait_line(r'^ok   00-sign-in')
        self.assertEqual(run.end(signal.SIGINT), 130)
        self.assertNotIn('Traceback', ''.join(run.errors))
        self.assertFalse(os.path.exists(state), 'the temporary state is left behind')
        self.assertTrue(os.path.exists(os.path.join(artifacts, '00-sign-in.png')), os.listdir(self.env['TMPDIR']))
        self.assertEqual(self.running_with(state), [], 'the browser or a program runs on')

    def running_with(self, text):
        """The processes whose command line holds text."""
        found = []
        for pid in filter(str.isdigit, os.listdir('/proc')):
            try:
                with open('/proc/%s/cmdline' % pid, 'rb') as f:
                    if text.encode() in f.read():
                        found.append(pid)
            except OSError:
                pass
        return found

    def test_c_sample_midtier_refuses_a_port_in_use(self):
        root = os.path.join(ROOT, 'examples', 'shop')
        program = os.path.join(BUILD, 'examples', 'sample-midtier')
        address = os.path.join(self.tmp.name, 'midtier.address')
        first = subprocess.Popen([program, '--address-file', address, '--record', os.path.join(self.tmp.name, 'r1'),
                                  root], stdout=subprocess.DEVNULL)
        try:
            end = time.monotonic() + 60
            while not os.path.exists(address) and time.monotonic() < end and first.poll() is None:
                time.sleep(0.05)
            port = self.read(address).rsplit(':', 1)[1]
            second = subprocess.run([program, '--port', port, '--record', os.path.join(self.tmp.name, 'r2'), root],
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual(second.returncode, 1)
            self.assertIn('cannot listen on 127.0.0.1:%s: the port is in use' % port, second.stderr)
        finally:
            first.send_signal(signal.SIGTERM)
            first.wait(timeout=60)


if __name__ == '__main__':
    if '--build' not in sys.argv:
        sys.exit('usage: run_test.py --build DIR')
    at = sys.argv.index('--build')
    BUILD = os.path.abspath(sys.argv[at + 1])
    del sys.argv[at:at + 2]
    unittest.main()
