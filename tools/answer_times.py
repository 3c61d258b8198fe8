#!/usr/bin/env python3
"""Answer times of the engine at tiny clocks, measured through the pipe as a
tournament manager sees them: from writing "go" to reading "bestmove".

Usage: tools/answer_times.py ENGINE [--threads 1,2,4] [--clocks 5,20,50]
                             [--searches 30] [--increment 10] [--hash 16]

Prints one line per thread count and clock: median and maximum in ms, and how
many answers came later than the clock itself.
"""
import argparse
import os
import select
import statistics
import subprocess
import sys
import time

MIDDLEGAME = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
ANSWER_TIMEOUT_S = 10.0


class Engine:
    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.buffer = b""

    def send(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()

    def wait_for(self, prefix, timeout=ANSWER_TIMEOUT_S):
        deadline = time.monotonic() + timeout
        while True:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                text = line.decode(errors="replace").strip()
                if text.startswith(prefix):
                    return text
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    return None
                self.buffer += chunk

    def close(self):
        self.send("quit")
        try:
            self.process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            self.process.kill()


def measure(path, threads, clock, searches, increment, hash_mb):
    engine = Engine(path)
    engine.send("uci")
    engine.wait_for("uciok")
    engine.send("setoption name Number Of Threads value %d" % threads)
    engine.send("setoption name Hash value %d" % hash_mb)
    engine.send("ucinewgame")
    times = []
    for _ in range(searches):
        engine.send("position fen " + MIDDLEGAME)
        engine.send("isready")
        if engine.wait_for("readyok") is None:
            break
        start = time.monotonic()
        engine.send("go wtime %d btime %d winc %d binc %d" % (clock, clock, increment, increment))
        if engine.wait_for("bestmove") is None:
            times.append(float("inf"))
            break
        times.append((time.monotonic() - start) * 1000.0)
    engine.close()
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("engine")
    parser.add_argument("--threads", default="1,2,4")
    parser.add_argument("--clocks", default="5,20,50")
    parser.add_argument("--searches", type=int, default=30)
    parser.add_argument("--increment", type=int, default=10)
    parser.add_argument("--hash", type=int, default=16)
    args = parser.parse_args()
    late_total = 0
    for threads in [int(t) for t in args.threads.split(",")]:
        for clock in [int(c) for c in args.clocks.split(",")]:
            times = measure(args.engine, threads, clock, args.searches, args.increment, args.hash)
            late = sum(1 for t in times if t > clock)
            late_total += late
            print("threads %d  W %3d ms: median %6.2f ms  max %6.2f ms  later than W: %d of %d"
                  % (threads, clock, statistics.median(times), max(times), late, len(times)))
            sys.stdout.flush()
    return 1 if late_total else 0


if __name__ == "__main__":
    sys.exit(main())
