#!/usr/bin/python3
"""Checks what a PDF/A claim promises as far as it can be read off the file (no validator is
packaged in Debian): the claim itself (pdfaid:part and pdfaid:conformance of the XMP metadata),
the document information agreeing with the XMP, no object or cross-reference streams under part 1,
fonts embedded, no transparency under part 1, no /NeedAppearances, annotations with appearances
and print flags, a PDF/A output intent, embedded files (none under part 1, PDF/A ones under part
2), no encryption, and for level A (and a PDF/UA claim) every page in the structure tree.

    check-pdfa.py [--expect CLAIM] file.pdf

Prints the claim ("PDF/A-2B", "PDF/UA-1", or "no claim") and one line per broken rule. A file that
claims nothing passes. --expect names the claim the file must make: "2B", "1B+UA1", or "none".
Exit codes: 0 passes, 1 breaks a rule or claims otherwise, 2 usage, 77 pikepdf is missing."""

import datetime
import io
import re
import sys

try:
    import pikepdf
except ImportError:
    print("check-pdfa.py: pikepdf is missing (Debian: python3-pikepdf)", file=sys.stderr)
    sys.exit(77)

PDFAID = "{http://www.aiim.org/pdfa/ns/id/}"
PDFUAID = "{http://www.aiim.org/pdfua/ns/id/}"
DC = "{http://purl.org/dc/elements/1.1/}"
XMP = "{http://ns.adobe.com/xap/1.0/}"
PDF = "{http://ns.adobe.com/pdf/1.3/}"

# How deep resources (forms within forms) are walked.
MAX_DEPTH = 30


def claim_of(pdf):
    """(part, level, ua part) of the XMP, each None when absent."""
    meta = pdf.open_metadata()
    part = meta.get(PDFAID + "part")
    level = meta.get(PDFAID + "conformance")
    ua = meta.get(PDFUAID + "part")
    return (str(part).strip() if part else None, str(level).strip().upper() if level else None,
            str(ua).strip() if ua else None)


def claim_text(part, level, ua):
    words = []
    if part:
        words.append("PDF/A-%s%s" % (part, level or ""))
    if ua:
        words.append("PDF/UA-%s" % ua)
    return " ".join(words) or "no claim"


def expected_text(expect):
    if expect == "none":
        return "no claim"
    words = []
    for item in expect.split("+"):
        if item.upper().startswith("UA"):
            words.append("PDF/UA-" + item[2:])
        else:
            words.append("PDF/A-" + item.upper())
    return " ".join(words)


def pdf_date(text):
    m = re.match(r"^(?:D:)?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(Z|[+-]\d{2}'?\d{2}'?)?", text)
    if not m:
        return None
    year, month, day, hour, minute, second, zone = m.groups()
    offset = datetime.timedelta(0)
    if zone and zone != "Z":
        digits = re.sub(r"\D", "", zone)
        offset = datetime.timedelta(hours=int(digits[:2]), minutes=int(digits[2:4] or 0))
        if zone[0] == "-":
            offset = -offset
    return datetime.datetime(int(year), int(month or 1), int(day or 1), int(hour or 0), int(minute or 0),
                             int(second or 0), tzinfo=datetime.timezone(offset))


def xmp_date(text):
    m = re.match(r"^(\d{4})(?:-(\d{2}))?(?:-(\d{2}))?(?:T(\d{2}):(\d{2})(?::(\d{2}))?(?:\.\d+)?)?(Z|[+-]\d{2}:\d{2})?$",
                 text.strip())
    if not m:
        return None
    year, month, day, hour, minute, second, zone = m.groups()
    offset = datetime.timedelta(0)
    if zone and zone != "Z":
        offset = datetime.timedelta(hours=int(zone[1:3]), minutes=int(zone[4:6]))
        if zone[0] == "-":
            offset = -offset
    return datetime.datetime(int(year), int(month or 1), int(day or 1), int(hour or 0), int(minute or 0),
                             int(second or 0), tzinfo=datetime.timezone(offset))


def text_of(value):
    if isinstance(value, (list, tuple)):
        return "; ".join("" if item is None else str(item) for item in value)
    return "" if value is None else str(value)


