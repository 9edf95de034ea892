# Sourced by the scripts: stage <name> <command...> runs a command and notes how long it took,
# and the processor time its processes took (user and kernel); stage_summary prints the list,
# so that a slow stage stands out in a CI log. stage_begin/stage_end run a stage in the
# background, at the lowest priority, beside the stages that follow.
Q7_STAGES=()
# The user and system seconds of this (sub)shell's finished children so far (cutime and cstime
# of /proc/<pid>/stat; the name field before them may hold spaces, so count from its end).
q7_child_times() {
  local stat pid=$BASHPID
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || { echo "0 0"; return; }
  echo "${stat##*) }" | awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f %.2f", $14 / hz, $15 / hz }'
}
stage() {
  local name=$1; shift
  local start=$SECONDS rc=0 times
  times=$(mktemp)
  echo "=== $name"
  # In a subshell of its own, so that only this command's processes are counted, and not a
  # background stage that ends meanwhile.
  (
    r=0
    "$@" || r=$?
    q7_child_times >"$times"
    exit "$r"
  ) || rc=$?
  local took=$((SECONDS - start))
  local cpu
  cpu=$(awk '{ printf "processor: user %.1f min, system %.1f min", $1 / 60, $2 / 60 }' "$times" 2>/dev/null)
  rm -f "$times"
  local failed=""
  [ "$rc" -eq 0 ] || failed=", FAILED"
  Q7_STAGES+=("$(printf '%4dm%02ds  %s (%s%s)' $((took / 60)) $((took % 60)) "$name" "$cpu" "$failed")")
  printf '=== %s: %dm%02ds (%s%s)\n' "$name" $((took / 60)) $((took % 60)) "$cpu" "$failed"
  return "$rc"
}

# stage_begin <key> <command...>: runs the command (which may be a function of the script that
# calls stage itself) in the background at the lowest priority, so that it takes only the cores
# the stages after it leave idle. Its output is kept until stage_end <key>, which waits for it,
# prints the output, adds its stages to the list and returns its status. A script that ends
# first ends it too. Q7_BG_PRIORITY=0 keeps the usual priority (a package installation, which
# would crawl beside a build at the lowest).
declare -A Q7_BG_PID=() Q7_BG_DIR=()
stage_begin() {
  local key=$1; shift
  local dir priority=${Q7_BG_PRIORITY:-19}
  dir=$(mktemp -d)
  echo "=== $key: begun in the background, beside what follows; its output comes when it ends"
  (
    [ "$priority" = 0 ] || renice -n "$priority" -p "$BASHPID" >/dev/null 2>&1 || true
    Q7_STAGES=()
    r=0
    "$@" || r=$?
    if [ ${#Q7_STAGES[@]} -gt 0 ]; then
      printf '%s (in the background)\n' "${Q7_STAGES[@]}" >"$dir/stages"
    fi
    exit "$r"
  ) >"$dir/log" 2>&1 &
  Q7_BG_PID[$key]=$!
  Q7_BG_DIR[$key]=$dir
}
stage_end() {
  local key=$1 rc=0
  local dir=${Q7_BG_DIR[$key]}
  wait "${Q7_BG_PID[$key]}" || rc=$?
  unset "Q7_BG_PID[$key]"
  echo "=== $key: the background's output"
  cat "$dir/log"
  if [ -f "$dir/stages" ]; then
    mapfile -t -O "${#Q7_STAGES[@]}" Q7_STAGES <"$dir/stages"
  fi
  rm -rf "$dir"
  return "$rc"
}
# The process and all its descendants, the process first.
q7_tree() {
  local child
  echo "$1"
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do q7_tree "$child"; done
}
# Ends the background stages that still run (the script failed or was stopped).
stage_stop_all() {
  local key
  for key in "${!Q7_BG_PID[@]}"; do
    # shellcheck disable=SC2046
    kill $(q7_tree "${Q7_BG_PID[$key]}") 2>/dev/null || true
    rm -rf "${Q7_BG_DIR[$key]}"
  done
}
stage_summary() {
  echo "=== stage times ($(nproc) cores)"
  printf '%s\n' "${Q7_STAGES[@]}"
}
# ccache caches a source that uses a precompiled header only with this sloppiness; a machine
# whose ccache is not set up so gets it for the project's builds.
if command -v ccache >/dev/null 2>&1 && [ -z "${CCACHE_SLOPPINESS:-}" ]; then
  q7_sloppy=$(ccache -k sloppiness 2>/dev/null || true)
  case "$q7_sloppy" in
    *pch_defines*time_macros* | *time_macros*pch_defines*) ;;
    *) export CCACHE_SLOPPINESS="${q7_sloppy:+$q7_sloppy,}pch_defines,time_macros" ;;
  esac
fi
