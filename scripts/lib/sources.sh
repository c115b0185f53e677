# own_sources [file...]: our C and C++ sources under src/, tests/ and bench/ as git lists them (or the
# files named), without the VST 2 binary interface headers, one per line.
own_sources() {
  if [ "$#" -gt 0 ]; then
    printf '%s\n' "$@"
  else
    git ls-files src tests bench
  fi | grep -E '\.(h|hpp|c|cpp)$' | grep -v '^src/vst2/'
}
