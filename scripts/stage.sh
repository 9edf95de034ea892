# Sourced by the scripts: stage <name> <command...> runs a command and notes how long it took,
# and the processor time its processes took (user and kernel); stage_summary prints the list,
# so that a slow stage stands out in a CI log.
Q7_STAGES=()
# The user and system seconds of the shell's finished children so far (cutime and cstime of
# /proc/<pid>/stat; the name field before them may hold spaces, so count from its end).
q7_child_times() {
  local stat
  stat=$(cat "/proc/$$/stat" 2>/dev/null) || { echo "0 0"; return; }
  echo "${stat##*) }" | awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f %.2f", $14 / hz, $15 / hz }'
}
stage() {
  local name=$1; shift
  local start=$SECONDS
  local before after
  before=$(q7_child_times)
  echo "=== $name"
  "$@"
  after=$(q7_child_times)
  local took=$((SECONDS - start))
  local cpu
  cpu=$(echo "$before $after" | awk '{ printf "processor: user %.1f min, system %.1f min", ($3 - $1) / 60, ($4 - $2) / 60 }')
  Q7_STAGES+=("$(printf '%4dm%02ds  %s (%s)' $((took / 60)) $((took % 60)) "$name" "$cpu")")
  printf '=== %s: %dm%02ds (%s)\n' "$name" $((took / 60)) $((took % 60)) "$cpu"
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
