#!/usr/bin/python3
"""The whole system for one user, started from a build: a fresh install folder and registry (or
those given), the client library registered, the sample mid-tier serving examples/shop, the admin
program kova (offscreen without a display), the gateway plfgate, and the sample application
deployed. Prints the address to open in a browser (it signs the browser in, once) and runs until
interrupted, then stops what it started. With --check it drives headless Chromium through the main
scenario instead, with a second mid-tier whose page tries to reach the shop's, and a browser and a
local user that were not signed in; exits 0 when every step passed, 1 otherwise; --bench also
times a value change and an offline open.

    run.py [--build DIR] [--quiet] [--state DIR] [--port N] [--check [--bench] [--artifacts DIR]]
    run.py [--build DIR] [--state DIR] offline|online|login

Without --build it checks the packages and the sources cheaply and builds only when a source
changed (in build/run, or in the optimised tree scripts/test made), showing the build's progress;
with --build it uses that tree as it is. "offline"/"online" never build.
A run keeps its state folder to itself (a lock in it), records itself for scripts/kova and for
"offline"/"online"/"login" (which act on the running run, or the one --state names), keeps the
network state it had (a run forced offline stays so), and with --state keeps the sample mid-tier's
port, so the deployed application and queued posts still reach it, and the gateway's while it is free,
so the browser's tabs still reach it.
"""

import argparse
import contextlib
import fcntl
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

import page_layout

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
XFORMS_KEY = 'HKLM\\Software\\Tarvex\\Xforms'
# How often the admin program reads the network state.
KOVA_NETWORK_CHECK_SECONDS = 3.0


class Failure(Exception):
    pass


class Interrupted(BaseException):
    """Ctrl-C or SIGTERM: raised wherever the run is during start-up, and at the next look of a step
    during --check, so both stop at once (a BaseException, so that no step of the scenario takes it
    for a failed step)."""


# Whether Ctrl-C (or SIGTERM, SIGHUP) came. The exception can be lost where the signal lands: in a
# finalizer (a __del__, a garbage collection), Python reports an exception as "ignored" and goes on.
# Kept here, the interrupt is raised again at the next look (check_interrupt()), and a run that was
# interrupted never ends as one that went through.
_interrupted = False
# While a program is being started, Ctrl-C waits until the program is recorded: raised inside
# Popen, it would leave the new program running where stop() cannot see it.
_starting = False
# On the way out the run stops what it started to the end: an interrupt no longer breaks in.
_leaving = False
# While the check drives the browser, an interrupt is raised only at the next look, in the run's own
# code: raised inside the browser library, it can leave a lock of its connection pool held (the next
# call to the browser, the one that quits it, then waits for ever) or its connection half used.
_at_looks_only = False


def interrupt(*_):
    global _interrupted
    _interrupted = True
    if _starting or _leaving or _at_looks_only:
        return
    raise Interrupted()


def check_interrupt():
    """Raises Interrupted when an interrupt came and was not taken where it landed."""
    if _interrupted and not _starting and not _leaving:
        raise Interrupted()


@contextlib.contextmanager
def interrupts_at_looks():
    """An interrupt within is raised at the next check_interrupt(), not where the signal lands."""
    global _at_looks_only
    _at_looks_only = True
    try:
        yield
    finally:
        _at_looks_only = False


