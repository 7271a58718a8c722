#!/usr/bin/env python3
"""Alternating runs of two builds of one benchmark program.

    bench/ab_runs.py PROG_A PROG_B FILTER [ROUNDS [CORE]]

Runs A and B in turn (ABBA order), pinned to CORE with OpenBLAS on one
thread, and prints the fastest real time of each benchmark per program
(per_site in microseconds where the benchmark reports it). On a shared
host single runs drift by tens of percent; the fastest of alternating
runs is the steadier comparison.
"""
import collections
import json
import os
import subprocess
import sys


def run(prog, flt, core, env):
    out = subprocess.run(['taskset', '-c', core, prog,
                          '--benchmark_filter=' + flt,
                          '--benchmark_format=json'],
                         capture_output=True, text=True, env=env,
                         check=True).stdout
    for bm in json.loads(out)['benchmarks']:
        if bm.get('error_occurred'):
            continue
        if 'per_site' in bm:
            yield bm['name'], bm['per_site'] * 1e6, 'us/site'
        else:
            yield bm['name'], bm['real_time'], bm['time_unit']


def main():
    a, b, flt = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    core = sys.argv[5] if len(sys.argv) > 5 else '5'
    env = dict(os.environ, OPENBLAS_NUM_THREADS='1')
    best = collections.defaultdict(dict)
    for r in range(rounds):
        order = (('A', a), ('B', b)) if r % 2 == 0 else (('B', b), ('A', a))
        for tag, prog in order:
            for name, t, unit in run(prog, flt, core, env):
                best[name][tag] = min(best[name].get(tag, float('inf')), t)
                best[name]['unit'] = unit
    for name, d in best.items():
        ta, tb = d.get('A', float('nan')), d.get('B', float('nan'))
        print(f"{name:70s} A {ta:10.4g}  B {tb:10.4g}  B/A {tb / ta:6.3f} "
              f"{d['unit']}")


if __name__ == '__main__':
    main()
