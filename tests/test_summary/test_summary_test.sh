#!/bin/sh
# test_summary_test.sh SUMMARY_AWK WORK_DIR: runs ctest on a project whose
# tests pass, fail, skip in each way ctest and GoogleTest know, and cannot
# run, and holds the summary to what each one did and said.
set -eu
awk_program=$1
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

awk -f "$awk_program" "$work/results.xml" | LC_ALL=C sort >"$work/actual"
tab=$(printf '\t')
LC_ALL=C sort >"$work/expected" <<EXPECTED
count${tab}2${tab}4${tab}4${tab}1
fail${tab}fails${tab}failed
fail${tab}needs_the_setup${tab}not run: Fixture dependency failed
fail${tab}program_missing${tab}not run: Unable to find executable
fail${tab}setup_fails${tab}failed
skip${tab}disabled${tab}${tab}disabled in its CMakeLists.txt (the DISABLED property)
skip${tab}passes_with_a_skipped_case${tab}Suite.Skips${tab}needs <a> & "b" on this machine
skip${tab}skips_by_code${tab}${tab}*** skips_by_code SKIPPED: no tool here ***
skip${tab}skips_by_output${tab}${tab}no runtime
skip${tab}skips_silently${tab}${tab}(it printed nothing; ctest: SKIP_RETURN_CODE=77)
EXPECTED
if ! cmp -s "$work/expected" "$work/actual"; then
    echo "FAILED: the summary differs from what the tests did (- expected, + summarised):" >&2
    diff -u "$work/expected" "$work/actual" >&2 || true
    exit 1
fi
echo "the summary holds each outcome and each skip's own message"
