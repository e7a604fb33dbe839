#!/usr/bin/python3
"""Times notmuch queries with the database opened once in this process (the
python3-notmuch2 bindings), as a client that keeps notmuch open would ask:
the first 50 threads newest first, one warm-up then the median of RUNS.
Usage: notmuch_open.py DATABASE RUNS QUERY...; prints one JSON object per
query: {"query", "ms", "threads"}."""
import json
import statistics
import sys
import time

import notmuch2


def first_threads(db, query, limit=50):
    found = 0
    for _thread in db.threads(query, sort=notmuch2.Database.SORT.NEWEST_FIRST):
        found += 1
        if found == limit:
            break
    return found


def main():
    path, runs, queries = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    with notmuch2.Database(path, mode=notmuch2.Database.MODE.READ_ONLY, config=notmuch2.Database.CONFIG.EMPTY) as db:
        for query in queries:
            first_threads(db, query)
            times = []
            threads = 0
            for _ in range(runs):
                started = time.perf_counter()
                threads = first_threads(db, query)
                times.append((time.perf_counter() - started) * 1000)
            print(json.dumps({"query": query, "ms": statistics.median(times), "threads": threads}), flush=True)


main()