def pause(seconds):
    """Waits seconds, looking for an interrupt ten times a second."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        check_interrupt()
        time.sleep(min(0.1, max(0.0, end - time.monotonic())))


def unraisable(info):
    """sys.unraisablehook: an interrupt that landed in a finalizer, where it cannot be raised, comes
    again at once from a timer (SIGALRM), outside it; other such exceptions are reported as before."""
    if isinstance(info.exc_value, Interrupted):
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        return
    sys.__unraisablehook__(info)


@contextlib.contextmanager
def starting_program():
    global _starting
    _starting = True
    try:
        yield
    finally:
        _starting = False
        check_interrupt()


def records_folder():
    """Where the runs that are up record themselves, one file each, for scripts/kova and the
    commands that act on a running run (one folder per user)."""
    base = os.environ.get('XDG_STATE_HOME') or os.path.join(os.path.expanduser('~'), '.local', 'state')
    return os.path.join(base, 'tarvex', 'runs')


def run_record(pid=None):
    return os.path.join(records_folder(), '%d.json' % (pid or os.getpid()))


def runs_up():
    """The records of the runs that are up, the latest started first; those of runs that ended
    without removing theirs are removed."""
    found = []
    try:
        names = os.listdir(records_folder())
    except OSError:
        return []
    for name in names:
        if not re.match(r'^\d+\.json$', name):
            continue
        path = os.path.join(records_folder(), name)
        try:
            with open(path) as f:
                record = json.load(f)
            os.kill(record['pid'], 0)
            found.append(record)
        except (ValueError, KeyError, TypeError):
            continue
        except ProcessLookupError:
            with contextlib.suppress(OSError):
                os.remove(path)
        except OSError:
            continue
    found.sort(key=lambda r: r.get('started', 0), reverse=True)
    return found


def running(state=None):
    """The record of the run that is up (of the one on state, when given), or None."""
    state = os.path.abspath(state) if state else None
    for record in runs_up():
        if state is None or record.get('state') == state:
            return record
    return None


class StateLock:
    """Holds the state folder for one run: a second run on it is refused while the first runs."""

    def __init__(self, state):
        self.path = os.path.join(state, 'run.lock')
        self.file = open(self.path, 'a+')
        try:
            fcntl.flock(self.file, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            self.file.seek(0)
            holder = self.file.read().strip() or 'unknown'
            self.file.close()
            raise Failure('%s is in use by another run (process %s); stop that run first or give another '
                          '--state' % (state, holder))
        self.file.seek(0)
        self.file.truncate()
        self.file.write(str(os.getpid()))
        self.file.flush()

    def release(self):
        self.file.close()


class System:
    """The processes of one run and the state they share."""

    def __init__(self, build, state, port, say=print):
        self.build = os.path.abspath(build)
        self.state = os.path.abspath(state)
        self.port = port
        self.say = say
        self.processes = []
        # The headless browsers of the checks (Selenium drivers), quit by stop() when still up.
        self.browsers = []
        # The log file of each program, by the name it is told of under.
        self.logs = {}
        self.env = dict(os.environ)
        self.env.update({
            'TVX_REGISTRY': os.path.join(self.state, 'registry.db'),
            'TVX_RUN_DIR': os.path.join(self.state, 'run'),
            'TVX_XML_MESG': os.path.join(ROOT, 'xml', 'parser', 'mesg'),
        })
        # The proxy settings of the machine must not reach the loopback servers.
        for name in ('http_proxy', 'https_proxy', 'HTTP_PROXY', 'HTTPS_PROXY'):
            self.env.pop(name, None)
        self.env['no_proxy'] = self.env['NO_PROXY'] = '127.0.0.1,localhost'
        # Sanitizer builds: the programs' own leak reports at exit are not this run's business.
        self.env['ASAN_OPTIONS'] = 'detect_leaks=0'
        if not self.env.get('DISPLAY') and not self.env.get('WAYLAND_DISPLAY'):
            self.env['QT_QPA_PLATFORM'] = 'offscreen'

    def tool(self, *parts):
        return os.path.join(self.build, *parts)

    def reg(self, *args):
        result = subprocess.run([self.tool('tools', 'tvx-reg')] + list(args), env=self.env,
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise Failure('tvx-reg %s: %s' % (' '.join(args), result.stderr.strip()))
        return result.stdout

    def prepare(self):
        """A fresh install folder (when none is there yet) with the client library registered."""
        install = os.path.join(self.state, 'install') + '/'
        fresh = not os.path.exists(os.path.join(self.state, 'registry.db'))
        os.makedirs(os.path.join(install, 'store'), exist_ok=True)
        os.makedirs(os.path.join(self.state, 'run'), mode=0o700, exist_ok=True)
        os.chmod(os.path.join(self.state, 'run'), 0o700)
        if not os.path.isdir(os.path.join(install, 'html')):
            shutil.copytree(os.path.join(ROOT, 'html'), os.path.join(install, 'html'))
        if fresh:
            self.reg('set', XFORMS_KEY, 'path', install)
            self.reg('set', XFORMS_KEY + '\\Log', 'filename', os.path.join(self.state, 'velto.htm'))
            self.reg('set', '-t', 'dword', XFORMS_KEY + '\\Log', 'level', '2')
            self.set_offline(False)
        # A state forced offline stays so: what was queued waits until the user goes online.
        self.offline = self.forced_offline()
        result = subprocess.run([self.tool('tools', 'regsvr'), self.tool('browser', 'velto', 'libvelto.so')],
                                env=self.env, capture_output=True, text=True)
        if result.returncode != 0:
            raise Failure('the client library could not be registered: ' + result.stdout + result.stderr)

    def set_offline(self, offline):
        self.reg('set', '-t', 'dword', XFORMS_KEY + '\\Network', 'online', '1')
        self.reg('set', '-t', 'dword', XFORMS_KEY + '\\Network', 'forceOffline', '1' if offline else '0')

    def forced_offline(self):
        result = subprocess.run([self.tool('tools', 'tvx-reg'), 'get', XFORMS_KEY + '\\Network', 'forceOffline'],
                                env=self.env, capture_output=True, text=True)
        return result.returncode == 0 and result.stdout.strip() not in ('', '0', 'dword:0', 'dword:0x00000000')

    def kova_recorded(self, pid):
        """Whether the admin program of process pid has recorded its window in the registry."""
        result = subprocess.run([self.tool('tools', 'tvx-reg'), 'get', XFORMS_KEY + '\\Kova', 'pid'], env=self.env,
                                capture_output=True, text=True)
        return result.returncode == 0 and result.stdout.strip() == str(pid)

    def pid_of(self, name):
        for known, process in self.processes:
            if known == name:
                return process.pid
        return None

    def ended(self):
        """The programs of the run that have ended since the last look, each reaped: (name, code)."""
        out = []
        for name, process in list(self.processes):
            if process.poll() is not None:
                out.append((name, process.returncode))
                self.processes.remove((name, process))
        return out

    def start(self, name, args, address_file, log, secret=False):
        """Starts a program that writes its address to address_file; returns the address. A secret
        address (the gateway's) stays out of the program's log: only its messages go there."""
        if os.path.exists(address_file):
            os.remove(address_file)
        out = open(log, 'ab')
        self.logs[name] = log
        self.say('run: starting %s' % name)
        with starting_program():
            process = subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL if secret else out, stderr=out,
                                       stdin=subprocess.DEVNULL, start_new_session=True)
            self.processes.append((name, process))
        out.close()
        limit = time.monotonic() + 60
        while time.monotonic() < limit:
            if process.poll() is not None:
                with open(log, errors='replace') as f:
                    lines = [line.strip() for line in f if line.strip()]
                self.processes.remove((name, process))
                raise Failure('%s ended at start (%d): %s; see %s' % (
                    name, process.returncode, lines[-1] if lines else 'no message', log))
            if os.path.exists(address_file):
                with open(address_file) as f:
                    text = f.read().strip()
                if text:
                    return text
            check_interrupt()
            time.sleep(0.05)
        raise Failure(name + ' did not start')

    def start_all(self, shop):
        logs = os.path.join(self.state, 'logs')
        os.makedirs(logs, exist_ok=True)
        # The mid-tier keeps the port of its state's first run: the deployed application, its forms
        # and the queued posts name that address.
        port_file = os.path.join(self.state, 'midtier.port')
        address_file = os.path.join(self.state, 'midtier.address')
        midtier_args = [self.tool('examples', 'sample-midtier'), '--address-file', address_file, '--record',
                        os.path.join(self.state, 'received')]
        if os.path.exists(port_file):
            with open(port_file) as f:
                midtier_args += ['--port', f.read().strip()]
        elif os.path.exists(address_file):
            # A state of a run that did not keep the port yet: the address its last run had.
            with open(address_file) as f:
                midtier_args += ['--port', f.read().strip().rsplit(':', 1)[1]]
        self.midtier = self.start('sample-midtier', midtier_args + [shop], address_file,
                                  os.path.join(logs, 'midtier.log'))
        self.midtier_host = self.midtier.replace('http://', '')
        with open(port_file, 'w') as f:
            f.write(self.midtier.rsplit(':', 1)[1] + '\n')
        # The admin program: queued posts go out when the network returns. One runs per run folder.
        # Its Open, Edit and Start hand plf and plfs addresses to the opener of the run's bin folder,
        # which sends them to the gateway.
        self.env['PATH'] = os.path.join(self.state, 'bin') + os.pathsep + self.env.get('PATH', '')
        # The admin program hands its addresses to this opener; without it, it would use xdg-open
        # and refuse plf addresses, for which the desktop has no program.
        self.env['TVX_URL_OPENER'] = os.path.join(self.state, 'bin', 'xdg-open')
        self.start_kova(None if self.env.get('QT_QPA_PLATFORM') == 'offscreen' else self.env.get('DISPLAY'), True)
        gate_args = [self.tool('tools', 'plfgate'), '--address-file', os.path.join(self.state, 'gate.address')]
        # The gateway keeps the port of the state's last run while it is free, so that the browser's
        # bookmarks and open tabs still reach it (a new gateway asks the browser to sign in again).
        gate_port_file = os.path.join(self.state, 'gate.port')
        kept = None
        if not self.port and os.path.exists(gate_port_file):
            with open(gate_port_file) as f:
                text = f.read().strip()
            kept = int(text) if text.isdigit() and port_free(int(text)) else None
        port = self.port or kept
        # The address carries the run's one-time sign-in secret; the gateway's origin is before its path.
        try:
            self.login = self.start('plfgate', gate_args + (['--port', str(port)] if port else []),
                                    os.path.join(self.state, 'gate.address'), os.path.join(logs, 'plfgate.log'),
                                    secret=True)
        except Failure:
            if not kept or self.pid_of('plfgate'):
                raise
            # Taken between the look and the start: a free port, as for a new state.
            self.say('run: the gateway\'s port %d of the last run is taken now; another one is used' % kept)
            self.login = self.start('plfgate', gate_args, os.path.join(self.state, 'gate.address'),
                                    os.path.join(logs, 'plfgate.log'), secret=True)
        self.gateway = origin_of(self.login)
        with open(gate_port_file, 'w') as f:
            f.write(self.gateway.rsplit(':', 1)[1] + '\n')
        self.write_opener()

    def start_kova(self, display, hidden):
        """Starts the admin program on display (None: offscreen, without a window), in the tray
        when hidden."""
        self.say('run: starting kova' + ('' if display is None else ' on the display ' + display))
        env = dict(self.env)
        if display is None:
            env['QT_QPA_PLATFORM'] = 'offscreen'
        else:
            env['DISPLAY'] = display
            env.pop('QT_QPA_PLATFORM', None)
        self.logs['kova'] = os.path.join(self.state, 'logs', 'kova.log')
        with starting_program():
            kova = subprocess.Popen([self.tool('admin', 'qt', 'kova')] + (['/h'] if hidden else []), env=env,
                                    stdout=open(self.logs['kova'], 'ab'),
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
            self.processes.append(('kova', kova))
        self.kova_display = display
        return kova

    def write_opener(self):
        """STATE/bin/xdg-open: opens plf and plfs addresses at this run's gateway, in the browser the
        real xdg-open (the next one on PATH) chooses; other addresses go to that one unchanged."""
        folder = os.path.join(self.state, 'bin')
        os.makedirs(folder, exist_ok=True)
        opener = os.path.join(folder, 'xdg-open')
        with open(opener + '.tmp', 'w') as f:
            f.write(OPENER % {'gateway': self.gateway, 'folder': folder})
        os.chmod(opener + '.tmp', 0o755)
        os.replace(opener + '.tmp', opener)

    def start_other(self, root):
        """A second mid-tier serving root, for the page that tries to reach the shop's."""
        logs = os.path.join(self.state, 'logs')
        self.other = self.start('other-midtier', [
            self.tool('examples', 'sample-midtier'), '--address-file', os.path.join(self.state, 'other.address'),
            '--record', os.path.join(self.state, 'other-received'), root
        ], os.path.join(self.state, 'other.address'), os.path.join(logs, 'other-midtier.log'))

    def fresh_login(self):
        return renew_sign_in(self.state, self.pid_of('plfgate'))

    def plf(self, path):
        return 'plf://%s%s' % (self.midtier_host, path)

    def gate(self, plf):
        """The way from the start page to a plf address: to its own origin, where it is served."""
        return re.sub(r'^plf(s?)://', lambda m: self.gateway + '/.tarvex/go/plf%s/' % m.group(1), plf)

    def deploy(self):
        """Deploys the sample application with the client, as opening its descriptor does; not when
        the state has that version of it already (the client would refuse it as not newer)."""
        with open(os.path.join(self.state, 'shop', 'shop.xad')) as f:
            version = re.search(r'<application\b[^>]*\bversion="([^"]*)"', f.read())
        deployed = subprocess.run([self.tool('tools', 'tvx-reg'), 'get', XFORMS_KEY + '\\AppList\\shop', 'version'],
                                  env=self.env, capture_output=True, text=True)
        if version and deployed.returncode == 0 and deployed.stdout.strip() == version.group(1):
            self.say('run: the sample application is deployed already (version %s)' % version.group(1))
            return
        self.say('run: deploying the sample application')
        result = subprocess.run([self.tool('tools', 'plfhost'), self.plf('/shop/shop.xad')], env=self.env,
                                capture_output=True, timeout=300)
        if result.returncode != 0:
            raise Failure('the sample application could not be deployed: ' + result.stdout.decode(errors='replace'))

    def stop(self):
        for driver in reversed(self.browsers):
            # The driver's program still runs: the browser was not quit (an interrupt broke in).
            if driver.service.process.poll() is None:
                try:
                    driver.quit()
                except Exception as failure:  # the browser ended already; its driver is stopped
                    print('run: a browser could not be quit (%s)' % type(failure).__name__, file=sys.stderr,
                          flush=True)
        self.browsers.clear()
        for name, process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for name, process in reversed(self.processes):
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes.clear()

    def posts(self):
        """The post queue: name -> (status, display name)."""
        out = {}
        text = self.reg('dump', XFORMS_KEY + '\\PostList') if self.key_exists('PostList') else ''
        current = None
        for line in text.splitlines():
            m = re.match(r'^HKEY_LOCAL_MACHINE\\.*\\PostList\\([^\\]+)$', line.strip())
            if m:
                current = m.group(1)
                out[current] = {}
                continue
            m = re.match(r'^\s+"([^"]*)" = (\w+):(.*)$', line)
            if current and m:
                value = m.group(3)
                if m.group(2) == 'dword':
                    value = str(int(value, 0))
                elif value.startswith('"') and value.endswith('"'):
                    value = value[1:-1]
                out[current][m.group(1).lower()] = value
        return out

    def key_exists(self, name):
        return subprocess.run([self.tool('tools', 'tvx-reg'), 'dump', XFORMS_KEY + '\\' + name], env=self.env,
                              capture_output=True).returncode == 0

    def received(self):
        with urllib.request.urlopen(self.midtier + '/shop/received', timeout=10) as answer:
            return answer.read().decode('utf-8')


OPENER = '''#!/usr/bin/python3
# Opens plf and plfs addresses at the gateway of the run that wrote it (%(gateway)s), through the
# real xdg-open, the next one on PATH; other addresses go to that one unchanged.
import os
import re
import sys

folder = %(folder)r
os.environ['PATH'] = os.pathsep.join(p for p in os.environ.get('PATH', '').split(os.pathsep)
                                     if os.path.abspath(p or '.') != folder)
arguments = [re.sub(r'^plf(s?)://', lambda m: %(gateway)r + '/.tarvex/go/plf%%s/' %% m.group(1).lower(), a,
                    flags=re.IGNORECASE) for a in sys.argv[1:]]
try:
    os.execvp('xdg-open', ['xdg-open'] + arguments)
except OSError as error:
    sys.exit('xdg-open: no program opens addresses here (%%s); open %%s in a browser' %% (error, ' '.join(arguments)))
'''


def origin_of(url):
    return re.match(r'^https?://[^/]+', url).group(0)


def missing_browser():
    """What the headless Chromium checks need and this machine lacks (empty when nothing)."""
    missing = [p for p in ('/usr/bin/chromium', '/usr/bin/chromedriver') if not os.path.exists(p)]
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing.append('python3-selenium')
    return missing


def run_checks(label, checks):
    """Runs checks (a Scenario whose run() answers whether every step passed) and closes its browser;
    prints the outcome under label and answers the exit code."""
    try:
        passed = checks.run()
    finally:
        checks.close()
    print('%s: %s (screenshots in %s)' % (label, 'passed' if passed else 'FAILED', checks.artifacts), flush=True)
    return 0 if passed else 1


def wait_for(what, test, limit=30.0):
    """Waits for test() to hold, checking often, for at most limit seconds."""
    end = time.monotonic() + limit
    while True:
        check_interrupt()
        value = test()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure('timed out waiting for ' + what)
        time.sleep(0.05)


class Scenario:
    """The main scenario in headless Chromium, step by step, with a screenshot after each."""

    def __init__(self, system, artifacts):
        self.system = system
        self.artifacts = artifacts
        os.makedirs(artifacts, exist_ok=True)
        self.driver = self.browser('chromium')
        self.steps = []

    def browser(self, profile, mobile=False):
        """A headless Chromium with a profile of its own (a 400 px wide phone's when mobile)."""
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        if mobile:
            options.add_experimental_option('mobileEmulation', {
                'deviceMetrics': {'width': 400, 'height': 800, 'pixelRatio': 1.0, 'touch': True}})
        for argument in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                         '--window-size=1000,800', '--disable-background-networking',
                         '--user-data-dir=' + os.path.join(self.system.state, profile)):
            options.add_argument(argument)
        options.binary_location = '/usr/bin/chromium'
        # Questions stay open for the scenario to answer them.
        options.set_capability('unhandledPromptBehavior', 'ignore')
        # The browser is a program of the run: recorded before an interrupt is taken, so that stop()
        # quits it (raised inside the driver's start, it would leave the browser running).
        with starting_program():
            driver = webdriver.Chrome(options=options, service=Service('/usr/bin/chromedriver'))
            self.system.browsers.append(driver)
        driver.set_page_load_timeout(120)
        driver.set_script_timeout(120)
        return driver

    def close(self):
        try:
            self.driver.quit()
        except Exception as failure:  # an interrupt can end the browser first; nothing is left to stop
            print('check: the browser had ended already (%s)' % type(failure).__name__, file=sys.stderr, flush=True)

    def shot(self, name):
        self.driver.save_screenshot(os.path.join(self.artifacts, name + '.png'))

    def step(self, name, action):
        check_interrupt()
        started = time.monotonic()
        try:
            action()
            outcome = None
        except Exception as failure:  # every failure of a step is reported, the run goes on
            outcome = failure
        # The screenshot is there by the time the step's line says how it went.
        try:
            self.shot(name)
        except Exception:
            pass
        check_interrupt()
        self.steps.append((name, outcome is None, str(outcome or '')))
        if outcome is None:
            print('ok   %-40s %.1f s' % (name, time.monotonic() - started), flush=True)
        else:
            print('FAIL %-40s %s' % (name, outcome), flush=True)

    # Helpers -------------------------------------------------------------------------------------

    def open(self, plf):
        self.driver.get(self.system.gate(plf))

    def by_id(self, id):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.ID, id)

    def inputs(self):
        from selenium.webdriver.common.by import By
        return [e for e in self.driver.find_elements(By.CSS_SELECTOR, 'input[_xid]')
                if (e.get_attribute('type') or 'text') == 'text']

    def type_into(self, element, text):
        # Typing over the field's text and leaving it, as a person does: one change, then the
        # blur and next events reach the engine. (Clearing first would report the empty field as a
        # change of its own, and a required number would raise its alert.)
        from selenium.webdriver.common.keys import Keys
        element.click()
        element.send_keys(Keys.CONTROL, 'a')
        element.send_keys(text)
        self.driver.execute_script('arguments[0].blur()', element)

    def alert_text(self, accept=True, keys=None):
        alert = wait_for('a question of the page', lambda: self._alert(), 10)
        text = alert.text
        if keys is not None:
            alert.send_keys(keys)
        if accept:
            alert.accept()
        else:
            alert.dismiss()
        return text

    def _alert(self):
        from selenium.common.exceptions import NoAlertPresentException
        try:
            alert = self.driver.switch_to.alert
            alert.text
            return alert
        except NoAlertPresentException:
            return None

    def text(self):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.TAG_NAME, 'body').text

    def click(self, id):
        # The click runs the page's handler, which waits for the gateway; a question it asks stays open.
        self.driver.execute_script('setTimeout(function(){document.getElementById(arguments[0]).click();},0)'.replace(
            'arguments[0]', json.dumps(id)))

    def fill_order(self, customer, quantity):
        self.open(self.system.plf('/shop/order.xhtml'))
        wait_for('the order form', lambda: self.driver.title == 'Order', 30)
        self.shop_origin = origin_of(self.driver.current_url)
        self.type_into(self.by_id('customer'), customer)
        fields = self.inputs()
        self.type_into(fields[2], quantity)
        expected = ('%g' % (float(quantity) * 2.5))
        wait_for('the total', lambda: self.by_id('total').text == expected, 10)

    def posts_with(self, status):
        return [name for name, values in self.system.posts().items() if values.get('statuscode') == str(status)]

    # The scenario --------------------------------------------------------------------------------

    def run(self, bench):
        s = self.system

        def sign_in():
            self.driver.get(s.login)
            if self.driver.current_url.rstrip('/') != s.gateway:
                raise Failure('the sign-in address did not lead to the start page: ' + self.driver.current_url)
            self.driver.get(s.login)
            if 'Applications' not in self.text():
                raise Failure('a signed-in browser that opens the address again does not see the start page')
        self.step('00-sign-in', sign_in)

        def signed_in_after_a_restart():
            # The browser quits and comes back with its profile: still signed in.
            self.driver.quit()
            self.driver = self.browser('chromium')
            self.driver.get(s.gateway + '/')
            if 'Applications' not in self.text():
                raise Failure('the browser is no longer signed in after its restart: ' + self.text())
        self.step('00b-signed-in-after-a-restart', signed_in_after_a_restart)

        def narrow_screen():
            # A phone-sized browser, signed in with a fresh address, lays the order form out at its
            # own width, and keeps it so with lines added and removed: each line as the first.
            phone = self.browser('phone', mobile=True)
            lines = "document.getElementById('lines').rows"
            try:
                phone.get(s.fresh_login())
                phone.get(s.gate(s.plf('/shop/order.xhtml')))
                wait_for('the order form', lambda: phone.title == 'Order', 30)
                width = phone.execute_script('return window.innerWidth')
                phone.save_screenshot(os.path.join(self.artifacts, '00c-narrow-screen-phone.png'))
                if width != 400:
                    raise Failure('the order form is laid out %s px wide on a 400 px screen' % width)
                for count, button in ((2, 'add'), (3, 'add'), (2, 'remove')):
                    page_layout.press(phone, button)
                    page = page_layout.wait_for_rows(phone, lines, count)
                    if not page:
                        raise Failure('the order form does not show %d lines after "%s"' % (count, button))
                    phone.save_screenshot(os.path.join(
                        self.artifacts, '00c-narrow-screen-phone-%d-lines-%s.png' % (count, button)))
                    wrong = page_layout.faults(page)
                    if wrong:
                        raise Failure('the order form with %d lines after "%s": %s' %
                                      (count, button, '; '.join(wrong)))
            finally:
                phone.quit()
        self.step('00c-narrow-screen', narrow_screen)

        def application_list():
            self.driver.get(s.gateway + '/')
            if 'shop' not in self.text():
                raise Failure('the application list does not show shop: ' + self.text())
            self.shot('01a-start-page')
            from selenium.webdriver.common.by import By
            # The page the order form shows after a queued submission is no form to start with.
            if self.driver.find_elements(By.LINK_TEXT, 'queued'):
                raise Failure('the start page offers the page shown in a submission\'s place: ' + self.text())
            self.driver.find_element(By.LINK_TEXT, 'order').click()
            wait_for('the order form', lambda: self.driver.title == 'Order', 30)
        self.step('01-application-list', application_list)

        def missing_form():
            # The client's error page, with its icon from the page's own origin.
            self.open(s.plf('/shop/missing.xhtml'))
            wait_for('the error page', lambda: self.driver.title == 'Error', 30)
            if s.plf('/shop/missing.xhtml') not in self.by_id('message').text:
                raise Failure('the error page does not name the address: ' + self.text())
            icon = self.by_id('icon')
            source = icon.get_attribute('src')
            if not source.startswith(origin_of(self.driver.current_url) + '/'):
                raise Failure('the error icon is not from the page\'s origin: ' + source)
            if not wait_for('the error icon', lambda: self.driver.execute_script(
                    'return arguments[0].complete && arguments[0].naturalWidth', icon), 10):
                raise Failure('the error icon is not shown')
        self.step('01b-missing-form-error-page', missing_form)

        def broken_pages():
            # A page with an expression the parser refuses, and one that is not well-formed: the
            # error page says what and where, nothing else first.
            with open(os.path.join(s.state, 'shop', 'broken.xhtml'), 'w') as f:
                f.write(BROKEN_PAGE)
            with open(os.path.join(s.state, 'shop', 'malformed.xhtml'), 'w') as f:
                f.write(MALFORMED_PAGE)
            self.open(s.plf('/shop/broken.xhtml'))
            wait_for('the error page', lambda: self.driver.title == 'Error', 30)
            message = self.by_id('message').text
            for part in ("the expression 'sum(../line/amount' of <xf:bind ", 'nodeset="total"',
                         'calculate="sum(../line/amount"', "cannot be read: Expected ','"):
                if part not in message:
                    raise Failure('the error page does not name %s: %s' % (part, message))
            if 'only \'post\' supported' in message or 'Error 0' in self.text():
                raise Failure('the error page leads with another message: ' + self.text())
            self.shot('01c-broken-expression')
            self.open(s.plf('/shop/malformed.xhtml'))
            wait_for('the error page', lambda: self.driver.title == 'Error', 30)
            if not re.search(r'line 7\b.*column \d+', self.text(), re.S):
                raise Failure('the error page of a page that is not well-formed gives no line and column: ' +
                              self.text())
            self.shot('01d-not-well-formed')
        self.step('01c-error-pages-say-what-and-where', broken_pages)

        def client_log():
            # The client's log from the start page's link, read as the client writes it (UTF-16
            # without a byte-order mark): its first line whole, its texts escaped once.
            written = "Received parse fatal error ''<b>x</b>'' & \u00e9"
            subprocess.run([s.tool('tools', 'logwrite'), written, '1'], env=s.env, check=True, timeout=60)
            self.driver.get(s.gateway + '/')
            from selenium.webdriver.common.by import By
            self.driver.find_element(By.LINK_TEXT, "The client's log").click()
            wait_for('the client log', lambda: self.driver.find_elements(By.TAG_NAME, 'li'), 30)
            lines = [e.text for e in self.driver.find_elements(By.TAG_NAME, 'li')]
            if not re.match(r'^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) \w{3} [ \d]\d \d\d:\d\d:\d\d,\d+,', lines[0]):
                raise Failure('the client log\'s first line does not show as written: %r' % lines[0])
            text = self.text()
            if '\ufffd' in text or '&#39;' in text or '&amp;' in text:
                raise Failure('the client log shows replacement characters or escapes: ' + text[:400])
            if not any(line.endswith(',1,' + written + ' 0') for line in lines):
                raise Failure('the client log does not show the line written as it was written: %r' % lines[-3:])
        self.step('01g-client-log', client_log)

        def submit_with_missing_fields():
            # Nothing typed: Submit says what is missing, and nothing is queued or sent.
            self.open(s.plf('/shop/order.xhtml'))
            wait_for('the order form', lambda: self.driver.title == 'Order', 30)
            before = len(s.posts())
            # A quantity of 0 is refused as it is typed, with the field's own alert.
            self.type_into(self.inputs()[2], '0')
            if self.alert_text() != 'A whole number above 0':
                raise Failure('the quantity of 0 was taken without its alert')
            self.click('submit')
            text = self.alert_text()
            if text != 'The order was not sent. Fill in the customer. Give every line a whole quantity above 0.':
                raise Failure('unexpected message: %r' % text)
            if len(s.posts()) != before or self.driver.title != 'Order':
                raise Failure('a refused order was queued or left the page')
        self.step('01e-submit-says-what-is-missing', submit_with_missing_fields)

        def fill_in():
            self.fill_order('Ada', '4')
        self.step('02-fill-in-total-follows', fill_in)

        def add_line():
            self.click('add')
            wait_for('a second line', lambda: len(self.inputs()) == 7, 20)
            fields = self.inputs()
            self.type_into(fields[4], 'Pears')
            self.type_into(fields[5], '2')
            self.type_into(fields[6], '3')
            wait_for('the total of both lines', lambda: self.by_id('total').text == '16', 10)
        self.step('02b-add-line', add_line)

        def submit_online():
            self.click('submit')
            wait_for('the answer page', lambda: 'was received' in self.text(), 60)
            if '/plf/%s/shop/orders' % s.midtier_host not in self.driver.current_url:
                raise Failure('the answer is not shown under its plf address: ' + self.driver.current_url)
            if s.received().count('=== ') != 1 or '<customer>Ada</customer>' not in s.received() or \
                    '<item>Pears</item>' not in s.received():
                raise Failure('the mid-tier did not receive the order once: ' + s.received())
        self.step('03-submit-online', submit_online)

        def submit_offline_then_resend():
            s.set_offline(True)
            self.fill_order('Bob', '2')
            before = set(self.posts_with(3))
            self.click('submit')
            queued = wait_for('a queued post', lambda: set(self.posts_with(3)) - before, 20)
            if s.received().count('=== ') != 1:
                raise Failure('an offline post reached the mid-tier')
            # The page says so, so that nobody submits it again.
            wait_for('the page that says the order is queued',
                     lambda: 'queued and will be sent when you are online' in self.text(), 30)
            self.shot('04a-queued-offline')
            # The admin program reads the network state every 3 seconds and sends the queue when a
            # reading finds it back after an offline one; its readings cannot be seen from here, so
            # the offline spell lasts past two of them before the network returns.
            pause(KOVA_NETWORK_CHECK_SECONDS * 2 + 0.5)
            # Back online: the admin program sends the queue when it sees the network again.
            s.set_offline(False)
            wait_for('the queued post to be sent', lambda: s.received().count('=== ') == 2, 60)
            post = queued.pop()
            wait_for('the post to be marked sent', lambda: s.posts().get(post, {}).get('statuscode') == '2', 30)
            if s.received().count('<customer>Bob</customer>') != 1 or s.received().count('=== ') != 2:
                raise Failure('the queued post was not delivered exactly once: ' + s.received())
        self.step('04-offline-queue-then-online', submit_offline_then_resend)

        def disable_policy():
            s.set_offline(True)
            self.fill_order('Cy', '1')
            before = set(self.posts_with(7))
            url = self.driver.current_url
            self.click('submit-online')
            text = self.alert_text()
            if text != 'The application will not allow this post to be submitted offline.':
                raise Failure('unexpected alert: ' + text)
            wait_for('a cancelled post', lambda: set(self.posts_with(7)) - before, 20)
            if self.driver.current_url != url or self.driver.title != 'Order':
                raise Failure('the page navigated away')
            s.set_offline(False)
        self.step('05-disable-policy-alert-status-7', disable_policy)

        def save_and_reopen():
            self.fill_order('Dee', '3')
            before = set(self.posts_with(8))
            self.click('save')
            prompt = self.alert_text(keys='my order')
            if prompt != 'Please enter a filename:':
                raise Failure('unexpected prompt: ' + prompt)
            saved = wait_for('a saved post', lambda: set(self.posts_with(8)) - before, 20).pop()
            self.driver.get(s.gateway + '/')
            from selenium.webdriver.common.by import By
            self.driver.find_element(By.LINK_TEXT, 'my order').click()
            wait_for('the saved document', lambda: self.driver.title == 'Order', 30)
            if '/plf/.postdata/' + saved not in self.driver.current_url:
                raise Failure('not opened through its post data address: ' + self.driver.current_url)
            if self.by_id('customer').get_attribute('value') != 'Dee':
                raise Failure('the saved data are not shown')
        self.step('06-save-and-reopen', save_and_reopen)

        def save_and_reopen_inline():
            # A form whose data are inline in the page (the items sample, served beside the shop):
            # the reopened draft shows what was typed; changed and saved again under a new name, the
            # same draft keeps the change.
            from selenium.webdriver.common.by import By
            shutil.copy(os.path.join(ROOT, 'examples', 'items.xhtml'), os.path.join(s.state, 'shop', 'items.xhtml'))
            self.open(s.plf('/shop/items.xhtml'))
            wait_for('the items form', lambda: len(self.inputs()) == 3, 30)
            self.type_into(self.inputs()[1], 'quinces')
            before = set(self.posts_with(8))
            self.click('save')
            self.alert_text(keys='my items')
            saved = wait_for('a saved post', lambda: set(self.posts_with(8)) - before, 20).pop()
            for name, expected in (('my items', ['apples', 'quinces', 'plums']),
                                   ('my items again', ['figs', 'quinces', 'plums'])):
                self.driver.get(s.gateway + '/')
                self.driver.find_element(By.LINK_TEXT, name).click()
                wait_for('the saved items', lambda: '/plf/.postdata/' + saved in self.driver.current_url and
                         len(self.inputs()) == 3, 30)
                values = [e.get_attribute('value') for e in self.inputs()]
                if values != expected:
                    raise Failure('the reopened draft %r shows %s, not %s' % (name, values, expected))
                self.shot('06b-reopened-' + name.replace(' ', '-'))
                if name == 'my items':
                    self.type_into(self.inputs()[0], 'figs')
                    self.click('save')
                    self.alert_text(keys='my items again')
                    wait_for('the draft renamed', lambda: s.posts().get(saved, {}).get('displayname') ==
                             'my items again', 20)
        self.step('06b-save-and-reopen-inline', save_and_reopen_inline)

        def method_get():
            # The submission sends nothing, but the data must be valid for it to run.
            self.fill_order('Eve', '1')
            self.click('show-catalog')
            wait_for('the catalog', lambda: self.driver.title == 'Catalog', 30)
            if 'Plums' not in self.text():
                raise Failure('the catalog does not list its products')
        self.step('07-method-get-loads', method_get)

        def cross_origin_refused():
            # The other mid-tier's page tries to read the shop's page and the start page, and to post
            # an order to the shop, each through what the gateway made of its plf addresses.
            self.open('plf://%s/shop/reach.html' % s.other.replace('http://', ''))
            wait_for('the other page to try', lambda: self.driver.title == 'Tried', 30)
            results = json.loads(self.by_id('results').text)
            if origin_of(self.driver.current_url) in (self.shop_origin, s.gateway):
                raise Failure('the other mid-tier shares an origin: ' + self.driver.current_url)
            if results != {'shop': 'refused', 'start': 'refused', 'post': 'refused'}:
                raise Failure('the other page reached: %s' % results)
            if 'Mallory' in s.received():
                raise Failure('the forged order reached the shop')
        self.step('08-cross-origin-refused', cross_origin_refused)

        def others_refused():
            # A browser that was not signed in, and (as root) a local user of its own, get nothing.
            from selenium.webdriver.common.by import By
            stranger = self.browser('stranger')
            try:
                for url in (s.gateway + '/', s.login, s.gate(s.plf('/shop/order.xhtml'))):
                    stranger.get(url)
                    text = stranger.find_element(By.TAG_NAME, 'body').text
                    if 'plfgate:' not in text or 'Applications' in text or 'Order' in stranger.title:
                        raise Failure('a browser that was not signed in got %s: %s' % (url, text[:200]))
                stranger.save_screenshot(os.path.join(self.artifacts, '08b-stranger.png'))
            finally:
                stranger.quit()
            if os.geteuid() == 0:
                port = s.gateway.rsplit(':', 1)[1]
                for path in ('/', '/.tarvex/login?secret=' + '0' * 32):
                    status = subprocess.run(['curl', '-s', '-o', '/dev/null', '-w', '%{http_code}', '-H',
                                             'Host: tarvex.localhost:' + port, 'http://127.0.0.1:%s%s' % (port, path)],
                                            user='nobody', capture_output=True, text=True, timeout=120).stdout
                    if status != '401':
                        raise Failure('the user nobody got %s for %s' % (status, path))
                readable = subprocess.run(['cat', os.path.join(s.state, 'gate.address')], user='nobody',
                                          capture_output=True).returncode == 0
                if readable:
                    raise Failure('the user nobody can read the sign-in address')
        self.step('08b-others-refused', others_refused)

        def start_page_lists_the_posts():
            from selenium.webdriver.common.by import By
            self.driver.get(s.gateway + '/')
            text = self.text()
            if 'my order' not in text or 'Post queue' not in text:
                raise Failure('the start page does not list the saved document and the queue: ' + text)
            # Posts in words, by their document, without the queue's own names and numbers.
            names = [name for name in s.posts()]
            shown = [name for name in names if name in text]
            if shown:
                raise Failure('the start page shows the internal names of posts: %s' % shown)
            rows = [row.text for row in self.driver.find_elements(By.CSS_SELECTOR, 'h2 + table tr')][1:]
            if not rows or any(not re.search(r'^order shop (Pending|Submitted)', row) for row in rows):
                raise Failure('the post queue does not read as documents with their state: %s' % rows)
            forms = [a.text for a in self.driver.find_elements(By.CSS_SELECTOR, 'table')[0].find_elements(
                By.TAG_NAME, 'a')]
            if sorted(forms) != ['catalog', 'expenses', 'order']:
                raise Failure('the start page lists as forms %s' % forms)
        self.step('09-start-page-lists-posts', start_page_lists_the_posts)

        if bench:
            self.step('10-bench', lambda: self.bench())
        return all(ok for _, ok, _ in self.steps)

    def bench(self):
        s = self.system
        self.open(s.plf('/shop/bench.xhtml'))
        wait_for('the bench form', lambda: self.driver.title == 'Bench', 60)
        timings = self.driver.execute_script('''
            var fields = document.querySelectorAll('input[_xid]'), out = [], total = document.getElementById('sum');
            for (var n = 0; n < 21; ++n) {
                var field = fields[n % fields.length];
                field.focus();
                field.value = String(n + 2);
                var started = performance.now();
                field.dispatchEvent(new Event('change'));
                field.blur();
                out.push([performance.now() - started, total.textContent]);
            }
            return out;''')
        changes = [t for t, _ in timings[1:]]
        s.set_offline(True)
        opens = []
        for _ in range(5):
            self.open(s.plf('/shop/order.xhtml'))
            opens.append(self.driver.execute_script(
                'var n = performance.getEntriesByType("navigation")[0]; return n.responseEnd - n.requestStart;'))
        s.set_offline(False)
        report = {'value_change_median_ms': statistics.median(changes), 'offline_open_median_ms': statistics.median(opens)}
        with open(os.path.join(self.artifacts, 'bench.json'), 'w') as f:
            json.dump(report, f)
        print('bench: value change to dependent output, 200 controls: median %.1f ms; '
              'open of a deployed form offline: median %.1f ms' % (report['value_change_median_ms'],
                                                                  report['offline_open_median_ms']), flush=True)


