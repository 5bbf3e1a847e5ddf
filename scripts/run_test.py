#!/usr/bin/env python3
"""Tests of scripts/run as a user meets it, with the programs of a build: a run with --state keeps
the sample mid-tier's address and its forced-offline setting across a restart, a state or a port
another run holds is refused, "offline"/"online" switch the running state without building, "login"
gives a fresh sign-in address, the run's opener sends plf addresses to its gateway, scripts/kova
finds the run, --quiet silences the progress lines, a program of the run that dies is reported and
reaped, each run removes only its own record, a bad --state or a busy port gives one line and leaves
nothing, the sources are built only when they changed, and Ctrl-C during start-up stops at once and
leaves nothing behind (during --check too, keeping the screenshots under the path it printed), and is
never lost: not in a finalizer, and not raised inside the browser library while the check drives it.

    run_test.py --build DIR [unittest options]
"""
import contextlib
import io
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run as run_module  # noqa: E402  (the script itself, for its build check)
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

    def write(self, name, text):
        """A file of the test's folder (its folders made), holding text; its path."""
        path = os.path.join(self.tmp.name, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)
        return path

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

        # "login" gives a fresh address of the running gateway: it signs a new browser in, the
        # printed one no longer does, and neither is written to a log.
        login = subprocess.run([sys.executable, RUN, '--build', BUILD, 'login'], env=self.env, capture_output=True,
                               text=True, timeout=120)
        self.assertEqual(login.returncode, 0, login.stderr)
        fresh = re.search(r'^Open (\S+) in a browser', login.stdout, re.M).group(1)
        printed = opened.split()[1]
        self.assertNotEqual(fresh, printed)
        self.assertEqual(self.sign_in(fresh), 303)
        self.assertEqual(self.sign_in(printed), 401)
        for log in os.listdir(os.path.join(state, 'logs')):
            with open(os.path.join(state, 'logs', log), errors='replace') as f:
                text = f.read()
            for address in (printed, fresh):
                self.assertNotIn(address.split('secret=')[1], text, log)

        # A second run on another state records itself beside the first; stopped, it removes only
        # its own record, and the commands still find the first.
        beside = self.start('--state', os.path.join(self.tmp.name, 'beside'))
        beside.wait_line(r'^Open ')
        self.assertEqual(len(self.records()), 2)
        self.assertEqual(beside.end(), 0)
        self.assertEqual([r['state'] for r in self.records()], [state])

        # A mid-tier that dies is told of and reaped; the run goes on serving.
        midtier_pid = self.program_pid('sample-midtier', state)
        os.kill(midtier_pid, signal.SIGKILL)
        end = time.monotonic() + START_LIMIT
        while not any('sample-midtier ended (signal 9)' in line for line in first.errors) and time.monotonic() < end:
            time.sleep(0.1)
        self.assertIn('run: sample-midtier ended (signal 9); see %s\n' % os.path.join(state, 'logs', 'midtier.log'),
                      first.errors)
        self.assertTrue(os.path.isfile(os.path.join(state, 'logs', 'midtier.log')))
        self.assertFalse(os.path.exists('/proc/%d' % midtier_pid), 'the mid-tier is left a zombie')
        self.assertIsNone(first.process.poll())

        # Left forced offline, the state stays so when it is started again.
        switch = subprocess.run([sys.executable, RUN, '--build', BUILD, 'offline'], env=self.env,
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(switch.returncode, 0, switch.stderr)
        self.assertEqual(first.end(), 0)
        self.assertEqual(self.records(), [])

        # Started again, quietly: the network state first, then the same mid-tier address, which
        # the deployed application names.
        again = self.start('--state', state, '--quiet')
        line = again.wait_line(r'.')
        self.assertTrue(line.startswith('run: the network is forced offline'), again.seen)
        # The gateway is where it was: the browser's tabs and bookmarks still reach it.
        self.assertTrue(again.wait_line(r'.').startswith('Open http://tarvex.localhost:%d/' % port), again.seen)
        self.assertEqual(self.reg(state, 'get', NETWORK_KEY, 'forceOffline').strip(), '1')
        self.assertEqual(self.read(os.path.join(state, 'midtier.address')), midtier)
        self.assertIn('"url" = sz:"plf://%s/shop/order.xhtml"' % midtier.replace('http://', ''),
                      self.reg(state, 'dump', 'HKLM\\Software\\Tarvex\\Xforms\\AppList\\shop'))
        self.assertEqual(again.end(), 0)

        # Its port taken by another program, the gateway gets another one and the run goes on.
        with socket.socket() as busy:
            # (The port may still hold the last run's connections in TIME_WAIT.)
            busy.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            busy.bind(('127.0.0.1', port))
            busy.listen(1)
            moved = self.start('--state', state)
            opened = moved.wait_line(r'^Open ')
            self.assertNotIn(':%d/' % port, opened)
            self.assertEqual(moved.end(), 0)

    def records(self):
        """The records of the runs that are up."""
        folder = os.path.join(self.env['XDG_STATE_HOME'], 'tarvex', 'runs')
        found = []
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if not name.endswith('.json'):
                continue
            with open(os.path.join(folder, name)) as f:
                found.append(__import__('json').load(f))
        return found

    def program_pid(self, program, text):
        """The process id of the program whose command line also holds text."""
        for pid in self.running_with(text):
            with open('/proc/%s/cmdline' % pid, 'rb') as f:
                if os.path.basename(f.read().split(b'\0')[0]).decode() == program:
                    return int(pid)
        raise AssertionError('no %s runs with %s' % (program, text))

    def sign_in(self, address):
        """The status the gateway answers a browser that opens address (without a cookie)."""
        origin, path = re.match(r'^http://([^/]+)(/.*)$', address).groups()
        request = urllib.request.Request('http://127.0.0.1:%s%s' % (origin.rsplit(':', 1)[1], path),
                                         headers={'Host': origin})

        class NoRedirect(urllib.request.HTTPRedirectHandler):
            def redirect_request(self, *args):
                return None
        try:
            return urllib.request.build_opener(NoRedirect).open(request, timeout=120).status
        except urllib.error.HTTPError as answer:
            return answer.code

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

    def test_b_a_hang_up_stops_the_run_and_what_it_started(self):
        # The terminal goes away: nothing of the run is left running.
        run = self.start()
        state = re.match(r'^run: state in (\S+) ', run.wait_line(r'^run: state in ')).group(1)
        run.wait_line(r'^Open ')
        self.assertNotEqual(self.running_with(state), [])
        self.assertEqual(run.end(signal.SIGHUP), 0)
        self.assertEqual(self.running_with(state), [], 'a program it started runs on')
        self.assertFalse(os.path.exists(state))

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
        # (A browser the check is starting is recorded before the interrupt is taken.)
        self.assertEqual(run.end(signal.SIGINT, limit=START_LIMIT), 130)
        self.assertNotIn('Traceback', ''.join(run.errors))
        self.assertFalse(os.path.exists(state), 'the temporary state is left behind')
        self.assertTrue(os.path.exists(os.path.join(artifacts, '00-sign-in.png')), os.listdir(self.env['TMPDIR']))
        self.assertEqual(self.running_with(state), [], 'the browser or a program runs on')

    @contextlib.contextmanager
    def run_handlers(self):
        """The run's handlers of SIGINT and its timer, and its hook of lost exceptions, in this process;
        what they wrote to stderr is checked to be nothing."""
        numbers = (signal.SIGINT, signal.SIGALRM)
        saved = [signal.getsignal(n) for n in numbers]
        saved_hook, saved_errors = sys.unraisablehook, sys.stderr
        for number in numbers:
            signal.signal(number, run_module.interrupt)
        sys.unraisablehook = run_module.unraisable
        sys.stderr = io.StringIO()
        try:
            yield
            self.assertEqual(sys.stderr.getvalue(), '')
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
            for number, handler in zip(numbers, saved):
                signal.signal(number, handler)
            sys.unraisablehook, sys.stderr = saved_hook, saved_errors
            run_module._interrupted = False

    def test_b_an_interrupt_that_lands_in_a_finalizer_is_not_lost(self):
        # Python cannot raise an exception out of a finalizer: it reports it as ignored and goes on,
        # and a check interrupted so ran on to pass. The interrupt comes again outside it, at once,
        # without a report, and later looks still find it.
        class Finalized:
            def __del__(self):
                os.kill(os.getpid(), signal.SIGINT)

        with self.run_handlers():
            with self.assertRaises(run_module.Interrupted):
                Finalized()
                # Waits for the interrupt (an event that is never set), with a generous bound.
                threading.Event().wait(START_LIMIT)
            with self.assertRaises(run_module.Interrupted):
                run_module.check_interrupt()

    def test_b_while_the_check_drives_the_browser_an_interrupt_waits_for_a_look(self):
        # Raised where it lands, an interrupt could come inside a library's lock taking, after the lock
        # was taken, and leave it held: the browser's connection pool then hung the quit of the
        # browser. While the check drives the browser, only the run's own looks raise it.
        pool = threading.Condition()
        with self.run_handlers():
            with run_module.interrupts_at_looks():
                with pool:
                    os.kill(os.getpid(), signal.SIGINT)
                    pool.notify()
                self.assertTrue(pool.acquire(timeout=START_LIMIT))
                pool.release()
                with self.assertRaises(run_module.Interrupted):
                    run_module.pause(START_LIMIT)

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

    def test_f_kova_on_a_display_no_server_listens_on_says_so(self):
        display = ':%d' % next(n for n in range(90, 200) if not os.path.exists('/tmp/.X11-unix/X%d' % n))
        env = {k: v for k, v in self.env.items() if k not in ('QT_QPA_PLATFORM', 'WAYLAND_DISPLAY')}
        kova = subprocess.run([os.path.join(HERE, 'kova')], env=dict(env, DISPLAY=display), capture_output=True,
                              text=True, timeout=120)
        self.assertEqual(kova.returncode, 1)
        self.assertEqual(kova.stderr, 'kova: no X server listens on the display %s (no /tmp/.X11-unix/X%s): start an X '
                         'server there, or unset DISPLAY to run the admin program without a window\n' % (
                             display, display[1:]))

    def test_f_kova_moves_the_runs_admin_program_to_a_display_or_says_why_not(self):
        # A display whose socket closes every connection: the run's admin program cannot show its
        # window there, so the run starts it again without one and scripts/kova says so.
        folder = '/tmp/.X11-unix'
        number = next(n for n in range(200, 300) if not os.path.exists('%s/X%d' % (folder, n)))
        os.makedirs(folder, exist_ok=True)
        path = '%s/X%d' % (folder, number)
        server = socket.socket(socket.AF_UNIX)
        server.bind(path)
        server.listen(8)

        def refuse():
            while True:
                try:
                    server.accept()[0].close()
                except OSError:
                    return
        threading.Thread(target=refuse, daemon=True).start()
        try:
            state = os.path.join(self.tmp.name, 'state')
            run = self.start('--state', state)
            run.wait_line(r'^Open ')

            def recorded():
                return self.reg(state, 'get', 'HKLM\\Software\\Tarvex\\Xforms\\Kova', 'pid').strip()
            end = time.monotonic() + START_LIMIT
            while recorded() in ('', '0') and time.monotonic() < end:
                time.sleep(0.1)
            before = recorded()
            env = {k: v for k, v in self.env.items() if k not in ('QT_QPA_PLATFORM', 'WAYLAND_DISPLAY')}
            kova = subprocess.run([os.path.join(HERE, 'kova')], env=dict(env, DISPLAY=':%d' % number),
                                  capture_output=True, text=True, timeout=START_LIMIT)
            self.assertEqual(kova.returncode, 1, kova.stderr)
            self.assertIn('kova: the admin program could not show a window on the display :%d' % number, kova.stderr)
            self.assertIn('it runs without one again', kova.stderr)
            # The run goes on with an admin program of its own, without a window.
            end = time.monotonic() + START_LIMIT
            while recorded() in ('', '0', before) and time.monotonic() < end:
                time.sleep(0.1)
            self.assertNotIn(recorded(), ('', '0', before))
            self.assertIsNone(self.records()[0]['kova_display'])
            self.assertEqual(run.end(), 0)
        finally:
            server.close()
            os.remove(path)

    def start_midtier(self, record, *args):
        """The sample mid-tier on a free port, recording in record; its process and address."""
        address = os.path.join(self.tmp.name, 'midtier.address')
        if os.path.exists(address):
            os.remove(address)
        process = subprocess.Popen([os.path.join(BUILD, 'examples', 'sample-midtier'), '--address-file', address,
                                    '--record', record] + list(args) + [os.path.join(ROOT, 'examples', 'shop')],
                                   stdout=subprocess.DEVNULL)
        end = time.monotonic() + 60
        while not os.path.exists(address) and time.monotonic() < end and process.poll() is None:
            time.sleep(0.05)
        return process, self.read(address)

    def stop_midtier(self, process):
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=60), 0)

    def test_c_sample_midtier_refuses_a_port_in_use(self):
        first, address = self.start_midtier(os.path.join(self.tmp.name, 'r1'))
        try:
            port = address.rsplit(':', 1)[1]
            second = subprocess.run([os.path.join(BUILD, 'examples', 'sample-midtier'), '--port', port, '--record',
                                     os.path.join(self.tmp.name, 'r2'), os.path.join(ROOT, 'examples', 'shop')],
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual(second.returncode, 1)
            self.assertIn('cannot listen on 127.0.0.1:%s: the port is in use' % port, second.stderr)
        finally:
            self.stop_midtier(first)

    def test_c_sample_midtier_keeps_what_it_received_across_restarts(self):
        record = os.path.join(self.tmp.name, 'received')

        def post(address, customer):
            request = urllib.request.Request(address + '/shop/orders', method='POST',
                                             data=('<order><customer>%s</customer></order>' % customer).encode())
            with urllib.request.urlopen(request, timeout=120) as answer:
                return answer.read().decode()

        for customer, number in (('Ada', 1), ('Bob', 2)):
            midtier, address = self.start_midtier(record)
            try:
                self.assertIn('orders number %d was received' % number, post(address, customer))
                with urllib.request.urlopen(address + '/shop/received', timeout=120) as answer:
                    listed = answer.read().decode()
            finally:
                self.stop_midtier(midtier)
        self.assertEqual(sorted(os.listdir(record)), ['1-orders.xml', '2-orders.xml'])
        self.assertEqual(re.findall(r'^=== (\d+) orders$', listed, re.M), ['1', '2'])
        self.assertIn('<customer>Ada</customer>', listed)

    def test_c_sample_midtier_answers_a_repeated_key_with_its_first_answer(self):
        # The admin program killed while it waits for the answer sends the post again under the same
        # key: the order is recorded once and the sender gets the first answer, also after a restart.
        record = os.path.join(self.tmp.name, 'received')

        def post(address, customer, key=None):
            request = urllib.request.Request(address + '/shop/orders', method='POST',
                                             data=('<order><customer>%s</customer></order>' % customer).encode(),
                                             headers={'Idempotency-Key': key} if key else {})
            try:
                with urllib.request.urlopen(request, timeout=120) as answer:
                    return answer.status, answer.read().decode()
            except urllib.error.HTTPError as answer:
                return answer.code, answer.read().decode()

        midtier, address = self.start_midtier(record)
        try:
            first = post(address, 'Ada', 'a' * 32)
            self.assertEqual(first[0], 200)
            self.assertIn('orders number 1 was received', first[1])
            self.assertEqual(post(address, 'Ada', 'a' * 32), first)
            self.assertIn('orders number 2 was received', post(address, 'Bob', 'b' * 32)[1])
        finally:
            self.stop_midtier(midtier)
        midtier, address = self.start_midtier(record)
        try:
            cases = [
                # (customer, key, status, what the answer holds)
                ('Ada', 'a' * 32, 200, 'orders number 1 was received'),
                ('Bob', 'b' * 32, 200, 'orders number 2 was received'),
                ('Eve', 'a' * 32, 422, 'sent before with other data'),
                ('Cy', None, 200, 'orders number 3 was received'),
                ('Cy', None, 200, 'orders number 4 was received'),
                ('Di', 'bad key', 400, 'not a key'),
            ]
            for customer, key, status, holds in cases:
                code, text = post(address, customer, key)
                self.assertEqual(code, status, (customer, key, text))
                self.assertIn(holds, text, (customer, key))
            self.assertEqual(post(address, 'Ada', 'a' * 32), first)
            with urllib.request.urlopen(address + '/shop/received', timeout=120) as answer:
                listed = answer.read().decode()
        finally:
            self.stop_midtier(midtier)
        self.assertEqual(sorted(n for n in os.listdir(record) if n.endswith('.xml')),
                         ['1-orders.xml', '2-orders.xml', '3-orders.xml', '4-orders.xml'])
        self.assertEqual(re.findall(r'<customer>(\w+)</customer>', listed), ['Ada', 'Bob', 'Cy', 'Cy'])

    def test_d_a_bad_state_or_a_busy_port_gives_one_line_and_leaves_nothing(self):
        not_a_folder = self.write('file', 'x')
        other = os.path.dirname(self.write('papers/letter.txt', 'mine'))
        busy = socket.socket()
        busy.bind(('127.0.0.1', 0))
        busy.listen(1)
        port = str(busy.getsockname()[1])
        new = os.path.join(self.tmp.name, 'new')
        cases = [
            (['--state', not_a_folder], '--state %s is not a folder' % not_a_folder),
            (['--state', os.path.join(not_a_folder, 'state')], 'cannot be made: Not a directory'),
            (['--state', other], 'holds other files and is no run\'s state'),
            (['--state', new, '--port', port], 'cannot listen on 127.0.0.1:%s: the port is in use' % port),
            (['--port', port], 'cannot listen on 127.0.0.1:%s: the port is in use' % port),
        ]
        try:
            for args, message in cases:
                run = self.start(*args)
                self.assertEqual(run.refused(), 1, args)
                errors = [line for line in run.errors if line.strip()]
                self.assertEqual(len(errors), 1, (args, errors))
                self.assertTrue(errors[0].startswith('run: ') and message in errors[0], (args, errors))
                self.assertFalse(os.path.exists(new), 'the state it made is left behind')
                self.assertEqual(os.listdir(self.env['TMPDIR']), [], 'a temporary state is left behind')
                self.assertEqual(os.listdir(other), ['letter.txt'])
                self.assertEqual(self.records(), [])
        finally:
            busy.close()

    def test_e_sources_are_built_only_when_they_changed(self):
        # A tree of sources of its own and a stand-in for cmake that makes the program and tells
        # its progress as the build tool does.
        source = self.write('sources/tools/tool_main.cpp', 'int main() {}\n')
        sources = os.path.dirname(os.path.dirname(source))
        build = os.path.dirname(self.write('tree/CMakeCache.txt', ''))
        calls = os.path.join(self.tmp.name, 'cmake-calls')
        with open(os.path.join(self.fake, 'cmake'), 'w') as f:
            f.write('#!/bin/sh\necho "$@" >> %s\nmkdir -p %s/tools\ntouch %s/tools/tvx-reg\n'
                    'for p in 5 40 100; do echo "[ $p%%] Building"; done\n' % (calls, build, build))
        os.chmod(os.path.join(self.fake, 'cmake'), 0o755)
        said = []
        saved_root, saved_path = run_module.ROOT, os.environ['PATH']
        run_module.ROOT = sources

        def git(*args):
            subprocess.run(['git', '-C', sources] + list(args), check=True, capture_output=True, timeout=120)

        def write(path, text='x\n'):
            return lambda: self.write(os.path.join('sources', path), text)

        def remove(path):
            return lambda: os.remove(os.path.join(sources, path))

        def checkout():
            # The same files, now a checkout: the sources are what it tracks.
            self.write('sources/.gitignore', '/build-*/\n__pycache__/\n')
            self.write('sources/admin/help/index.html', '<p>help</p>\n')
            git('init', '-q')
            git('add', '-A')
        # (change, builds, a first build: the tree holds none of the programs)
        folder = [
            (lambda: None, False, False),
            (lambda: os.utime(source, ns=(0, 10 ** 9)), True, False),
            (lambda: None, False, False),
            (write('tools/new.h'), True, False),
            (remove('tools/new.h'), True, False),
            (lambda: os.remove(os.path.join(build, 'tools', 'tvx-reg')), True, True),
            (write('NOTES.md'), False, False),
            (write('scripts/__pycache__/run.cpython-311.pyc'), False, False),
        ]
        # In a checkout, what a tool writes among the sources (the README's page, registry and
        # program, a build tree, Python's caches) builds nothing; a developer's new source file does,
        # before it is added, and adding it changes nothing.
        repository = [
            (checkout, True, False),
            (lambda: None, False, False),
            (write('contact.html'), False, False),
            (write('first-look.db'), False, False),
            (write('count'), False, False),
            (write('tools/scratch.txt'), False, False),
            (write('build-x/tools/generated.cpp'), False, False),
            (write('out/CMakeCache.txt'), False, False),
            (write('out/CMakeFiles/CompilerId/CMakeCXXCompilerId.cpp'), False, False),
            (write('tools/new_main.cpp', 'int main() { return 1; }\n'), True, False),
            (lambda: git('add', 'tools/new_main.cpp'), False, False),
            (write('admin/help/new-page.html'), True, False),
            (write('tools/CMakeLists.txt'), True, False),
            (remove('contact.html'), False, False),
            (lambda: os.utime(source, ns=(0, 2 * 10 ** 9)), True, False),
            (remove('tools/tool_main.cpp'), True, False),
        ]
        os.environ['PATH'] = self.env['PATH']
        try:
            def built():
                said.clear()
                run_module.ensure_built(build, ['tvx-reg'], said.append)
                return bool(said)
            self.assertTrue(built())
            self.assertIn('run: building tvx-reg ... 40%', said)
            first = 'run: building tvx-reg in %s (a first build takes several minutes)' % os.path.relpath(
                build, run_module.ROOT)
            self.assertIn(first, said)
            for number, (change, expected, whole) in enumerate(folder + repository):
                change()
                self.assertEqual(built(), expected, (number, said))
                if expected:
                    self.assertEqual(first in said, whole, said)
                    self.assertIn('run: building tvx-reg in ' + os.path.relpath(build, run_module.ROOT), said[0])
        finally:
            run_module.ROOT = saved_root
            os.environ['PATH'] = saved_path
        with open(calls) as f:
            self.assertEqual(len(f.read().splitlines()), 1 + sum(expected for _, expected, _ in folder + repository))

        # "offline" and "online" never build, whatever the sources are.
        state = os.path.join(self.tmp.name, 'state')
        os.makedirs(state)
        self.reg(state, 'set', '-t', 'dword', NETWORK_KEY, 'forceOffline', '0')
        env = dict(self.env, TVX_RUN_BUILD=BUILD)
        os.remove(calls)
        switch = subprocess.run([os.path.join(HERE, 'run'), '--state', state, 'offline'], env=env,
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(switch.returncode, 0, switch.stderr)
        self.assertEqual(self.reg(state, 'get', NETWORK_KEY, 'forceOffline').strip(), '1')
        self.assertFalse(os.path.exists(calls), 'offline ran cmake')


    def test_g_a_build_of_several_programs_tells_its_progress_to_the_end(self):
        # A small project of three programs over a library, built by each generator there is: the
        # progress goes on for every program, each to 100%, until the build ends; a rebuild tells
        # of the program it compiles alone.
        sources = os.path.dirname(self.write('tiny/CMakeLists.txt', 'cmake_minimum_required(VERSION 3.16)\n'
                                             'project(tiny CXX)\nadd_subdirectory(tools)\n'))
        targets = ['tvx-reg', 'regsvr', 'plfhost']
        self.write('tiny/tools/CMakeLists.txt', 'add_library(common STATIC common1.cpp common2.cpp)\n'
                   'foreach(program %s)\n'
                   '  add_executable(${program} ${program}1.cpp ${program}2.cpp ${program}3.cpp)\n'
                   '  target_link_libraries(${program} common)\n'
                   'endforeach()\n' % ' '.join(targets))
        for n in (1, 2):
            self.write('tiny/tools/common%d.cpp' % n, 'int common%d() { return %d; }\n' % (n, n))
        for target in targets:
            self.write('tiny/tools/%s1.cpp' % target, 'int common1();\nint part2();\nint part3();\n'
                       'int main() { return common1() + part2() + part3() - 3; }\n')
            for n in (2, 3):
                self.write('tiny/tools/%s%d.cpp' % (target, n), 'int part%d() { return %d; }\n' % (n, n - 1))
        generators = [('Unix Makefiles', None)] + ([('Ninja', 'Ninja')] if shutil.which('ninja') else [])
        saved_root, saved_jobs = run_module.ROOT, os.environ.get('TVX_JOBS')
        run_module.ROOT = sources
        os.environ['TVX_JOBS'] = '2'
        try:
            for generator, name in generators:
                with self.subTest(generator=generator):
                    build = os.path.join(self.tmp.name, 'tiny-build-' + generator.replace(' ', '-'))
                    if name:
                        subprocess.run(['cmake', '-S', sources, '-B', build, '-G', name], check=True,
                                       capture_output=True, timeout=300)
                    said = []
                    run_module.ensure_built(build, targets, said.append)
                    self.assertEqual(said[-1], 'run: built', said)
                    self.assertEqual(self.progress(said), [t for t in targets], said)
                    # Nothing changed: nothing is said; one program's source changed: its progress alone.
                    said.clear()
                    run_module.ensure_built(build, targets, said.append)
                    self.assertEqual(said, [])
                    os.utime(os.path.join(sources, 'tools', 'plfhost2.cpp'), ns=(0, time.time_ns() + 10 ** 9))
                    run_module.ensure_built(build, targets, said.append)
                    self.assertEqual(self.progress(said), ['plfhost'], said)
                    self.assertEqual(said[-1], 'run: built', said)
        finally:
            run_module.ROOT = saved_root
            if saved_jobs is None:
                os.environ.pop('TVX_JOBS')
            else:
                os.environ['TVX_JOBS'] = saved_jobs

    def progress(self, said):
        """The programs whose progress the lines said tell, in order, each checked to rise to 100%
        before the next begins."""
        told = []
        for line in said:
            m = re.match(r'^run: building (\S+) \((\d+) of 3\) \.\.\. (\d+)%$', line)
            if not m:
                continue
            if not told or told[-1][0] != m.group(1):
                self.assertTrue(not told or told[-1][1] == 100, said)
                told.append([m.group(1), -1])
            self.assertGreater(int(m.group(3)), told[-1][1], said)
            told[-1][1] = int(m.group(3))
        self.assertTrue(told and told[-1][1] == 100, said)
        return [name for name, _ in told]

    def test_h_options_that_make_no_sense_together_are_refused_in_one_line(self):
        # Refused before anything is done: the run that is up (here the state) stays online, no
        # run starts, nothing is built.
        state = os.path.join(self.tmp.name, 'state')
        os.makedirs(state)
        self.reg(state, 'set', '-t', 'dword', NETWORK_KEY, 'forceOffline', '0')
        artifacts = os.path.join(self.tmp.name, 'artifacts')
        run = os.path.join(HERE, 'run')
        cases = [
            (['--check', 'offline'], '--check does not go with offline: offline acts on the run that is up'),
            (['--check', '--bench', 'offline'], '--check does not go with offline'),
            (['--bench', 'online'], '--bench does not go with online'),
            (['--artifacts', artifacts, 'login'], '--artifacts does not go with login'),
            (['--port', '8080', 'offline'], '--port does not go with offline: '),
            (['--port', '0', 'login'], '--port does not go with login'),
            (['--bench'], '--bench does not go without --check'),
            (['--artifacts', artifacts], '--artifacts does not go without --check'),
            (['--port', '70000'], "argument --port: '70000' is not a port"),
            (['--port', 'next'], "argument --port: 'next' is not a port"),
            (['offline', 'online'], 'unrecognized arguments: online'),
            (['--frobnicate'], 'unrecognized arguments: --frobnicate'),
        ]
        env = dict(self.env, TVX_RUN_BUILD=BUILD)
        for args, message in cases:
            result = subprocess.run([run, '--state', state] + args, env=env, capture_output=True, text=True,
                                    timeout=120)
            self.assertEqual(result.returncode, 2, (args, result.stdout, result.stderr))
            self.assertEqual(result.stdout, '', args)
            self.assertEqual(len(result.stderr.splitlines()), 1, (args, result.stderr))
            self.assertTrue(result.stderr.startswith(run + ': ' + message), (args, result.stderr))
            self.assertTrue(result.stderr.endswith(' (%s --help lists the options)\n' % run), (args, result.stderr))
            self.assertEqual(self.reg(state, 'get', NETWORK_KEY, 'forceOffline').strip(), '0', args)
            self.assertFalse(os.path.exists(artifacts), args)
            self.assertEqual(self.records(), [], args)
            self.assertEqual(sorted(os.listdir(state)), ['registry.db'], args)

if __name__ == '__main__':
    if '--build' not in sys.argv:
        sys.exit('usage: run_test.py --build DIR')
    at = sys.argv.index('--build')
    BUILD = os.path.abspath(sys.argv[at + 1])
    del sys.argv[at:at + 2]
    unittest.main()
