#!/usr/bin/env bash
# The speed figures of QuillmarkIII in one run:
#  - the whole process `quillmark in.tif -o out.tif` on a 12-megapixel (4000 x 3000) picture with
#    the default settings: median time and peak memory of several runs, side by side with
#    `gmic in.tif fx_engrave ... -o out.tif` when gmic is installed;
#  - the host program's own share of it (reading the TIFF, handing the image over, writing);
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

quillmark=$build/stage/bin/quillmark
for f in "$quillmark" "$build"/bench/bench_{whole_process_picture,host_bench,render_bench,pattern_bench}; do
  [ -x "$f" ] || { echo "whole_process.sh: $f is missing; build first: cmake --build $build" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "whole_process.sh: needs GNU time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Default settings: a registry of last-used settings that no earlier run has written.
export XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen
one_cpu=$(( $(nproc) - 1 ))

calc() { awk "BEGIN { print $* }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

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

bench() {  # a name, then the command; its medians go to the figures
  local name=$1; shift
  if ! "$@" "${reps[@]}" --benchmark_color=false | tee "$work/report"; then
    echo "whole_process.sh: $name failed; the figures it did not report are missing" >&2
  fi
  medians "$work/report" >>"$work/figures"
}

echo "== The picture: 4000 x 3000, 8-bit RGB TIFF from resources/samples/astronaut.png"
"$build/bench/bench_whole_process_picture" "$repo/resources/samples/astronaut.png" "$work/in.tif" 4000 3000

echo "== Whole process, default settings, $runs runs each (after one run that is not counted)"
gmic_args=(fx_engrave "0.5,50,0,8,40,0,0,0,10,1,0,0,0,1,0")
have_gmic=0
command -v gmic >/dev/null && have_gmic=1
"$quillmark" "$work/in.tif" -o "$work/out.tif"
for ((i = 0; i < runs; i++)); do
  timed "$work/quillmark.times" "$quillmark" "$work/in.tif" -o "$work/out.tif"
  if ((have_gmic)) && ! timed "$work/gmic.times" gmic "$work/in.tif" "${gmic_args[@]}" -o "$work/gmic.tif"; then
    echo "gmic failed (above): the comparison is skipped"
    have_gmic=0
  fi
done
q_time=$(cut -d' ' -f1 "$work/quillmark.times" | median)
q_peak=$(cut -d' ' -f2 "$work/quillmark.times" | median)
peak_mb=$(calc "$q_peak * 1.024 / 1000")
printf "quillmark in.tif -o out.tif:   %s s, peak %.0f MiB (%.0f MB)   [runs: %s]\n" "$q_time" \
  "$(calc "$q_peak / 1024")" "$peak_mb" "$(cut -d' ' -f1 "$work/quillmark.times" | tr '\n' ' ')"
for ((i = 0; i < runs; i++)); do timed "$work/start.times" "$quillmark" --help; done
printf "quillmark --help (starting and ending the program, no plug-in): %s s\n" \
  "$(cut -d' ' -f1 "$work/start.times" | median)"
if ((have_gmic)); then
  g_time=$(cut -d' ' -f1 "$work/gmic.times" | median)
  g_peak=$(cut -d' ' -f2 "$work/gmic.times" | median)
  printf "gmic in.tif %s ... -o out.tif: %s s, peak %.0f MiB   [runs: %s]\n" "${gmic_args[0]}" "$g_time" \
    "$(calc "$g_peak / 1024")" "$(cut -d' ' -f1 "$work/gmic.times" | tr '\n' ' ')"
else
  echo "gmic is not installed: the comparison is skipped (Debian: apt-get install gmic)"
fi

echo
echo "== The host program's share (huge pages as quillmark asks for them on this input)"
bench host_bench env GLIBC_TUNABLES=glibc.malloc.hugetlb=1 "$build/bench/bench_host_bench"

echo
echo "== In-process renders (warm buffers); one thread pinned to CPU $one_cpu"
bench render_bench taskset -c "$one_cpu" "$build/bench/bench_render_bench" --benchmark_filter='BM_Warm12MP/heavy:0/threads:1(/|$)'
bench render_bench "$build/bench/bench_render_bench" --benchmark_filter='BM_Warm12MP/heavy:./threads:8(/|$)|BM_Preview600x450'
echo
bench pattern_bench "$build/bench/bench_pattern_bench"

# A figure by the start of its benchmark's name (the rest may name options such as min_time).
ms() { awk -v n="$1" 'index($1, n) == 1 && (length($1) == length(n) || substr($1, length(n) + 1, 1) == "/") {
  print $2; exit }' "$work/figures"; }
figure() { ms "$1" | awk '{ print $1 / 1000 }'; }

# One line of the table: the figure, its value, the unit, the target, and whether it is met
# (`le`: at most the target, `ge`: at least).
row() {
  local label=$1 value=$2 unit=$3 target=$4 sense=$5 shown verdict
  if [ -z "$value" ]; then
    shown="?" verdict="not measured"
  else
    shown=$(awk -v v="$value" 'BEGIN { printf (v < 10 ? "%.3g" : "%.1f"), v }')
    verdict=$(awk -v v="$value" -v t="$target" -v s="$sense" \
      'BEGIN { print ((s == "le" ? v <= t : v >= t) ? "met" : "NOT met") }')
  fi
  printf "%-44s %12s %-3s %2s %-6s %s\n" "$label" "$shown" "$unit" "$([ "$sense" = le ] && echo "<=" || echo ">=")" \
    "$target" "$verdict"
}

echo
echo "== Targets (medians of $runs)"
row "12 MP default, warm, 8 threads" "$(figure BM_Warm12MP/heavy:0/threads:8)" s 0.5 le
row "12 MP default, warm, 1 thread" "$(figure BM_Warm12MP/heavy:0/threads:1)" s 3 le
row "12 MP heavy, warm, 8 threads" "$(figure BM_Warm12MP/heavy:1/threads:8)" s 2 le
row "600 x 450 preview, default, warm" "$(ms BM_Preview600x450/heavy:0)" ms 20 le
row "600 x 450 preview, heavy, warm" "$(ms BM_Preview600x450/heavy:1)" ms 80 le
if ((have_gmic)); then
  row "whole process, 12 MP default: times faster" "$(calc "$g_time / $q_time")" x 8 ge
  echo "    (gmic $g_time s, quillmark $q_time s)"
else
  echo "whole process, 12 MP default: $q_time s; the comparison with gmic is missing (gmic not installed)"
fi
row "whole process, 12 MP default: peak memory" "$peak_mb" MB 350 le
echo "    (host's share: $(ms BM_ReadTiff) ms reading the TIFF, $(ms BM_HandOver) ms handing the image over," \
  "$(ms BM_WriteTiff) ms writing the TIFF)"
