#!/usr/bin/env bash
# The speed and memory figures of QuillmarkIII in one run, side by side with gmic's:
#  - the whole process `quillmark in.tif -o out.tif` on a 12-megapixel (4000 x 3000) picture with
#    the default settings: median time and peak memory of several runs, beside
#    `gmic in.tif fx_engrave ... -o out.tif` when gmic is installed; the same with the heavy
#    settings (bench/heavy.qm3pst);
#  - where the time goes: the heavy render and the whole process stage by stage
#    (bench_render_profile), and the host program's own share (reading, hand-over, writing);
#  - the in-process render benchmarks (warm 12 MP and preview-sized renders, pattern drawers).
# It ends with a table of every target.
#
#   bench/whole_process.sh [BUILD_DIR]     (default build/release; RUNS=5 sets the repetitions)
#
# Build first: cmake --preset release && cmake --build build/release
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build/release}" && pwd)
runs=${RUNS:-5}
reps=(--benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true)
heavy=$repo/bench/heavy.qm3pst

quillmark=$build/stage/bin/quillmark
for f in "$quillmark" "$build"/bench/bench_{whole_process_picture,host_bench,render_bench,render_profile,pattern_bench}; do
  [ -x "$f" ] || { echo "whole_process.sh: $f is missing; build first: cmake --build $build" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "whole_process.sh: needs GNU time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Nothing of the user's own settings is read: the runs below name their registry of last-used
# settings, and anything else looks in this empty folder.
export XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen
one_cpu=$(( $(nproc) - 1 ))

calc() { awk "BEGIN { print $* }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# Peak KiB as MB (10^6 bytes).
megabytes() { calc "$1 * 1.024 / 1000"; }

echo "== The machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"

# Runs a command with GNU time; appends "seconds peak_KiB" to the file $1.
timed() {
  local into=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; return 1; }
  cat "$work/time" >>"$into"
}

# Google Benchmark medians (wall time) as "name milliseconds" lines, from its console report.
medians() {
  awk '$1 ~ /_median$/ {
      name = $1; sub(/_median$/, "", name)
      ms = $2; if ($3 == "ns") ms /= 1e6; else if ($3 == "us") ms /= 1e3; else if ($3 == "s") ms *= 1e3
      printf "%s %.1f\n", name, ms }' "$1"
}

bench() {  # a name, then the command; its medians go to the figures, its report to $work/<name>
  local name=$1; shift
  if ! "$@" "${reps[@]}" --benchmark_color=false | tee "$work/$name.report"; then
    echo "whole_process.sh: $name failed; the figures it did not report are missing" >&2
  fi
  medians "$work/$name.report" >>"$work/figures"
}

echo "== The picture: 4000 x 3000, 8-bit RGB TIFF from resources/samples/astronaut.png"
"$build/bench/bench_whole_process_picture" "$repo/resources/samples/astronaut.png" "$work/in.tif" 4000 3000

# One whole run of quillmark on a registry of last-used settings that no earlier run has written
# (the default settings, or the preset given after the output).
quill() {
  local into=$1 out=$2; shift 2
  rm -f "$work/registry.json"
  timed "$into" "$quillmark" "$work/in.tif" -o "$out" --registry "$work/registry.json" "$@"
}

echo "== Whole process, default settings, $runs runs each (after one run that is not counted)"
gmic_args=(fx_engrave "0.5,50,0,8,40,0,0,0,10,1,0,0,0,1,0")
have_gmic=0
command -v gmic >/dev/null && have_gmic=1
quill "$work/warmup.times" "$work/out.tif"
for ((i = 0; i < runs; i++)); do
  quill "$work/quillmark.times" "$work/out.tif"
  if ((have_gmic)) && ! timed "$work/gmic.times" gmic "$work/in.tif" "${gmic_args[@]}" -o "$work/gmic.tif"; then
    echo "gmic failed (above): the comparison is skipped"
    have_gmic=0
  fi
done
q_time=$(cut -d' ' -f1 "$work/quillmark.times" | median)
q_peak=$(megabytes "$(cut -d' ' -f2 "$work/quillmark.times" | median)")
printf "quillmark in.tif -o out.tif:   %s s, peak %.0f MB   [runs: %s]\n" "$q_time" "$q_peak" \
  "$(cut -d' ' -f1 "$work/quillmark.times" | tr '\n' ' ')"
for ((i = 0; i < runs; i++)); do timed "$work/start.times" "$quillmark" --help; done
printf "quillmark --help (starting and ending the program, no plug-in): %s s\n" \
  "$(cut -d' ' -f1 "$work/start.times" | median)"
if ((have_gmic)); then
  g_time=$(cut -d' ' -f1 "$work/gmic.times" | median)
  g_peak=$(megabytes "$(cut -d' ' -f2 "$work/gmic.times" | median)")
  printf "gmic in.tif %s ... -o out.tif: %s s, peak %.0f MB   [runs: %s]\n" "${gmic_args[0]}" "$g_time" "$g_peak" \
    "$(cut -d' ' -f1 "$work/gmic.times" | tr '\n' ' ')"
else
  echo "gmic is not installed: the comparison is skipped (Debian: apt-get install gmic)"
fi

