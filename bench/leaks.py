"""Reference-count check: a million ExcelError constructions, comparisons and hashes in flat memory."""
import resource
import sys

import vantrel


def rss_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def churn(n):
    previous = vantrel.ExcelError("#N/A")
    for i in range(n):
        error = vantrel.ExcelError("#VALUE!" if i & 1 else "#N/A")
        _ = error == previous, error != previous, hash(error), str(error), repr(error), error.code
        try:
            vantrel.ExcelError(i)
        except TypeError:
            pass
        previous = error


churn(10_000)  # warm up allocator pools
before = rss_kib()
churn(1_000_000)
after = rss_kib()
print(f"ExcelError x 1,000,000: resident {before} KiB before, {after} KiB after ({after - before:+d} KiB)")
sys.exit(0 if after - before < 4096 else 1)
