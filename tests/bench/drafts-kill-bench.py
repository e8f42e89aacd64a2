#!/usr/bin/env python3
"""Kills the program with SIGKILL while it types and runs, and checks what survives.

Each trial starts the console in a child process (the "loop" mode of the
history GUI tests' DraftChild case) that types without pause and runs what
it typed every third line, kills it at a random moment, then checks that the
draft it left holds at least everything typed two seconds before the kill,
and that the history and drafts databases pass `pragma integrity_check`.

    tests/bench/drafts-kill-bench.py BUILD_DIR [TRIALS]
"""
import os
import random
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build')
    trials = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    tests = os.path.join(build, 'tests/gui/history/history_gui_tests')
    cli = os.path.join(build, 'tools/tessaly-cli')
    work = tempfile.mkdtemp(prefix='tessaly-kill-')
    config, data = os.path.join(work, 'config'), os.path.join(work, 'data')
    env = dict(os.environ, XDG_CONFIG_HOME=config, QT_QPA_PLATFORM='offscreen')
    subprocess.run([cli, 'register-demo', os.path.join(build, 'demo/demo.db')], env=env,
                   check=True, stdout=subprocess.DEVNULL)
    env.update(TESSALY_DRAFT_CHILD='loop', TESSALY_DRAFT_CONFIG=config, TESSALY_DRAFT_DATA=data)
    lost = damaged = failed_starts = 0
    worst_ms = 0
    errors = open(os.path.join(work, 'child-errors.txt'), 'w')
    for trial in range(trials):
        child = subprocess.Popen([tests, '--gtest_filter=DraftChild.*'], env=env,
                                 stdout=subprocess.PIPE, stderr=errors, text=True)
        typed = []  # (ms, length)
        said = []  # the child's other output, for when it fails

        def read():
            for line in child.stdout:
                parts = line.split()
                if len(parts) == 3 and parts[0] == 'TYPED':
                    typed.append((int(parts[1]), int(parts[2])))
                else:
                    said.append(line)

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        while not typed and child.poll() is None:
            time.sleep(0.05)
        if not typed:
            print(f'trial {trial + 1}: the program ended before it typed (status {child.returncode})')
            reader.join(2)
            print(''.join(said)[-3000:])
            failed_starts += 1
            continue
        time.sleep(random.uniform(0.5, 5.0))
        killed_at = int(time.time() * 1000)
        child.send_signal(signal.SIGKILL)
        child.wait()
        reader.join(2)
        due = [length for ms, length in typed if ms <= killed_at - 2000]
        must_have = max(due) if due else 0
        db = sqlite3.connect(os.path.join(data, 'Tessaly/drafts.sqlite'))
        ok = db.execute('pragma integrity_check').fetchone()[0] == 'ok'
        db.close()
        # The text is protected: the program's own code reads it back.
        dump = subprocess.run([tests, '--gtest_filter=DraftChild.*'],
                              env=dict(env, TESSALY_DRAFT_CHILD='dump'), capture_output=True,
                              text=True).stdout
        row = None
        for line in dump.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[0] == 'DRAFT' and int(parts[1]) == child.pid:
                row = int(parts[2])
        have = row or 0
        if row:
            # How old the draft was at the kill, in typing time.
            unsaved = [ms for ms, length in typed if length > have]
            worst_ms = max(worst_ms, killed_at - min(unsaved) if unsaved else 0)
        history = sqlite3.connect(os.path.join(data, 'Tessaly/history.sqlite'))
        ok = ok and history.execute('pragma integrity_check').fetchone()[0] == 'ok'
        history.close()
        lost += have < must_have
        damaged += not ok
        print(f'trial {trial + 1}: typed {typed[-1][1]} chars, draft {have}, '
              f'needed {must_have}, databases {"ok" if ok else "DAMAGED"}')
    print(f'{trials} kills: {lost} drafts older than 2 s of typing, {damaged} damaged databases, '
          f'oldest unsaved typing at a kill {worst_ms} ms, {failed_starts} starts that failed')
    return 1 if lost or damaged or failed_starts else 0


if __name__ == '__main__':
    sys.exit(main())
