"""The README's Python example, run: what it prints must be the text block
shown after it, so the README cannot drift from the module."""
import contextlib
import io
import re

from conftest import SOURCE


def test_the_readme_example_prints_what_the_readme_shows(tmp_path, monkeypatch):
    readme = (SOURCE / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("## Python: `import ovalface`"):]
    code, shown = re.search(r"```python\n(.*?)```.*?```text\n(.*?)```", section, re.S).groups()
    # Its paths are the project's; what it writes goes to a folder of its own.
    for name in ("samples", "bench"):
        (tmp_path / name).symlink_to(SOURCE / name)
    monkeypatch.chdir(tmp_path)
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(compile(code, "README.md", "exec"), {})
    assert printed.getvalue() == shown
