#!/usr/bin/env bash
# Merges nine workloads with quilldo and with other PDF mergers, and prints
# one table per workload and CPU count: median wall time, peak memory, output
# size, both measures as ratios to qpdf and to mutool (the fastest peer), and
# whether quilldo meets its target there.
#
#   bash bench/run.sh              # W1 to W4, 5 runs each (W5 to W9 when named; W5: 0.6 GB of scans)
#   RUNS=3 bash bench/run.sh W1    # some workloads, fewer runs
#   CPUS="all 2 1" bash bench/run.sh W9   # on all allowed CPUs, then on the first 2, then on the first 1
#   MERGERS="quilldo mutool" bash bench/run.sh W9   # fewer mergers (the targets' own always run)
#   TIME_LIMIT=300 bash bench/run.sh W7   # stop a merger after 300 s, not 120 s
#   QUILLDO=path/to/quilldo bash bench/run.sh
#   BENCH_CMAKE_ARGS=-DFOLIMO_DIALOGS=none bash bench/run.sh
#
# Installs nothing: it checks its tools and says what is missing. The
# workloads are built once into bench/work/ (git-ignored) from the PDF
# manuals that Debian packages install under /usr/share/doc.
set -euo pipefail
# Decimal points, whatever the caller's locale.
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
work=$here/work
runs=${RUNS:-5}
timeLimit=${TIME_LIMIT:-120}
workloads=("$@")
[ ${#workloads[@]} -gt 0 ] || workloads=(W1 W2 W3 W4)

missing=()
for tool in qpdf mutool pdfunite pdftoppm pdffonts convert cmake ninja taskset; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -x /usr/bin/time ] || missing+=(/usr/bin/time)
[ -x /usr/bin/python3 ] || missing+=(/usr/bin/python3)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Missing: ${missing[*]}" >&2
  echo "Install with: apt-get install -y qpdf mupdf-tools poppler-utils imagemagick time cmake ninja-build python3 util-linux" >&2
  exit 1
fi

# The CPUs this process may run on (its own affinity, which a container or
# an outer taskset may have narrowed), one a line.
allowed_cpus() {
  local key value part
  while read -r key value; do
    [ "$key" = Cpus_allowed_list: ] || continue
    local parts=()
    IFS=, read -ra parts <<<"$value"
    for part in "${parts[@]}"; do
      case $part in
        *-*) seq "${part%-*}" "${part#*-}" ;;
        *) echo "$part" ;;
      esac
    done
  done </proc/$$/status
}

