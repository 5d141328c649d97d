#!/usr/bin/env python3
"""Writes and assembles a shared library whose code is one function symbol of
about INSTRUCTIONS instructions, for the benchmark's flat-cost line: the whole
run must be decoded, filed and shown as one entry.

The body repeats a block of ordinary instructions (moves, arithmetic, loads and
stores through registers and RIP-relative data, compares, conditional and
direct jumps, calls back to the start), so that texts and targets are as in
compiled code. Rebuilt only when missing or older than this script.

usage: genonesymbol.py --instructions N --out PATH
"""

import argparse
import os
import subprocess
import sys
import tempfile

BLOCK = """\
    push   %rbp
    mov    %rsp,%rbp
    mov    %rdi,-0x18(%rbp)
    mov    %esi,-0x1c(%rbp)
    lea    quarnel_one_data(%rip),%rax
    mov    (%rax),%rdx
    add    $0x2a,%rdx
    imul   %rcx,%rdx
    xor    %r8d,%r8d
    cmp    %rdx,%rdi
    jne    1f
    movzbl 0x3(%rdi,%rcx,4),%eax
    shl    $0x5,%rax
1:  sub    %rax,%rdx
    test   %rdx,%rdx
    je     2f
    call   quarnel_one_symbol
    movsd  quarnel_one_data+8(%rip),%xmm0
    addsd  %xmm1,%xmm0
    cvttsd2si %xmm0,%rax
2:  mov    %rax,quarnel_one_data+16(%rip)
    lea    0x1(%rdx,%rax,2),%r9
    and    $0xfffffffffffffff0,%rsp
    movabs $0x123456789abcdef0,%r10
    or     %r10,%r9
    sar    %cl,%r9
    jmp    3f
    nop
3:  pop    %rbp
    inc    %r11d
"""
BLOCK_INSTRUCTIONS = 30


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--instructions", type=int, required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    if os.path.exists(out) and os.path.getmtime(out) >= os.path.getmtime(__file__):
        return 0
    os.makedirs(os.path.dirname(out), exist_ok=True)
    repeats = max(1, args.instructions // BLOCK_INSTRUCTIONS)
    source = (
        "    .text\n    .globl quarnel_one_symbol\n    .type quarnel_one_symbol,@function\n"
        "quarnel_one_symbol:\n"
        f"    .rept {repeats}\n{BLOCK}    .endr\n    ret\n"
        "    .size quarnel_one_symbol,.-quarnel_one_symbol\n"
        "    .data\n    .type quarnel_one_data,@object\nquarnel_one_data:\n    .zero 32\n"
        "    .size quarnel_one_data,32\n    .section .note.GNU-stack,\"\",@progbits\n"
    )
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "one.s")
        with open(path, "w") as f:
            f.write(source)
        partial = out + ".part"
        result = subprocess.run(["gcc", "-shared", "-nostdlib", "-o", partial, path])
        if result.returncode != 0:
            return result.returncode
        os.replace(partial, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