def check_information(pdf, problems):
    info = pdf.trailer.get("/Info")
    if info is None:
        return
    meta = pdf.open_metadata()
    mirrored = [("/Title", DC + "title"), ("/Author", DC + "creator"), ("/Subject", DC + "description"),
                ("/Keywords", PDF + "Keywords"), ("/Creator", XMP + "CreatorTool"),
                ("/Producer", PDF + "Producer"), ("/Trapped", PDF + "Trapped")]
    for entry, prop in mirrored:
        if entry not in info:
            continue
        value = info[entry]
        wanted = str(value)[1:] if isinstance(value, pikepdf.Name) else str(value)
        if prop not in meta:
            problems.append("Info %s %r has no XMP %s" % (entry, wanted, prop))
        elif text_of(meta[prop]) != wanted:
            problems.append("Info %s %r, XMP %s %r" % (entry, wanted, prop, text_of(meta[prop])))
    for entry, prop in [("/CreationDate", XMP + "CreateDate"), ("/ModDate", XMP + "ModifyDate")]:
        if entry not in info:
            continue
        wanted = pdf_date(str(info[entry]))
        if prop not in meta:
            problems.append("Info %s has no XMP %s" % (entry, prop))
        elif wanted is None or xmp_date(text_of(meta[prop])) != wanted:
            problems.append("Info %s %r, XMP %s %r" % (entry, str(info[entry]), prop, text_of(meta[prop])))


def check_file_structure(path, problems):
    data = open(path, "rb").read()
    if re.search(rb"/Type\s*/ObjStm", data):
        problems.append("object streams under part 1")
    at = data.rfind(b"startxref")
    m = re.match(rb"startxref\s+(\d+)", data[at:]) if at >= 0 else None
    if not m or not data[int(m.group(1)):].startswith(b"xref"):
        problems.append("a cross-reference stream (or none) under part 1")


def values(d):
    """The values of a dictionary, none of anything else."""
    return [d[k] for k in d.keys()] if isinstance(d, pikepdf.Dictionary) else []


def resources_of(holder):
    res = holder.get("/Resources")
    return res if isinstance(res, pikepdf.Dictionary) else None


class Walk:
    """Every font, graphics state, form and image that pages and appearances reach."""

    def __init__(self):
        self.seen = set()
        self.fonts = []
        self.states = []
        self.xobjects = []

    def first_time(self, obj):
        if not obj.is_indirect:
            return True
        key = obj.objgen
        if key in self.seen:
            return False
        self.seen.add(key)
        return True

    def resources(self, res, depth):
        if res is None or depth > MAX_DEPTH:
            return
        for font in values(res.get("/Font")):
            if isinstance(font, pikepdf.Dictionary) and self.first_time(font):
                self.fonts.append(font)
                if font.get("/Subtype") == "/Type3":
                    self.resources(resources_of(font), depth + 1)
        for state in values(res.get("/ExtGState")):
            if isinstance(state, pikepdf.Dictionary) and self.first_time(state):
                self.states.append(state)
        for xobject in values(res.get("/XObject")):
            if isinstance(xobject, pikepdf.Stream) and self.first_time(xobject):
                self.xobjects.append(xobject)
                if xobject.get("/Subtype") == "/Form":
                    self.resources(resources_of(xobject), depth + 1)

    def appearance(self, ap, depth=0):
        if depth > 3:
            return
        if isinstance(ap, pikepdf.Stream):
            if self.first_time(ap):
                self.xobjects.append(ap)
                self.resources(resources_of(ap), 1)
        elif isinstance(ap, pikepdf.Dictionary):
            for value in values(ap):
                self.appearance(value, depth + 1)


def font_embedded(font):
    subtype = font.get("/Subtype")
    if subtype == "/Type3":
        return True
    if subtype == "/Type0":
        descendants = font.get("/DescendantFonts")
        if not isinstance(descendants, pikepdf.Array) or len(descendants) == 0:
            return False
        font = descendants[0]
    descriptor = font.get("/FontDescriptor")
    return isinstance(descriptor, pikepdf.Dictionary) and any(
        key in descriptor for key in ("/FontFile", "/FontFile2", "/FontFile3"))


