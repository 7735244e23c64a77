#!/usr/bin/env bash
# Time to the main window and to the filled game list, against a bare Qt window, each as a
# whole process from exec: a bare QMainWindow until it is exposed, and the desktop program on a
# generated match database until its log says "Main window shown" and "Game list shown".
# Usage: bench/first-show.sh [BUILD_DIR]  (default build, the desktop build; without a desktop
# program there, build/'s is used, and the generator comes from build-bench when BUILD_DIR has none). Environment: GAMES (default 20000),
# RUNS (default 7), PLATFORM (offscreen or xvfb, default offscreen).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
games=${GAMES:-20000}
runs=${RUNS:-7}
platform=${PLATFORM:-offscreen}
# The benchmark build has no desktop program (make bench passes build-bench): the desktop build's.
program=""
for dir in "$build" "$root/build"; do
  [ -x "$dir/src/quillane2" ] && program="$dir/src/quillane2" && break
done
generator=""
for dir in "$build" "$root/build-bench"; do
  [ -x "$dir/bench/quillane_match_db_generator" ] && generator="$dir/bench/quillane_match_db_generator" && break
done
if [ -z "$program" ] || [ -z "$generator" ]; then
  echo "first-show.sh: skipped: needs the desktop program (make test builds build/src/quillane2) and" \
    "bench/quillane_match_db_generator (make bench builds it)" >&2
  exit 0
fi

work=$(mktemp -d /tmp/quillane-first-show.XXXXXX)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/bare.cpp" <<'CPP'
// A bare Qt main window: prints the wall-clock milliseconds at which it is first exposed.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
int main(int argc, char** argv)
{
    QApplication App(argc, argv);
    QMainWindow Window;
    Window.resize(960, 600);
    Window.show();
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        if (Window.windowHandle() && Window.windowHandle()->isExposed()) {
            using namespace std::chrono;
            std::printf("%lld\n", static_cast<long long>(
                duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()));
            std::exit(0);
        }
    });
    Poll.start(1);
    return App.exec();
}
CPP
g++ -O2 -fPIC "$work/bare.cpp" -o "$work/bare" $(pkg-config --cflags --libs Qt6Widgets)

export QT_QPA_PLATFORM=offscreen
if [ "$platform" = xvfb ]; then
  display=:$((90 + RANDOM % 400))
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  export DISPLAY=$display QT_QPA_PLATFORM=xcb
fi

home="$work/home"
data="$home/Documents/Quillane2"
mkdir -p "$data" "$work/run" "$work/config"
chmod 700 "$work/run"
echo "Generating $games games ..."
"$generator" "$data" "$games" 0 >/dev/null
db="$data/games_new.db"
# The first start makes the filter table and fills it; the measured starts find last run's rows.
start_program() {
  rm -rf "$data/logs"
  HOME="$home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" "$program" >/dev/null 2>&1 &
  pid=$!
}
log_ms() { # the log line's local time as epoch milliseconds
  local line
  line=$(grep -h "$1" "$data"/logs/*.txt 2>/dev/null | head -1 | cut -c1-23) || true
  [ -z "$line" ] && return 1
  python3 -c 'import sys,datetime; d=datetime.datetime.strptime(sys.argv[1], "%Y-%m-%d %H-%M-%S-%f"); print(int(d.timestamp()*1000))' "$line"
}
wait_for() { # log text, timeout s
  local deadline=$((SECONDS + $2))
  until log_ms "$1" >/dev/null; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.02
  done
}
start_program
wait_for "Game list shown" 120 || { echo "the program listed no games" >&2; exit 1; }
sleep 3 # the first refill
kill "$pid"; wait "$pid" || true

bare=() window=() list=()
for i in $(seq "$runs"); do
  t0=$(date +%s%3N); t1=$("$work/bare" 2>/dev/null); bare+=($((t1 - t0)))
  t0=$(date +%s%3N); start_program
  wait_for "Game list shown" 60 || { echo "run $i: no list" >&2; kill "$pid"; exit 1; }
  wait_for "Main window shown" 10 || true
  window+=($(( $(log_ms "Main window shown") - t0 ))); list+=($(( $(log_ms "Game list shown") - t0 )))
  kill "$pid"; wait "$pid" || true
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "platform $platform, $games games, $runs runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "bare Qt window exposed:        median $(median "${bare[@]}") ms   (${bare[*]})"
echo "main window shown:             median $(median "${window[@]}") ms   (${window[*]})"
echo "game list shown ($games games): median $(median "${list[@]}") ms   (${list[*]})"
