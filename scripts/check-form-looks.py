#!/usr/bin/python3
"""Merges forms written by different programs with quilldo, every pair in both orders, and checks
with check-render.py that every page draws as in its input: a field that takes its default
appearance (/DA) or alignment (/Q) from its form must be drawn as its own form says, whatever
the other input's form says.

    scripts/check-form-looks.py path/to/quilldo FORM_OR_FOLDER...

A folder stands for the PDF files in it; a path that does not exist is skipped and said so.

Where one input's form sets /NeedAppearances, the merged form does, and viewers redraw the
fields of the other input (by design): each input is compared as it draws when it sets it too.
poppler draws some fields differently once they are stored in object streams, as the merged
file stores them: each input is compared with its objects in object streams too. Exits 1 when a
merge fails or a page differs, 77 when a tool it needs is missing."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def needs_appearances(pdf):
    form = pdf.Root.get("/AcroForm")
    return form is not None and bool(form.get("/NeedAppearances", False))


def as_merged(pikepdf, path, redraw, target):
    """`path` as a viewer draws it in the merged file: redrawn where that file asks for it,
    its objects in object streams."""
    with pikepdf.open(path) as pdf:
        if redraw:
            pdf.Root.AcroForm.NeedAppearances = True
        pdf.save(target, object_stream_mode=pikepdf.ObjectStreamMode.generate)


def main(quilldo, paths):
    for tool in ("pdftoppm", "pdftotext", "pdffonts", "mutool"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is missing")
            return 77
    try:
        import pikepdf
    except ImportError:
        print("SKIP: python3-pikepdf is missing")
        return 77
    forms = []
    for path in paths:
        if os.path.isdir(path):
            forms += sorted(os.path.join(path, n) for n in os.listdir(path) if n.endswith(".pdf"))
        elif os.path.isfile(path):
            forms.append(path)
        else:
            print(f"SKIP {path}: not found")
    pairs = [(a, b) for a in forms for b in forms if a != b]
    if not pairs:
        print("FAIL: fewer than two forms")
        return 1
    failed = 0
    with tempfile.TemporaryDirectory(prefix="check-form-looks-") as scratch:
        for n, inputs in enumerate(pairs):
            label = " + ".join(os.path.basename(p) for p in inputs)
            output = os.path.join(scratch, f"merged-{n}.pdf")
            run = subprocess.run([quilldo, "--quiet", *inputs, "-o", output], capture_output=True,
                                 text=True, errors="replace")
            if run.returncode != 0:
                print(f"FAIL {label}: the merge failed: {run.stderr.strip()}")
                failed += 1
                continue
            with pikepdf.open(output) as merged:
                redraw = needs_appearances(merged)
            references = []
            for i, path in enumerate(inputs):
                references.append(os.path.join(scratch, f"{n}-{i}", os.path.basename(path)))
                os.mkdir(os.path.dirname(references[-1]))
                as_merged(pikepdf, path, redraw, references[-1])
            check = subprocess.run([sys.executable, os.path.join(HERE, "check-render.py"), output,
                                    *references], capture_output=True, text=True, errors="replace")
            report = (check.stdout + check.stderr).replace(output, "merged.pdf").replace(scratch, "")
            if check.returncode == 0:
                print(f"ok {label}")
            else:
                print(f"FAIL {label}\n  " + report.strip().replace("\n", "\n  "))
                failed += 1
    print(f"{len(pairs)} merges of forms checked, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