def check_contents(pdf, part, problems):
    walk = Walk()
    for number, page in enumerate(pdf.pages, 1):
        walk.resources(page.obj.get("/Resources") if "/Resources" in page.obj else page.Resources, 0)
        if part == "1" and page.obj.get("/Group") is not None and page.obj.Group.get("/S") == "/Transparency":
            problems.append("page %d: a transparency group under part 1" % number)
        for annot in page.obj.get("/Annots") or []:
            if not isinstance(annot, pikepdf.Dictionary):
                continue
            subtype = annot.get("/Subtype")
            if subtype == "/Popup":
                continue
            flags = int(annot.get("/F", 0))
            if not flags & 4 or flags & (1 | 2 | 32):
                problems.append("page %d: a %s annotation without the print flag (or hidden)" % (number, subtype))
            if subtype != "/Link" and "/N" not in (annot.get("/AP") or {}):
                problems.append("page %d: a %s annotation without a normal appearance" % (number, subtype))
            if subtype == "/FileAttachment" and part == "1":
                problems.append("page %d: a file attachment under part 1" % number)
            walk.appearance(annot.get("/AP"))
    for font in walk.fonts:
        if not font_embedded(font):
            problems.append("font %s not embedded" % font.get("/BaseFont"))
    if part == "1":
        for state in walk.states:
            mask = state.get("/SMask")
            if mask is not None and mask != "/None":
                problems.append("a soft mask under part 1")
            for key in ("/CA", "/ca"):
                if key in state and float(state[key]) != 1.0:
                    problems.append("%s %s under part 1" % (key, state[key]))
            if state.get("/BM") not in (None, "/Normal", "/Compatible"):
                problems.append("blend mode %s under part 1" % state.get("/BM"))
        for xobject in walk.xobjects:
            group = xobject.get("/Group")
            if isinstance(group, pikepdf.Dictionary) and group.get("/S") == "/Transparency":
                problems.append("a transparency group under part 1")
            if "/SMask" in xobject:
                problems.append("an image soft mask under part 1")


def embedded_files(pdf):
    names = pdf.Root.get("/Names")
    tree = names.get("/EmbeddedFiles") if isinstance(names, pikepdf.Dictionary) else None
    if tree is None:
        return []
    found = []
    pending = [tree]
    while pending and len(found) < 10000:
        node = pending.pop()
        if not isinstance(node, pikepdf.Dictionary):
            continue
        pending.extend(node.get("/Kids") or [])
        items = node.get("/Names") or []
        for i in range(1, len(items), 2):
            found.append(items[i])
    return found


def check_catalog(pdf, part, level, ua, problems):
    if pdf.is_encrypted:
        problems.append("encrypted")
    form = pdf.Root.get("/AcroForm")
    if isinstance(form, pikepdf.Dictionary) and bool(form.get("/NeedAppearances", False)):
        problems.append("/NeedAppearances true")
    intents = pdf.Root.get("/OutputIntents") or []
    if not any(isinstance(i, pikepdf.Dictionary) and i.get("/S") == "/GTS_PDFA1" and "/DestOutputProfile" in i
               for i in intents):
        problems.append("no PDF/A output intent with a profile")
    files = embedded_files(pdf)
    if part == "1" and files:
        problems.append("embedded files under part 1")
    if part == "2":
        for spec in files:
            ef = spec.get("/EF") if isinstance(spec, pikepdf.Dictionary) else None
            stream = ef.get("/F") if isinstance(ef, pikepdf.Dictionary) else None
            if not isinstance(stream, pikepdf.Stream):
                continue
            try:
                inner = pikepdf.open(io.BytesIO(stream.read_bytes()))
                inner_part = claim_of(inner)[0]
            except Exception:  # noqa: BLE001 - any unreadable attachment is not PDF/A
                inner_part = None
            if inner_part is None:
                problems.append("an embedded file that is not PDF/A under part 2")
    if level == "A" or ua:
        check_structure(pdf, problems)


def check_structure(pdf, problems):
    if "/StructTreeRoot" not in pdf.Root:
        problems.append("no structure tree under level A or PDF/UA")
    mark = pdf.Root.get("/MarkInfo")
    if not isinstance(mark, pikepdf.Dictionary) or not bool(mark.get("/Marked", False)):
        problems.append("not marked as tagged under level A or PDF/UA")
    for number, page in enumerate(pdf.pages, 1):
        if "/StructParents" not in page.obj and page.obj.get("/Contents") is not None:
            problems.append("page %d outside the structure tree" % number)


def check(path):
    """The claim's text and the rules it breaks."""
    problems = []
    with pikepdf.open(path) as pdf:
        part, level, ua = claim_of(pdf)
        if not part and not ua:
            return claim_text(part, level, ua), problems
        check_information(pdf, problems)
        if part == "1":
            check_file_structure(path, problems)
        if part:
            check_contents(pdf, part, problems)
            check_catalog(pdf, part, level, ua, problems)
        elif ua:
            check_structure(pdf, problems)
        return claim_text(part, level, ua), problems


def main(argv):
    expect = None
    args = argv[1:]
    if len(args) == 3 and args[0] == "--expect":
        expect, args = args[1], args[2:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    claim, problems = check(args[0])
    print("%s: %s" % (args[0], claim))
    for problem in problems:
        print("  " + problem)
    if expect is not None and expected_text(expect) != claim:
        print("  claims %s, expected %s" % (claim, expected_text(expect)))
        return 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
