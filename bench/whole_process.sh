#!/usr/bin/env bash
# The speed and memory figures of QuillmarkIII in one run, side by side with gmic's:
#  - the whole process `quillmark in.tif -o out.tif` on a 12-megapixel (4000 x 3000) picture with
#    the default settings: median time and peak memory of several runs, beside
#    `gmic in.tif fx_engrave ... -o out.tif` when gmic is installed; the same with the heavy
#    settings (bench/heavy.qm3pst);
#  - where the time goes: the heavy render and the whole process stage by stage
#    (bench_render_profile), and the host program's own share (reading, hand-over, writing);
#  - the in-process render benchmarks (warm 12 MP and preview-sized renders, pattern drawers).
# It ends with a table of every target on each vector road the processor has (QUILLMARK_MAX_ISA
# caps the road: avx2, avx512, avx512vbmi), and a table of the previews, the slider step and the
# warm render with 0, 1 and 2 cores kept busy by other processes (busy loops the script starts
# and stops), with their ratios to the quiet figures.
#
#   bench/whole_process.sh [BUILD_DIR]     (default build/release)
#
# Settings: RUNS=5 the repetitions of the whole-process runs and of the first road's benchmarks;
# ROAD_RUNS=3 those of every other road's; LOAD_RUNS=3 those of the load table; ROADS="avx2 ..."
# the roads to measure (default every road the processor has); LOAD_CPUS=4-7 runs the load table
# on those processors only (the benchmarks and the busy loops, which take the last ones of the
# set), for a steadier view on a shared machine; SECTIONS="whole roads load" picks the parts.
#
# Build first: cmake --preset release && cmake --build build/release
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build/release}" && pwd)
runs=${RUNS:-5}
road_runs=${ROAD_RUNS:-3}
load_runs=${LOAD_RUNS:-3}
sections=${SECTIONS:-whole roads load}
reps=(--benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true)
heavy=$repo/bench/heavy.qm3pst

quillmark=$build/stage/bin/quillmark
for f in "$quillmark" "$build"/bench/bench_{whole_process_picture,host_bench,render_bench,render_profile,pattern_bench,dialog_bench}; do
  [ -x "$f" ] || { echo "whole_process.sh: $f is missing; build first: cmake --build $build" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "whole_process.sh: needs GNU time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-bench-XXXXXX")
