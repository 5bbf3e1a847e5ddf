#!/usr/bin/env python3
"""The XML library as its users meet it installed: `cmake --install` into a temporary prefix lays
out the libraries, headers, message files, tools and package files; the tools there and in the
build tree find their messages without TVX_XML_MESG; the example program builds against the
install with pkg-config and with find_package and reads its messages; classes the installed
class generator writes build against it too, and a program that runs the generator itself builds
against the installed libquillgen both ways.

    TVX_BUILD_DIR=DIR install_test.py [unittest options]
"""
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(os.environ.get('TVX_BUILD_DIR', '.'))
# What an unknown character set and a value out of range read as, from the message files.
LPX_201 = 'LPX-00201: unknown character set FOO\n'
LSX_210 = 'LSX-00210: the value is out of the range of type long'


class InstalledLibraryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix='quillxml-install-')
        cls.prefix = os.path.join(cls.tmp, 'prefix')
        result = subprocess.run(['cmake', '--install', BUILD, '--prefix', cls.prefix], capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError('cmake --install failed: ' + result.stdout + result.stderr)
        libdir = next(os.path.join(folder) for folder, _, files in os.walk(cls.prefix) if 'libquillxml.so' in files)
        cls.env = {k: v for k, v in os.environ.items() if k != 'TVX_XML_MESG'}
        cls.env['LD_LIBRARY_PATH'] = libdir
        cls.env['PKG_CONFIG_PATH'] = os.path.join(libdir, 'pkgconfig')
        # A sanitizer build's library brings its runtime along; a program built against it without
        # the sanitizer flags loads that runtime second.
        cls.env['ASAN_OPTIONS'] = 'detect_leaks=0:verify_asan_link_order=0'

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def run_program(self, *args, **kwargs):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=300, **kwargs)

    def test_the_install_holds_what_programs_are_built_with(self):
        for path in ('include/quillxml.hpp', 'include/quillxml/lpxcpp.h', 'include/quillxml/quillnls.h',
                     'include/quillxsd/lsx.h', 'share/quillxml/mesg/lpx-american.msg',
                     'share/quillxml/mesg/lsx-american.msg', 'bin/lpxtool', 'bin/lsxtool', 'bin/quillgen',
                     'include/quillgen/xmlcg.h'):
            self.assertTrue(os.path.exists(os.path.join(self.prefix, path)), path)
        for library in ('libquillxml.so', 'libquillxsd.so', 'libquillgen.so'):
            self.assertTrue(os.path.exists(os.path.join(self.env['LD_LIBRARY_PATH'], library)), library)
        flags = self.run_program('pkg-config', '--cflags', '--libs', 'quillxml')
        self.assertEqual(flags.returncode, 0, flags.stderr)
        includes = [os.path.realpath(f[2:]) for f in flags.stdout.split() if f.startswith('-I')]
        self.assertEqual(includes, [os.path.realpath(os.path.join(self.prefix, 'include'))], flags.stdout)
        self.assertIn('-lquillxml', flags.stdout.split())
        # The class generator's file brings the two libraries under it.
        flags = self.run_program('pkg-config', '--libs', 'quillgen')
        self.assertEqual(flags.returncode, 0, flags.stderr)
        self.assertEqual([f for f in flags.stdout.split() if f.startswith('-l')],
                         ['-lquillgen', '-lquillxsd', '-lquillxml'])

    def test_tools_find_their_messages_without_a_setting(self):
        for where in (self.prefix, BUILD):
            tools = os.path.join(where, 'bin' if where == self.prefix else 'tools')
            lpx = self.run_program(os.path.join(tools, 'lpxtool'), 'msg', '201', 'FOO')
            self.assertEqual(lpx.stdout, LPX_201, where)
            lsx = self.run_program(os.path.join(tools, 'lsxtool'), 'value', 'long', '9223372036854775808')
            self.assertIn(LSX_210, lsx.stderr + lsx.stdout, where)

    def check_count(self, program):
        folder = os.path.join(self.tmp, 'docs')
        os.makedirs(folder, exist_ok=True)
        good, bad = os.path.join(folder, 'good.xml'), os.path.join(folder, 'bad.xml')
        with open(good, 'w') as f:
            f.write('<!DOCTYPE memo [<!ELEMENT memo (to)*><!ELEMENT to (#PCDATA)>]><memo><to>a</to><to>b</to></memo>')
        with open(bad, 'w') as f:
            f.write('<!DOCTYPE memo [<!ELEMENT memo (to)*><!ELEMENT to (#PCDATA)>]><memo><from/></memo>')
        counted = self.run_program(program, '-v', good)
        self.assertEqual((counted.returncode, counted.stdout), (0, 'memo holds 2 elements\n'), counted.stderr)
        # An element the DTD does not declare: the validity message, in its words from the installed
        # message file.
        invalid = self.run_program(program, '-v', bad)
        self.assertRegex(invalid.stderr, r'LPX-\d{5}: [^\n]*from')
        self.assertNotIn('not found', invalid.stderr)

    def check_classes(self, program):
        # The generator run from a program: the classes of a document's DTD, and its version.
        folder = os.path.join(self.tmp, 'classes-of-' + os.path.basename(program))
        os.makedirs(folder)
        memo = os.path.join(folder, 'memo.xml')
        with open(memo, 'w') as f:
            f.write('<!DOCTYPE memo [<!ELEMENT memo (to)*><!ELEMENT to (#PCDATA)>]><memo/>')
        ran = self.run_program(program, memo, folder)
        self.assertEqual((ran.returncode, ran.stdout), (0, 'Tarvex XML Class Generator version 1.0.0\n'), ran.stderr)
        with open(os.path.join(folder, 'memo.h')) as f:
            self.assertIn('class to', f.read())
        self.assertTrue(os.path.exists(os.path.join(folder, 'memo.cpp')))
        # A document without a DTD is refused with a message.
        plain = os.path.join(self.tmp, 'plain.xml')
        with open(plain, 'w') as f:
            f.write('<memo/>')
        refused = self.run_program(program, plain, folder)
        self.assertEqual(refused.returncode, 1)
        self.assertIn('has no document type', refused.stderr)

    def test_a_component_not_installed_fails_find_package(self):
        folder = os.path.join(self.tmp, 'nosuch')
        os.makedirs(folder)
        with open(os.path.join(folder, 'CMakeLists.txt'), 'w') as f:
            f.write('cmake_minimum_required(VERSION 3.25)\nproject(p LANGUAGES NONE)\n'
                    'find_package(quillxml REQUIRED COMPONENTS quillgen nosuch)\n')
        result = self.run_program('cmake', '-S', folder, '-B', os.path.join(folder, 'out'),
                                  '-DCMAKE_PREFIX_PATH=' + self.prefix)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('the component nosuch is not installed', result.stdout + result.stderr)

    def test_the_examples_build_with_pkg_config(self):
        # The parser's example with quillxml's flags, the generator's with quillgen's.
        for package, example, check in (('quillxml', 'count', self.check_count),
                                        ('quillgen', 'classes', self.check_classes)):
            flags = self.run_program('pkg-config', '--cflags', '--libs', package).stdout.split()
            program = os.path.join(self.tmp, example + '-pc')
            built = self.run_program('c++', '-std=c++20',
                                     os.path.join(ROOT, 'examples', 'installed', example + '.cpp'), '-o', program,
                                     *flags)
            self.assertEqual(built.returncode, 0, built.stderr)
            check(program)

    def test_the_example_builds_with_find_package(self):
        out = os.path.join(self.tmp, 'count-cmake')
        for step in (['cmake', '-S', os.path.join(ROOT, 'examples', 'installed'), '-B', out,
                      '-DCMAKE_PREFIX_PATH=' + self.prefix], ['cmake', '--build', out]):
            result = self.run_program(*step)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.check_count(os.path.join(out, 'count'))
        self.check_classes(os.path.join(out, 'classes'))

    def test_generated_classes_build_against_the_install(self):
        # The class generator's page as written: quillgen makes its output folder.
        out = os.path.join(self.tmp, 'po')
        generated = self.run_program(os.path.join(self.prefix, 'bin', 'quillgen'), '--schema',
                                     os.path.join(ROOT, 'xml', 'classgen', 'testdata', 'po.xsd'), '--out', out)
        self.assertEqual(generated.returncode, 0, generated.stdout + generated.stderr)
        with open(os.path.join(out, 'main.cpp'), 'w') as f:
            f.write(PO_MAIN)
        flags = self.run_program('pkg-config', '--cflags', '--libs', 'quillxml').stdout.split()
        program = os.path.join(out, 'order')
        built = self.run_program('c++', '-std=c++20', '-I', out, os.path.join(out, 'main.cpp'),
                                 os.path.join(out, 'po.cpp'), '-o', program, *flags)
        self.assertEqual(built.returncode, 0, built.stderr)
        ran = self.run_program(program)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertIn('<customer>Ann</customer>', ran.stdout)


# The program of the class generator's page.
PO_MAIN = '''#include "po.h"
int main() {
    XMLParser parser;
    parser.xmlinit();
    Document *doc = parser.createDocument(nullptr, nullptr, nullptr);
    po::customer who(doc, (DOMString) "Ann");
    po::order::item item(doc);
    po::order::item::qty qty(doc, 3);
    item.addNode(&qty);
    po::order order(doc, &who, &item, nullptr);
    order.set_id(42);
    order.setAttribute((DOMString) "xmlns", (DOMString) "urn:example:po");
    doc->appendChild(&order);
    doc->print(stdout, 0, 2);
    parser.xmlterm();
    return 0;
}
'''

if __name__ == '__main__':
    unittest.main()
