#!/usr/bin/env python3
"""Turns a trace of a medium's traffic into the request lines that
bench/floppy_replay reads ("R FIRST COUNT", "W FIRST COUNT", "F"; sectors of
512 bytes), in the order they happened.

  medium_requests.py block <trace       # the kernel's block_rq_issue events
  medium_requests.py calls DIR <trace   # strace -f -y of the programs: the
                                        # reads, writes and flushes of the
                                        # image files in the folder DIR
  medium_requests.py calls FILE <trace  # ... of the one file or device FILE
  medium_requests.py opens FILE <trace  # how often FILE was opened
  medium_requests.py check              # the parsing, on small samples

Block events: one line per request the block layer issued to the device; a
request flagged F first (a preflush, or a flush alone) counts a flush too.

System calls: read, write, pread64, pwrite64 and their vector forms on a
file in DIR, at the offset given or the file position (followed through
lseek, from 0 at open); fsync and fdatasync are flushes. A blank diskette
that the disk changer makes (written as .updisk-blank-XXXXXX, then renamed)
is the fresh diskette put in the drive, not traffic of the drive, and is
left out; so is anything on other files. A call the trace shows as
unfinished is taken when it resumes.
"""

import os
import re
import sys

SECTOR = 512

BLOCK = re.compile(r"block_rq_issue: \d+,\d+ (\S+) \d+ \([^)]*\) (\d+) \+ (\d+)")


def block_requests(lines):
    for line in lines:
        match = BLOCK.search(line)
        if not match:
            continue
        flags, first, count = match.group(1), int(match.group(2)), int(match.group(3))
        operation = flags.lstrip("F")[:1]
        if flags.startswith("F"):
            yield "F"
        if count > 0 and operation in ("R", "W"):
            yield f"{operation} {first} {count}"


CALL = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+)(<[^>]*>)?")
UNFINISHED = re.compile(r"^(\d+)\s+(.*) <unfinished \.\.\.>$")
RESUMED = re.compile(r"^(\d+)\s+<\.\.\. (\w+) resumed>(.*)$")
FD = re.compile(r"^(\d+)<([^>]*)>")
READS = {"read": "R", "readv": "R", "pread64": "R", "preadv": "R", "preadv2": "R"}
WRITES = {"write": "W", "writev": "W", "pwrite64": "W", "pwritev": "W", "pwritev2": "W"}
POSITIONED = {"pread64", "pwrite64", "preadv", "pwritev", "preadv2", "pwritev2"}


def positioned_offset(name, arguments):
    """The offset of a positioned call: its last number, or for the v2 forms
    the one before their flags."""
    numbers = re.findall(r"(?:^|, )(-?\d+)(?=,|$)", arguments)
    if name.endswith("v2"):
        return int(numbers[-2])
    return int(numbers[-1])


def joined_calls(lines):
    """Whole call lines, an unfinished call joined to its resumption."""
    pending = {}
    for line in lines:
        line = line.rstrip("\n")
        match = UNFINISHED.match(line)
        if match:
            pending[match.group(1)] = match.group(2)
            continue
        match = RESUMED.match(line)
        if match and match.group(1) in pending:
            yield f"{match.group(1)} {pending.pop(match.group(1))}{match.group(3)}"
            continue
        yield line


def wanted_paths(where):
    """Whether a path is one of the files in the folder `where` (a folder, or
    a name ending in /), or the file or device `where` itself."""
    if where.endswith("/") or os.path.isdir(where):
        folder = os.path.realpath(where).rstrip("/") + "/"
        return lambda path: path.startswith(folder) and "/" not in path[len(folder):]
    single = os.path.realpath(where)
    return lambda path: path == single


def opens(lines, where):
    """How often the files `where` names (see wanted_paths) were opened."""
    wanted = wanted_paths(where)
    count = 0
    for line in joined_calls(lines):
        match = CALL.match(line)
        if match and match.group(2) in ("open", "openat", "creat") and match.group(5):
            count += int(match.group(4)) >= 0 and wanted(match.group(5)[1:-1])
    return count


def call_requests(lines, where):
    """The requests on the files `where` names (see wanted_paths)."""
    wanted = wanted_paths(where)
    position = {}
    for line in joined_calls(lines):
        match = CALL.match(line)
        if not match:
            continue
        pid, name, arguments, result, _ = match.groups()
        result = int(result)
        if name in ("open", "openat", "creat"):
            if result >= 0:
                position[(pid, result)] = 0
            continue
        fd = FD.match(arguments)
        if not fd or result < 0:
            continue
        number, path = int(fd.group(1)), fd.group(2)
        if not wanted(path) or os.path.basename(path).startswith(".updisk-blank-"):
            continue
        key = (pid, number)
        if name == "lseek":
            position[key] = result
        elif name in ("fsync", "fdatasync"):
            yield "F"
        elif name in READS or name in WRITES:
            if name in POSITIONED:
                offset = positioned_offset(name, arguments)
            else:
                offset = position.get(key, 0)
                position[key] = offset + result
            if result > 0:
                first = offset // SECTOR
                end = (offset + result + SECTOR - 1) // SECTOR
                kind = READS.get(name) or WRITES[name]
                yield f"{kind} {first} {end - first}"


