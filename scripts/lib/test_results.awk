# Reads the JUnit file `ctest --output-junit` wrote for one configuration
# (with the whole output of every test: --test-output-size-passed/-failed)
# and prints, tab-separated:
#   count PASSED FAILED SKIPPED CASES   CASES: GoogleTest cases skipped inside tests that passed
#   skip  TEST CASE REASON              one per skipped test or case (CASE empty for a whole test)
#   fail  TEST WHY                      one per failed test
# A reason is what the test printed: GoogleTest's skip message, else the
# line of its output that says it skipped, else its last line.

function unescape(text) {
    gsub(/&lt;/, "<", text)
    gsub(/&gt;/, ">", text)
    gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "'", text)
    gsub(/&amp;/, "\\&", text)
    return text
}

function attribute(line, key,    found) {
    if (!match(line, " " key "=\"[^\"]*\"")) return ""
    found = substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
    return unescape(found)
}

# One line of a test's output, through GoogleTest's way of reporting a skip:
#   [ RUN      ] Suite.Case
#   file.cpp:12: Skipped
#   the message, on one line or more
#   [  SKIPPED ] Suite.Case (0 ms)
function output_line(line,    name) {
    if (line != "") last_line = line
    if (skip_line == "" && tolower(line) ~ /skip/) skip_line = line
    if (line ~ /^\[ RUN      \] /) {
        capturing = 0
        reason = ""
    } else if (line ~ /: Skipped$/) {
        capturing = 1
        reason = ""
    } else if (line ~ /^\[  SKIPPED \] .* \([0-9]+ ms\)$/) {
        name = substr(line, 14)
        sub(/ \([0-9]+ ms\)$/, "", name)
        cases++
        case_name[cases] = name
        case_reason[cases] = reason == "" ? "(no message given)" : reason
        capturing = 0
    } else if (capturing && line != "") {
        reason = reason == "" ? line : reason " " line
    }
}

function end_test(    i, why) {
    if (status == "run") {
        passed++
        for (i = 1; i <= cases; i++) {
            inner++
            printf "skip\t%s\t%s\t%s\n", test, case_name[i], case_reason[i]
        }
    } else if (status == "notrun" && (message ~ /^SKIP_RETURN_CODE=/ || message == "SKIP_REGULAR_EXPRESSION_MATCHED")) {
        skipped++
        if (cases > 0) why = case_reason[1]
        else if (skip_line != "") why = skip_line
        else if (last_line != "") why = last_line
        else why = "(it printed nothing; ctest: " message ")"
        printf "skip\t%s\t\t%s\n", test, why
    } else if (status == "disabled") {
        skipped++
        printf "skip\t%s\t\t%s\n", test, "disabled in its CMakeLists.txt (the DISABLED property)"
    } else {
        failed++
        why = status == "notrun" ? "not run: " message : "failed"
        printf "fail\t%s\t%s\n", test, why
    }
}

/^[\t ]*<testcase / && !in_output {
    test = attribute($0, "name")
    status = attribute($0, "status")
    message = ""
    cases = 0
    capturing = 0
    reason = ""
    skip_line = ""
    last_line = ""
    next
}

/^[\t ]*<skipped message=/ && !in_output {
    message = attribute($0, "message")
    next
}

/^[\t ]*<system-out>/ && !in_output {
    in_output = 1
    sub(/^[\t ]*<system-out>/, "")
}

in_output {
    line = $0
    if (index(line, "</system-out>")) {
        line = substr(line, 1, index(line, "</system-out>") - 1)
        in_output = 0
        if (line != "") output_line(unescape(line))
    } else {
        output_line(unescape(line))
    }
    next
}

/^[\t ]*<\/testcase>/ {
    end_test()
}

END {
    printf "count\t%d\t%d\t%d\t%d\n", passed, failed, skipped, inner
}
