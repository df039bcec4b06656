"""Runs every benchmark in bench/ at a size that finishes in minutes and prints one table:
phase, engine ops/s, floor ops/s and speed (engine over floor, above 1 = engine faster).

    python bench/run_all.py [NAME ...]     (make bench)

Each benchmark runs in its own process with the arguments below; its phases reach this table
through the harness's results file. It measures and prints; it asserts nothing.
"""
import os
import subprocess
import sys
import tempfile

import harness

HERE = os.path.dirname(os.path.abspath(__file__))

# Script and the arguments that keep a full run in minutes.
BENCHMARKS = [
    ("sales_flow.py", []),
    ("logistics_flow.py", []),
    ("promotion_apply.py", []),
    ("price_resolution.py", []),
    ("engagement_redeem.py", []),
    ("finance_billing.py", []),
    ("purchasing_manufacturing.py", []),
    ("sync_record.py", []),
    ("vector_search.py", []),
    ("open.py", []),
    ("scale.py", ["--small"]),
]


def main(names):
    chosen = [b for b in BENCHMARKS if not names or b[0] in names or b[0][:-3] in names]
    failed = []
    sections = []
    with tempfile.TemporaryDirectory(prefix="veltrane_bench_") as folder:
        for script, args in chosen:
            path = os.path.join(HERE, script)
            if not os.path.exists(path):
                continue
            sink = os.path.join(folder, script + ".jsonl")
            print(f"\n== {script} {' '.join(args)}", flush=True)
            env = dict(os.environ, VELTRANE_BENCH_RESULTS=sink)
            run = subprocess.run([sys.executable, path, *args], env=env)
            if run.returncode != 0:
                failed.append(script)
            if os.path.exists(sink):
                sections.append((script, harness.load(sink)))
    print("\n" + "=" * 100)
    print(harness.header())
    for script, results in sections:
        print(f"-- {script}")
        for result in results:
            print(result.line())
    if failed:
        print("\nfailed to run: " + ", ".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
