#!/usr/bin/env python3
"""The project's pages as a new user meets them after the two set-up commands: every shell block of
the README and of the pages under docs/ runs as it is written, from the top of a folder laid out as
the clone (its folders linked, build/test and build/release-check the build under test), with a home
folder of its own, and the programs answer as the comments beside them say. A block that cannot run
so (it needs a running service, a machine-wide folder or a tree of its own) says why on the line
before it: `<!-- not run: why -->`. The commands leave the sources as they were: nothing new beside
them but in build/, and the fingerprint that scripts/run builds by unchanged, so the next start is
still up to date. The pages state no conformance figures that go stale.

    TVX_BUILD_DIR=DIR readme_test.py [unittest options]
"""
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(os.environ.get('TVX_BUILD_DIR', '.'))
sys.path.insert(0, os.path.join(ROOT, 'scripts'))
import run  # noqa: E402  (scripts/run's fingerprint of the sources)

# The README and every page under docs/, by their path from the top.
PAGES = ['README.md'] + sorted(os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, 'docs', '**', '*.md'),
                                                                          recursive=True))
# A block: an optional mark on the line before it, its fence, its text.
BLOCK = re.compile(r'^(?:<!-- not run: (?P<reason>.*?) -->\n)?```sh\n(?P<text>.*?)^```$', re.M | re.S)
# What a page's commands must print or write beyond their exit status, as their comments say.
ANSWERS = {
    'README.md': {'prints': ['<memo date="2024-05-01">', 'HKEY_CLASSES_ROOT\\PROTOCOLS\\Handler\\plf\n',
                             'memo holds 4 elements'],
                  'writes': ['build/contact.html', 'home/quill/lib/pkgconfig/quillxml.pc']},
    'docs/subsystems/browser.md': {'prints': [], 'writes': ['build/contact.html']},
    'docs/subsystems/xml-parser.md': {'prints': ['memo holds 4 elements', 'LPX-00201: unknown character set FOO',
                                                 'LPX-00104: Warning: element item is not declared'],
                                      'writes': ['build/count', 'build/installed/count', 'build/installed/classes']},
}
# Results that change with every mended case: the README states none, and no page quotes a closing
# line of the conformance harnesses, which CI prints.
STALE_FIGURES = re.compile(r'\b\d[\d,]* of \d[\d,]* (?:cases|tests|suite tests)\b|\b\d+ passed, \d+ failed\b')
CLOSING_LINE = re.compile(r'^\d+ passed, \d+ failed\b.*$', re.M)


def read(page):
    with open(os.path.join(ROOT, page)) as f:
        return f.read()


def page_blocks(text):
    """The shell blocks of a page, in order: (reason it is not run or None, text)."""
    return [(m.group('reason'), m.group('text')) for m in BLOCK.finditer(text)]


def commands(block):
    """The commands of a block, one a line (a line ending in a backslash goes on on the next);
    comment lines are none."""
    out = []
    for line in re.sub(r'\\\n', ' ', block).splitlines():
        if line.strip() and not line.lstrip().startswith('#'):
            out.append(line)
    return out


class ReadmeCommandsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='readme-')

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def clone(self, name):
        """A folder laid out as the clone, and a home folder beside it."""
        clone = os.path.join(self.tmp, name, 'clone')
        os.makedirs(os.path.join(clone, 'build'))
        for entry in os.listdir(ROOT):
            if entry != 'build':
                os.symlink(os.path.join(ROOT, entry), os.path.join(clone, entry))
        for tree in ('test', 'release-check'):
            os.symlink(BUILD, os.path.join(clone, 'build', tree))
        os.makedirs(os.path.join(self.tmp, name, 'home'))
        return clone

    def run_page(self, page, blocks):
        """Runs the commands of blocks from the top of a new clone; its folder and what they printed."""
        clone = self.clone(re.sub(r'\W', '-', page))
        env = {k: v for k, v in os.environ.items()
               if k not in ('TVX_REGISTRY', 'TVX_XML_MESG', 'XDG_STATE_HOME', 'PKG_CONFIG_PATH', 'LD_LIBRARY_PATH')}
        env['HOME'] = os.path.join(os.path.dirname(clone), 'home')
        # A sanitizer build's libraries bring their runtime along; a program built against them
        # without the sanitizer flags loads that runtime second.
        env['ASAN_OPTIONS'] = 'detect_leaks=0:verify_asan_link_order=0'
        # Each command is echoed before it runs, so that its output can be told apart, and the first
        # that fails ends the run with its status (on a line of its own: a command may end in a comment).
        script = ''.join('printf "\\n>>> %%s\\n" %s\n%s\nstatus=$?; [ $status = 0 ] || exit $status\n' %
                         (shlex.quote(command), command) for block in blocks for command in commands(block))
        before = sorted(os.listdir(clone)), run.sources_fingerprint(clone)
        result = subprocess.run(['bash', '-c', script], cwd=clone, env=env, capture_output=True, text=True,
                                timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout[-4000:] + result.stderr[-4000:])
        # Nothing is left beside the sources but in build/, and the next scripts/run builds nothing.
        self.assertEqual((sorted(os.listdir(clone)), run.sources_fingerprint(clone)), before)
        return clone, result.stdout

    def test_every_page_runs_as_written(self):
        ran = []
        for page in PAGES:
            blocks = page_blocks(read(page))
            for reason, _ in blocks:
                if reason is not None:
                    self.assertNotEqual(reason.strip(), '', '%s: a block not run says why' % page)
            runnable = [text for reason, text in blocks if reason is None]
            if not runnable:
                continue
            ran.append(page)
            with self.subTest(page=page):
                clone, out = self.run_page(page, runnable)
                answers = ANSWERS.get(page, {'prints': [], 'writes': []})
                for text in answers['prints']:
                    self.assertIn(text, out)
                for path in answers['writes']:
                    self.assertTrue(os.path.getsize(os.path.join(clone if path.startswith('build/') else
                                                                 os.path.dirname(clone), path)) > 0, path)
        # The first look and the examples of the pages whose answers are checked all ran.
        self.assertLessEqual(set(ANSWERS), set(ran))

    def test_a_mark_stands_before_a_block(self):
        for page in PAGES:
            text = read(page)
            marks = re.findall(r'^<!-- not run:.*-->\n(?:```(\w*))?', text, re.M)
            for fence in marks:
                self.assertEqual(fence, 'sh', '%s: a "not run" mark stands right before a shell block' % page)

    def test_the_pages_state_no_figures_that_go_stale(self):
        # The conformance harnesses print their results, and the lists of their known failures
        # hold what does not pass.
        self.assertEqual(STALE_FIGURES.findall(read('README.md')), [])
        for page in PAGES:
            self.assertEqual(CLOSING_LINE.findall(read(page)), [], page)


if __name__ == '__main__':
    unittest.main()
