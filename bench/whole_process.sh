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
      printf "%s %.3f\n", name, ms }' "$1"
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
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { if (v == "") print "not measured"; else print (v <= t ? "met" : "NOT met") }'; }

warm8=$(figure BM_Warm12MP/heavy:0/threads:8)
warm1=$(figure BM_Warm12MP/heavy:0/threads:1)
heavy8=$(figure BM_Warm12MP/heavy:1/threads:8)
prev0=$(ms BM_Preview600x450/heavy:0)
prev1=$(ms BM_Preview600x450/heavy:1)
read_ms=$(ms BM_ReadTiff); hand_ms=$(ms BM_HandOver); write_ms=$(ms BM_WriteTiff)

echo
echo "== Targets (medians of $runs)"
printf "%-52s %-22s %-10s %s\n" "figure" "measured" "target" ""
printf "%-52s %-22s %-10s %s\n" "12 MP default, warm, 8 threads" "${warm8:-?} s" "<= 0.5 s" "$(verdict "$warm8" 0.5)"
printf "%-52s %-22s %-10s %s\n" "12 MP default, warm, 1 thread" "${warm1:-?} s" "<= 3 s" "$(verdict "$warm1" 3)"
printf "%-52s %-22s %-10s %s\n" "12 MP heavy, warm, 8 threads" "${heavy8:-?} s" "<= 2 s" "$(verdict "$heavy8" 2)"
printf "%-52s %-22s %-10s %s\n" "600 x 450 preview, default, warm" "${prev0:-?} ms" "<= 20 ms" "$(verdict "$prev0" 20)"
printf "%-52s %-22s %-10s %s\n" "600 x 450 preview, heavy, warm" "${prev1:-?} ms" "<= 80 ms" "$(verdict "$prev1" 80)"
if ((have_gmic)); then
  ratio=$(calc "$g_time / $q_time")
  printf "%-52s %-22s %-10s %s\n" "whole process 12 MP default: gmic time / quillmark time" \
    "$(printf '%.1fx (%s s / %s s)' "$ratio" "$g_time" "$q_time")" ">= 8x" \
    "$(awk -v r="$ratio" 'BEGIN { print (r >= 8 ? "met" : "NOT met") }')"
else
  printf "%-52s %-22s %-10s %s\n" "whole process 12 MP default, time" "$q_time s" ">= 8x gmic" "gmic missing"
fi
printf "%-52s %-22s %-10s %s\n" "whole process 12 MP default, peak memory" "$(printf '%.0f MB' "$peak_mb")" "<= 350 MB" \
  "$(verdict "$peak_mb" 350)"
printf "%-52s %-22s\n" "  host's share: read TIFF / hand-over / write TIFF" "${read_ms:-?} / ${hand_ms:-?} / ${write_ms:-?} ms"
