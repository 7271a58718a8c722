#!/usr/bin/env python3
"""The sweep beside its floor, taken within each run of expectprop_bench.

    bench/sweep_ratio.py PROG [ROUNDS [CORE]]

Each run times `sweep` and `siteFloor` at every size in one process; the
ratio of the two is taken per run, and its median and range over the
runs are printed beside the fastest sweep and floor. The host's speed
moves between runs far more than within one.
"""
import json
import os
import statistics
import subprocess
import sys


def main():
    prog = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    core = sys.argv[3] if len(sys.argv) > 3 else '5'
    env = dict(os.environ, OPENBLAS_NUM_THREADS='1')
    sweep, floor, ratio = {}, {}, {}
    for _ in range(rounds):
        out = subprocess.run(['taskset', '-c', core, prog,
                              '--benchmark_filter=sweep|siteFloor',
                              '--benchmark_format=json'],
                             capture_output=True, text=True, env=env,
                             check=True).stdout
        bms = {bm['name']: bm for bm in json.loads(out)['benchmarks']}
        for name, bm in bms.items():
            if not name.startswith('sweep/'):
                continue
            size = name[len('sweep/'):]
            s = bm['per_site'] * 1e6
            f = bms['siteFloor/' + size]['real_time']
            sweep.setdefault(size, []).append(s)
            floor.setdefault(size, []).append(f)
            ratio.setdefault(size, []).append(s / f)
    for size, r in ratio.items():
        print(f"{size:28s} sweep {min(sweep[size]):8.2f} us  "
              f"floor {min(floor[size]):8.2f} us  "
              f"ratio median {statistics.median(r):.2f} "
              f"({min(r):.2f}-{max(r):.2f})")


if __name__ == '__main__':
    main()
