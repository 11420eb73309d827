#!/usr/bin/env python3
"""Names the samples of bench/time_sampler.cc: time-profile.py OUT... .

Each sample's program counter is placed in a mapped file (the mappings the
sampler wrote), turned into the file's own address through its LOAD
segments, and named by the nearest symbol before it: the file's symbol
table, its dynamic symbols, or its separate debug file (by build id, from
the distribution's -dbg packages) where one is installed. Prints, per
phase, the shares by library and by function, and for the C library's
copies (memcpy, memmove, memset) the nearest caller outside it found in
the sample's stack words (a guess: a stale word can pass for one).
"""
import bisect
import collections
import os
import re
import subprocess
import sys

_symbols = {}


def symbols(path):
    if path in _symbols:
        return _symbols[path]
    loads = []
    for line in subprocess.run(['readelf', '-lW', path], capture_output=True,
                               text=True).stdout.split('\n'):
        f = line.split()
        if f and f[0] == 'LOAD':
            loads.append((int(f[1], 16), int(f[2], 16), int(f[4], 16), 'E' in f[6:-1]))
    sources = []
    m = re.search(r'Build ID: ([0-9a-f]+)',
                  subprocess.run(['readelf', '-n', path], capture_output=True, text=True).stdout)
    if m:
        debug = '/usr/lib/debug/.build-id/%s/%s.debug' % (m.group(1)[:2], m.group(1)[2:])
        if os.path.exists(debug):
            sources.append(['nm', '-C', '--defined-only', debug])
    sources += [['nm', '-C', '--defined-only', path], ['nm', '-C', '-D', '--defined-only', path]]
    named = []
    for command in sources:
        for line in subprocess.run(command, capture_output=True, text=True).stdout.split('\n'):
            s = re.match(r'([0-9a-f]+) [tTwWiI] (.*)', line)
            if s:
                named.append((int(s.group(1), 16), s.group(2)))
    named.sort()
    _symbols[path] = (loads, named, [a for a, _ in named])
    return _symbols[path]


def name_of(maps, pc, code_only=False):
    for start, end, offset, path in maps:
        if start <= pc < end:
            at = pc - start + offset
            loads, named, keys = symbols(path)
            for file_at, vaddr, size, executable in loads:
                if file_at <= at < file_at + size:
                    if code_only and not executable:
                        return None
                    k = bisect.bisect_right(keys, at - file_at + vaddr) - 1
                    function = named[k][1] if k >= 0 else hex(at)
                    return os.path.basename(path) + ': ' + function[:110]
            return None
    return None


def read(path):
    lines = open(path).read().split('\n')
    i = lines.index('MAPS') + 1
    maps = []
    while not lines[i].startswith('SAMPLES'):
        f = lines[i].split()
        if len(f) >= 6 and f[5].startswith('/'):
            start, end = (int(x, 16) for x in f[0].split('-'))
            maps.append((start, end, int(f[2], 16), f[5]))
        i += 1
    return maps, [line.split() for line in lines[i + 1:] if line]


def main(paths):
    by_function = collections.defaultdict(collections.Counter)
    by_library = collections.defaultdict(collections.Counter)
    copy_callers = collections.defaultdict(collections.Counter)
    totals = collections.Counter()
    for path in paths:
        maps, samples = read(path)
        for sample in samples:
            phase = sample[0]
            name = name_of(maps, int(sample[1], 16)) or '(no file: a wait in the system-call entry, or generated code)'
            totals[phase] += 1
            by_function[phase][name] += 1
            by_library[phase][name.split(':')[0]] += 1
            if re.search(r'libc\.so.*: __(memcpy|memmove|memset)', name):
                caller = '(none found)'
                for word in sample[2:]:
                    found = name_of(maps, int(word, 16), code_only=True)
                    if found and not found.startswith('libc.so'):
                        caller = found
                        break
                copy_callers[phase][caller] += 1
    titles = {'1': "the client library's own loop", '2': 'the browse', '3': 'the reads back'}
    for phase in sorted(totals):
        n = totals[phase]
        print('phase %s (%s): %d samples' % (phase, titles.get(phase, '?'), n))
        for library, c in by_library[phase].most_common():
            print('  %5.1f%%  %s' % (100.0 * c / n, library))
        print('  by function:')
        for function, c in by_function[phase].most_common(50):
            print('  %5.1f%%  %s' % (100.0 * c / n, function))
        if copy_callers[phase]:
            print("  the C library's copies, by caller:")
            for caller, c in copy_callers[phase].most_common(10):
                print('  %5.1f%%  %s' % (100.0 * c / n, caller))
        print()


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit('usage: time-profile.py OUT...')
    main(sys.argv[1:])