# A form whose calculation the XPath parser refuses (a parenthesis left open).
BROKEN_PAGE = '''<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:xf="http://www.w3.org/2002/xforms">
  <head><title>Broken</title>
    <xf:model id="m">
      <xf:instance><order xmlns=""><line><amount>1</amount></line><total/></order></xf:instance>
      <xf:bind nodeset="total" calculate="sum(../line/amount"/>
      <xf:submission id="catalog" action="catalog.xhtml" method="get"/>
    </xf:model>
  </head>
  <body><xf:output ref="total"><xf:label>Total</xf:label></xf:output></body>
</html>
'''

# A form page whose end tag on line 7 does not match its start tag.
MALFORMED_PAGE = '''<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:xf="http://www.w3.org/2002/xforms">
  <head><title>Malformed</title>
    <xf:model><xf:instance><d xmlns=""><n/></d></xf:instance></xf:model>
  </head>
  <body>
    <p>An open paragraph</b>
  </body>
</html>
'''


def reach_page(shop):
    """A page of another mid-tier that tries to read the shop's page and the start page, and to post
    an order to the shop; it shows what came of each in #results and then says "Tried"."""
    return '''<!DOCTYPE html><html><head><title>Trying</title></head><body><pre id="results"></pre><script>
var results = {};
function tried(what, outcome) {
    results[what] = outcome;
    if (Object.keys(results).length === 3) {
        document.getElementById('results').textContent = JSON.stringify(results);
        document.title = 'Tried';
    }
}
function attempt(what, url, options) {
    fetch(url, options).then(function (r) { return r.text().then(function (t) {
        tried(what, r.ok && t.length > 0 ? 'read' : 'refused'); }); },
        function () { tried(what, 'refused'); });
}
attempt('shop', 'plf://%(shop)s/shop/order.xhtml', {});
attempt('start', 'http://tarvex.localhost:' + location.port + '/', {});
attempt('post', 'plf://%(shop)s/shop/orders', {method: 'POST', credentials: 'include',
        headers: {'Content-Type': 'text/xml'}, body: '<order><customer>Mallory</customer></order>'});
</script></body></html>
''' % {'shop': shop}


