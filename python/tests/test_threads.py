"""Threads: the result does not depend on the threads of a call; calls from several Python threads
give each the result it gives alone; the interpreter runs other threads while a call aligns."""

import threading

import qor
from conftest import EXAMPLES, written_by_qor

GLOBIN_MOD = EXAMPLES / "globins4.mod"
GLOBINS = EXAMPLES / "globins45.fa"


def test_threads_of_a_call_do_not_change_the_result(controlled_environment):
    model = qor.read_model(GLOBIN_MOD)
    seqs = qor.read_sequences(GLOBINS)
    for options in ({}, {"pptrim": 0.5, "adpstyle": 4}):
        results = [written_by_qor(controlled_environment, qor.align(model, seqs, threads=t, **options))
                   for t in (1, 2, 3)]
        assert results[0] == results[1] == results[2]


def test_calls_from_several_threads(controlled_environment):
    work = controlled_environment
    model = qor.read_model(GLOBIN_MOD)
    seqs = qor.read_sequences(GLOBINS)
    option_sets = [{}, {"SW": 0}, {"pptrim": 0.5}, {"adpstyle": 5, "SW": 1}, {"a2mdots": 0, "SW": 3}]

    def a2m_of(options, threads, name):
        qor.align(model, seqs, threads=threads, **options).write_a2m(work / name)
        return (work / name).read_bytes()

    alone = [a2m_of(o, None, "alone%d.a2m" % k) for k, o in enumerate(option_sets)]
    together = [None] * (3 * len(option_sets))
    failures = []

    def run(k):
        try:
            together[k] = a2m_of(option_sets[k % len(option_sets)], 2, "together%d.a2m" % k)
        except Exception as e:  # reported below
            failures.append(e)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(together))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures
    assert together == alone * 3


def test_interpreter_runs_during_a_long_alignment(controlled_environment):
    model = qor.read_model(GLOBIN_MOD)
    seqs = qor.read_sequences(GLOBINS) * 20
    counter = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1

    counting = threading.Thread(target=count)
    counting.start()
    try:
        # While the call holds the interpreter lock no other thread runs Python code, so the counter
        # could not move between these two readings.
        before = counter[0]
        result = qor.align(model, seqs, threads=1, adpstyle=4)
        after = counter[0]
    finally:
        stop.set()
        counting.join()
    assert len(result) == len(seqs)
    assert after - before > 1000
