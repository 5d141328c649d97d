#!/usr/bin/env python3
"""The hardening summary read independently from readelf's output, and compared
with quarnel-inspect's.

  readelf_hardening.py read FILE
      prints the summary that readelf's output gives, NAME<TAB>VALUE per item
  readelf_hardening.py compare INSPECT FILE...
      compares quarnel-inspect's summary of each FILE with readelf's, item by
      item; exits 1 on any difference
  readelf_hardening.py sweep [-j N] INSPECT [DIRECTORY...]
      the same over every x86-64 ELF64 file under the directories (default
      /usr/bin and /usr/lib); prints the agreements per item and in all, and
      the files that differ; exits 1 on any difference

  readelf_hardening.py cuts [-n FILES] [-c CUTS] [-s SEED] INSPECT [DIRECTORY...]
      cuts FILES files of at most 1 MB (default 10, picked with SEED) each at
      CUTS random lengths (default 20), and checks that every item of a cut
      copy is unknown or the value of the whole file: a firm verdict where the
      record it rests on was cut off is a fault; exits 1 on any

The rules are the summary's: readelf -h -l -d -n -s --dyn-syms -S -W gives
the facts, this script judges them. READELF in the environment names the
readelf to run.
"""

import concurrent.futures
import os
import re
import subprocess
import sys

READELF = os.environ.get("READELF", "readelf")

OBJECT_ITEMS = ["pie", "nx", "canary", "fortify", "fortified", "fortifiable", "safestack", "cfi", "ibt",
                "shstk", "symbols", "isa-needed"]
LINKED_ITEMS = ["pie", "relro", "nx", "canary", "fortify", "fortified", "fortifiable", "safestack", "cfi",
                "ibt", "shstk", "textrel", "rpath", "runpath", "rpath-writable", "symbols", "needed",
                "soname", "build-id", "interpreter", "abi-tag", "isa-needed"]
# Items that readelf's output alone does not decide: the list of functions
# with a checked form, the directories on this machine, and, in a program
# that loads no library, which functions its code calls.
NOT_JUDGED = {"fortifiable", "rpath-writable"}
STATIC_NOT_JUDGED = {"fortify", "fortified", "relro"}

PROGRAM_LINE = re.compile(
    r"^\s+(\S+)\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+([RWE ]{3})\s+\w+$")
DYNAMIC_LINE = re.compile(r"^\s*0x[0-9a-f]+\s+\((\w+)\)\s*(.*)$")
SYMBOL_LINE = re.compile(r"^\s*\d+:\s+[0-9a-f]+\s+\S+\s+(\w+)\s+\w+\s+\w+\s+(\S+)\s+(\S+)")
SECTION_LINE = re.compile(r"^\s*\[\s*(\d+)\]\s+(.*)$")


