#!/bin/sh
# test_summary_test.sh SCRIPTS_LIB WORK_DIR: runs ctest on a project whose
# tests pass, fail, skip in each way ctest and GoogleTest know, and cannot
# run, and holds scripts/test's report of it (test_results.awk, then
# test_report.awk from SCRIPTS_LIB) to what each test did and said.
set -eu
results_program=$1/test_results.awk
report_program=$1/test_report.awk
work=$2
rm -rf "$work"
mkdir -p "$work/project"

# A GoogleTest program's output for two cases, the second skipped with a
# message of two lines that holds what XML escapes.
cat >"$work/project/gtest_like.sh" <<'SCRIPT'
echo '[ RUN      ] Suite.Runs'
echo '[       OK ] Suite.Runs (0 ms)'
echo '[ RUN      ] Suite.Skips'
echo 'case.cpp:12: Skipped'
echo 'needs <a> & "b"'
echo 'on this machine'
echo '[  SKIPPED ] Suite.Skips (0 ms)'
echo '[  SKIPPED ] 1 test, listed below:'
echo '[  SKIPPED ] Suite.Skips'
SCRIPT
cat >"$work/project/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.25)
project(summary_fixture NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo fine")
add_test(NAME passes_with_a_skipped_case COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/gtest_like.sh)
add_test(NAME fails COMMAND sh -c "echo broken; exit 3")
add_test(NAME skips_by_code COMMAND sh -c "echo preparing; echo '*** skips_by_code SKIPPED: no tool here ***'; echo done; exit 77")
set_tests_properties(skips_by_code PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME skips_silently COMMAND sh -c "exit 77")
set_tests_properties(skips_silently PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME skips_by_output COMMAND sh -c "echo 'case.cpp:3: Skipped'; echo 'no runtime'; echo '[  SKIPPED ] One.Case (1 ms)'")
set_tests_properties(skips_by_output PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME setup_fails COMMAND sh -c "exit 1")
set_tests_properties(setup_fails PROPERTIES FIXTURES_SETUP broken)
add_test(NAME needs_the_setup COMMAND sh -c "echo never")
set_tests_properties(needs_the_setup PROPERTIES FIXTURES_REQUIRED broken)
add_test(NAME program_missing COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/no-such-program)
add_test(NAME disabled COMMAND sh -c "exit 0")
set_tests_properties(disabled PROPERTIES DISABLED TRUE)
PROJECT

"$CMAKE" -S "$work/project" -B "$work/build" >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
# Failing tests are part of the fixture: ctest's own verdict does not count here.
(cd "$work/build" && "$CTEST" --output-junit "$work/results.xml" --test-output-size-passed 16777216 \
    >"$work/ctest.log" 2>&1) || true
[ -s "$work/results.xml" ] || { cat "$work/ctest.log" >&2; echo "FAILED: ctest wrote no JUnit file" >&2; exit 1; }

# The report as scripts/test ends with it, the fixture as a configuration
# whose ctest run failed; its lines come in ctest's order, compared here as a
# set below the verdict.
awk -f "$results_program" "$work/results.xml" | awk '{ print "fixture\t" $0 }' >"$work/summary.tsv"
awk -v failed_configs=" fixture" -f "$report_program" "$work/summary.tsv" >"$work/report"
verdict="== FAILED in: fixture (their failures above; the failed tests below)"
[ "$(head -n 1 "$work/report")" = "$verdict" ] || {
    echo "FAILED: the report does not begin with the verdict; it reads:" >&2
    cat "$work/report" >&2
    exit 1
}
LC_ALL=C sort "$work/report" >"$work/actual"
LC_ALL=C sort >"$work/expected" <<'EXPECTED'
== FAILED in: fixture (their failures above; the failed tests below)
== fixture         2 passed, 4 failed, 4 skipped; 1 GoogleTest case(s) skipped inside passing programs
== failed:
   fixture         fails: failed
   fixture         needs_the_setup: not run: Fixture dependency failed
   fixture         program_missing: not run: Unable to find executable
   fixture         setup_fails: failed
== skipped, with the reason each printed:
   fixture         disabled: disabled in its CMakeLists.txt (the DISABLED property)
   fixture         passes_with_a_skipped_case Suite.Skips: needs <a> & "b" on this machine
   fixture         skips_by_code: *** skips_by_code SKIPPED: no tool here ***
   fixture         skips_by_output: no runtime
   fixture         skips_silently: (it printed nothing; ctest: SKIP_RETURN_CODE=77)
EXPECTED
if ! cmp -s "$work/expected" "$work/actual"; then
    echo "FAILED: the report differs from what the tests did (- expected, + reported):" >&2
    diff -u "$work/expected" "$work/actual" >&2 || true
    exit 1
fi
echo "the report holds each outcome and each skip's own message"