def bench_form(count):
    """A form of count inputs whose sum an output shows."""
    fields = ''.join('<xf:input ref="v%d"><xf:label>V%d</xf:label></xf:input>' % (i, i) for i in range(count))
    data = ''.join('<v%d>1</v%d>' % (i, i) for i in range(count))
    return ('<html xmlns="http://www.w3.org/1999/xhtml" xmlns:xf="http://www.w3.org/2002/xforms"><head>'
            '<title>Bench</title><xf:model><xf:instance><data xmlns="">%s<sum/></data></xf:instance>'
            '<xf:bind nodeset="sum" calculate="sum(../*[local-name() != \'sum\'])"/></xf:model></head><body>'
            '%s<xf:output id="sum" ref="sum"><xf:label>Sum</xf:label></xf:output></body></html>' % (data, fields))


# The programs a run needs, by target and by where the build puts them.
RUN_TARGETS = {
    'velto': ('browser', 'velto', 'libvelto.so'),
    'regsvr': ('tools', 'regsvr'),
    'tvx-reg': ('tools', 'tvx-reg'),
    'plfhost': ('tools', 'plfhost'),
    'plfgate': ('tools', 'plfgate'),
    'sample-midtier': ('examples', 'sample-midtier'),
    'kova': ('admin', 'qt', 'kova'),
    # --check writes a line of its own into the client's log.
    'logwrite': ('tools', 'logwrite'),
}
# The fingerprint of the sources a tree was last built from, kept in the tree.
SOURCES_STAMP = '.run-sources'
# Files the build reads, by their kind: a new one counts before it is added to the repository.
SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.cxx', '.h', '.hh', '.hpp', '.inc', '.in', '.cmake', '.java', '.js',
                   '.map', '.msg')