mapfile -t allowed < <(allowed_cpus)
[ ${#allowed[@]} -gt 0 ] || { echo "Cannot read this process's CPUs from /proc/$$/status." >&2 && exit 1; }
read -ra cpuCounts <<<"${CPUS:-all}"
[ ${#cpuCounts[@]} -gt 0 ] || cpuCounts=(all)
# For each CPU count: how many CPUs, and the list that taskset is given.
declare -A cpuNumber=() cpuList=()
for count in "${cpuCounts[@]}"; do
  n=$count
  [ "$count" = all ] && n=${#allowed[@]}
  if ! [[ $n =~ ^[1-9][0-9]*$ ]]; then
    echo "CPUS: \"$count\" is neither \"all\" nor a number of CPUs." >&2
    exit 2
  fi
  if [ "$n" -gt ${#allowed[@]} ]; then
    echo "CPUS: $n CPUs asked for, this process may run on ${#allowed[@]}." >&2
    exit 2
  fi
  cpuNumber[$count]=$n
  cpuList[$count]=$(printf '%s\n' "${allowed[@]:0:n}" | paste -sd,)
done

if [ -z "${QUILLDO:-}" ]; then
  echo "Building quilldo (Release) in build-bench/ ..." >&2
  cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIMO_BUILD_TESTS=OFF \
    ${BENCH_CMAKE_ARGS:-} >/dev/null
  cmake --build "$root/build-bench" --target quilldo >/dev/null
  QUILLDO=$root/build-bench/cmd/cli/quilldo
fi

# qpdf exits 3 when it only warned; no count at all means not a PDF.
npages() {
  local n
  n=$(qpdf --show-npages "$1" 2>/dev/null) || true
  echo "${n:-0}"
}

# The manuals, unpacked once, with their page counts ("pages path" lines).
sources() {
  local dir=$work/sources
  if [ ! -f "$dir/list" ]; then
    mkdir -p "$dir"
    : >"$dir/list.tmp"
    local f name
    for f in /usr/share/doc/*/*.pdf /usr/share/doc/*/*.pdf.gz; do
      [ -e "$f" ] || continue
      name=$(basename "$(dirname "$f")")-$(basename "$f" .gz)
      case $f in
        *.gz) zcat "$f" >"$dir/$name" 2>/dev/null || continue ;;
        *) cp "$f" "$dir/$name" ;;
      esac
      local n
      n=$(npages "$dir/$name")
      [ "$n" -gt 0 ] && echo "$n $dir/$name" >>"$dir/list.tmp"
    done
    sort -rn "$dir/list.tmp" >"$dir/list"
    rm -f "$dir/list.tmp"
  fi
  cat "$dir/list"
}

need_manual_pages() {
  local largest
  largest=$(sources | head -n1 | cut -d' ' -f1)
  if [ "${largest:-0}" -lt 100 ]; then
    echo "No PDF manual of 100 pages or more under /usr/share/doc." >&2
    echo "Install some with: apt-get install -y valgrind nettle-dev gnucobol3 libtasn1-doc shared-mime-info bzip2-doc zlib1g-dev" >&2
    exit 1
  fi
}

# mutool create's description of a page that shows one image over the whole
# media box: "image_page FILE IMAGE WIDTH HEIGHT" (in points).
image_page() {
  printf '%%%%MediaBox 0 0 %s %s\n%%%%Image Im0 %s\nq %s 0 0 %s 0 0 cm /Im0 Do Q\n' "$3" "$4" "$2" "$3" "$4" >"$1"
}

# "interleave OUT TEXT FIRST TEXT_PAGES IMAGES IMAGE_PAGES BLOCKS": BLOCKS
# times the next TEXT_PAGES pages of the manual TEXT (from page FIRST on),
# each time followed by the next IMAGE_PAGES pages of IMAGES.
interleave() {
  local out=$1 text=$2 first=$3 textPages=$4 images=$5 imagePages=$6 blocks=$7
  local args=() b
  for b in $(seq 0 $((blocks - 1))); do
    args+=("$text" "$((first + b * textPages))-$((first + (b + 1) * textPages - 1))"
      "$images" "$((b * imagePages + 1))-$(((b + 1) * imagePages))")
  done
  qpdf --empty --pages "${args[@]}" -- "$out" 2>/dev/null || [ $? -eq 3 ]
}

# W1: 200 text documents of 10 to 50 pages, cut from the manuals.
build_w1() {
  local out=$work/W1
  [ -f "$out/.done" ] && return
  need_manual_pages
  rm -rf "$out" && mkdir -p "$out"
  mapfile -t list < <(sources)
  local i=0 tries=0
  while [ $i -lt 200 ]; do
    local len=$((10 + (i * 17) % 41))
    local entry=${list[$(((i + tries) % ${#list[@]}))]}
    local pages=${entry%% *} src=${entry#* }
    if [ "$pages" -lt "$len" ]; then
      tries=$((tries + 1))
      continue
    fi
    local first=$((1 + (i * 31) % (pages - len + 1)))
    local streams=preserve
    [ $((i % 2)) -eq 1 ] && streams=generate
    qpdf --object-streams=$streams --empty --pages "$src" "$first-$((first + len - 1))" -- \
      "$(printf '%s/doc-%03d.pdf' "$out" $i)" 2>/dev/null || [ $? -eq 3 ]
    i=$((i + 1))
  done
  touch "$out/.done"
}

# W2: 20 documents of 100 pages, 20 of them full-page photographs (JPEG).
build_w2() {
  local out=$work/W2
  [ -f "$out/.done" ] && return
  need_manual_pages
  rm -rf "$out" && mkdir -p "$out"
  local tmp=$work/W2-images
  rm -rf "$tmp" && mkdir -p "$tmp"
  local k d
  for k in $(seq 0 19); do
    convert -seed $((k + 1)) -size 1024x768 plasma: -quality 80 "$tmp/base-$k.jpg"
  done
  local text
  text=$(sources | head -n1 | cut -d' ' -f2-)
  local textpages
  textpages=$(npages "$text")
  for d in $(seq 0 19); do
    local pagefiles=()
    for k in $(seq 0 19); do
      # Each document gets its own variant of every photograph.
      convert "$tmp/base-$k.jpg" -roll +$((d * 37))+$((d * 23)) -modulate 100,100,$((60 + d * 4)) \
        -quality 80 "$tmp/img-$k.jpg"
      image_page "$tmp/page-$k.txt" "$tmp/img-$k.jpg" 1024 768
      pagefiles+=("$tmp/page-$k.txt")
    done
    mutool create -o "$tmp/images.pdf" "${pagefiles[@]}"
    local first=$((1 + (d * 15) % (textpages - 80 + 1)))
    interleave "$(printf '%s/doc-%02d.pdf' "$out" "$d")" "$text" "$first" 40 "$tmp/images.pdf" 10 2
  done
  rm -rf "$tmp"
  touch "$out/.done"
}

# W3: 1,100 one-page documents, merged under an open-file limit of 1,024.
build_w3() {
  local out=$work/W3
  [ -f "$out/.done" ] && return
  need_manual_pages
  rm -rf "$out" && mkdir -p "$out"
  local tmp=$work/W3-split
  rm -rf "$tmp" && mkdir -p "$tmp"
  local round=0 n=0
  while [ $n -lt 1100 ]; do
    # Later rounds write object streams, so that repeated pages differ in bytes.
    local streams=preserve
    [ $round -gt 0 ] && streams=generate
    while read -r _ src; do
      qpdf --object-streams=$streams --split-pages "$src" "$tmp/r$round-$(basename "$src" .pdf)-%d.pdf" \
        2>/dev/null || [ $? -eq 3 ]
    done < <(sources)
    n=$(find "$tmp" -name '*.pdf' | wc -l)
    round=$((round + 1))
  done
  local i=0 f
  while read -r f; do
    [ $i -ge 1100 ] && break
    mv "$f" "$(printf '%s/page-%04d.pdf' "$out" $i)"
    i=$((i + 1))
  done < <(find "$tmp" -name '*.pdf' | sort -V)
  rm -rf "$tmp"
  touch "$out/.done"
}

# W4: 15 documents of 120 pages: 90 manual pages and 30 bilevel fax pages
# (CCITT Group 4, 1728×2200), in three blocks. Every fax page is a different
# manual page, so no two documents share an image.
build_w4() {
  local out=$work/W4
  [ -f "$out/.done" ] && return
  need_manual_pages
  mapfile -t list < <(sources)
  local available=0 entry
  for entry in "${list[@]}"; do available=$((available + ${entry%% *})); done
  if [ "$available" -lt 450 ]; then
    echo "W4 needs 450 manual pages under /usr/share/doc; there are $available." >&2
    echo "Install some with: apt-get install -y valgrind nettle-dev gnucobol3 libtasn1-doc shared-mime-info bzip2-doc zlib1g-dev" >&2
    exit 1
  fi
  rm -rf "$out" && mkdir -p "$out"
  local tmp=$work/W4-fax
  local text=${list[0]#* } textpages=${list[0]%% *}
  # The fax pages walk through all manuals in turn: source index, page.
  local source=0 page=0 d k
  for d in $(seq 0 14); do
    rm -rf "$tmp" && mkdir -p "$tmp"
    local pagefiles=()
    for k in $(seq 0 29); do
      page=$((page + 1))
      if [ $page -gt "${list[$source]%% *}" ]; then
        source=$((source + 1))
        page=1
      fi
      # A scanner's threshold: mono rendering, dithered where the page is grey.
      pdftoppm -mono -singlefile -f $page -l $page -scale-to-x 1728 -scale-to-y 2200 \
        "${list[$source]#* }" "$(printf '%s/fax-%02d' "$tmp" "$k")"
      image_page "$tmp/page-$k.txt" "$(printf '%s/fax-%02d.tif' "$tmp" "$k")" 622 792
      pagefiles+=("$tmp/page-$k.txt")
    done
    # mutool create keeps a Group 4 TIFF's data as it is (/CCITTFaxDecode).
    convert "$tmp"/fax-*.pbm -compress Group4 +adjoin "$tmp/fax-%02d.tif"
    mutool create -o "$tmp/fax.pdf" "${pagefiles[@]}"
    local first=$((1 + (d * 19) % (textpages - 90 + 1)))
    interleave "$(printf '%s/doc-%02d.pdf' "$out" "$d")" "$text" "$first" 30 "$tmp/fax.pdf" 10 3
  done
  rm -rf "$tmp"
  local fax
  fax=$(mutool show "$out/doc-00.pdf" grep | grep -c '/CCITTFaxDecode' || true)
  if [ "$fax" -ne 30 ]; then
    echo "W4: expected 30 CCITT Group 4 images in doc-00.pdf, found $fax." >&2
    exit 1
  fi
  touch "$out/.done"
}

# W5: two scans of about 285 MB (every page a distinct full-page JPEG, as a
# scanner writes them: each of its own size) with a 36-page manual between.
build_w5() {
  local out=$work/W5
  [ -f "$out/.done" ] && return
  need_manual_pages
  rm -rf "$out" && mkdir -p "$out"
  local tmp=$work/W5-scans
  mkdir -p "$tmp"
  bash "$here/make-scan.sh" "$tmp" 285000000 "$out/a-scan.pdf" 1
  bash "$here/make-scan.sh" "$tmp" 285000000 "$out/c-scan.pdf" 2
  local text
  text=$(sources | head -n1 | cut -d' ' -f2-)
  qpdf --empty --pages "$text" 1-36 -- "$out/b-manual.pdf" 2>/dev/null || [ $? -eq 3 ]
  rm -rf "$tmp"
  touch "$out/.done"
}

# W6: 15 text documents of about 620 KB, each a page range of every manual
# that embeds its fonts, so that the same font subsets recur from document
# to document. The ranges, each starting elsewhere in its manual, grow a page
# at a time, one manual after the other, until the document is big enough.
build_w6() {
  local out=$work/W6
  [ -f "$out/.done" ] && return
  need_manual_pages
  local manuals=() entry
  while read -r entry; do
    pdffonts "${entry#* }" 2>/dev/null | awk 'NR > 2 && $(NF - 4) == "yes" { found = 1 } END { exit !found }' &&
      manuals+=("$entry")
  done < <(sources)
  if [ ${#manuals[@]} -lt 3 ]; then
    echo "W6 needs three manuals with embedded fonts under /usr/share/doc; there are ${#manuals[@]}." >&2
    echo "Install some with: apt-get install -y valgrind nettle-dev gnucobol3 libtasn1-doc shared-mime-info bzip2-doc zlib1g-dev fontconfig" >&2
    exit 1
  fi
  rm -rf "$out" && mkdir -p "$out"
  local d step m doc
  for d in $(seq 0 14); do
    doc=$(printf '%s/doc-%02d.pdf' "$out" "$d")
    local lengths=()
    for m in "${!manuals[@]}"; do lengths[m]=1; done
    for step in $(seq 0 1000); do
      [ "$step" -gt 0 ] && m=$(((step - 1) % ${#manuals[@]})) && lengths[m]=$((lengths[m] + 1))
      local args=()
      for m in "${!manuals[@]}"; do
        local pages=${manuals[m]%% *} n=${lengths[m]}
        [ "$n" -gt "$pages" ] && n=$pages
        local first=$((1 + (d * 13) % (pages - n + 1)))
        args+=("${manuals[m]#* }" "$first-$((first + n - 1))")
      done
      qpdf --empty --pages "${args[@]}" -- "$doc" 2>/dev/null || [ $? -eq 3 ]
      [ "$(stat -c %s "$doc")" -ge 620000 ] && break
    done
  done
  touch "$out/.done"
}

# "build_generated NAME SCRIPT DOCUMENT": a page cut from a manual, then the
# document DOCUMENT that the Python script SCRIPT of bench/ writes.
build_generated() {
  local out=$work/$1
  [ -f "$out/.done" ] && return
  need_manual_pages
  rm -rf "$out" && mkdir -p "$out"
  qpdf --empty --pages "$(sources | head -n1 | cut -d' ' -f2-)" 1 -- "$out/a-page.pdf" 2>/dev/null || [ $? -eq 3 ]
  /usr/bin/python3 "$here/$2" "$out/$3"
  touch "$out/.done"
}

# W7: a page cut from a manual, then a page that reaches 10^6 tiny objects
# (bench/make-objects.py, about 60 MB).
build_w7() { build_generated W7 make-objects.py b-objects.pdf; }

# W8: a page cut from a manual, then 100,000 pages in a balanced page tree
# (bench/make-pages.py, about 10 MB).
build_w8() { build_generated W8 make-pages.py b-pages.pdf; }

# W9: the 250 largest PDF manuals that Debian's TeX Live documentation
# packages install (about 272 MB, 16,664 pages), largest first: real
# documents as many versions of TeX engines wrote them, with links, outlines
# and object streams. They lie deeper than /usr/share/doc/*/, so sources()
# never takes them into W1 to W8.
build_w9() {
  local out=$work/W9
  [ -f "$out/.done" ] && return
  local packages=(texlive-pictures-doc texlive-latex-base-doc) absent=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q ' installed$' || absent+=("$p")
  done
  if [ ${#absent[@]} -gt 0 ]; then
    echo "W9 needs the manuals of ${absent[*]}." >&2
    echo "Install them with: apt-get install -y ${packages[*]}" >&2
    exit 1
  fi
  rm -rf "$out" && mkdir -p "$out"
  # "size path", largest first; a name breaks a tie so that every machine
  # with the same packages picks the same 250.
  local f
  { dpkg -L "${packages[@]}" | grep -i '\.pdf$' || true; } | while read -r f; do
    if [ -f "$f" ]; then echo "$(stat -L -c %s "$f") $f"; fi
  done | sort -k1,1nr -k2,2 | sed -n 1,250p >"$out/list"
  local count
  count=$(wc -l <"$out/list")
  if [ "$count" -lt 250 ]; then
    echo "W9 needs 250 PDF manuals from ${packages[*]}; they install $count." >&2
    exit 1
  fi
  # A hard link where the file system allows it (the packages' files stay
  # as they are: nothing here writes to an input), else a copy.
  local i=0
  while read -r _ f; do
    local name
    name=$(printf '%s/m-%03d.pdf' "$out" $i)
    ln "$f" "$name" 2>/dev/null || cp "$f" "$name"
    i=$((i + 1))
  done <"$out/list"
  touch "$out/.done"
}

# Runs one merger once on the CPUs of the taskset list CPULIST, stopped
# after $timeLimit seconds (bench/measure.py): "<wall seconds> <peak RSS KiB>
# <exit code>" (exit code 124 when stopped).
measure() {
  local limit=$1 cpus=$2 tool=$3 out=$4
  shift 4
  rm -f "$out"
  local command=() sink=/dev/null
  # shellcheck disable=SC2016 # catsync's script is expanded by sh, not here
  case $tool in
    quilldo) command=("$QUILLDO" "$@" -o "$out") ;;
    qpdf) command=(qpdf --empty --pages "$@" -- "$out") ;;
    mutool) command=(mutool merge -o "$out" "$@") ;;
    pdfunite) command=(pdfunite "$@" "$out") ;;
    cat) command=(cat "$@") sink=$out ;;
    # quilldo syncs its output before it takes the target's name.
    catsync) command=(sh -c 'out=$1; shift; cat "$@" >"$out" && sync "$out"' sh "$out" "$@") ;;
  esac
  local wall rss code
  read -r wall rss code < <(taskset -c "$cpus" /usr/bin/python3 "$here/measure.py" "$limit" "$timeLimit" "$sink" "${command[@]}")
  # qpdf exits 3 when it only warned.
  [ "$tool" = qpdf ] && [ "$code" -eq 3 ] && code=0
  echo "$wall $rss $code"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# "a / b" to two places; "-" when the reference failed or measured zero.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b != "" && b > 0) printf "%.2f", a / b; else print "-" }'; }

# quilldo's target on workload NAME at N CPUs: "MEASURE FACTOR REFERENCE"
# clauses, each read as "quilldo's MEASURE <= FACTOR x REFERENCE's".
target() {
  local name=$1 n=$2
  case $name in
    W5) echo "wall 1.00 catsync rss 1.00 mutool" ;;
    W7) echo "wall 0.50 mutool rss 0.80 mutool" ;;
    W8) echo "wall 0.30 qpdf rss 1.00 mutool" ;;
    W9) if [ "$n" -ge 2 ]; then echo "wall 0.40 mutool rss 1.00 mutool"; else echo "wall 0.50 mutool rss 1.00 mutool"; fi ;;
    *) echo "wall 0.50 mutool rss 1.00 mutool" ;;
  esac
}

# One workload's measures, keyed "merger@count" (quilldo@2): the rounds' wall
# times and peak RSS, their medians, "failed" and "over", and the last
# output's size and pages. Filled by run_workload, read by print_table.
declare -A walls=() rsss=() failed=() over=() sizes=() pagesOut=() wallMed=() rssMed=()

# "describe_cpus COUNT": the CPU count as a table's title says it.
describe_cpus() {
  if [ "$1" = all ]; then
    echo "all ${cpuNumber[$1]} CPUs"
  else
    echo "${cpuNumber[$1]} CPU$([ "${cpuNumber[$1]}" -gt 1 ] && echo s) (taskset -c ${cpuList[$1]})"
  fi
}

# "print_table NAME COUNT HEADLINE TOOLS...": one CPU count's table of a
# workload, then quilldo's target there.
print_table() {
  local name=$1 count=$2 headline=$3
  shift 3
  local tools=("$@") tool k
  echo
  echo "$name on $(describe_cpus "$count"): $headline"
  echo
  echo "| merger | wall (s) | peak RSS (MiB) | output (MiB) | pages | wall / qpdf | RSS / qpdf | wall / mutool | RSS / mutool |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
  for tool in "${tools[@]}"; do
    k=$tool@$count
    if [ -n "${over[$k]:-}" ]; then
      echo "| $tool | over $timeLimit s | | | | | | | |"
      continue
    fi
    if [ -n "${failed[$k]:-}" ]; then
      echo "| $tool | fails | | | | | | | |"
      continue
    fi
    echo "| $tool | $(printf '%.3f' "${wallMed[$k]}") | $(awk -v k="${rssMed[$k]}" 'BEGIN { printf "%.0f", k / 1024 }')" \
      "| $(awk -v b="${sizes[$k]}" 'BEGIN { printf "%.1f", b / 1048576 }') | ${pagesOut[$k]}" \
      "| $(ratio "${wallMed[$k]}" "${wallMed[qpdf@$count]:-}") | $(ratio "${rssMed[$k]}" "${rssMed[qpdf@$count]:-}")" \
      "| $(ratio "${wallMed[$k]}" "${wallMed[mutool@$count]:-}") | $(ratio "${rssMed[$k]}" "${rssMed[mutool@$count]:-}") |"
  done
  # The target line, a clause at a time; it measures and never fails the run.
  local clauses=() line="" q=quilldo@$count
  read -ra clauses <<<"$(target "$name" "${cpuNumber[$count]}")"
  local c
  for ((c = 0; c < ${#clauses[@]}; c += 3)); do
    local what=${clauses[c]} factor=${clauses[c + 1]} ref=${clauses[c + 2]}
    local label=wall
    [ "$what" = rss ] && label=RSS
    local verdict
    if [ -n "${over[$q]:-}${failed[$q]:-}" ]; then
      verdict="quilldo $([ -n "${over[$q]:-}" ] && echo "over $timeLimit s" || echo fails): not met"
    elif [ -n "${over[$ref@$count]:-}" ]; then
      verdict="$ref over $timeLimit s: not measured"
    elif [ -n "${failed[$ref@$count]:-}" ]; then
      verdict="$ref fails: not measured"
    else
      local mine theirs
      if [ "$what" = rss ]; then
        mine=${rssMed[$q]} theirs=${rssMed[$ref@$count]}
      else
        mine=${wallMed[$q]} theirs=${wallMed[$ref@$count]}
      fi
      verdict=$(awk -v a="$mine" -v b="$theirs" -v f="$factor" \
        'BEGIN { if (b > 0) printf "%.3f: %s", a / b, (a <= f * b ? "met" : "not met"); else print "reference measured 0: not measured" }')
    fi
    line+="${line:+, }$label ≤ $factor × $ref ($verdict)"
  done
  echo
  echo "target: quilldo $line"
}

run_workload() {
  local name=$1 limit=$2
  local inputs=("$work/$name"/*.pdf)
  local totalPages=0 f
  for f in "${inputs[@]}"; do totalPages=$((totalPages + $(npages "$f"))); done
  local inputBytes
  inputBytes=$(cat "${inputs[@]}" | wc -c)
  local outdir=$here/out
  mkdir -p "$outdir"
  local headline
  headline="${#inputs[@]} documents, $totalPages pages, $(awk -v b="$inputBytes" 'BEGIN { printf "%.1f", b / 1048576 }') MiB; open-file limit $limit; median of $runs runs"
  local tools=() tool r count k
  # MERGERS narrows a long run; quilldo, and what its target is measured
  # against, always run.
  for tool in qpdf quilldo mutool pdfunite cat; do
    case " ${MERGERS:-qpdf quilldo mutool pdfunite cat} quilldo mutool " in
      *" $tool "*) tools+=("$tool") ;;
      *) [ "$tool" = qpdf ] && [ "$name" = W8 ] && tools+=("$tool") ;;
    esac
  done
  # The floor for scans: what it costs to copy their bytes and sync them.
  [ "$name" = W5 ] && tools+=(catsync)
  walls=() rsss=() failed=() over=() sizes=() pagesOut=() wallMed=() rssMed=()
  # Round by round, every merger once per round at each CPU count in turn, so
  # that a change in the machine's load hits them all alike. Round 0, at the
  # first count only, warms the page cache. A merger stopped at the time
  # limit is not run again at that count nor at any count of fewer CPUs.
  for r in $(seq 0 "$runs"); do
    for count in "${cpuCounts[@]}"; do
      [ "$r" -eq 0 ] && [ "$count" != "${cpuCounts[0]}" ] && continue
      for tool in "${tools[@]}"; do
        k=$tool@$count
        [ -n "${over[$k]:-}" ] && continue
        local out=$outdir/$name-$tool.pdf wall rss code
        read -r wall rss code < <(measure "$limit" "${cpuList[$count]}" "$tool" "$out" "${inputs[@]}")
        if [ "$code" -eq 124 ]; then
          local other
          for other in "${cpuCounts[@]}"; do
            [ "${cpuNumber[$other]}" -le "${cpuNumber[$count]}" ] && over[$tool@$other]=1
          done
          continue
        fi
        [ "$r" -eq 0 ] && continue
        [ "$code" -ne 0 ] && failed[$k]=1
        walls[$k]+="$wall "
        rsss[$k]+="$rss "
        # The output of the last round is the one the table describes.
        if [ "$r" -eq "$runs" ] && [ "$code" -eq 0 ]; then
          sizes[$k]=$(stat -c %s "$out")
          pagesOut[$k]=-
          [ "$tool" = cat ] || [ "$tool" = catsync ] || pagesOut[$k]=$(npages "$out")
        fi
      done
    done
  done
  rm -f "$outdir/$name"-*.pdf
  # Medians first: the ratio columns need qpdf's and mutool's before any row.
  for count in "${cpuCounts[@]}"; do
    for tool in "${tools[@]}"; do
      k=$tool@$count
      [ -n "${failed[$k]:-}${over[$k]:-}" ] && continue
      # shellcheck disable=SC2086 # one value a word
      wallMed[$k]=$(printf '%s\n' ${walls[$k]} | median)
      # shellcheck disable=SC2086
      rssMed[$k]=$(printf '%s\n' ${rsss[$k]} | median)
    done
  done
  for count in "${cpuCounts[@]}"; do
    print_table "$name" "$count" "$headline" "${tools[@]}"
  done
}

echo "Machine: $(grep -c '^processor' /proc/cpuinfo) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "CPUs allowed: ${#allowed[@]} ($(awk '$1 == "Cpus_allowed_list:" { print $2 }' /proc/$$/status)); CPU counts: ${cpuCounts[*]}"
echo "quilldo: $QUILLDO"
echo "Time limit: $timeLimit s per merger and run"
for w in "${workloads[@]}"; do
  case $w in
    W1) build_w1 && run_workload W1 "$(ulimit -n)" ;;
    W2) build_w2 && run_workload W2 "$(ulimit -n)" ;;
    W3) build_w3 && run_workload W3 1024 ;;
    W4) build_w4 && run_workload W4 "$(ulimit -n)" ;;
    W5) build_w5 && run_workload W5 "$(ulimit -n)" ;;
    W6) build_w6 && run_workload W6 "$(ulimit -n)" ;;
    W7) build_w7 && run_workload W7 "$(ulimit -n)" ;;
    W8) build_w8 && run_workload W8 "$(ulimit -n)" ;;
    W9) build_w9 && run_workload W9 "$(ulimit -n)" ;;
    *) echo "Unknown workload: $w (W1 to W9)" >&2 && exit 2 ;;
  esac
done
