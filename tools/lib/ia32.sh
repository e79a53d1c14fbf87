# Whether this kernel runs 32-bit x86 programs, sourced by the launcher,
# tools/test.sh and tools/make-test-prefixes. Wine runs Halvorix.dll, the host
# and every Windows test as 32-bit programs; an x86-64 kernel booted with
# ia32_emulation=0 (or a hypervisor without 32-bit code segments) refuses them
# all with ENOEXEC, and Wine then fails far from the cause.
#
# The question is asked of the kernel itself: a static i386 program of 93
# bytes that only exits is run. It needs bash and coreutils alone, so it is
# asked before anything is installed. HALVORIX_IA32_PROBE names another
# program to run in its place (the tests point it at one the kernel refuses).

# The status the launcher and tools/test.sh end with when it does not.
readonly exit_no_ia32=123
ia32_cause="this kernel cannot run 32-bit programs (Exec format error), and Wine runs the library as one; boot it with ia32_emulation=on, or use another machine"

# ia32_write_probe FILE: the program, by hand: an ELF header (32-bit, little
# endian, i386, executable, entry 0x08048054), one loadable segment holding
# the whole file at 0x08048000, and the code: mov eax, 1 (exit); xor ebx, ebx;
# int 0x80.
ia32_write_probe() {
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'`
        `'\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'`
        `'\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00'`
        `'\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08'`
        `'\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00'`
        `'\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80' >"$1"
  chmod 700 "$1"
}

# ia32_runs [FOLDER]: false only when the kernel answers ENOEXEC to the probe,
# written in TMPDIR when that can hold it (else in FOLDER): the launcher's
# build tree is left as it was, since calls are shown not to change it. Anything else (a
# folder mounted noexec, no room for the file) cannot tell and counts as
# running: Wine will then say what it meets.
ia32_runs() {
  local probe=${HALVORIX_IA32_PROBE:-} made= output status=0
  if [ -z "$probe" ]; then
    probe=$(mktemp "${TMPDIR:-/tmp}/ia32-probe.XXXXXX" 2>/dev/null ||
            mktemp "${1:-.}/ia32-probe.XXXXXX" 2>/dev/null) || return 0
    made=$probe
    ia32_write_probe "$probe" || { rm -f "$made"; return 0; }
  fi
  # bash says which execve error it met (in the C locale, strerror's text);
  # a file the kernel refuses it runs as a script unless it holds a NUL, and
  # the probe does.
  output=$(LC_ALL=C bash -c 'exec "$0"' "$probe" 2>&1) || status=$?
  [ -z "$made" ] || rm -f "$made"
  ! { [ "$status" -eq 126 ] && [[ $output == *"cannot execute binary file: Exec format error"* ]]; }
}

# ia32_suite_without_wine [CTEST ARGUMENTS]: for tools/test.sh where the probe
# fails: the native tests and the Windows tree's checks that run no Windows
# program (label no-wine), then a failure naming the cause, since the
# library itself was not tested. Ends with ctest's status when a test failed,
# else with exit_no_ia32.
ia32_suite_without_wine() {
  local jobs status=0
  jobs=$(nproc)
  [ "$jobs" -lt 4 ] && jobs=4
  ctest --test-dir "$build/native" --output-on-failure --timeout 600 -j "$jobs" "$@" || status=$?
  ctest --test-dir "$build/win" --output-on-failure --timeout 600 -j "$jobs" -L '^no-wine$' "$@" || status=$?
  if [ $status -ne 0 ]; then
    echo "test.sh: FAILED: tests that need no Wine failed (above), and the library was not tested: $ia32_cause" >&2
    exit $status
  fi
  echo "test.sh: FAILED: the tests that need no Wine passed, but the library was not tested: $ia32_cause" >&2
  exit $exit_no_ia32
}