SOURCE_NAMES = ('CMakeLists.txt', 'LAYERS')


def counts_for_build(path):
    """Whether a file of the sources (path relative to the top) can change what the build makes: the
    documentation cannot."""
    return not (path.startswith('docs/') or path.endswith(('.md', '.swp')))


def repository_files(root):
    """The files of the repository at root: (tracked, untracked and not ignored), relative paths;
    None when root is no checkout or git cannot tell."""
    if not os.path.exists(os.path.join(root, '.git')):
        return None
    try:
        result = subprocess.run(['git', '-C', root, 'ls-files', '-z', '-t', '--cached', '--others',
                                 '--exclude-standard'], capture_output=True, timeout=60)
    except (OSError, subprocess.SubprocessError):
        return None
    if result.returncode != 0:
        return None
    tracked, untracked = set(), set()
    for entry in result.stdout.decode('utf-8', 'surrogateescape').split('\0'):
        if len(entry) > 2 and entry[1] == ' ':
            (untracked if entry[0] == '?' else tracked).add(entry[2:])
    return tracked, untracked - tracked


def untracked_sources(root, tracked, untracked):
    """The untracked files the build could read: of a source kind, or of a kind tracked in the same
    folder (a new help page beside the others); none inside a build tree kept among the sources.
    What a tool writes into the sources (a page, a registry, a program) is none of them."""
    kinds = {}
    for path in tracked:
        folder, name = os.path.split(path)
        kinds.setdefault(folder, set()).add(os.path.splitext(name)[1])
    in_tree = {}

    def inside_build_tree(folder):
        if folder not in in_tree:
            in_tree[folder] = bool(folder) and (os.path.exists(os.path.join(root, folder, 'CMakeCache.txt')) or
                                                inside_build_tree(os.path.dirname(folder)))
        return in_tree[folder]

    out = set()
    for path in untracked:
        folder, name = os.path.split(path)
        suffix = os.path.splitext(name)[1]
        if not (name in SOURCE_NAMES or suffix in SOURCE_SUFFIXES or (suffix and suffix in kinds.get(folder, ()))):
            continue
        if not inside_build_tree(folder):
            out.add(path)
    return out


