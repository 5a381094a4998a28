#!/usr/bin/python3
"""Merges PDF/A files with each other and with ordinary files through quilldo and checks each
output with scripts/check-pdfa.py: an output that keeps a claim keeps its promise, and one that
cannot claims nothing (or a lower level), with quilldo naming on standard error the input that
broke it.

    check-pdfa-merges.py QUILLDO

The PDF/A inputs are made here: PDF/A-1b, 2b and 3b by ocrmypdf from a small image (without OCR,
so in well under a second each), and from the 2b one, with pikepdf, a level A file with a
structure tree, the same also claiming PDF/UA-1, and one whose form asks for new appearances.
Exit codes: 0 passes, 1 a merge failed or a check did, 77 ocrmypdf or pikepdf is missing."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check-pdfa.py")

try:
    import pikepdf
    from PIL import Image, ImageDraw
except ImportError as missing:
    print("check-pdfa-merges.py: %s (Debian: python3-pikepdf, python3-pil)" % missing, file=sys.stderr)
    sys.exit(77)


def make_inputs(folder):
    image = os.path.join(folder, "scan.png")
    picture = Image.new("L", (240, 120), 255)
    ImageDraw.Draw(picture).text((20, 50), "Archive page", fill=0)
    picture.save(image, dpi=(72, 72))
    made = {}
    for part in ("1", "2", "3"):
        path = os.path.join(folder, "pdfa-%sb.pdf" % part)
        subprocess.run(["ocrmypdf", "-q", "--tesseract-timeout", "0", "--image-dpi", "72", "--output-type",
                        "pdfa-" + part, image, path], check=True)
        made[part + "b"] = path

    def derived(name, level=None, ua=False, tagged=False, need_appearances=False):
        path = os.path.join(folder, name)
        with pikepdf.open(made["2b"]) as pdf:
            with pdf.open_metadata(set_pikepdf_as_editor=False, update_docinfo=False) as meta:
                if level:
                    meta["pdfaid:conformance"] = level
                if ua:
                    meta["{http://www.aiim.org/pdfua/ns/id/}part"] = "1"
            if tagged:
                page = pdf.pages[0].obj
                element = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.StructElem,
                                                               S=pikepdf.Name.Figure, Pg=page, K=0))
                parents = pikepdf.Dictionary(Nums=[0, pikepdf.Array([element])])
                root = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.StructTreeRoot, K=[element],
                                                            ParentTree=pdf.make_indirect(parents),
                                                            ParentTreeNextKey=1))
                element.P = root
                pdf.Root.StructTreeRoot = root
                pdf.Root.MarkInfo = pikepdf.Dictionary(Marked=True)
                page.StructParents = 0
            if need_appearances:
                pdf.Root.AcroForm = pikepdf.Dictionary(Fields=[], NeedAppearances=True)
            pdf.save(path)
        return path

    made["2a"] = derived("pdfa-2a.pdf", level="A", tagged=True)
    made["2a-ua"] = derived("pdfa-2a-ua.pdf", level="A", ua=True, tagged=True)
    made["2b-need"] = derived("pdfa-2b-need.pdf", need_appearances=True)

    # An ordinary file: a page drawn with a font that is not embedded.
    ordinary = os.path.join(folder, "ordinary.pdf")
    pdf = pikepdf.new()
    font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                BaseFont=pikepdf.Name.Helvetica))
    page = pdf.add_blank_page(page_size=(200, 100))
    page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
    page.Contents = pdf.make_stream(b"BT /F1 12 Tf 20 50 Td (plain) Tj ET")
    pdf.save(ordinary)
    made["ordinary"] = ordinary
    return made


# The inputs, the claim the output keeps (as check-pdfa.py --expect takes it), and the inputs
# (counted from 1) that quilldo names for a claim it did not keep.
CASES = [
    (["1b", "1b"], "1B", []),
    (["2b", "1b"], "2B", []),
    (["3b", "2b", "1b"], "3B", []),
    (["1b", "2b"], "none", [2]),
    (["2b", "3b"], "none", [2]),
    (["2b", "ordinary"], "none", [2]),
    (["1b", "ordinary", "1b"], "none", [2]),
    (["ordinary", "2b"], "none", []),
    (["2a"], "2A", []),
    (["2a", "2a"], "2U", [2]),
    (["2a", "2b"], "2B", [2]),
    (["2a-ua", "2a-ua"], "2U", [2, 2]),
    (["2a-ua", "2a"], "2U", [2, 2]),
    (["2b", "2b-need"], "none", [2]),
]


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    quilldo = argv[1]
    if shutil.which("ocrmypdf") is None:
        print("check-pdfa-merges.py: ocrmypdf is missing", file=sys.stderr)
        return 77
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        inputs = make_inputs(folder)
        for names, expect, warned in CASES:
            output = os.path.join(folder, "merged-" + "-".join(names) + ".pdf")
            merged = subprocess.run([quilldo] + [inputs[n] for n in names] + ["-o", output, "--json"],
                                    capture_output=True, text=True)
            label = " + ".join(names)
            if merged.returncode != 0:
                print("%s: quilldo failed: %s" % (label, merged.stderr.strip()))
                failures += 1
                continue
            named = [int(line.split(" ")[2]) for line in merged.stderr.splitlines()
                     if line.startswith("⚠️ 第 ")]
            if named != warned:
                print("%s: warnings name inputs %s, expected %s:\n%s" % (label, named, warned, merged.stderr))
                failures += 1
            reported = [w["input"] + 1 for w in json.loads(merged.stdout)["warnings"] if w["kind"] == "claim"]
            if reported != warned:
                print("%s: the report's claim warnings are about inputs %s, expected %s" % (label, reported, warned))
                failures += 1
            checked = subprocess.run([sys.executable, CHECK, "--expect", expect, output], capture_output=True,
                                     text=True)
            if checked.returncode != 0:
                print("%s: %s" % (label, checked.stdout.strip() + checked.stderr.strip()))
                failures += 1
            else:
                print("%s: %s" % (label, checked.stdout.strip().split(": ", 1)[1]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
