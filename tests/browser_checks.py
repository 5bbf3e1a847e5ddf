"""The frame of a browser test in headless Chromium through the gateway, with the programs of a build:
its command line (--build, --artifacts), a fresh state with the client library registered, sample
mid-tiers serving the test's folders, the gateway, the checks, and the clean-up."""

import argparse
import os
import shutil
import struct
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'scripts'))
import run  # noqa: E402  (the run's processes and the browser come from the scenario's script)


def start_midtier(system, name, root):
    """A sample mid-tier serving the folder root under /shop/; answers its host and port."""
    state = system.state
    address = system.start(name, [
        system.tool('examples', 'sample-midtier'), '--address-file', os.path.join(state, name + '.address'),
        '--record', os.path.join(state, name + '-received'), root
    ], os.path.join(state, name + '.address'), os.path.join(state, 'logs', name + '.log'))
    return address.replace('http://', '')


def main(label, description, serve, make_checks, missing=(), prepare=None):
    """Runs the checks from the command line and answers the exit code: 0 when every check passed, 1
    otherwise, 77 when Chromium, its driver, Selenium or one of missing (names of what the test needs
    and lacks) is missing. prepare(system) sets the state up (by default the client library
    registered in a fresh install); serve(system) starts the test's mid-tiers and answers what
    make_checks(system, artifacts, served) needs of them; the gateway starts after them."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument('--build', required=True)
    parser.add_argument('--artifacts', help='where the screenshots go (default: a temporary folder)')
    args = parser.parse_args()
    lacking = run.missing_browser() + list(missing)
    if lacking:
        print('%s: skipped, missing %s' % (label, ', '.join(lacking)), flush=True)
        return 77

    state = tempfile.mkdtemp(prefix='tarvex-browser-')
    system = run.System(args.build, state, 0)
    try:
        (prepare or run.System.prepare)(system)
        os.makedirs(os.path.join(state, 'logs'), exist_ok=True)
        served = serve(system)
        system.login = system.start('plfgate', [
            system.tool('tools', 'plfgate'), '--address-file', os.path.join(state, 'gate.address')
        ], os.path.join(state, 'gate.address'), os.path.join(state, 'logs', 'plfgate.log'))
        system.gateway = run.origin_of(system.login)
        checks = make_checks(system, args.artifacts or os.path.join(state, 'artifacts'), served)
        return run.run_checks(label, checks)
    except run.Failure as failure:
        print('%s: %s' % (label, failure), file=sys.stderr, flush=True)
        return 1
    finally:
        system.stop()
        if not args.artifacts:
            print('%s: state kept in %s' % (label, state), flush=True)
        else:
            shutil.rmtree(state, ignore_errors=True)


def png_pixels(data):
    """A PNG (8 bits a channel, grey, RGB or with alpha, not interlaced, as browsers' screenshots are)
    as (width, height, rows), each row a list of (r, g, b) values."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    at, chunks, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            chunks.append(body)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or not channels or interlace:
        raise ValueError('a PNG of a kind screenshots are not')
    raw = zlib.decompress(b''.join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = line
        if channels < 3:
            rows.append([(line[x], line[x], line[x]) for x in range(0, stride, channels)])
        else:
            rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
    return width, height, rows