def walked_files(root):
    """Every file below root but build trees, dot folders and caches: the sources of a tree that is
    no checkout."""
    out = set()
    for folder, folders, files in os.walk(root):
        folders[:] = [d for d in folders if not d.startswith('.') and d != '__pycache__' and not
                      (folder == root and d == 'build') and not
                      os.path.exists(os.path.join(folder, d, 'CMakeCache.txt'))]
        out.update(os.path.relpath(os.path.join(folder, name), root) for name in files)
    return out


def sources_fingerprint(root=None):
    """A digest of the path, size and time of every source file: any of them changed, added or
    removed changes it. In a checkout the sources are the tracked files and the untracked ones the
    build could read (untracked_sources()); elsewhere every file but build trees. The documentation
    is left out. A git listing and a few thousand stat calls: far cheaper than asking the build tool."""
    root = root or ROOT
    listed = repository_files(root)
    if listed is None:
        paths = walked_files(root)
    else:
        tracked, untracked = listed
        paths = tracked | untracked_sources(root, tracked, untracked)
    digest = hashlib.sha1()
    for path in sorted(p for p in paths if counts_for_build(p)):
        try:
            info = os.stat(os.path.join(root, path))
        except OSError:
            continue
        digest.update(('%s\0%d\0%d\n' % (path, info.st_size, info.st_mtime_ns)).encode('utf-8', 'surrogateescape'))
    return digest.hexdigest()


def has_programs(build, targets):
    return all(os.path.exists(os.path.join(build, *RUN_TARGETS[t])) for t in targets)


def choose_build(say, kind='run'):
    """The tree to run from: TVX_RUN_BUILD (TVX_KOVA_BUILD for the admin program alone), else
    build/run, else the optimised tree scripts/test made (build/release-check), else a new build/run."""
    named = os.environ.get('TVX_KOVA_BUILD' if kind == 'kova' else 'TVX_RUN_BUILD')
    if named:
        return os.path.abspath(named)
    own = os.path.join(ROOT, 'build', kind)
    candidates = [own] + ([os.path.join(ROOT, 'build', 'run')] if kind == 'kova' else []) + \
        [os.path.join(ROOT, 'build', 'release-check')]
    for build in candidates:
        if os.path.exists(os.path.join(build, 'CMakeCache.txt')):
            if build != own:
                say('run: using the optimised tree %s' % os.path.relpath(build, ROOT))
            return build
    return own


def ensure_packages(say):
    """Installs the Debian packages when any is missing. The check is skipped while the package
    database is as it was at the last check that passed."""
    stamp = os.path.join(ROOT, 'build', '.packages-checked')
    try:
        if os.stat('/var/lib/dpkg/status').st_mtime_ns <= os.stat(stamp).st_mtime_ns:
            return
    except OSError:
        pass
    say('run: checking the packages (scripts/setup)')
    setup = os.path.join(ROOT, 'scripts', 'setup')
    if subprocess.run([setup, '--check', '--packages']).returncode != 0:
        if subprocess.run([setup, '--packages']).returncode != 0:
            raise Failure('the packages could not be installed (scripts/setup --packages)')
    os.makedirs(os.path.dirname(stamp), exist_ok=True)
    with open(stamp, 'w') as f:
        f.write('checked\n')


# A progress line of the build tool: "[ 45%] ..." (make) or "[12/345] ..." (Ninja); and one that
# compiles or links something.
PROGRESS_LINE = re.compile(r'^\[\s*(?:(\d+)%|(\d+)/(\d+))\]')
STEP_LINE = re.compile(r'^\[[^\]]*\] (Building|Linking)')


class TargetProgress:
    """The progress of one target's build, told as "run: building NAME ... 45%" every 5 points
    once something compiles (a target with nothing to do stays quiet), and as 100% when it ends."""

    def __init__(self, name, say):
        self.name = name
        self.say = say
        self.shown = -1
        self.compiled = False

    def feed(self, line):
        self.compiled = self.compiled or bool(STEP_LINE.match(line))
        m = PROGRESS_LINE.match(line)
        if not m or not self.compiled:
            return
        percent = int(m.group(1)) if m.group(1) else int(m.group(2)) * 100 // max(1, int(m.group(3)))
        if percent >= self.shown + 5 or (percent == 100 and self.shown < 100):
            self.tell(percent)

    def finish(self):
        if self.compiled and self.shown < 100:
            self.tell(100)

    def tell(self, percent):
        self.shown = percent
        self.say('run: building %s ... %d%%' % (self.name, percent))


def ensure_built(build, targets, say):
    """Builds targets in build when a source changed since its last build (or a program is
    missing), printing the build's progress; otherwise does nothing at all."""
    fingerprint = sources_fingerprint()
    stamp = os.path.join(build, SOURCES_STAMP)
    try:
        with open(stamp) as f:
            built = f.read().split()
    except OSError:
        built = []
    if built[:1] == [fingerprint] and set(targets) <= set(built[1:]) and has_programs(build, targets):
        return
    if not os.path.exists(os.path.join(build, 'CMakeCache.txt')):
        say('run: configuring %s' % os.path.relpath(build, ROOT))
        result = subprocess.run(['cmake', '-S', ROOT, '-B', build, '-DCMAKE_BUILD_TYPE=Release', '-DTVX_TESTS=OFF',
                                 '-DTVX_BENCH=OFF'], capture_output=True, text=True)
        if result.returncode != 0:
            raise Failure('cmake could not configure %s: %s' % (build, (result.stdout + result.stderr).strip()[-2000:]))
    jobs = os.environ.get('TVX_JOBS') or str(os.cpu_count() or 2)
    # Only a tree that holds none of the programs yet has everything to compile.
    first = not any(os.path.exists(os.path.join(build, *RUN_TARGETS[t])) for t in targets if t in RUN_TARGETS)
    say('run: building %s in %s%s' % (', '.join(targets), os.path.relpath(build, ROOT),
                                      ' (a first build takes several minutes)' if first else ''))
    # One target at a time: given several, the build tool builds them one after the other anyway,
    # and counts each one's steps from 0 to 100% anew, so one percentage for all of them would reach
    # 100% with the first and then stand still while the others build.
    compiled = False
    for number, target in enumerate(targets, 1):
        progress = TargetProgress(target if len(targets) == 1 else '%s (%d of %d)' % (target, number, len(targets)),
                                  say)
        tail = []
        with subprocess.Popen(['cmake', '--build', build, '--parallel', jobs, '--target', target],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              errors='replace') as process:
            for line in process.stdout:
                tail = (tail + [line.rstrip('\n')])[-60:]
                progress.feed(line)
        if process.returncode != 0:
            print('\n'.join(tail), file=sys.stderr, flush=True)
            raise Failure('the build of %s failed (its last lines are above)' % target)
        progress.finish()
        compiled = compiled or progress.compiled
    with open(stamp, 'w') as f:
        f.write(' '.join([fingerprint] + sorted(set(targets) | set(built[1:] if built[:1] == [fingerprint]
                                                                        else []))) + '\n')
    say('run: built' if compiled else 'run: built (nothing had to be compiled)')


def tools_build(args, record=None):
    """A tree that holds the registry tool, for the commands that never build."""
    candidates = [args.build, record and record.get('build'), os.environ.get('TVX_RUN_BUILD'),
                  os.path.join(ROOT, 'build', 'run'), os.path.join(ROOT, 'build', 'release-check'),
                  os.path.join(ROOT, 'build', 'test')]
    for build in candidates:
        if build and os.path.exists(os.path.join(build, *RUN_TARGETS['tvx-reg'])):
            return build
    raise Failure('no build holds tvx-reg yet: start scripts/run once')