busy_pids=()
# Ends the busy loops this script started.
quiet() {
  ((${#busy_pids[@]})) || return 0
  kill "${busy_pids[@]}" 2>/dev/null || true
  wait "${busy_pids[@]}" 2>/dev/null || true
  busy_pids=()
}
trap 'quiet; rm -rf "$work"' EXIT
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
# The road a process takes, as quillmark --version names it: "AVX-512 VBMI", or "AVX2 (capped; ...)".
road_of() { env ${1:+QUILLMARK_MAX_ISA=$1} "$quillmark" --version | sed -n 's/^.*vector road: *//Ip' | head -n1; }
own_road=$(road_of "")
echo "== The vector road in use: ${own_road:-unknown}${QUILLMARK_MAX_ISA:+ (QUILLMARK_MAX_ISA=$QUILLMARK_MAX_ISA)}"
# The roads to measure: every road up to the processor's own.
if [ -z "${ROADS:-}" ]; then
  ROADS=""
  for road in avx2:AVX2 avx512:AVX-512 "avx512vbmi:AVX-512 VBMI"; do
    taken=$(road_of "${road%%:*}")
    [ "$taken" = "${road#*:}" ] || [ "${taken%% (*}" = "${road#*:}" ] && ROADS="$ROADS ${road%%:*}"
  done
fi

# Runs a command with GNU time; appends "seconds peak_KiB" to the file $1.
timed() {
  local into=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; return 1; }
  cat "$work/time" >>"$into"
}

# Google Benchmark medians (wall time) as "name milliseconds" lines, from its console report.
# With one repetition there are no aggregates: the single run's line stands for its median.
medians() {
  awk '$1 ~ /^BM_/ && $3 ~ /^(ns|us|ms|s)$/ && $1 !~ /_(mean|stddev|cv)$/ {
      name = $1; median = sub(/_median$/, "", name)
      ms = $2; if ($3 == "ns") ms /= 1e6; else if ($3 == "us") ms /= 1e3; else if ($3 == "s") ms *= 1e3
      if (median || !(name in v)) v[name] = ms
    } END { for (name in v) printf "%s %.1f\n", name, v[name] }' "$1"
}

bench() {  # a name, then the command; its medians go to $figures, its report to $work/<name>.report
  local name=$1; shift
  if ! "$@" "${reps[@]}" --benchmark_color=false | tee "$work/$name.report"; then
    echo "whole_process.sh: $name failed; the figures it did not report are missing" >&2
  fi
  medians "$work/$name.report" >>"$figures"
  # A slider step is its median change (the counter median_ms), not the mean the report shows.
  awk '$1 ~ /^BM_SliderToPreview/ && $1 !~ /_(mean|stddev|cv)$/ { name = $1; sub(/_median$/, "", name)
      for (i = 1; i <= NF; ++i) if (index($i, "median_ms=") == 1) {
        v = substr($i, 11); u = substr(v, length(v))
        if (u == "m") v = substr(v, 1, length(v) - 1) / 1000; else if (u == "k") v = substr(v, 1, length(v) - 1) * 1000
        printf "slider:%s %.1f\n", name, v } }' \
    "$work/$name.report" >>"$figures"
}
want() { case " $sections " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
figures=$work/figures
: >"$figures"

# A figure by the start of its benchmark's name (the rest may name options such as min_time),
# from the figures file $2 (default $figures).
ms() { awk -v n="$1" 'index($1, n) == 1 && (length($1) == length(n) || substr($1, length(n) + 1, 1) == "/") {
  print $2; exit }' "${2:-$figures}"; }
figure() { ms "$@" | awk '{ print $1 / 1000 }'; }
# A counter of a benchmark's median line ("engine_MiB"), from the report of its program.
counter() { awk -v n="$2" -v c="$3" 'index($1, n) == 1 && $1 !~ /_(mean|stddev|cv)$/ {
  for (i = 1; i <= NF; ++i) if (index($i, c "=") == 1) { print substr($i, length(c) + 2); exit } }' "$work/$1.report"; }

# One line of a table: the figure, its value, gmic's (or "-"), the unit, the target, and whether
# it is met (`le`: at most the target, `ge`: at least).
shape() { awk -v v="$1" 'BEGIN { printf (v < 10 ? "%.3g" : "%.0f"), v }'; }
row() {
  local label=$1 value=$2 other=$3 unit=$4 target=$5 sense=$6 shown verdict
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

if want whole; then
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
echo "== In-process render on one thread (warm buffers), pinned to CPU $one_cpu"
bench render1 taskset -c "$one_cpu" "$build/bench/bench_render_bench" --benchmark_filter='BM_Warm12MP/heavy:0/threads:1(/|$)'
echo
bench pattern_bench "$build/bench/bench_pattern_bench"

echo
echo "== Whole-process targets (medians of $runs; road ${own_road:-unknown}; load average $(cut -d' ' -f1-3 /proc/loadavg) at the end)"
printf "%-46s %9s %9s\n" "figure" "quillmark" "gmic"
row "12 MP default, warm, 1 thread" "$(figure BM_Warm12MP/heavy:0/threads:1)" - s 3 le
row "12 MP heavy, whole process: peak memory" "$h_peak" - MB 700 le
if ((have_gmic)); then
  printf "%-46s %9s %9s %-3s\n" "whole process, 12 MP default" "$q_time" "$g_time" s
  row "whole process, 12 MP default: times faster" "$(calc "$g_time / $q_time")" - x 50 ge
  row "whole process, 12 MP default: peak memory" "$q_peak" "$g_peak" MB 350 le
else
  echo "whole process, 12 MP default: $q_time s; the comparison with gmic is missing (gmic not installed)"
  row "whole process, 12 MP default: peak memory" "$q_peak" - MB 350 le
fi
echo "    (heavy settings, whole process: $h_time s)"
echo "    (host's share: $(ms BM_ReadTiff) ms reading the TIFF, $(ms BM_HandOver) ms handing the image over," \
  "$(ms BM_WriteTiff) ms writing the TIFF)"
fi

# The in-process renders the targets name, on the road $1 (a QUILLMARK_MAX_ISA value, or "" for
# the processor's own), into the figures file $2; their reports go to $work/<name>-<road>.report.
render_figures() {
  local road=$1 into=$2 saved=$figures tag=${1:-own}
  figures=$into
  : >"$figures"
  bench "render-$tag" env ${road:+QUILLMARK_MAX_ISA=$road} "$build/bench/bench_render_bench" \
    --benchmark_filter="${3:-BM_Warm12MP/heavy:./threads:8(/|\$)|BM_Preview600x450}"
  bench "dialog-$tag" env ${road:+QUILLMARK_MAX_ISA=$road} "$build/bench/bench_dialog_bench" \
    --benchmark_filter='BM_SliderToPreview'
  figures=$saved
}

if want roads; then
  first=1
  for road in $ROADS; do
    ((first)) || reps=(--benchmark_repetitions="$road_runs" --benchmark_report_aggregates_only=true)
    echo
    echo "== In-process renders (warm buffers, 8 threads) on the road of QUILLMARK_MAX_ISA=$road: $(road_of "$road")"
    render_figures "$road" "$work/figures-$road"
    f=$work/figures-$road
    echo
    echo "== Targets on the road of QUILLMARK_MAX_ISA=$road: $(road_of "$road") (medians of" \
      "$( ((first)) && echo "$runs" || echo "$road_runs"); load average $(cut -d' ' -f1-3 /proc/loadavg))"
    printf "%-46s %9s\n" "figure" "quillmark"
    row "12 MP default, warm, 8 threads" "$(ms BM_Warm12MP/heavy:0/threads:8 "$f")" - ms 120 le
    row "12 MP heavy, warm, 8 threads" "$(figure BM_Warm12MP/heavy:1/threads:8 "$f")" - s 1.5 le
    row "600 x 450 preview, default, warm" "$(ms BM_Preview600x450/heavy:0 "$f")" - ms 5 le
    row "600 x 450 preview, heavy, warm" "$(ms BM_Preview600x450/heavy:1 "$f")" - ms 33 le
    row "slider step to repainted preview, default" "$(ms slider:BM_SliderToPreview/heavy:0 "$f")" - ms 20 le
    row "slider step to repainted preview, heavy" "$(ms slider:BM_SliderToPreview/heavy:1 "$f")" - ms 60 le
    echo "    (the heavy render's process held $(counter "render-$road" BM_Warm12MP/heavy:1/threads:8 peak_MiB) MiB" \
      "at its peak, of which $(counter "render-$road" BM_Warm12MP/heavy:1/threads:8 engine_MiB) MiB the engine's" \
      "planes and about 300 MiB its in-memory host's 16-bit copies)"
    first=0
  done
  reps=(--benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true)
fi

if want load; then
  # Other programs keep 0, 1 and 2 processors busy (shell busy loops, unpinned unless LOAD_CPUS
  # is set) while the benchmarks run on all (8) render threads.
  pin=()
  cpus=()
  if [ -n "${LOAD_CPUS:-}" ]; then
    pin=(taskset -c "$LOAD_CPUS")
    cpus=($(awk -v s="$LOAD_CPUS" 'BEGIN { n = split(s, p, ","); for (i = 1; i <= n; ++i) {
      m = split(p[i], r, "-"); for (c = r[1]; c <= (m > 1 ? r[2] : r[1]); ++c) print c } }' | sort -rn))
  fi
  reps=(--benchmark_repetitions="$load_runs" --benchmark_report_aggregates_only=true)
  for busy in 0 1 2; do
    for ((i = 0; i < busy; ++i)); do
      if ((${#cpus[@]})); then taskset -c "${cpus[$i]}" sh -c 'while :; do :; done' &
      else sh -c 'while :; do :; done' &
      fi
      busy_pids+=($!)
    done
    echo
    echo "== $busy processor(s) kept busy${LOAD_CPUS:+ (benchmarks on processors $LOAD_CPUS)}:" \
      "load average $(cut -d' ' -f1-3 /proc/loadavg)"
    load_figures() {
      local saved=$figures
      figures=$work/load-$busy
      : >"$figures"
      bench "load$busy-render" "${pin[@]}" "$build/bench/bench_render_bench" \
        --benchmark_filter='BM_Warm12MP/heavy:0/threads:8(/|$)|BM_Preview600x450'
      bench "load$busy-dialog" "${pin[@]}" "$build/bench/bench_dialog_bench" --benchmark_filter='BM_SliderToPreview'
      figures=$saved
    }
    load_figures
    quiet
  done
  echo
  echo "== Under load (medians of $load_runs; ${own_road:-unknown}; busy loops of other processes; ratio to the quiet figure)"
  printf "%-40s %9s %9s %7s %9s %7s   %s\n" "figure" "quiet" "1 busy" "ratio" "2 busy" "ratio" "targets"
  load_row() {
    local label=$1 name=$2 t1=$3 t2=$4 q b1 b2 r1 r2
    q=$(ms "$name" "$work/load-0"); b1=$(ms "$name" "$work/load-1"); b2=$(ms "$name" "$work/load-2")
    r1=$( [ -n "$q" ] && [ -n "$b1" ] && calc "$b1 / $q" ); r2=$( [ -n "$q" ] && [ -n "$b2" ] && calc "$b2 / $q" )
    printf "%-40s %9s %9s %7s %9s %7s   %s\n" "$label" "${q:-?} ms" "${b1:-?} ms" "$( [ -n "$r1" ] && printf 'x%.2f' "$r1")" \
      "${b2:-?} ms" "$( [ -n "$r2" ] && printf 'x%.2f' "$r2")" \
      "x$t1 $(awk -v r="${r1:-inf}" -v t="$t1" 'BEGIN { print (r <= t ? "met" : "NOT met") }'), x$t2 $(
      awk -v r="${r2:-inf}" -v t="$t2" 'BEGIN { print (r <= t ? "met" : "NOT met") }')"
  }
  load_row "600 x 450 preview, default" BM_Preview600x450/heavy:0 1.5 2
  load_row "600 x 450 preview, heavy" BM_Preview600x450/heavy:1 1.5 2
  load_row "slider step, default" slider:BM_SliderToPreview/heavy:0 1.5 2
  load_row "slider step, heavy" slider:BM_SliderToPreview/heavy:1 1.5 2
  load_row "12 MP default, warm, 8 threads" BM_Warm12MP/heavy:0/threads:8 1.3 1.5
fi
