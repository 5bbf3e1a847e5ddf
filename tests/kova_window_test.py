#!/usr/bin/env python3
"""The admin program's window on a real X display: an X server in memory (Xvfb) on a display
number it picks itself, `DISPLAY=:N scripts/kova` with the programs of this build and a fresh
registry; the window shows at its first size with the post queue, and a screenshot of the screen
goes to the artifacts folder. Exits 77 (skipped) without Xvfb or xwininfo.

    kova_window_test.py --build DIR --artifacts DIR [unittest options]
"""
import argparse
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = None
ARTIFACTS = None
# Generous bounds for a loaded 2-core machine; nothing waits for a fixed time.
START_LIMIT = 120
# The frame's first size: at least its default width (wider where its bars need it), its default
# height.
DEFAULT_WIDTH, DEFAULT_HEIGHT = 450, 300


def read_xwd(path):
    """The screen of an Xvfb frame buffer file (XWD, 24 or 32 bits a pixel, true colour) as
    (width, height, rows of RGB bytes)."""
    with open(path, 'rb') as f:
        data = f.read()
    fields = struct.unpack('>25I', data[:100])
    if fields[1] != 7:
        fields = struct.unpack('<25I', data[:100])
    (header_size, _, _, _, width, height, _, byte_order, _, _, _, bits_per_pixel, bytes_per_line, _, red_mask,
     green_mask, blue_mask, _, _, ncolors) = fields[:20]
    if bits_per_pixel not in (24, 32):
        raise AssertionError('frame buffer of %d bits a pixel' % bits_per_pixel)
    start = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    order = 'little' if byte_order == 0 else 'big'
    shifts = [(mask, (mask & -mask).bit_length() - 1) for mask in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        row = bytearray()
        for x in range(0, len(line), step):
            pixel = int.from_bytes(line[x:x + step], order)
            row.extend((pixel & mask) >> shift for mask, shift in shifts)
        rows.append(bytes(row))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    raw = b''.join(b'\0' + row for row in rows)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))


def missing():
    return [tool for tool in ('Xvfb', 'xwininfo') if not shutil.which(tool)]


class KovaWindowTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='kova-window-')
        self.addCleanup(shutil.rmtree, self.tmp, True)
        # Xvfb picks a free display itself and writes its number to the pipe once it listens.
        read_end, write_end = os.pipe()
        server_log = open(os.path.join(self.tmp, 'xvfb.log'), 'w+')
        self.addCleanup(server_log.close)
        self.server = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1024x768x24',
                                        '-fbdir', self.tmp, '-nolisten', 'tcp'], pass_fds=(write_end,),
                                       stdout=subprocess.DEVNULL, stderr=server_log)
        os.close(write_end)
        self.addCleanup(self.stop, self.server)
        number = b''
        end = time.monotonic() + START_LIMIT
        while not number.endswith(b'\n') and time.monotonic() < end:
            if select.select([read_end], [], [], 1)[0]:
                piece = os.read(read_end, 16)
                if not piece:
                    break
                number += piece
        os.close(read_end)
        if not number.strip().isdigit():
            server_log.seek(0)
            self.fail('Xvfb did not start: ' + server_log.read())
        self.display = ':' + number.decode().strip()

    def stop(self, process):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=START_LIMIT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def window(self):
        """The admin program's top window on the display: (width, height, x, y), or None."""
        tree = subprocess.run(['xwininfo', '-display', self.display, '-root', '-tree'], capture_output=True,
                              text=True, timeout=START_LIMIT).stdout
        for line in tree.splitlines():
            m = re.search(r'"KOVA": \([^)]*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', line)
            if m:
                return tuple(int(v) for v in m.groups())
        return None

    def test_scripts_kova_shows_the_window_with_the_post_queue(self):
        env = {k: v for k, v in os.environ.items() if k not in ('QT_QPA_PLATFORM', 'WAYLAND_DISPLAY')}
        env.update(DISPLAY=self.display, TVX_KOVA_BUILD=BUILD, TVX_REGISTRY=os.path.join(self.tmp, 'registry.db'),
                   XDG_STATE_HOME=os.path.join(self.tmp, 'state'), HOME=self.tmp)
        # The X keyboard library copies atom names that are not NUL-terminated with strndup, which
        # is sound but what the sanitizer's strict string checks report; in a sanitizer build the
        # admin program runs with those checks off (every other check stays on).
        if env.get('ASAN_OPTIONS'):
            env['ASAN_OPTIONS'] += ':strict_string_checks=0'
        log = open(os.path.join(self.tmp, 'kova.log'), 'w+')
        self.addCleanup(log.close)
        kova = subprocess.Popen([os.path.join(ROOT, 'scripts', 'kova')], env=env, stdout=log, stderr=log,
                                cwd=self.tmp)
        self.addCleanup(self.stop, kova)

        def output():
            log.seek(0)
            return log.read()
        end = time.monotonic() + START_LIMIT
        found = None
        while found is None and kova.poll() is None and time.monotonic() < end:
            found = self.window()
            time.sleep(0.2)
        self.assertIsNotNone(found, 'no window on %s; kova said: %s' % (self.display, output()))
        width, height, x, y = found
        self.assertGreaterEqual(width, DEFAULT_WIDTH)
        self.assertEqual(height, DEFAULT_HEIGHT)
        self.assertIn('the registry %s (TVX_REGISTRY)' % env['TVX_REGISTRY'], output())
        self.assertNotIn('no display', output())

        # The window is painted once its area holds more than a background and a frame: the bars,
        # the view's name and the list's column headers.
        screen = os.path.join(self.tmp, 'Xvfb_screen0')
        end = time.monotonic() + START_LIMIT
        while True:
            screen_width, screen_height, rows = read_xwd(screen)
            inside = rows[max(y, 0):max(y, 0) + height]
            colours = {row[i:i + 3] for row in inside for i in range(3 * max(x, 0), 3 * (max(x, 0) + width), 3)}
            if len(colours) > 16 or time.monotonic() > end:
                break
            time.sleep(0.2)
        self.assertGreater(len(colours), 16, 'the window was not painted')
        os.makedirs(ARTIFACTS, exist_ok=True)
        write_png(os.path.join(ARTIFACTS, 'kova-window.png'), screen_width, screen_height, rows)
        self.assertIsNone(kova.poll(), output())


def main():
    global BUILD, ARTIFACTS
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--artifacts', required=True)
    args, rest = parser.parse_known_args()
    BUILD, ARTIFACTS = os.path.abspath(args.build), os.path.abspath(args.artifacts)
    lacking = missing()
    if lacking:
        print('kova window: skipped, missing %s (scripts/setup installs it)' % ', '.join(lacking), flush=True)
        return 77
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
