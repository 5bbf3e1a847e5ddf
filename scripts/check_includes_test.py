#!/usr/bin/env python3
"""Tests of scripts/check-includes on a small layered folder: the floors as written pass, an include
of a higher floor or of a sibling fails and is named, and the tree itself keeps its floors."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, 'check-includes')


def run(root, *folders):
    return subprocess.run([sys.executable, CHECK, '--root', root, *folders], capture_output=True, text=True)


class CheckIncludesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.write('lib/LAYERS', '1 base\n2 left\n2 right base\n3 .\n')
        self.write('lib/base/Base.h', '#pragma once\n')
        self.write('lib/left/Left.h', '#include "lib/base/Base.h"\n')
        self.write('lib/right/Right.h', '#include "lib/base/Base.h"\n#include "other/Outside.h"\n')
        self.write('lib/Facade.cpp', '#include "lib/left/Left.h"\n#include "lib/right/Right.h"\n')
        # Tests and helpers outside the floors may use anything.
        self.write('lib/base/Base_test.cpp', '#include "lib/Facade.h"\n')
        self.write('lib/testing/Helper.h', '#include "lib/Facade.h"\n')

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, relative, text):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)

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
        for path, text, message in cases:
            with self.subTest(path=path, include=text.strip()):
                self.write(path, text)
                result = run(self.root, 'lib')
                self.assertEqual(result.returncode, 1)
                self.assertIn(path + ':1: includes', result.stderr)
                self.assertIn(message, result.stderr)
                os.remove(os.path.join(self.root, path))

    def test_layers_file_lets_a_sibling_be_used(self):
        self.write('lib/LAYERS', '1 base\n2 left right\n2 right base\n3 .\n')
        self.write('lib/left/Left.cpp', '#include "lib/right/Right.h"\n')
        self.assertEqual(run(self.root, 'lib').returncode, 0)

    def test_the_tree_keeps_its_floors(self):
        result = run(os.path.join(HERE, '..'))
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == '__main__':
    unittest.main()
