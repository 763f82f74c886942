#!/bin/sh
# The product as it ships, under the names of its definition: a copy of the
# build's out/ folder is registered with the product's own tool, the tool's
# smoke plays an Office start against it, the trace and status read it back,
# and it is unregistered again. What the session wrote to the registry must
# be the definition's keys; in a product other than Kestrane's, neither the
# registry writes nor any shipped binary may carry a Kestrane name.
#
# Environment (set by CMake): PRODUCT_OUT, PRODUCT_TOOL, PRODUCT_MODULE,
# PRODUCT_HOSTS ("TAG|CLSID|ProgId|Application|ControlCLSID|ControlProgId" per
# host, space-separated; the control's two empty for a host without panes),
# PRODUCT_SHIPPED (file names in PRODUCT_OUT), PRODUCT_TRACE_ROOT,
# PRODUCT_DEFAULT (ON for Kestrane's own), PRODUCT_WORK; under Wine also
# PRODUCT_WINE (the loader) and WINEPREFIX. Exit 77: skipped, with the reason.
set -u
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

work="$PRODUCT_WORK"
rm -rf "$work"
mkdir -p "$work/install folder"
for file in $PRODUCT_SHIPPED; do
    if [ ! -f "$PRODUCT_OUT/$file" ]; then
        fail "$PRODUCT_OUT/$file is missing: the product ships it (build the configuration's default target)"
        continue
    fi
    cp "$PRODUCT_OUT/$file" "$work/install folder/"
done
tool="$work/install folder/$(basename "$PRODUCT_TOOL")"
module="$work/install folder/$PRODUCT_MODULE"

if [ -n "${PRODUCT_WINE:-}" ]; then
    if [ ! -d "$WINEPREFIX/drive_c/windows/mono/mono-2.0" ]; then
        echo "skipped: the Wine prefix $WINEPREFIX has no Windows Mono runtime to run the add-in with (run scripts/test, which installs it)"
        exit 77
    fi
    # As cmake/wine-test.sh does: a server started here, detached from
    # CTest's pipes, so that CTest does not wait for the prefix's processes.
    if wineserver -p5 </dev/null >/dev/null 2>&1; then
        "$PRODUCT_WINE" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    fi
    run() { "$PRODUCT_WINE" "$tool" "$@"; }
    dll=$(winepath -w "$module" 2>/dev/null)
    # Wine's prefix is shared with other suites: what this session wrote is
    # what the user hive holds afterwards and did not hold before.
    dump() {
        "$PRODUCT_WINE" regedit /E "$(winepath -w "$work/export.reg")" HKEY_CURRENT_USER >/dev/null 2>&1
        iconv -f UTF-16LE -t UTF-8 "$work/export.reg" | tr -d '\r' | sort -u
    }
else
    export KESTRANE_REGISTRY_FILE="$work/hkcu.reg"
    run() { "$tool" "$@"; }
    dll="$module"
    # The registry file is a journal of every write, deletions too.
    dump() { [ -f "$KESTRANE_REGISTRY_FILE" ] && sort -u "$KESTRANE_REGISTRY_FILE"; }
fi
[ -f "$tool" ] || { echo "FAIL: no tool $tool"; exit 1; }

