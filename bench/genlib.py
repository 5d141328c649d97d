#!/usr/bin/env python3
"""Writes and compiles a large unstripped shared library for the open-file benchmark.

The library holds FUNCTIONS global functions whose bodies are drawn from a few
shapes (integer mixing, loops over arrays, jump tables, floating point, calls,
string hashing) with random constants, so that the decoder meets a realistic
spread of instructions. The output is deterministic for a given seed and count,
and is rebuilt only when missing or older than this script.

usage: genlib.py --functions N --out PATH [--seed S] [--jobs J]
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

PART_SIZE = 2000  # functions per translation unit, compiled in parallel

HEADER = """\
#include <stddef.h>
#include <string.h>
extern long quarnel_bench_table[4096];
extern double quarnel_bench_weights[256];
struct quarnel_point { long x, y, z; double w; };
"""

COMMON = """\
long quarnel_bench_table[4096];
double quarnel_bench_weights[256];
"""


def mixing(rng, name, _index):
    lines = [f"long {name}(long x, long y)", "{", "    long a = x, b = y;"]
    for _ in range(rng.randint(3, 9)):
        op = rng.choice(["+", "-", "^", "|", "&"])
        shift = rng.randint(1, 31)
        mul = rng.randint(3, 0x7fffffff) | 1
        lines.append(f"    a = (a {op} (b >> {shift})) * {mul}L;")
        lines.append(f"    b ^= a + {rng.randint(1, 1 << 20)};")
    lines += ["    return a ^ b;", "}"]
    return lines


def array_loop(rng, name, _index):
    k = rng.randint(2, 1000)
    stride = rng.choice([1, 2, 3, 4])
    return [
        f"long {name}(const long* p, int n)",
        "{",
        "    long s = 0;",
        f"    for (int i = 0; i < n; i += {stride}) {{",
        f"        s += p[i] * {k};",
        f"        if (s > {rng.randint(1000, 1 << 30)}) s -= p[i] >> {rng.randint(1, 7)};",
        f"        quarnel_bench_table[(i + {rng.randint(0, 4000)}) & 4095] = s;",
        "    }",
        "    return s;",
        "}",
    ]


def jump_table(rng, name, _index):
    lines = [f"int {name}(int c, int v)", "{", "    switch (c) {"]
    for case in range(rng.randint(6, 14)):
        lines.append(f"    case {case}: return v * {rng.randint(2, 99)} + {rng.randint(0, 9999)};")
    lines += [f"    default: return v - {rng.randint(1, 50)};", "    }", "}"]
    return lines


def floating(rng, name, _index):
    lines = [f"double {name}(double x, double y)", "{", "    double r = x;"]
    for _ in range(rng.randint(3, 8)):
        op = rng.choice(["+", "-", "*"])
        lines.append(f"    r = r {op} y * {rng.uniform(0.1, 9.9):.6f};")
        lines.append(f"    r += quarnel_bench_weights[{rng.randint(0, 255)}];")
    lines += ["    return r > 0.0 ? r : -r;", "}"]
    return lines


def calls(rng, name, index):
    # Calls go to earlier mixing functions, which every part defines first.
    callees = [f"fmix_{rng.randint(0, max(0, index - 1)) // 7 * 7}" for _ in range(rng.randint(2, 5))]
    lines = [f"long {name}(long x)", "{", "    long r = x;"]
    for callee in callees:
        lines.append(f"    r = {callee}(r, {rng.randint(1, 1 << 16)}) + {rng.randint(1, 255)};")
    lines += ["    return r;", "}"]
    return lines


def string_hash(rng, name, _index):
    return [
        f"unsigned long {name}(const char* s, struct quarnel_point* p)",
        "{",
        f"    unsigned long h = {rng.randint(1, 1 << 30)}UL;",
        f"    while (*s) h = h * {rng.choice([31, 33, 37, 131])} + (unsigned char)*s++;",
        f"    p->x += (long)h; p->y ^= (long)(h >> {rng.randint(1, 40)}); p->w = (double)h;",
        f"    if (strlen(s) > {rng.randint(1, 64)}) memset(p, 0, sizeof *p);",
        "    return h;",
        "}",
    ]


SHAPES = [mixing, array_loop, jump_table, floating, calls, string_hash]


def function_name(index):
    # Every seventh function mixes integers, so that calls always find a callee.
    if index % 7 == 0:
        return f"fmix_{index}", mixing
    return f"f_{index}", None


def write_part(path, rng, first, count):
    with open(path, "w") as out:
        out.write(HEADER)
        protos = []
        bodies = []
        for index in range(first, first + count):
            name, shape = function_name(index)
            shape = shape or rng.choice(SHAPES)
            body = shape(rng, name, index)
            protos.append(body[0] + ";")
            bodies.append("\n".join(body))
        # Callees may live in other parts: declare every mixing function used.
        for index in range(0, first + count, 7):
            protos.append(f"long fmix_{index}(long x, long y);")
        out.write("\n".join(sorted(set(protos))) + "\n\n")
        out.write("\n\n".join(bodies) + "\n")


def compile_all(sources, jobs, compiler):
    objects = []
    running = []
    for source in sources:
        obj = source[:-2] + ".o"
        objects.append(obj)
        running.append(subprocess.Popen([compiler, "-O1", "-fPIC", "-w", "-c", source, "-o", obj]))
        if len(running) >= jobs:
            if running.pop(0).wait() != 0:
                sys.exit("compilation failed")
    for proc in running:
        if proc.wait() != 0:
            sys.exit("compilation failed")
    return objects


def up_to_date(out):
    return os.path.exists(out) and os.path.getmtime(out) >= os.path.getmtime(__file__)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--functions", type=int, required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    parser.add_argument("--cc", default=os.environ.get("CC", "gcc"))
    args = parser.parse_args()
    if up_to_date(args.out):
        return
    out_dir = os.path.dirname(os.path.abspath(args.out))
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="genlib-", dir=out_dir)
    try:
        rng = random.Random(args.seed)
        sources = []
        common = os.path.join(work, "common.c")
        with open(common, "w") as f:
            f.write(COMMON)
        sources.append(common)
        for first in range(0, args.functions, PART_SIZE):
            path = os.path.join(work, f"part{first // PART_SIZE}.c")
            write_part(path, rng, first, min(PART_SIZE, args.functions - first))
            sources.append(path)
        objects = compile_all(sources, args.jobs, args.cc)
        linked = os.path.join(work, "lib.so")
        subprocess.check_call([args.cc, "-shared", "-fPIC", "-o", linked] + objects)
        os.replace(linked, args.out)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