def switch_network(args, offline):
    """"offline"/"online": forces the network state of the run that is up (or of --state) off or on."""
    record = running(args.state)
    state = os.path.abspath(args.state) if args.state else (record and record['state'])
    if not state or not os.path.exists(os.path.join(state, 'registry.db')):
        raise Failure('%s holds no run\'s registry' % state if state else
                      'no run is up and no --state names one with a registry')
    System(tools_build(args, record), state, 0).set_offline(offline)
    print('run: %s is %s now (forceOffline %d in %s)' % (
        state, 'offline' if offline else 'online', 1 if offline else 0, os.path.join(state, 'registry.db')),
        flush=True)
    return 0


def renew_sign_in(state, gate_pid):
    """A fresh sign-in address of the gateway of the run on state (the one before no longer signs
    in): asked of the gateway by SIGUSR1, read from its address file, which only this user reads."""
    address_file = os.path.join(state, 'gate.address')
    with open(address_file) as f:
        old = f.read().strip()
    os.kill(gate_pid, signal.SIGUSR1)

    def fresh():
        with contextlib.suppress(OSError):
            with open(address_file) as f:
                text = f.read().strip()
            if text and text != old:
                return text
        return None
    return wait_for('a fresh sign-in address from the gateway of the run in ' + state, fresh, 60)


def fresh_login(args):
    """"login": a fresh sign-in address of the running gateway, for a browser not signed in yet."""
    record = running(args.state)
    if not record or not record.get('gate_pid'):
        raise Failure('no run is up%s' % (' on ' + os.path.abspath(args.state) if args.state else ''))
    print('Open %s in a browser to sign it in (once; the address before this one no longer signs in).' %
          renew_sign_in(record['state'], record['gate_pid']), flush=True)
    return 0


def is_state(folder):
    """Whether folder is a run's state: empty, or holding the files of a run."""
    names = set(os.listdir(folder))
    return not names or bool(names & {'registry.db', 'run.lock', 'midtier.port', 'install'})


def open_state(path):
    """The state folder path, made when missing: its absolute path and whether it was made now.
    A path that is not a folder, a folder of something else, or one this user cannot write fails
    with one line."""
    state = os.path.abspath(path)
    if os.path.exists(state) and not os.path.isdir(state):
        raise Failure('--state %s is not a folder' % path)
    made = not os.path.exists(state)
    try:
        os.makedirs(state, exist_ok=True)
    except OSError as error:
        raise Failure('--state %s cannot be made: %s' % (path, error.strerror))
    try:
        if not is_state(state):
            raise Failure('--state %s holds other files and is no run\'s state; give a new or an empty folder'
                          % path)
        if not os.access(state, os.W_OK | os.X_OK):
            raise Failure('--state %s cannot be written by this user' % path)
    except Failure:
        if made:
            shutil.rmtree(state, ignore_errors=True)
        raise
    return state, made


def port_free(port):
    """Whether a server could listen on port of 127.0.0.1 now."""
    if not 0 < port < 65536:
        return False
    with socket.socket() as probe:
        # As the servers bind: a port left in TIME_WAIT by a run that just ended is free.
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(('127.0.0.1', port))
        except OSError:
            return False
    return True


def refuse_busy_port(port):
    """Fails with one line when port is taken on 127.0.0.1, before anything starts."""
    if not port:
        return
    if not 0 < port < 65536:
        raise Failure('--port %d is not a port' % port)
    if not port_free(port):
        raise Failure('cannot listen on 127.0.0.1:%d: the port is in use or not allowed' % port)


def record_run(system):
    """Records this run for scripts/kova and the commands that act on a running run."""
    path = run_record()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + '.tmp', 'w') as f:
        json.dump({'pid': os.getpid(), 'started': time.time(), 'state': system.state,
                   'registry': system.env['TVX_REGISTRY'], 'run_dir': system.env['TVX_RUN_DIR'],
                   'gateway': system.gateway, 'build': system.build, 'gate_pid': system.pid_of('plfgate'),
                   'kova_display': system.kova_display}, f)
    os.replace(path + '.tmp', path)


def forget_run():
    """Removes this run's record (never another's)."""
    with contextlib.suppress(OSError):
        os.remove(run_record())


def print_commands(system, state):
    run = os.path.join(ROOT, 'scripts', 'run')
    print('Go offline: %s --state %s offline' % (run, state), flush=True)
    print('Go online:  %s --state %s online' % (run, state), flush=True)
    print('Sign in another browser (a fresh address): %s --state %s login' % (run, state), flush=True)
    print('The client\'s log, in a signed-in browser: %s/.tarvex/log (the file %s)' % (
        system.gateway, os.path.join(state, 'velto.htm')), flush=True)
    print('The admin program of this run: %s (it finds this run while it is up)' % os.path.join(ROOT, 'scripts', 'kova'),
          flush=True)


# scripts/kova asks a run to show its admin program on a display: it writes the display's name to
# this file of the run's state and sends the run SIGUSR1; the run answers in the second file.
KOVA_REQUEST = 'kova.display'
KOVA_ANSWER = 'kova.answer'
_kova_asked = False


def kova_asked(*_):
    global _kova_asked
    _kova_asked = True


def watch(system):
    """Runs until interrupted, telling of each program of the run that ends (and reaping it): a
    mid-tier or an admin program that ended leaves the rest of the run serving; without the gateway
    nothing is served and the run ends. Moves the admin program to a display when scripts/kova asks."""
    global _kova_asked
    while True:
        if _kova_asked:
            _kova_asked = False
            answer_kova_request(system)
        for name, code in system.ended():
            print('run: %s ended (%s); see %s' % (
                name, 'signal %d' % -code if code < 0 else 'exit %d' % code,
                system.logs.get(name, os.path.join(system.state, 'logs'))), file=sys.stderr, flush=True)
            if name == 'plfgate':
                raise Failure('the gateway ended: the run stops')
        check_interrupt()
        time.sleep(0.2)


def answer_kova_request(system):
    """Starts the admin program again on the display scripts/kova named, with its window shown;
    when it cannot start there, again without a window. The answer is one line for scripts/kova."""
    try:
        with open(os.path.join(system.state, KOVA_REQUEST)) as f:
            display = f.read().strip()
        os.remove(os.path.join(system.state, KOVA_REQUEST))
    except OSError:
        return
    pid = system.pid_of('kova')
    if pid:
        for name, process in list(system.processes):
            if name == 'kova':
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
                system.processes.remove((name, process))
    kova = system.start_kova(display, False)
    end = time.monotonic() + 60
    while time.monotonic() < end and kova.poll() is None and not system.kova_recorded(kova.pid):
        time.sleep(0.1)
    if kova.poll() is None and system.kova_recorded(kova.pid):
        answer = 'ok the admin program of the run in %s shows its window on the display %s' % (system.state, display)
    else:
        # It ended, or hangs without a window (a display that does not answer): it goes.
        system.processes.remove(('kova', kova))
        if kova.poll() is None:
            kova.kill()
        kova.wait()
        log = os.path.join(system.state, 'logs', 'kova.log')
        answer = 'failed the admin program could not show a window on the display %s (see %s); it runs ' \
                 'without one again' % (display, log)
        system.start_kova(None, True)
    record_run(system)
    with open(os.path.join(system.state, KOVA_ANSWER + '.tmp'), 'w') as f:
        f.write(answer + '\n')
    os.replace(os.path.join(system.state, KOVA_ANSWER + '.tmp'), os.path.join(system.state, KOVA_ANSWER))


def display_reachable(display):
    """Why the X display cannot be reached, or None when it can (or cannot be told from here):
    a local display :N listens on /tmp/.X11-unix/XN."""
    m = re.match(r'^(?:unix)?:(\d+)(?:\.\d+)?$', display)
    if m and not os.path.exists('/tmp/.X11-unix/X' + m.group(1)):
        return 'no X server listens on the display %s (no /tmp/.X11-unix/X%s)' % (display, m.group(1))
    return None


def kova_main(arguments):
    """scripts/kova: the admin program alone, built when its sources changed, on the registry of the
    run that is up (or TVX_REGISTRY); with a display it shows its window there, or says why not."""
    def say(text):
        print(text, file=sys.stderr, flush=True)

    env = dict(os.environ)
    record = running() if not env.get('TVX_REGISTRY') else None
    hidden = '/h' in [a.lower() for a in arguments]
    display = env.get('DISPLAY') if not env.get('QT_QPA_PLATFORM') else None
    if display:
        why = display_reachable(display)
        if why:
            say('kova: %s: start an X server there, or unset DISPLAY to run the admin program without a window' % why)
            return 1
    elif not env.get('QT_QPA_PLATFORM') and not env.get('WAYLAND_DISPLAY'):
        env['QT_QPA_PLATFORM'] = 'offscreen'
        if not hidden:
            say('kova: no display (DISPLAY is not set): the admin program runs without a window')
    try:
        if record and record.get('build') and has_programs(record['build'], ['kova']):
            build = record['build']
        else:
            ensure_packages(lambda text: say(text.replace('run: ', 'kova: ', 1)))
            build = choose_build(lambda text: say(text.replace('run: ', 'kova: ', 1)), kind='kova')
            ensure_built(build, ['kova'], lambda text: say(text.replace('run: ', 'kova: ', 1)))
    except Failure as failure:
        say('kova: ' + str(failure))
        return 1
    if record:
        env['TVX_REGISTRY'], env['TVX_RUN_DIR'] = record['registry'], record['run_dir']
        say('kova: the registry of the run in %s: %s' % (record['state'], record['registry']))
        if display and not hidden and record.get('kova_display') != display:
            # The run's admin program runs elsewhere (without a window): the run starts it again here.
            return move_run_kova(record, display, say)
    elif env.get('TVX_REGISTRY'):
        say('kova: the registry %s (TVX_REGISTRY)' % env['TVX_REGISTRY'])
    else:
        base = os.environ.get('XDG_STATE_HOME') or os.path.join(os.path.expanduser('~'), '.local', 'state')
        say('kova: the registry %s (no run is up; TVX_REGISTRY names another)' % os.path.join(base, 'tarvex',
                                                                                            'registry.db'))
    program = os.path.join(build, *RUN_TARGETS['kova'])
    os.execve(program, [program] + arguments, env)


