"""Range sort: a dense 100,000 x 10 block by a numeric, a text and a mixed key, and the whole grid over a
sparse sheet.

Each timing is the best of three runs on a freshly filled sheet. Exits 1 when a goal is missed: a dense
sort within 1 second per million cells, and a whole-grid sort of 10,000 scattered cells within 50 ms
(its cost must follow the cells, not the 1.7e10 positions of the grid).
"""
import random
import sys
import time

import vantrel

ROWS = 100_000
COLS = 10
REPEAT = 3


def dense_vm(key_of):
    vm = vantrel.Vm()
    rng = random.Random(5)
    vm.set_range(f"A1:J{ROWS}", [[key_of(rng)] + [r * COLS + c for c in range(1, COLS)] for r in range(ROWS)])
    return vm


def sparse_vm():
    vm = vantrel.Vm()
    rng = random.Random(9)
    for _ in range(10_000):
        vm.set_cell(rng.randint(1, 1_048_576), rng.randint(1, 16_384), rng.random())
    return vm


def best(make, run):
    times = []
    for _ in range(REPEAT):
        vm = make()
        start = time.perf_counter()
        run(vm)
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    failed = False
    keys = {
        "numbers": lambda rng: rng.random(),
        "texts": lambda rng: "".join(rng.choice("abcdefghXYZ") for _ in range(8)),
        "mixed": lambda rng: rng.choice([rng.randint(0, 1000), f"k{rng.randint(0, 1000)}", None, True]),
    }
    for name, key_of in keys.items():
        seconds = best(lambda: dense_vm(key_of), lambda vm: vm.sort_range(f"A1:J{ROWS}", 1))
        goal = ROWS * COLS / 1e6
        print(f"dense {ROWS} x {COLS}, {name} keys: {seconds * 1000:.0f} ms (goal {goal * 1000:.0f} ms)")
        failed |= seconds > goal
    seconds = best(sparse_vm, lambda vm: vm.sort_range("A1:XFD1048576", 1, True))
    print(f"whole grid, 10,000 scattered cells: {seconds * 1000:.1f} ms (goal 50 ms)")
    failed |= seconds > 0.05
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
