#!/usr/bin/python3
"""The Java-engine build in headless Chromium through the gateway, when its Java virtual machine
cannot start, and with controls inside groups. The gateway's machine reads its options from a file
that first gives it too small a heap: a form page gets the client's error page saying the machine
could not be created and why, the gateway still serves the start page, and a second try fails the
same way. Then the file names an option the machine does not know, and the class path a jar that is
not there: each error page names the option or the file. Once both are mended the next form page
opens, and its controls inside a group (and inside
a group in that) show as the C++ build's renderer writes the same page. A screenshot of each step
goes to --artifacts; exits 0 when every step passed, 1 otherwise, 77 when Chromium, its driver or
Selenium is missing.

    java_engine_browser.py --build DIR [--artifacts DIR]
"""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'scripts'))
sys.path.insert(0, os.path.join(ROOT, 'tests'))
import run  # noqa: E402  (the run's processes and the browser come from the scenario's script)
import java_calendar_browser  # noqa: E402  (the Java-engine build's set-up)

PAGES = os.path.join(ROOT, 'tests', 'pages', 'java-engine')


def cpp_build_controls(system):
    """The label texts and input ids of group.xhtml in the order the C++ build writes them."""
    out = os.path.join(system.state, 'group-cpp.html')
    result = subprocess.run([system.tool('tools', 'xfrender'), os.path.join(PAGES, 'group.xhtml'), out],
                            env=system.env, capture_output=True, text=True)
    if result.returncode != 0:
        raise run.Failure('xfrender: ' + result.stdout + result.stderr)
    with open(out, encoding='utf-8') as f:
        html = f.read()
    body = html[html.index('<p>Who travels'):]
    return [m.group(1) or 'input ' + m.group(2)
            for m in re.finditer(r'<label[^>]*>([^<]*)</label>|<input[^>]*\bid="([^"]+)"', body)]


class Checks(run.Scenario):
    def __init__(self, system, artifacts, host, options_file):
        super().__init__(system, artifacts)
        self.host = host
        self.options_file = options_file
        # The class path the Java-engine build's set-up registers.
        self.class_path = system.tool('platform', 'java', 'connector', 'tvx-connector.jar')

    def error_text(self):
        return self.driver.title == 'Error' and self.text()

    def run(self):
        s = self.system
        form = s.gate('plf://%s/shop/group.xhtml' % self.host)

        def sign_in():
            self.driver.get(s.login)

        def failed_start():
            self.driver.get(form)
            text = run.wait_for('the error page', self.error_text, 120)
            if "Can't create Java VM" not in text or 'Too small maximum heap' not in text:
                raise run.Failure('the error page says: ' + text)

        def start_page():
            self.driver.get(s.gateway + '/')
            run.wait_for('the start page', lambda: self.driver.title != 'Error' and self.text(), 30)
            if "Can't create Java VM" in self.text():
                raise run.Failure('the start page shows the error')

        def tried_again():
            self.driver.get(form)
            text = run.wait_for('the error page again', self.error_text, 120)
            if "Can't create Java VM" not in text:
                raise run.Failure('the error page says: ' + text)
            with open(os.path.join(s.state, 'velto.htm'), encoding='utf-16-le', errors='replace') as f:
                tries = f.read().count('create Java VM')  # the log writes the apostrophe as markup
            if tries < 2:
                raise run.Failure('the machine was tried %d times, not on each page' % tries)

        def unknown_option():
            with open(self.options_file, 'w') as f:
                f.write('-XX:+NoSuchOptionOfTheMachine\n')
            self.driver.get(form)
            text = run.wait_for('the error page naming the option', self.error_text, 120)
            if "Can't create Java VM" not in text or 'NoSuchOptionOfTheMachine' not in text:
                raise run.Failure('the error page says: ' + text)

        def missing_jar():
            with open(self.options_file, 'w') as f:
                f.write('-Xss1m\n')
            missing = os.path.join(s.state, 'no-such-engine.jar')
            s.reg('set', run.XFORMS_KEY + '\\JNIConnector', 'classpath', self.class_path + ':' + missing)
            self.driver.get(form)
            text = run.wait_for('the error page naming the jar', self.error_text, 120)
            if "Can't create Java VM" not in text or missing not in text:
                raise run.Failure('the error page says: ' + text)

        def started():
            s.reg('set', run.XFORMS_KEY + '\\JNIConnector', 'classpath', self.class_path)
            self.driver.get(form)
            run.wait_for('the form page', lambda: self.driver.title == 'Traveller', 120)

        def group_controls():
            shown = self.driver.execute_script('''
                var found = [];
                var all = document.body.querySelectorAll('label, input');
                for (var i = 0; i < all.length; i++) {
                    var e = all[i];
                    if (e.closest('#tarv_cal') || e.offsetParent === null) continue;
                    found.push(e.tagName == 'LABEL' ? e.textContent : 'input ' + e.id);
                }
                return found;''')
            expected = cpp_build_controls(s)
            if shown != expected:
                raise run.Failure('the page shows %r; the C++ build writes %r' % (shown, expected))
            inner = self.driver.execute_script(
                'var g = document.getElementById("where"), o = document.getElementById("who");'
                'var seat = document.getElementById("seat");'
                'return !!g && !!o && g.contains(seat) && o.parentNode.contains(g);')
            if not inner:
                raise run.Failure('the seat is not inside its group, inside the traveller group')

        self.step('00-sign-in', sign_in)
        self.step('01-machine-cannot-start-error-page', failed_start)
        self.step('02-start-page-still-served', start_page)
        self.step('03-tried-again-error-page', tried_again)
        self.step('04-unknown-option-error-page', unknown_option)
        self.step('05-missing-jar-error-page', missing_jar)
        self.step('06-machine-starts-form-page', started)
        self.step('07-group-controls-shown', group_controls)
        return all(passed for _, passed, _ in self.steps)


def main():
    def prepare(system):
        # The machine reads its options from a file each time it starts: at first too small a heap.
        options_file = os.path.join(system.state, 'vm-options')
        with open(options_file, 'w') as f:
            f.write('-Xmx1k\n')
        system.env['JAVA_TOOL_OPTIONS'] = '-XX:VMOptionsFile=' + options_file

    def checks(system, artifacts, host):
        return Checks(system, artifacts, host, os.path.join(system.state, 'vm-options'))

    return java_calendar_browser.run_java_build('java engine', PAGES, checks, prepare)


if __name__ == '__main__':
    sys.exit(main())