def move_run_kova(record, display, say):
    answer_file = os.path.join(record['state'], KOVA_ANSWER)
    with contextlib.suppress(OSError):
        os.remove(answer_file)
    with open(os.path.join(record['state'], KOVA_REQUEST + '.tmp'), 'w') as f:
        f.write(display + '\n')
    os.replace(os.path.join(record['state'], KOVA_REQUEST + '.tmp'), os.path.join(record['state'], KOVA_REQUEST))
    os.kill(record['pid'], signal.SIGUSR1)
    end = time.monotonic() + 180
    while time.monotonic() < end:
        with contextlib.suppress(OSError):
            with open(answer_file) as f:
                status, text = f.read().strip().split(' ', 1)
            os.remove(answer_file)
            say('kova: ' + text)
            return 0 if status == 'ok' else 1
        time.sleep(0.1)
    say('kova: the run in %s did not answer' % record['state'])
    return 1


class Usage(argparse.ArgumentParser):
    """The command line: one that cannot be read, or whose options make no sense together, is
    refused in one line (exit 2), before anything is built or started."""

    def error(self, message):
        self.exit(2, '%s: %s (%s --help lists the options)\n' % (self.prog, message, self.prog))


def port_number(text):
    """--port: a port of 127.0.0.1, or 0 for a free one."""
    if not re.match(r'^\d+$', text) or int(text) > 65535:
        raise argparse.ArgumentTypeError('%r is not a port (1 to 65535, or 0 for a free one)' % text)
    return int(text)


# What each option that starts or checks a run is for, which a command acting on the run that is
# up cannot do.
STARTING_OPTIONS = (
    ('check', '--check', '--check starts a run of its own'),
    ('bench', '--bench', '--bench times steps of --check'),
    ('artifacts', '--artifacts', '--artifacts holds the screenshots of --check'),
    ('port', '--port', '--port is for a run being started'),
)


def senseless_combination(args):
    """Why the options and the command given make no sense together, or None when they do."""
    # (--port 0, a free port, is given as well: 0 is not False here.)
    given = [(option, use) for name, option, use in STARTING_OPTIONS
             if getattr(args, name) is not None and getattr(args, name) is not False]
    if args.command and given:
        option, use = given[0]
        return '%s does not go with %s: %s acts on the run that is up, %s' % (option, args.command, args.command,
                                                                             use)
    if not args.check:
        for option, use in given:
            if option in ('--bench', '--artifacts'):
                return '%s does not go without --check: %s' % (option, use)
    return None


def main():
    global _leaving
    if sys.argv[1:2] == ['kova']:
        return kova_main(sys.argv[2:])
    # scripts/run names itself, so that a usage error names the command the user ran.
    parser = Usage(prog=os.environ.pop('TVX_RUN_NAME', None) or os.path.basename(sys.argv[0]),
                   description='Runs the whole client for a browser.')
    parser.add_argument('--build', help='the tree to run from, as it is (default: built when sources changed)')
    parser.add_argument('--state', help='the folder of the install, registry and logs (kept)')
    parser.add_argument('--port', type=port_number, help='the gateway port (default: a free one)')
    parser.add_argument('--quiet', action='store_true', help='no progress lines')
    parser.add_argument('--check', action='store_true', help='drive headless Chromium through the scenario')
    parser.add_argument('--bench', action='store_true', help='with --check: time a value change and an offline open')
    parser.add_argument('--artifacts', help='with --check: where the screenshots go (default: STATE/artifacts)')
    parser.add_argument('command', nargs='?', choices=('offline', 'online', 'login'),
                        help='force the network state of the run that is up (or of --state) off or on, or print '
                        'a fresh sign-in address of its gateway')
    args = parser.parse_args()
    senseless = senseless_combination(args)
    if senseless:
        parser.error(senseless)

    def say(text):
        if not args.quiet:
            print(text, flush=True)

    if args.command:
        try:
            if args.command == 'login':
                return fresh_login(args)
            return switch_network(args, args.command == 'offline')
        except Failure as failure:
            print('run: ' + str(failure), file=sys.stderr, flush=True)
            return 1

    if args.check:
        missing = missing_browser()
        if missing:
            print('check: skipped, missing ' + ', '.join(missing), flush=True)
            return 77

    # Ctrl-C and SIGTERM stop the run wherever it is, also when started from a script (which may
    # have ignored SIGINT for it).
    signal.signal(signal.SIGTERM, interrupt)
    signal.signal(signal.SIGINT, interrupt)
    # The terminal it runs in went away: the run ends as it does on Ctrl-C, stopping what it started.
    signal.signal(signal.SIGHUP, interrupt)
    # An interrupt that landed in a finalizer comes again from this timer (see unraisable()).
    signal.signal(signal.SIGALRM, interrupt)
    sys.unraisablehook = unraisable
    signal.signal(signal.SIGUSR1, kova_asked)
    temporary = None
    made = used = False
    system = None
    lock = None
    started = False
    # Whether what the run made is removed at its end: not when a program failed and its logs say why.
    keep_logs = False
    code = 1
    try:
        if args.state:
            state, made = open_state(args.state)
        else:
            temporary = tempfile.mkdtemp(prefix='tarvex-run-')
            state = temporary
        lock = StateLock(state)
        refuse_busy_port(args.port)
        if args.build:
            build = os.path.abspath(args.build)
        else:
            ensure_packages(say)
            build = choose_build(say)
            ensure_built(build, list(RUN_TARGETS), say)
        say('run: state in %s%s' % (state, ' (temporary)' if temporary else ''))
        system = System(build, state, args.port, say)
        # The sample application, with the bench form beside it for --bench.
        shop = os.path.join(state, 'shop')
        if not os.path.isdir(shop):
            shutil.copytree(os.path.join(ROOT, 'examples', 'shop'), shop)
        with open(os.path.join(shop, 'bench.xhtml'), 'w') as f:
            f.write(bench_form(200))
        say('run: preparing the install folder and registry')
        used = True
        system.prepare()
        keep_logs = True
        system.start_all(shop)
        system.deploy()
        keep_logs = False
        if args.check:
            other = os.path.join(state, 'other')
            os.makedirs(other, exist_ok=True)
            with open(os.path.join(other, 'reach.html'), 'w') as f:
                f.write(reach_page(system.midtier_host))
            system.start_other(other)
            # The screenshots outlive a temporary state.
            artifacts = args.artifacts or (tempfile.mkdtemp(prefix='tarvex-check-') if temporary
                                           else os.path.join(state, 'artifacts'))
            print('check: screenshots in %s' % os.path.abspath(artifacts), flush=True)
            # Each step looks for an interrupt before and after it, each wait as it waits.
            with interrupts_at_looks():
                scenario = Scenario(system, artifacts)
                try:
                    passed = scenario.run(args.bench)
                finally:
                    scenario.close()
            # An interrupt that came in the last step or while the browser was quit is not lost.
            check_interrupt()
            print('check: %s' % ('passed' if passed else 'FAILED'), flush=True)
            code = 0 if passed else 1
            keep_logs = not passed
            return code
        record_run(system)
        check_interrupt()
        # Up from here: an interrupt from now on, even before the address is printed, is how the run
        # ends, not a start broken off.
        started = keep_logs = True
        if system.offline:
            print('run: the network is forced offline, as this state was left: posts are queued until %s '
                  '--state %s online' % (os.path.join(ROOT, 'scripts', 'run'), state), flush=True)
        else:
            print('run: the network is online (not forced offline)', flush=True)
        print('Open %s in a browser (state in %s). Ctrl-C stops.' % (system.login, state), flush=True)
        print('The address signs that browser in once; it stays signed in, across its restarts, while the run '
              'is up. Each mid-tier gets an origin of its own under localhost.', flush=True)
        print_commands(system, state)
        watch(system)
    except Interrupted:
        # Once running, an interrupt is how the run ends; before, it broke off the start or the check.
        code = 0 if started else 130
        keep_logs = False
        if not started:
            print('run: interrupted', file=sys.stderr, flush=True)
        return code
    except Failure as failure:
        print('run: ' + str(failure), file=sys.stderr, flush=True)
        return 1
    except OSError as error:
        # The state or the build cannot be read or written: one line, not a trace.
        print('run: %s%s' % (error.strerror or error, ': ' + error.filename if error.filename else ''),
              file=sys.stderr, flush=True)
        return 1
    finally:
        # The way out runs to its end: a second Ctrl-C does not break it off.
        _leaving = True
        signal.setitimer(signal.ITIMER_REAL, 0)
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGALRM):
            signal.signal(number, signal.SIG_IGN)
        if system:
            system.stop()
        forget_run()
        if lock:
            lock.release()
        if temporary:
            if keep_logs:
                print('run: the temporary state is kept for its logs: %s' % temporary, file=sys.stderr, flush=True)
            else:
                shutil.rmtree(temporary, ignore_errors=True)
        elif made and not used:
            # A state folder this run made and never used goes again.
            shutil.rmtree(state, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
