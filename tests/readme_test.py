#!/usr/bin/env python3
"""The README's first look as a new user meets it after the two set-up commands: every shell block of
its section "A first look without a browser" runs as it is written, from the top of a folder laid out
as the clone (its folders linked, build/test and build/release-check the build under test), with a
home folder of its own, and the programs answer as the comments beside them say.

    TVX_BUILD_DIR=DIR readme_test.py [unittest options]
"""
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(os.environ.get('TVX_BUILD_DIR', '.'))
SECTION = 'A first look without a browser'


def section_blocks(text, title):
    """The shell blocks of the README section headed title, in order."""
    body = re.search(r'^## %s\n(.*?)(?=^## )' % re.escape(title), text, re.M | re.S)
    if not body:
        raise AssertionError('the README has no section "%s"' % title)
    return re.findall(r'^```sh\n(.*?)^```$', body.group(1), re.M | re.S)


class ReadmeCommandsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='readme-')
        self.clone = os.path.join(self.tmp, 'clone')
        os.makedirs(os.path.join(self.clone, 'build'))
        for name in os.listdir(ROOT):
            if name != 'build':
                os.symlink(os.path.join(ROOT, name), os.path.join(self.clone, name))
        for tree in ('test', 'release-check'):
            os.symlink(BUILD, os.path.join(self.clone, 'build', tree))
        self.home = os.path.join(self.tmp, 'home')
        os.makedirs(self.home)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_the_first_look_runs_as_written(self):
        with open(os.path.join(ROOT, 'README.md')) as f:
            blocks = section_blocks(f.read(), SECTION)
        self.assertEqual(len(blocks), 2, 'the commands of the first look and of the install')
        env = {k: v for k, v in os.environ.items()
               if k not in ('TVX_REGISTRY', 'TVX_XML_MESG', 'XDG_STATE_HOME', 'PKG_CONFIG_PATH', 'LD_LIBRARY_PATH')}
        env['HOME'] = self.home
        # A sanitizer build's libraries bring their runtime along; a program built against them
        # without the sanitizer flags loads that runtime second.
        env['ASAN_OPTIONS'] = 'detect_leaks=0:verify_asan_link_order=0'
        # Each command is echoed before it runs, so that its output can be told apart.
        script = 'set -e\n' + ''.join('printf "\\n>>> %%s\\n" %s\n%s\n' % (shlex.quote(line), line)
                                      for block in blocks for line in block.splitlines() if line.strip())
        result = subprocess.run(['bash', '-c', script], cwd=self.clone, env=env, capture_output=True, text=True,
                                timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout[-4000:] + result.stderr[-4000:])
        out = result.stdout
        self.assertIn('<memo date="2024-05-01">', out)
        self.assertIn('HKEY_CLASSES_ROOT\\PROTOCOLS\\Handler\\plf\n', out)
        self.assertIn('memo holds 4 elements', out)
        self.assertTrue(os.path.getsize(os.path.join(self.clone, 'contact.html')) > 0)
        self.assertTrue(os.path.exists(os.path.join(self.home, 'quill', 'lib', 'pkgconfig', 'quillxml.pc')))


if __name__ == '__main__':
    unittest.main()