# split_host TAG|CLSID|ProgId|Application|ControlCLSID|ControlProgId: sets
# tag, clsid, progid, app, control_clsid and control_progid.
split_host() {
    tag=${1%%|*}
    rest=${1#*|}
    clsid=${rest%%|*}
    rest=${rest#*|}
    progid=${rest%%|*}
    rest=${rest#*|}
    app=${rest%%|*}
    rest=${rest#*|}
    control_clsid=${rest%%|*}
    control_progid=${rest#*|}
}

# A prefix shared with the product's other builds holds what their sessions
# left: the session starts from none of the product's keys.
if [ -n "${PRODUCT_WINE:-}" ]; then
    for host in $PRODUCT_HOSTS; do
        split_host "$host"
        run unregister "$tag" >/dev/null 2>&1
    done
    "$PRODUCT_WINE" reg delete "HKCU\\$PRODUCT_TRACE_ROOT" /f >/dev/null 2>&1
fi

dump >"$work/before.txt"
for host in $PRODUCT_HOSTS; do
    split_host "$host"

    run register "$tag" --dll "$dll" --json >"$work/register-$tag.json" || fail "register $tag: $(cat "$work/register-$tag.json")"
    grep -q "Software\\\\\\\\Classes\\\\\\\\CLSID\\\\\\\\$clsid\\\\\\\\InprocServer32" "$work/register-$tag.json" ||
        fail "register $tag did not write the class $clsid: $(cat "$work/register-$tag.json")"
    run enable "$tag" >/dev/null || fail "enable $tag"
    run smoke "$tag" --json >"$work/smoke-$tag.json" || fail "smoke $tag: $(cat "$work/smoke-$tag.json")"
    grep -q '"ribbonXml":"<customUI' "$work/smoke-$tag.json" || fail "smoke $tag got no ribbon XML back"
    run trace "$tag" --json >"$work/trace-$tag.json" || fail "trace $tag"
    for stage in dll_get_class_object on_connection get_custom_ui on_disconnection; do
        grep -q "\"stage\":\"$stage\"" "$work/trace-$tag.json" || fail "the trace of $tag holds no $stage step"
    done
    run status "$tag" --json >"$work/status-$tag.json" || fail "status $tag"
    grep -q '"state":"shut_down"' "$work/status-$tag.json" ||
        fail "status $tag does not read the session's end: $(grep -o '"verdict":.\{0,200\}' "$work/status-$tag.json")"
    if [ -n "$control_clsid" ]; then
        grep -q '"sameFileAsAddin":true' "$work/status-$tag.json" ||
            fail "status $tag does not find the task pane control in the add-in's DLL: $(grep -o '"taskPaneControl":.*' "$work/status-$tag.json")"
        ! grep -q '"id":"task_pane_control_' "$work/status-$tag.json" ||
            fail "status $tag finds fault with the control register wrote: $(grep -o '"id":"task_pane_control_.\{0,300\}' "$work/status-$tag.json")"
    fi
done
dump >"$work/after.txt"
comm -13 "$work/before.txt" "$work/after.txt" >"$work/written.txt"

for host in $PRODUCT_HOSTS; do
    split_host "$host"
    for key in "Software\\Classes\\CLSID\\$clsid\\InprocServer32" "Software\\Classes\\$progid\\CLSID" \
        "Software\\Microsoft\\Office\\$app\\Addins\\$progid" "$PRODUCT_TRACE_ROOT\\$tag\\NativeShim"; do
        grep -qiF "[HKEY_CURRENT_USER\\$key]" "$work/written.txt" || fail "the session wrote no key HKCU\\$key"
    done
    [ -n "$control_clsid" ] || continue
    for key in "Software\\Classes\\CLSID\\$control_clsid\\InprocServer32" "Software\\Classes\\$control_progid\\CLSID"; do
        grep -qiF "[HKEY_CURRENT_USER\\$key]" "$work/written.txt" || fail "the session wrote no key HKCU\\$key"
    done
    ! grep -qiF "\\Addins\\$control_progid]" "$work/written.txt" || fail "register wrote an Office Addins key for the control $control_progid"
done

# A Kestrane name in the scan of Kestrane's own product proves the scan sees
# both narrow and wide strings; in any other product it is a leak. The Linux
# build's debug information names the source files, whose folders are the
# repository's: what is scanned is what loads.
loaded_strings() {
    scanned="$1"
    if head -c 4 "$1" | grep -q 'ELF'; then
        objcopy --strip-debug "$1" "$work/scanned" && scanned="$work/scanned"
    fi
    strings -a -n 6 "$scanned"
    strings -a -n 6 -el "$scanned"
}
kestrane_names() {
    loaded_strings "$1" | grep -c 'Kestrane\|kestrane-diag\|kestrane\.dll'
}
if [ "$PRODUCT_DEFAULT" = ON ]; then
    [ "$(kestrane_names "$module")" -gt 0 ] || fail "the scan finds no Kestrane name in Kestrane's own module"
else
    leaked=$(grep -ic kestrane "$work/written.txt")
    [ "$leaked" -eq 0 ] || fail "the session wrote $leaked registry lines naming Kestrane: $(grep -i kestrane "$work/written.txt" | head -5)"
    for file in $PRODUCT_SHIPPED; do
        [ -f "$work/install folder/$file" ] || continue
        found=$(kestrane_names "$work/install folder/$file")
        [ "$found" -eq 0 ] || fail "$file carries $found Kestrane names: $(loaded_strings "$work/install folder/$file" |
            grep 'Kestrane\|kestrane-diag\|kestrane\.dll' | head -5)"
    done
fi

for host in $PRODUCT_HOSTS; do
    split_host "$host"
    run unregister "$tag" >/dev/null || fail "unregister $tag"
    run disable "$tag" >/dev/null || fail "disable $tag"
    run status "$tag" --json >"$work/end-$tag.json"
    grep -q '"id":"not_registered"' "$work/end-$tag.json" || fail "after unregister, status still finds the class $clsid"
    if [ -n "$control_clsid" ]; then
        grep -q '"progIdEntry":null,"registration":null' "$work/end-$tag.json" ||
            fail "after unregister, status still finds the task pane control: $(grep -o '"taskPaneControl":.*' "$work/end-$tag.json")"
    fi
    run clear "$tag" >/dev/null || fail "clear $tag"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed; the session's files are in $work"
    exit 1
fi
echo "the product's session passed for: $PRODUCT_HOSTS"
