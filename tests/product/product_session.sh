#!/bin/sh
# The product as it ships, under the names of its definition: a copy of the
# build's out/ folder is registered with the product's own tool, the tool's
# smoke plays an Office start against it, the trace and status read it back,
# and it is unregistered again. What the session wrote to the registry must
# be the definition's keys; in a product other than Kestrane's, neither the
# registry writes nor any shipped binary may carry a Kestrane name.
#
# A host with a task pane control shows the sample's pane in smoke, its
# control made by the module; before the control's class is registered, and
# with an add-in built without the control, smoke names the failure.
#
# Environment (set by CMake): PRODUCT_OUT, PRODUCT_TOOL, PRODUCT_MODULE,
# PRODUCT_HOSTS ("TAG|CLSID|ProgId|Application|ControlCLSID|ControlProgId"
# per host, space-separated, the control's fields empty for a host without
# one), PRODUCT_SHIPPED (file names in PRODUCT_OUT), PRODUCT_TRACE_ROOT,
# PRODUCT_DEFAULT (ON for Kestrane's own), PRODUCT_WITHOUT_CONTROL (a folder
# per host tag with the add-in built without its control), PRODUCT_WORK;
# under Wine also PRODUCT_WINE (the loader) and WINEPREFIX. Exit 77: skipped,
# with the reason.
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

# The smoke JSON's one pane, as text: progId, title, visible, failed, then
# the control's fields.
pane_of() { grep -o '"panes":\[{"progId":[^]]*' "$1"; }

# check_pane_not_registered: before its class is registered, the pane the
# sample asks for has no control, and smoke says to register the host.
check_pane_not_registered() {
    run smoke "$tag" --json >"$work/unregistered-$tag.json" && fail "smoke $tag passed without the control's class"
    pane_of "$work/unregistered-$tag.json" | grep -q "\"progId\":\"$control_progid\",.*\"failed\":true,\"control\":{\"origin\":\"not_registered\"" ||
        fail "smoke $tag did not report the unregistered control: $(pane_of "$work/unregistered-$tag.json")"
    grep -q "\"nextStep\":\"\`[^\`]*-diag register $tag\`" "$work/unregistered-$tag.json" ||
        fail "smoke $tag does not say to register the host: $(grep -o '"rootCause":.\{0,400\}' "$work/unregistered-$tag.json")"
}

# check_pane_not_created: with the add-in built without its control, the
# DLL cannot create it; smoke gives its code and the DLL's own next step.
check_pane_not_created() {
    broken="$work/without control $tag"
    rm -rf "$broken"
    cp -r "$work/install folder" "$broken"
    cp "$PRODUCT_WITHOUT_CONTROL/$tag/"* "$broken/"
    broken_dll="$broken/$PRODUCT_MODULE"
    [ -n "${PRODUCT_WINE:-}" ] && broken_dll=$(winepath -w "$broken_dll" 2>/dev/null)
    run register "$tag" --dll "$broken_dll" >/dev/null || fail "register $tag --dll $broken_dll"
    run smoke "$tag" --dll "$broken_dll" --json >"$work/not-created-$tag.json" &&
        fail "smoke $tag passed with an add-in that lacks its control"
    # The runtime cannot load the type the definition names: COR_E_TYPELOAD.
    pane_of "$work/not-created-$tag.json" | grep -q '"control":{"origin":"not_created".*"hresultName":"COR_E_TYPELOAD"' ||
        fail "smoke $tag did not report the control it could not create: $(pane_of "$work/not-created-$tag.json")"
    grep -q '"rootCause":{"stage":"task_pane_control_create","hresult":"0x80131522".*"nextStep":"[^"`]*task pane control' \
        "$work/not-created-$tag.json" ||
        fail "smoke $tag does not give the DLL's cause and next step: $(grep -o '"rootCause":.\{0,600\}' "$work/not-created-$tag.json")"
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

    [ -n "$control_progid" ] && check_pane_not_registered
    run register "$tag" --dll "$dll" --json >"$work/register-$tag.json" || fail "register $tag: $(cat "$work/register-$tag.json")"
    grep -q "Software\\\\\\\\Classes\\\\\\\\CLSID\\\\\\\\$clsid\\\\\\\\InprocServer32" "$work/register-$tag.json" ||
        fail "register $tag did not write the class $clsid: $(cat "$work/register-$tag.json")"
    run enable "$tag" >/dev/null || fail "enable $tag"
    if [ -n "$control_progid" ]; then
        check_pane_not_created
        run register "$tag" --dll "$dll" >/dev/null || fail "register $tag again"
    fi
    run smoke "$tag" --json >"$work/smoke-$tag.json" || fail "smoke $tag: $(cat "$work/smoke-$tag.json")"
    grep -q '"ribbonXml":"<customUI' "$work/smoke-$tag.json" || fail "smoke $tag got no ribbon XML back"
    if [ -n "$control_progid" ]; then
        # The sample's pane: its title, shown, its control made by this module.
        pane_of "$work/smoke-$tag.json" |
            grep -q "\"progId\":\"$control_progid\",\"title\":\"[^\"]\{1,\}\",\"visible\":true,\"failed\":false,\"control\":{\"origin\":\"this_dll\",\"clsid\":\"$control_clsid\"" ||
            fail "smoke $tag does not show the sample's pane with its control from $PRODUCT_MODULE: $(pane_of "$work/smoke-$tag.json")"
        grep -q '"status":"SUCCESS","stage":"task_pane_control_create"' "$work/smoke-$tag.json" ||
            fail "the trace of $tag holds no task_pane_control_create SUCCESS"
    else
        grep -q '"taskPanes":{"hostHasTaskPanes":false,"factory":"refused","panes":\[\]}' "$work/smoke-$tag.json" ||
            fail "smoke $tag, a host without task panes, handed over a pane factory: $(grep -o '"taskPanes":.\{0,200\}' "$work/smoke-$tag.json")"
    fi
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
    # The session's own folder may lie below a checkout named after Kestrane:
    # its path is no name the product wrote.
    own=$work
    [ -n "${PRODUCT_WINE:-}" ] && own=$(winepath -w "$work" 2>/dev/null | sed 's/\\/\\\\/g')
    OWN=$own awk '{ while ((at = index($0, ENVIRON["OWN"])) > 0) $0 = substr($0, 1, at - 1) substr($0, at + length(ENVIRON["OWN"])); print }' \
        "$work/written.txt" >"$work/written-names.txt"
    leaked=$(grep -ic kestrane "$work/written-names.txt")
    [ "$leaked" -eq 0 ] || fail "the session wrote $leaked registry lines naming Kestrane: $(grep -i kestrane "$work/written-names.txt" | head -5)"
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
