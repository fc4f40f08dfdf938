# Sourced, not run: what a program reported under a sanitizer (the asan and tsan builds) fails
# the test that started it, with the report shown, whatever became of the program: some starts
# are expected to fail, and some programs are ended without their status being asked.
#
#   sanitizer_reports <file>...   shows each file that holds a report and returns 1; else 0
sanitizer_reports() {
  local file found=0
  for file in "$@"; do
    [ -f "$file" ] || continue
    if grep -qE 'ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|: runtime error: ' "$file"; then
      echo "FAIL: a sanitizer reported in $(basename "$file"):" >&2
      cat "$file" >&2
      found=1
    fi
  done
  return "$found"
}
