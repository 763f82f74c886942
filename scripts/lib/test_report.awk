# The end of scripts/test, from the lines test_results.awk wrote for each
# configuration, each line led by the configuration's name, and those of a
# configuration that was not run ("CONFIG not-run WHY"), all tab-separated:
# the verdict, one line per configuration, the failed tests, and every
# skipped test or case with the reason it printed.
#   awk -v failed_configs=" NAME..." -f test_report.awk SUMMARY
# failed_configs: the configurations whose build or ctest run failed.

BEGIN { FS = "\t" }

$2 == "count" {
    inner = $6 > 0 ? sprintf("; %d GoogleTest case(s) skipped inside passing programs", $6) : ""
    configs = configs sprintf("== %-15s %d passed, %d failed, %d skipped%s\n", $1, $3, $4, $5, inner)
}

$2 == "not-run" {
    not_run = 1
    configs = configs sprintf("== %-15s NOT run: %s\n", $1, $3)
}

$2 == "fail" { failures = failures sprintf("   %-15s %s: %s\n", $1, $3, $4) }

$2 == "skip" {
    skipped++
    skips = skips sprintf("   %-15s %s%s: %s\n", $1, $3, $4 == "" ? "" : " " $4, $5)
}

END {
    if (failed_configs != "") printf "== FAILED in:%s (their failures above; the failed tests below)\n", failed_configs
    else if (not_run) printf "== the suites that ran passed; some configurations were NOT run (below); %d skipped\n", skipped
    else printf "== all test suites passed; %d skipped, each with the reason it printed below\n", skipped
    printf "%s", configs
    if (failures != "") printf "== failed:\n%s", failures
    if (skips != "") printf "== skipped, with the reason each printed:\n%s", skips
}