def readelf(path):
    result = subprocess.run([READELF, "-h", "-l", "-d", "-n", "-s", "--dyn-syms", "-S", "-W", path],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    return result.stdout.decode("utf-8", "replace")


def bracketed(text):
    match = re.search(r"\[(.*)\]", text)
    return match.group(1) if match else text


def facts(text):
    """What the summary is judged from, as readelf prints it."""
    f = {"type": None, "programs": [], "interpreter": None, "dynamic": [], "build-id": None,
         "abi-tag": None, "x86-feature": None, "isa-needed": None, "property": False,
         "symbols": [], "gnu-stack-section": None, "sections": set()}
    table = None
    for line in text.splitlines():
        match = re.match(r"^Symbol table '(\S+)'", line)
        if match:
            table = match.group(1)
            continue
        if f["type"] is None:
            match = re.match(r"^\s*Type:\s+(\w+)", line)
            if match:
                f["type"] = match.group(1)
                continue
        match = PROGRAM_LINE.match(line)
        if match:
            f["programs"].append((match.group(1), match.group(2)))
            continue
        match = re.search(r"\[Requesting program interpreter: (.*)\]$", line)
        if match and f["interpreter"] is None:
            f["interpreter"] = match.group(1)
            continue
        match = DYNAMIC_LINE.match(line)
        if match:
            f["dynamic"].append((match.group(1), match.group(2).strip()))
            continue
        if "NT_GNU_PROPERTY_TYPE_0" in line:
            f["property"] = True
        match = re.search(r"Build ID: ([0-9a-f]*)", line)
        if match and f["build-id"] is None:
            f["build-id"] = match.group(1)
        match = re.search(r"OS: (\w+), ABI: (\S+)", line)
        if match and f["abi-tag"] is None:
            f["abi-tag"] = "%s %s" % (match.group(1), match.group(2))
        match = re.search(r"x86 feature: (.*)$", line)
        if match and f["x86-feature"] is None:
            f["x86-feature"] = [word.strip() for word in match.group(1).split(",")]
        match = re.search(r"x86 ISA needed: (.*)$", line)
        if match and f["isa-needed"] is None:
            f["isa-needed"] = match.group(1).strip()
        match = SYMBOL_LINE.match(line)
        if match:
            f["symbols"].append((match.group(1), match.group(2), match.group(3).split("@")[0], table))
            continue
        match = SECTION_LINE.match(line)
        if match:
            fields = match.group(2).split()
            if fields:
                f["sections"].add((fields[0], fields[1]))
            # Name, type, address, offset, size, entry size, [flags,] link, info, alignment.
            if fields and fields[0] == ".note.GNU-stack" and f["gnu-stack-section"] is None:
                f["gnu-stack-section"] = fields[6] if len(fields) == 10 else ""
    return f


def last_entry(f, tag):
    values = [value for name, value in f["dynamic"] if name == tag]
    return values[-1] if values else None


def strings(f, tag):
    values = [bracketed(value) for name, value in f["dynamic"] if name == tag]
    return ", ".join(values) if values else "-"


def has_program(f, kind):
    return any(name == kind for name, _ in f["programs"])


def summary(path):
    f = facts(readelf(path))
    kind = f["type"]
    flags = (last_entry(f, "FLAGS") or "").split()
    flags1 = (last_entry(f, "FLAGS_1") or "").replace("Flags:", "").split()
    items = {}
    if kind == "REL":
        items["pie"] = "rel"
    elif kind == "DYN":
        items["pie"] = "yes" if "PIE" in flags1 or has_program(f, "INTERP") else "dso"
    else:
        items["pie"] = "no"
    now = "BIND_NOW" in flags or "NOW" in flags1 or last_entry(f, "BIND_NOW") is not None
    items["relro"] = ("full" if now else "partial") if has_program(f, "GNU_RELRO") else "none"
    if kind == "REL":
        stack = f["gnu-stack-section"]
        items["nx"] = "no" if stack is None or "X" in stack else "yes"
    else:
        stacks = [flg for name, flg in f["programs"] if name == "GNU_STACK"]
        items["nx"] = "yes" if stacks and "E" not in stacks[0] else "no"
    names = [name for _, _, name, _ in f["symbols"]]
    has_symtab = (".symtab", "SYMTAB") in f["sections"]
    has_dynsym = (".dynsym", "DYNSYM") in f["sections"]
    items["symbols"] = ".symtab" if has_symtab else ".dynsym" if has_dynsym else "none"
    no_table = not has_symtab and not has_dynsym

    def judged(value):
        return "unknown" if no_table else value

    items["canary"] = judged("yes" if "__stack_chk_fail" in names or "__stack_chk_guard" in names else "no")
    imports = ".symtab" if kind == "REL" else ".dynsym"
    fortified = set(name for _, ndx, name, table in f["symbols"]
                    if table == imports and ndx == "UND" and len(name) > 6 and name.startswith("__")
                    and name.endswith("_chk") and not name.startswith("__stack_chk"))
    items["fortify"] = judged("yes" if fortified else "no")
    items["fortified"] = judged(str(len(fortified)))
    items["safestack"] = judged("yes" if "__safestack_init" in names or "__safestack_unsafe_stack_ptr" in names
                                else "no")
    cfi = any(name in ("__cfi_check", "__cfi_slowpath", "__cfi_slowpath_diag") or name.endswith(".cfi")
              or name.endswith(".cfi_jt") for name in names)
    items["cfi"] = "yes" if cfi else "unknown" if not has_symtab else "no"
    features = f["x86-feature"] or []
    items["ibt"] = "yes" if "IBT" in features else "no"
    items["shstk"] = "yes" if "SHSTK" in features else "no"
    items["textrel"] = "yes" if last_entry(f, "TEXTREL") is not None or "TEXTREL" in flags else "no"
    items["rpath"] = strings(f, "RPATH")
    items["runpath"] = strings(f, "RUNPATH")
    items["needed"] = strings(f, "NEEDED")
    items["soname"] = strings(f, "SONAME")
    items["build-id"] = f["build-id"] or "-"
    items["interpreter"] = f["interpreter"] or "-"
    items["abi-tag"] = f["abi-tag"] or "-"
    isa = f["isa-needed"]
    if isa is not None:
        isa = "none" if isa == "<None>" else re.sub(r"<unknown: ([0-9a-f]+)>", r"0x\1", isa)
    items["isa-needed"] = isa or "-"
    order = OBJECT_ITEMS if kind == "REL" else LINKED_ITEMS
    loads_nothing = kind == "EXEC" or "PIE" in flags1
    loads_nothing = loads_nothing and not has_program(f, "INTERP") and last_entry(f, "NEEDED") is None
    skipped = NOT_JUDGED | (STATIC_NOT_JUDGED if loads_nothing else set())
    return [(name, items.get(name)) for name in order if name not in skipped]


def inspect(tool, path):
    """quarnel-inspect's summary as (name, value) pairs, or None with its message."""
    result = subprocess.run([tool, "hardening", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            check=False)
    if result.returncode != 0:
        return None, result.stderr.decode("utf-8", "replace").strip()
    pairs = []
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        fields = line.split("\t")
        pairs.append((fields[0], fields[1] if len(fields) > 1 else ""))
    return pairs, ""


def differences(tool, path):
    """The items on which the two readings differ, as (name, ours, readelf's)."""
    ours, message = inspect(tool, path)
    theirs = summary(path)
    if ours is None:
        return [("(file)", message, "readable")]
    ours_by_name = dict(ours)
    found = [(name, ours_by_name.get(name, "(missing)"), value) for name, value in theirs
             if ours_by_name.get(name) != value]
    names = [name for name, _ in theirs]
    order = OBJECT_ITEMS + LINKED_ITEMS
    found += [(name, value, "(not an item)") for name, value in ours if name not in names and name not in order]
    return found


def compare(tool, paths):
    failed = False
    for path in paths:
        for name, ours, theirs in differences(tool, path):
            failed = True
            print("%s: %s: quarnel-inspect says '%s', readelf '%s'" % (path, name, ours, theirs))
    return 1 if failed else 0


def is_x86_64_elf(path):
    try:
        with open(path, "rb") as handle:
            head = handle.read(20)
    except OSError:
        return False
    return (len(head) == 20 and head[:4] == b"\x7fELF" and head[4] == 2 and head[5] == 1
            and int.from_bytes(head[18:20], "little") == 62)


def elf_files(directories):
    seen = set()
    for directory in directories:
        for root, _, names in os.walk(directory):
            for name in names:
                path = os.path.join(root, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                real = os.path.realpath(path)
                if real not in seen and is_x86_64_elf(path):
                    seen.add(real)
                    yield path


def sweep(tool, directories, jobs):
    paths = sorted(elf_files(directories))
    agreed = {}
    compared = {}
    differing = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, (found, theirs) in zip(paths, pool.map(lambda p: (differences(tool, p), summary(p)), paths)):
            wrong = {name for name, _, _ in found}
            for name, _ in theirs:
                compared[name] = compared.get(name, 0) + 1
                agreed[name] = agreed.get(name, 0) + (name not in wrong)
            if found:
                differing.append((path, found))
    print("files: %d x86-64 ELF files, %d agree on every item" % (len(paths), len(paths) - len(differing)))
    for name in LINKED_ITEMS:
        if name in compared:
            print("  %-12s %d of %d agree" % (name, agreed[name], compared[name]))
    print("items: %d of %d agree" % (sum(agreed.values()), sum(compared.values())))
    for path, found in differing:
        for name, ours, theirs in found:
            print("differs: %s: %s: quarnel-inspect '%s', readelf '%s'" % (path, name, ours, theirs))
    return 1 if differing else 0


def cut_faults(tool, path, cuts, generator, scratch):
    """The items of cut copies of path that are firm and wrong, as (length, name, ours, whole)."""
    whole, _ = inspect(tool, path)
    if whole is None:
        return []
    truth = dict(whole)
    with open(path, "rb") as handle:
        data = handle.read()
    faults = []
    for _ in range(cuts):
        length = generator.randrange(0, len(data))
        copy = os.path.join(scratch, "cut")
        with open(copy, "wb") as handle:
            handle.write(data[:length])
        result = subprocess.run([tool, "hardening", copy], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                check=False)
        for line in result.stdout.decode("utf-8", "replace").splitlines():
            fields = line.split("\t")
            if len(fields) < 2 or fields[1] == "unknown" or fields[0] not in truth:
                continue
            if fields[1] != truth[fields[0]]:
                faults.append((length, fields[0], fields[1], truth[fields[0]]))
    return faults


def cuts(tool, directories, files, cuts_per_file, seed):
    import random
    import tempfile
    generator = random.Random(seed)
    small = sorted(p for p in elf_files(directories) if os.path.getsize(p) <= 1000 * 1000)
    picked = generator.sample(small, min(files, len(small)))
    failed = False
    with tempfile.TemporaryDirectory() as scratch:
        for path in picked:
            faults = cut_faults(tool, path, cuts_per_file, generator, scratch)
            print("%s: %d cuts, %d firm verdicts differ from the whole file's" % (path, cuts_per_file, len(faults)))
            for length, name, ours, whole in faults:
                failed = True
                print("  cut at %d: %s is '%s', the whole file's '%s'" % (length, name, ours, whole))
    return 1 if failed else 0


def main(arguments):
    if len(arguments) == 2 and arguments[0] == "read":
        for name, value in summary(arguments[1]):
            print("%s\t%s" % (name, value))
        return 0
    if len(arguments) >= 3 and arguments[0] == "compare":
        return compare(arguments[1], arguments[2:])
    if len(arguments) >= 2 and arguments[0] == "sweep":
        jobs = 4
        rest = arguments[1:]
        if len(rest) >= 2 and rest[0] == "-j":
            jobs = int(rest[1])
            rest = rest[2:]
        if not rest:
            print(__doc__, file=sys.stderr)
            return 2
        return sweep(rest[0], rest[1:] or ["/usr/bin", "/usr/lib"], jobs)
    if len(arguments) >= 2 and arguments[0] == "cuts":
        options = {"-n": 10, "-c": 20, "-s": 1}
        rest = arguments[1:]
        while len(rest) >= 2 and rest[0] in options:
            options[rest[0]] = int(rest[1])
            rest = rest[2:]
        if not rest:
            print(__doc__, file=sys.stderr)
            return 2
        return cuts(rest[0], rest[1:] or ["/usr/bin", "/usr/lib"], options["-n"], options["-c"], options["-s"])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
