# Sourced by the scripts that configure a tree.
#
# q7_launcher sets the array `launcher` to the CMake arguments that put ccache before the
# compilers, when it is installed. Its depend mode reads the compiler's own list of headers
# instead of running the preprocessor first: an empty cache (a fresh machine) costs no more
# than compiling.
q7_launcher() {
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=("-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_DEPEND=1;ccache"
      "-DCMAKE_C_COMPILER_LAUNCHER=env;CCACHE_DEPEND=1;ccache")
  fi
}

# q7_compiler <build dir> sets the array `compiler` to the CMake arguments that choose the
# compiler of the optimised tree. A new tree is built with clang when it is installed (a fifth
# less processor time and half the memory of gcc on this code), with the compiler that `CXX`
# names when it is set (`CC` alone does not turn clang off). A tree made before keeps the
# compiler it was made with, whichever it is. Only a `CXX` that names another compiler than the
# tree's changes it: CMake cannot switch a tree's compiler, so the tree is made again, from
# nothing, and the script says so.
q7_compiler() {
  compiler=()
  local cache="$1/CMakeCache.txt" had="" want=""
  if [ -f "$cache" ]; then
    had=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache" | head -1)
  fi
  if [ -n "$had" ]; then
    [ -n "${CXX:-}" ] || return 0
    want=$(command -v "$CXX" 2>/dev/null || true)
    had=$(command -v "$had" 2>/dev/null || echo "$had")
    if [ -n "$want" ] && [ "$(readlink -f "$want")" != "$(readlink -f "$had")" ]; then
      echo "scripts/$(basename "$0"): $1 was made with $had; CXX=$CXX names another compiler, so $1 is made again from nothing" >&2
      rm -rf "$1"
    fi
    return 0
  fi
  if [ -z "${CXX:-}" ] && command -v clang++ >/dev/null 2>&1; then
    compiler=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  fi
}
