#!/usr/bin/python3
"""Merges real-world files with quilldo and checks each merge with check-render.py: every file of
the corpus once as the first input and once as a later one (beside its neighbours in name
order), two forms of which one asks viewers to redraw fields, and the Debian manuals found on
this machine, all in one merge.

    scripts/check-render-merges.py path/to/quilldo path/to/corpus

A file that cannot be merged even alone is skipped, with quilldo's reason. Exits 1 when a merge
that should work fails or check-render.py finds a difference that is not listed below as
expected; 77 when a tool it needs is missing."""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# Debian manuals: small, and installed with packages the tests need anyway (bzip2-doc is in
# scripts/deps-extra-test.txt, zlib1g-dev comes with libqpdf-dev, fontconfig with GTK).
MANUALS = [
    "/usr/share/doc/bzip2/manual.pdf.gz",
    "/usr/share/doc/fontconfig/fontconfig-user.pdf.gz",
    "/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz",
]

# Merges whose differences are known faults still to be fixed, by the inputs' names: the
# reason is printed, and the merge fails the check once it no longer differs (so that the
# entry is removed with the fix).
EXPECTED: dict = {}


def merge(quilldo, inputs, output):
    """None on success, else quilldo's failure text."""
    run = subprocess.run([quilldo] + inputs + ["-o", output], capture_output=True, text=True,
                         errors="replace")
    return None if run.returncode == 0 else (run.stderr.strip() or f"exit {run.returncode}")


def is_pdf20(path):
    """The version by the catalog's /Version, else by the header."""
    import pikepdf
    try:
        with pikepdf.open(path) as pdf:
            version = str(pdf.Root.get("/Version", "")).lstrip("/") or pdf.pdf_version
    except pikepdf.PdfError:
        with open(path, "rb") as f:
            head = f.read(1024)
        at = head.find(b"%PDF-")
        version = head[at + 5:at + 8].decode("latin-1") if at >= 0 else ""
    return version == "2.0"


def check(output, inputs):
    run = subprocess.run([sys.executable, os.path.join(HERE, "check-render.py"), output] + inputs,
                         capture_output=True, text=True, errors="replace")
    return run.returncode, run.stdout + run.stderr


def main(quilldo, corpus):
    for tool in ("pdftoppm", "pdftotext", "pdffonts", "mutool"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is missing")
            return 77
    try:
        import pikepdf  # noqa: F401  (check-render.py reads with it)
    except ImportError:
        print("SKIP: python3-pikepdf is missing")
        return 77
    started = time.monotonic()
    failed = 0
    with tempfile.TemporaryDirectory(prefix="check-render-merges-") as scratch:
        if not os.path.isdir(corpus):
            print(f"SKIP corpus {corpus}: not found")
        files = sorted(os.path.join(root, name) for root, _, names in os.walk(corpus)
                       for name in names if name.endswith(".pdf"))
        mergeable = []
        for path in files:
            why = merge(quilldo, [path], os.path.join(scratch, "alone.pdf"))
            if why is None:
                mergeable.append(path)
            else:
                print(f"SKIP {os.path.relpath(path, corpus)}: does not merge even alone: "
                      f"{why.splitlines()[0]}")
        # A PDF 2.0 file cannot follow an older first input, by design: each kind goes round
        # its own ring.
        groups = []
        for ring in ([p for p in mergeable if is_pdf20(p)], [p for p in mergeable if not is_pdf20(p)]):
            if len(ring) > 1:
                groups += [[ring[i], ring[(i + 1) % len(ring)]] for i in range(len(ring))]
        # Fields of one input redrawn because another asks for it (/NeedAppearances): by design,
        # and said so.
        for pair in (["opt_demo.pdf", "bug1669099.pdf"], ["bug1669099.pdf", "opt_demo.pdf"]):
            found = [next((p for p in mergeable if os.path.basename(p) == name), None) for name in pair]
            if None not in found:
                groups.append(found)
        manuals = []
        for source in MANUALS:
            if not os.path.exists(source):
                print(f"SKIP manual {source}: not installed")
                continue
            target = os.path.join(scratch, os.path.basename(source).removesuffix(".gz"))
            with (gzip.open if source.endswith(".gz") else open)(source, "rb") as f, \
                    open(target, "wb") as t:
                shutil.copyfileobj(f, t)
            manuals.append(target)
        if manuals:
            groups.append(manuals)

        for n, inputs in enumerate(groups):
            names = tuple(os.path.basename(p) for p in inputs)
            label = " + ".join(names)
            output = os.path.join(scratch, f"merged-{n}.pdf")
            why = merge(quilldo, inputs, output)
            if why is not None:
                print(f"FAIL {label}: the merge failed: {why}")
                failed += 1
                continue
            code, report = check(output, inputs)
            report = report.replace(output, "merged.pdf")
            expected = EXPECTED.get(names)
            if code == 0 and expected is None:
                said = [line for line in report.splitlines() if line.startswith(("BY DESIGN", "NOTE"))]
                print(f"ok {label}" + "".join("\n  " + line for line in said))
            elif code == 1 and expected is not None:
                print(f"XFAIL {label}: {expected}")
            else:
                print(f"FAIL {label}" + (": listed as expected to differ, but does not"
                                         if code == 0 else ""))
                print("  " + report.strip().replace("\n", "\n  "))
                failed += 1
    print(f"{len(groups)} merges checked in {time.monotonic() - started:.0f} s, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
