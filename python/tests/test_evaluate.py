"""evaluate against the command line's eval: the same per-picture counts,
summaries and ROC rows, on a few annotated pictures of bench/faces."""
import json

import pytest

import ovalface
from conftest import FACES, failure_line, run_cli

KEPT = ["astronaut", "grace_hopper", "composite_coffee", "camera"]


def annotations(tmp_path, extra=""):
    """The annotations of KEPT (from bench/faces), and `extra` after them."""
    blocks, lines = {}, (FACES / "annotations.txt").read_text().split("\n")
    i = 0
    while i < len(lines):
        if not lines[i].strip():
            i += 1
            continue
        count = int(lines[i + 1])
        blocks[lines[i].strip()] = lines[i:i + 2 + count]
        i += 2 + count
    path = tmp_path / "annotations.txt"
    path.write_text("\n".join(line for name in KEPT for line in blocks[name]) + "\n" + extra)
    return path


def roc_text(curve, continuous):
    """The rows as DiscROC.txt (or ContROC.txt) writes them."""
    g = lambda v: f"{v:g}"  # noqa: E731 - a C++ stream's default: six significant digits
    rate = curve["continuous_rate"] if continuous else curve["true_positive_rate"]
    rows = zip(rate, curve["false_positives"], curve["threshold"])
    return "".join(f"{g(r)} {g(f)}\n" if continuous else f"{g(r)} {g(f)} {g(t)}\n" for r, f, t in rows)


@pytest.mark.parametrize("detectors, keywords, flags", [
    (["hog", "haar"], {}, ["--detector", "hog,haar"]),
    (["template"], {"skin": "hsv", "min_size": 20, "ext": ".png"},
     ["--detector", "template", "--skin", "hsv", "--min-size", "20", "--ext", ".png"]),
], ids=["hog,haar, each picture's extension looked for", "template with options and --ext"])
def test_evaluate_counts_as_the_command_lines_eval(tmp_path, detectors, keywords, flags):
    file = annotations(tmp_path)
    _, out, _ = run_cli("eval", file, "--root", FACES, *flags, "--roc", tmp_path / "roc")
    printed = [json.loads(line) for line in out.splitlines()]
    result = ovalface.evaluate(file, FACES, detectors, **keywords)

    summaries = printed[-len(detectors):]
    assert len(result["summaries"]) == len(detectors)
    for got, line in zip(result["summaries"], summaries):
        for key in ("pictures", "faces", "found", "matched", "false_positives"):
            assert got[key] == line[key], key
        for key in ("recall", "precision"):
            assert round(got[key], 3) == line[key], key
    rows = printed[:-len(detectors)]
    assert result["pictures"] == rows
    for name in detectors:
        curve = result["roc"][name]
        assert roc_text(curve, False) == (tmp_path / "roc" / name / "DiscROC.txt").read_text()
        assert roc_text(curve, True) == (tmp_path / "roc" / name / "ContROC.txt").read_text()
    assert result["failures"] == []


def test_a_picture_that_fails_is_told_and_the_others_count(tmp_path):
    file = annotations(tmp_path, "missing_picture\n1\n10 8 1.570796 50 50 1\n")
    status, out, err = run_cli("eval", file, "--root", FACES, "--ext", "png", check=False)
    assert status == 1
    result = ovalface.evaluate(file, FACES, ext="png")
    failure, = result["failures"]
    assert failure_line(failure["file"], failure["message"]) == err.strip().splitlines()[0]
    assert result["summaries"][0]["pictures"] == len(KEPT) == json.loads(out.splitlines()[-1])["pictures"]


@pytest.mark.parametrize("text, words", [("astronaut\n1\n1 2 3\n", "annotations.txt:3"), ("astronaut\nmany\n", "annotations.txt:2")])
def test_a_broken_annotation_file_is_refused_with_evals_message(tmp_path, text, words):
    file = tmp_path / "annotations.txt"
    file.write_text(text)
    _, _, err = run_cli("eval", file, "--root", FACES, check=False)
    with pytest.raises(ovalface.Error) as caught:
        ovalface.evaluate(file, FACES)
    assert words in str(caught.value) and str(caught.value) in err


def test_evaluate_refuses_unknown_detectors_and_keywords(tmp_path):
    file = annotations(tmp_path)
    with pytest.raises(ValueError, match="Unknown face detector 'nosuch'"):
        ovalface.evaluate(file, FACES, ["nosuch"])
    with pytest.raises(ValueError, match="names hog twice"):
        ovalface.evaluate(file, FACES, ["hog", "hog"])
    with pytest.raises(TypeError, match="colour"):
        ovalface.evaluate(file, FACES, colour=2)