# Samples of both traces and the requests they must give.
BLOCK_SAMPLE = """\
 mformat-1 [011] ..... 1.0: block_rq_issue: 7,0 RA 4096 () 8 + 8 be,0,4 [mformat]
 updisk-2 [001] ..... 1.1: block_rq_issue: 7,0 FWS 4096 () 40 + 8 be,0,4 [updisk]
 updisk-2 [001] ..... 1.2: block_rq_issue: 7,0 FF 0 () 0 + 0 be,0,4 [kworker]
 updisk-2 [001] ..... 1.3: block_rq_issue: 7,0 WFS 1024 () 2 + 2 be,0,4 [updisk]
 fstrim-3 [002] ..... 1.4: block_rq_issue: 7,0 DS 4096 () 64 + 8 be,0,4 [fstrim]
"""
BLOCK_EXPECTED = ["R 8 8", "F", "W 40 8", "F", "W 2 2"]

CALLS_SAMPLE = """\
10 openat(AT_FDCWD</w>, "d/A.IMG", O_RDWR) = 3</w/d/A.IMG>
10 read(3</w/d/A.IMG>, ""..., 512) = 512
10 lseek(3</w/d/A.IMG>, 9728, SEEK_SET) = 9728
10 read(3</w/d/A.IMG>, ""..., 1000) = 1000
10 write(3</w/d/A.IMG>, ""..., 100) = 100
11 pread64(4</w/d/B.IMG>, <unfinished ...>
10 read(5</w/d/sub/C.IMG>, ""..., 512) = 512
11 <... pread64 resumed>""..., 1024, 1536) = 1024
11 pwritev2(4</w/d/B.IMG>, [{iov_base=""..., iov_len=512}], 1, 512, 0) = 512
11 pwrite64(4</w/d/B.IMG>, ""..., 512, 0) = -1 EIO (Input/output error)
11 fdatasync(4</w/d/B.IMG>) = 0
12 pwrite64(3</w/d/.updisk-blank-Ab12Cd>, ""..., 512, 0) = 512
12 fsync(3</w/d/.updisk-blank-Ab12Cd>) = 0
12 write(6</w/other/A.IMG>, ""..., 512) = 512
"""
CALLS_EXPECTED = ["R 0 1", "R 19 2", "W 20 2", "R 3 2", "W 1 1", "F"]
OPENS_SAMPLE = """\
20 openat(AT_FDCWD</w>, "/dev/loop3", O_RDWR|O_EXCL <unfinished ...>
21 openat(AT_FDCWD</w>, "/dev/loop3", O_RDWR) = -1 EBUSY (Device or resource busy)
20 <... openat resumed>) = 4</dev/loop3>
21 openat(AT_FDCWD</w>, "/dev/null", O_WRONLY) = 5</dev/null>
21 openat(AT_FDCWD</w>, "/dev/loop3", O_RDONLY) = 5</dev/loop3>
"""


def check():
    failed = 0
    for name, got, expected in (
        ("block", list(block_requests(BLOCK_SAMPLE.splitlines())), BLOCK_EXPECTED),
        ("calls", list(call_requests(CALLS_SAMPLE.splitlines(), "/w/d/")), CALLS_EXPECTED),
        ("one file", list(call_requests(CALLS_SAMPLE.splitlines(), "/w/d/B.IMG")), CALLS_EXPECTED[3:]),
    ):
        if got != expected:
            sys.stderr.write(f"medium_requests: {name}: {got} instead of {expected}\n")
            failed = 1
    if opens(OPENS_SAMPLE.splitlines(), "/dev/loop3") != 2:
        sys.stderr.write("medium_requests: opens: not 2\n")
        failed = 1
    return failed


def main(argv):
    if len(argv) == 2 and argv[1] == "check":
        return check()
    if len(argv) == 2 and argv[1] == "block":
        requests = block_requests(sys.stdin)
    elif len(argv) == 3 and argv[1] == "opens":
        print(opens(sys.stdin, argv[2]))
        return 0
    elif len(argv) == 3 and argv[1] == "calls":
        requests = call_requests(sys.stdin, argv[2])
    else:
        sys.stderr.write(__doc__)
        return 2
    for request in requests:
        print(request)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
