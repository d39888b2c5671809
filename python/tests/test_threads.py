"""The detectors run without the GIL: other Python threads run meanwhile, and
threads side by side give the same results as one after another."""
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import ovalface
from conftest import ASTRONAUT, DETECTORS, FACES


@pytest.fixture
def no_forced_switches():
    """Python hands the GIL to another thread only when its holder lets it go."""
    before = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    yield
    sys.setswitchinterval(before)


@pytest.mark.parametrize("detector, keywords", DETECTORS, ids=[d for d, _ in DETECTORS])
def test_another_thread_runs_while_a_detector_works(astronaut, no_forced_switches, detector, keywords):
    # This thread holds the GIL except where find lets it go. The other thread
    # waits until the detector has started, then notes that it ran; a later
    # progress call (or the next find's) sees the note. Had find kept the GIL,
    # the other thread could not run before the loop ended.
    inside, ran, seen = threading.Event(), threading.Event(), []

    def progress(fraction, faces):
        inside.set()
        seen.append(ran.is_set())

    other = threading.Thread(target=lambda: (inside.wait(), ran.set()))
    other.start()
    try:
        for _ in range(200):
            ovalface.find(astronaut, detector, progress=progress, **keywords)
            if any(seen):
                break
    finally:
        inside.set()
        other.join()
    assert seen and any(seen)


def test_another_thread_runs_while_the_exact_search_works(astronaut, no_forced_switches):
    inside, ran, seen = threading.Event(), threading.Event(), []

    def progress(radius, score):
        inside.set()
        seen.append(ran.is_set())

    other = threading.Thread(target=lambda: (inside.wait(), ran.set()))
    other.start()
    try:
        for _ in range(20):
            ovalface.detect(astronaut, 20, 22, progress=progress)
            if any(seen):
                break
    finally:
        inside.set()
        other.join()
    assert any(seen)


def summary(faces):
    return [(f.x, f.y, f.radius, f.height, f.score, tuple(f.box), f.detector) for f in faces]


def test_threads_side_by_side_give_the_results_of_one_after_another():
    pictures = [ovalface.load(p) for p in (ASTRONAUT, FACES / "grace_hopper.png", FACES / "composite_coffee.png")]
    work = [(p, d, k) for p in pictures for d, k in DETECTORS] * 3
    alone = [summary(ovalface.find(p, d, **k)) for p, d, k in work]
    with ThreadPoolExecutor(max_workers=6) as pool:
        together = list(pool.map(lambda job: summary(ovalface.find(job[0], job[1], **job[2])), work))
    assert together == alone
    with ThreadPoolExecutor(max_workers=4) as pool:
        maps = list(pool.map(lambda p: ovalface.edges(p).tobytes(), pictures * 2))
    assert maps == [ovalface.edges(p).tobytes() for p in pictures * 2]


def test_a_progress_callback_that_raises_ends_find_with_its_exception(astronaut):
    def progress(fraction, faces):
        raise LookupError("from the callback")

    for detector, keywords in DETECTORS:
        with pytest.raises(LookupError, match="from the callback"):
            ovalface.find(astronaut, detector, progress=progress, **keywords)
    with pytest.raises(LookupError, match="from the callback"):
        ovalface.detect(astronaut, progress=lambda radius, score: progress(0, 0))


def test_a_progress_callback_returning_false_stops_the_detector(astronaut):
    calls = []

    def stop(fraction, faces):
        calls.append(fraction)
        return False

    assert ovalface.find(astronaut, "haar", progress=stop) == []
    assert calls == [0]
    assert ovalface.find(astronaut, "haar", progress=lambda f, n: None) != []
