# Sourced by the scripts: stage <name> <command...> runs a command and notes how long it took;
# stage_summary prints the list, so that a slow stage stands out in a CI log.
Q7_STAGES=()
stage() {
  local name=$1; shift
  local start=$SECONDS
  echo "=== $name"
  "$@"
  local took=$((SECONDS - start))
  Q7_STAGES+=("$(printf '%4dm%02ds  %s' $((took / 60)) $((took % 60)) "$name")")
  printf '=== %s: %dm%02ds\n' "$name" $((took / 60)) $((took % 60))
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
