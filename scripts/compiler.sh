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
# compiler of the optimised tree. clang builds this code with a fifth less processor time and
# half the memory of gcc; CC/CXX set by the user choose another. A tree configured with another
# compiler cannot switch, so it is started again.
q7_compiler() {
  compiler=()
  if [ -z "${CXX:-}" ] && command -v clang++ >/dev/null 2>&1; then
    compiler=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    if [ -f "$1/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$1/CMakeCache.txt"; then
      rm -rf "$1"
    fi
  fi
}
