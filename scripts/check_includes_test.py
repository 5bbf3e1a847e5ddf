#!/usr/bin/env python3
"""Tests of scripts/check-includes on a small layered folder and a small tree: the floors as written
pass, an include of a higher floor, of a sibling or of test code fails and is named, and the tree
itself keeps its floors."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, 'check-includes')


def run(root, *folders):
    return subprocess.run([sys.executable, CHECK, '--root', root, *folders], capture_output=True, text=True)


class TreeCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, relative, text):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)

    def assertFailsNaming(self, cases, *folders):
        """Each (path, text, message): with that file written, the check fails and names it."""
        for path, text, message in cases:
            with self.subTest(path=path, include=text.strip()):
                self.write(path, text)
                result = run(self.root, *folders)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(path + ':1: includes', result.stderr)
                self.assertIn(message, result.stderr)
                os.remove(os.path.join(self.root, path))


class CheckIncludesTest(TreeCase):
    def setUp(self):
        super().setUp()
        self.write('lib/LAYERS', '1 base\n2 left\n2 right base\n3 .\n')
        self.write('lib/base/Base.h', '#pragma once\n')
        self.write('lib/left/Left.h', '#include "lib/base/Base.h"\n')
        self.write('lib/right/Right.h', '#include "lib/base/Base.h"\n#include "other/Outside.h"\n')
        self.write('lib/Facade.cpp', '#include "lib/left/Left.h"\n#include "lib/right/Right.h"\n')
        # Tests and helpers outside the floors may use anything.
        self.write('lib/base/Base_test.cpp', '#include "lib/Facade.h"\n')
        self.write('lib/testing/Helper.h', '#include "lib/Facade.h"\n')

    def test_floors_as_written_pass(self):
        result = run(self.root, 'lib')
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_wrong_includes_fail_and_are_named(self):
        cases = [
            ('lib/base/Base.h', '#include "lib/left/Left.h"\n', 'from floor 2 (left) on floor 1 (base)'),
            ('lib/left/Left.cpp', '#include "lib/Facade.h"\n', 'from floor 3 (.) on floor 2 (left)'),
            ('lib/left/Left.cpp', '#include "lib/right/Right.h"\n', 'a sibling on floor 2 that left may not use'),
            ('lib/base/Base.cpp', '#include "lib/testing/Helper.h"\n', 'belongs to no floor'),
        ]
        self.assertFailsNaming(cases, 'lib')

    def test_layers_file_lets_a_sibling_be_used(self):
        self.write('lib/LAYERS', '1 base\n2 left right\n2 right base\n3 .\n')
        self.write('lib/left/Left.cpp', '#include "lib/right/Right.h"\n')
        self.assertEqual(run(self.root, 'lib').returncode, 0)


class RootLayersTest(TreeCase):
    """The root's LAYERS orders the top-level folders; includes are found as the compiler finds them."""

    def setUp(self):
        super().setUp()
        self.write('LAYERS', '1 base\n2 xmlish\n2 codec\n3 store\n3 engine\n4 app\n'
                             'test tests\ntest xmlish/gen/helper.h\n')
        self.write('base/Base.h', '#pragma once\n')
        # The XML-like library's installed headers are included by their path below include/.
        self.write('xmlish/include/quill/api.h', '#include "base/Base.h"\n')
        self.write('xmlish/parse.c', '#include "quill/api.h"\n#include "local.h"\n')
        self.write('xmlish/local.h', '#include <stdio.h>\n')
        self.write('store/Store.h', '#include "quill/api.h"\n#include "base/Base.h"\n')
        self.write('engine/Engine.h', '#include "base/Base.h"\n#include "generated.h"\n')
        self.write('app/App.cpp', '#include "store/Store.h"\n#include "engine/Engine.h"\n')
        self.write('tests/support/Fixture.h', '#include "app/App.h"\n')
        # Test code may use anything: tests, *_test files, testing/ folders, the helpers LAYERS names.
        self.write('base/Base_test.cpp', '#include "app/App.h"\n#include "tests/support/Fixture.h"\n')
        self.write('engine/testing/Pages.h', '#include "tests/support/Fixture.h"\n')
        self.write('xmlish/gen/helper.h', '#include "tests/support/Fixture.h"\n')

    def test_floors_as_written_pass(self):
        result = run(self.root, '.')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('keep their floors', result.stdout)

    def test_wrong_includes_fail_and_are_named(self):
        self.write('codec/dup/api.h', '#pragma once\n')
        self.write('html/page.h', '#pragma once\n')
        cases = [
            ('base/Up.h', '#include "store/Store.h"\n', 'from floor 3 (store) on floor 1 (base)'),
            ('xmlish/up.c', '#include "engine/Engine.h"\n', 'from floor 3 (engine) on floor 2 (xmlish)'),
            # Found through the include folder, not by the path written.
            ('base/Api.h', '#include "quill/api.h"\n', 'from floor 2 (xmlish) on floor 1 (base)'),
            ('engine/Side.cpp', '#include "store/Store.h"\n', 'a sibling on floor 3 that engine may not use'),
            ('app/Test.cpp', '#include "tests/support/Fixture.h"\n', 'which is test code'),
            ('app/Pages.cpp', '#include "engine/testing/Pages.h"\n', 'which is test code'),
            ('store/Helper.cpp', '#include "gen/helper.h"\n', 'which is test code (xmlish/gen/helper.h)'),
            ('app/Dup.cpp', '#include "api.h"\n', 'names codec/dup/api.h, xmlish/include/quill/api.h'),
            ('app/Odd.cpp', '#include "html/page.h"\n', 'belongs to no floor of LAYERS'),
        ]
        self.assertFailsNaming(cases, '.')

    def test_a_file_outside_the_floors_and_a_stale_test_line_fail(self):
        self.write('odd/Odd.cpp', '#include "base/Base.h"\n')
        self.write('LAYERS', '1 base\n2 xmlish\n3 store\n3 engine\n4 app\ntest tests\ntest xmlish/gone.h\n')
        result = run(self.root, '.')
        self.assertEqual(result.returncode, 1)
        self.assertIn('odd/Odd.cpp: its folder belongs to no floor', result.stderr)
        self.assertIn('LAYERS: test xmlish/gone.h names no file or folder', result.stderr)

    def test_every_layers_file_is_read_when_no_folder_is_named(self):
        self.write('app/LAYERS', '1 low\n2 high\n')
        self.write('app/low/Low.h', '#include "app/high/High.h"\n')
        result = run(self.root)
        self.assertEqual(result.returncode, 1)
        self.assertIn('app/low/Low.h:1: includes app/high/High.h from floor 2 (high) on floor 1 (low)',
                      result.stderr)

    def test_the_tree_keeps_its_floors(self):
        result = run(os.path.join(HERE, '..'))
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == '__main__':
    unittest.main()