echo
echo "== Whole process, heavy settings (--preset bench/heavy.qm3pst), $runs runs"
for ((i = 0; i < runs; i++)); do quill "$work/heavy.times" "$work/heavy.tif" --preset "$heavy"; done
h_time=$(cut -d' ' -f1 "$work/heavy.times" | median)
h_peak=$(megabytes "$(cut -d' ' -f2 "$work/heavy.times" | median)")
printf "quillmark in.tif -o out.tif --preset heavy.qm3pst: %s s, peak %.0f MB   [runs: %s]\n" "$h_time" "$h_peak" \
  "$(cut -d' ' -f1 "$work/heavy.times" | tr '\n' ' ')"

echo
echo "== Where the time goes (medians of $runs; huge pages as quillmark asks for them on this input)"
GLIBC_TUNABLES=glibc.malloc.hugetlb=1 "$build/bench/bench_render_profile" --runs="$runs" --picture="$work/in.tif"

echo
echo "== The host program's share"
bench host_bench env GLIBC_TUNABLES=glibc.malloc.hugetlb=1 "$build/bench/bench_host_bench"

echo
echo "== In-process renders (warm buffers); one thread pinned to CPU $one_cpu"
bench render1 taskset -c "$one_cpu" "$build/bench/bench_render_bench" --benchmark_filter='BM_Warm12MP/heavy:0/threads:1(/|$)'
bench render8 "$build/bench/bench_render_bench" --benchmark_filter='BM_Warm12MP/heavy:./threads:8(/|$)|BM_Preview600x450'
echo
bench pattern_bench "$build/bench/bench_pattern_bench"

# A figure by the start of its benchmark's name (the rest may name options such as min_time).
ms() { awk -v n="$1" 'index($1, n) == 1 && (length($1) == length(n) || substr($1, length(n) + 1, 1) == "/") {
  print $2; exit }' "$work/figures"; }
figure() { ms "$1" | awk '{ print $1 / 1000 }'; }
# A counter of a benchmark's median line ("engine_MiB"), from the report of its program.
counter() { awk -v n="$2" -v c="$3" 'index($1, n) == 1 && $1 ~ /_median$/ {
  for (i = 1; i <= NF; ++i) if (index($i, c "=") == 1) { print substr($i, length(c) + 2); exit } }' "$work/$1.report"; }

# One line of the table: the figure, its value, gmic's (or "-"), the unit, the target, and whether
# it is met (`le`: at most the target, `ge`: at least).
row() {
  local label=$1 value=$2 other=$3 unit=$4 target=$5 sense=$6 shown verdict
  shape() { awk -v v="$1" 'BEGIN { printf (v < 10 ? "%.3g" : "%.0f"), v }'; }
  if [ -z "$value" ]; then
    shown="?" verdict="not measured"
  else
    shown=$(shape "$value")
    verdict=$(awk -v v="$value" -v t="$target" -v s="$sense" \
      'BEGIN { print ((s == "le" ? v <= t : v >= t) ? "met" : "NOT met") }')
  fi
  [ -n "$other" ] && [ "$other" != "-" ] && other=$(shape "$other")
  printf "%-46s %9s %9s %-3s %2s %-6s %s\n" "$label" "$shown" "${other:--}" "$unit" \
    "$([ "$sense" = le ] && echo "<=" || echo ">=")" "$target" "$verdict"
}

echo
echo "== Targets (medians of $runs; load average $(cut -d' ' -f1-3 /proc/loadavg) at the end)"
printf "%-46s %9s %9s\n" "figure" "quillmark" "gmic"
row "12 MP default, warm, 8 threads" "$(figure BM_Warm12MP/heavy:0/threads:8)" - s 0.5 le
row "12 MP default, warm, 1 thread" "$(figure BM_Warm12MP/heavy:0/threads:1)" - s 3 le
row "12 MP heavy, warm, 8 threads" "$(figure BM_Warm12MP/heavy:1/threads:8)" - s 1.5 le
row "12 MP heavy, whole process: peak memory" "$h_peak" - MB 700 le
row "600 x 450 preview, default, warm" "$(ms BM_Preview600x450/heavy:0)" - ms 20 le
row "600 x 450 preview, heavy, warm" "$(ms BM_Preview600x450/heavy:1)" - ms 33 le
if ((have_gmic)); then
  printf "%-46s %9s %9s %-3s\n" "whole process, 12 MP default" "$q_time" "$g_time" s
  row "whole process, 12 MP default: times faster" "$(calc "$g_time / $q_time")" - x 50 ge
  row "whole process, 12 MP default: peak memory" "$q_peak" "$g_peak" MB 350 le
else
  echo "whole process, 12 MP default: $q_time s; the comparison with gmic is missing (gmic not installed)"
  row "whole process, 12 MP default: peak memory" "$q_peak" - MB 350 le
fi
echo "    (heavy settings, whole process: $h_time s; the render benchmark's own process held" \
  "$(counter render8 BM_Warm12MP/heavy:1/threads:8 peak_MiB) MiB at its peak, of which" \
  "$(counter render8 BM_Warm12MP/heavy:1/threads:8 engine_MiB) MiB the engine's planes and about" \
  "300 MiB its in-memory host's 16-bit copies)"
echo "    (host's share: $(ms BM_ReadTiff) ms reading the TIFF, $(ms BM_HandOver) ms handing the image over," \
  "$(ms BM_WriteTiff) ms writing the TIFF)"
