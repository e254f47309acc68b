#!/usr/bin/env python3
"""The README and the pages under docs/: every relative link reaches a file
and, with #anchor, a heading of it (as GitHub names headings); the README
stays a front page; and the blocks that the real-host tests take from the
pages as typed are where those tests look, since those tests skip wherever
their host is not installed.
    links_test.py SOURCE_DIR"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1]).resolve()
pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
failures = []


def prose(text):
    """The lines outside fenced code blocks."""
    fenced = False
    for line in text.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced:
            yield line


def anchors(path):
    found, seen = set(), {}
    for line in prose(path.read_text(encoding="utf-8")):
        heading = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not heading:
            continue
        slug = re.sub(r"[^\w\- ]", "", heading.group(1).replace("`", "").lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


for page in pages:
    for line in prose(page.read_text(encoding="utf-8")):
        for target in re.findall(r"\]\(([^)\s]+)\)", line):
            if re.match(r"[a-z]+:", target):
                continue
            file_part, _, anchor = target.partition("#")
            linked = (page.parent / file_part).resolve() if file_part else page
            where = f"{page.relative_to(root)}: ({target})"
            if not linked.exists():
                failures.append(f"{where}: no such file")
            elif anchor and (linked.suffix != ".md" or anchor not in anchors(linked)):
                failures.append(f"{where}: no heading #{anchor} in {linked.relative_to(root)}")

lines = len((root / "README.md").read_text(encoding="utf-8").splitlines())
if lines > 200:
    failures.append(f"README.md has {lines} lines; the front page keeps to 200 and links the rest")

hosts = (root / "docs" / "hosts.md").read_text(encoding="utf-8")
for name in re.findall(r"run_recipe (\S+)|recipe_block (\S+)", "".join(
        path.read_text(encoding="utf-8") for path in sorted((root / "tests" / "vst_hosts").glob("*_test.sh")))):
    name = name[0] or name[1]
    if f"<!-- recipe: {name} -->" not in hosts:
        failures.append(f"docs/hosts.md has no recipe '{name}', which tests/vst_hosts runs")
players = (root / "docs" / "players.md").read_text(encoding="utf-8")
if not re.search(r"^af=lavfi=\[lv2=", players, re.M):
    failures.append("docs/players.md has no mpv.conf line for tests/players/mpv.sh")

for failure in failures:
    print(failure)
print(f"{len(pages)} pages checked, {len(failures)} faults")
sys.exit(1 if failures else 0)
