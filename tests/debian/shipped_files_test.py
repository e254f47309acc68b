#!/usr/bin/env python3
"""What cmake --install puts in each component, and what the Debian source
package's .install and .examples files take from it, is exactly what
packaging/shipped-files.txt says each binary package holds.
    shipped_files_test.py SOURCE-DIR BUILD-TREE"""
import glob
import os
import subprocess
import sys
import tempfile

source, tree = sys.argv[1], sys.argv[2]
failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)
        print(f"FAIL: {message}", file=sys.stderr)


def listed():
    """Each package's installed places under /usr, from the list."""
    packages = {}
    with open(os.path.join(source, "packaging", "shipped-files.txt")) as file:
        for line in file:
            if not line.strip() or line.startswith("#"):
                continue
            trees, _, _, _, place, package, _ = line.split()
            if package != "-" and any(t == "source" or t.startswith("linux-") for t in trees.split(",")):
                packages.setdefault(package, set()).add("usr/" + place)
    return packages


def files_under(root):
    return {os.path.relpath(os.path.join(folder, name), root)
            for folder, _, names in os.walk(root) for name in names}


def install(root, *options):
    subprocess.run(["cmake", "--install", tree, "--prefix", "/usr", *options], check=True,
                   env=dict(os.environ, DESTDIR=root), stdout=subprocess.DEVNULL)
    return files_under(root)


def debhelper_selection(package, staged):
    """The files dh_install and dh_installexamples take from debian/tmp."""
    chosen = set()
    for kind in ("install", "examples"):
        path = os.path.join(source, "debian", f"{package}.{kind}")
        if not os.path.exists(path):
            continue
        with open(path) as file:
            for pattern in file.read().split():
                pattern = pattern.removeprefix("debian/tmp/")
                matches = [os.path.relpath(m, staged) for m in glob.glob(os.path.join(staged, pattern))]
                expect(matches, f"debian/{package}.{kind}: {pattern} matches nothing cmake --install puts")
                for match in matches:
                    chosen |= {m for m in files_under(staged) if m == match or m.startswith(match + "/")}
    return chosen


packages = listed()
with tempfile.TemporaryDirectory() as work:
    everything = install(os.path.join(work, "all"))
    expect(everything == set().union(*packages.values()),
           f"cmake --install: {sorted(everything ^ set().union(*packages.values()))} not as listed")
    for package, places in sorted(packages.items()):
        installed = install(os.path.join(work, package), "--component", package)
        expect(installed == places, f"component {package}: {sorted(installed ^ places)} not as listed")
        taken = debhelper_selection(package, os.path.join(work, "all"))
        expect(taken == places, f"debian/{package}.install and .examples: {sorted(taken ^ places)} not as listed")

with open(os.path.join(source, "debian", "control")) as file:
    control = {line.split(":", 1)[1].strip() for line in file if line.startswith("Package:")}
expect(control == set(packages), f"debian/control's packages {sorted(control)}, the list's {sorted(packages)}")
described = {os.path.basename(p).rsplit(".", 1)[0] for p in glob.glob(os.path.join(source, "debian", "*.install"))}
expect(described == set(packages), f"debian/*.install for {sorted(described)}, the list's {sorted(packages)}")
if not failures:
    print(f"cmake --install's components and debian/*.install: the {len(packages)} packages as listed")
sys.exit(1 if failures else 0)
