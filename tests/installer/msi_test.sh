#!/bin/sh
# The MSI under Wine's msiexec, in a Wine prefix of its own (a copy of the
# prefix with the managed runtime), one case per run:
#
#   msi_test.sh prefix|cleanup|CASE
#
# The setup case copies the prefix and gives it what a user's registry has
# beside our add-in: another vendor's COM class below Software\Classes\CLSID
# and another add-in in each of Office's Addins folders. Its registry and
# the install folder, dumped, are the baseline every case starts from and
# must return to.
#
# SCOPE says which MSI the cases install: "user" (the per-user MSI) or
# "machine" (the per-machine MSI; OTHER_MSI and OTHER_UPGRADE_CODE are then
# the per-user one's, which some cases install beside it). A machine prefix's
# baseline also holds another vendor's class and add-ins below
# HKEY_LOCAL_MACHINE, in the DLL's view.
#
# Everything else comes from the environment (tests/installer/CMakeLists.txt):
# WINE, SOURCE_PREFIX, PREFIX, WORK, MSI, OLDER_MSI, OUT_DIR, FILES,
# PRODUCTS, ARCH, VERSION, OLDER_VERSION, UPGRADE_CODE, PRODUCT_CODE,
# OLDER_PRODUCT_CODE, and the product's names from its definition: PRODUCT,
# COMPANY, MODULE_FILE, TOOL_FILE, TRACE_ROOT, HOSTS_FILE (a line per host:
# tag, application, CLSID, ProgId, friendly name, and the task pane
# control's CLSID and ProgId or nothing, split by tabs),
# and FOREIGN_NAME and FOREIGN_TOOL (the default product's name and its
# tool's, which another product must not carry; empty in the default
# product's build).
set -eu
case_name=$1
export WINEPREFIX="$PREFIX" WINEDEBUG=-all
. "$(dirname "$0")/../../scripts/lib/wine_prefix.sh"
mkdir -p "$WORK"
log="$WORK/$case_name.log"
: >"$log"

last_msiexec_failed=""
fail() {
    if [ -n "$last_msiexec_failed" ] && [ -s "$WORK/msiexec.log" ]; then
        echo "$last_msiexec_failed; what its log says failed:" >&2
        tr -d '\r' <"$WORK/msiexec.log" | grep -i -E 'return value 3|error|fail' | head -n 25 >&2 || true
    fi
    echo "FAILED $case_name: $*" >&2
    exit 1
}

# Every call into Wine is bounded.
wine_run() {
    timeout 120 "$WINE" "$@"
}

# win_path FILE: the file as Wine's Z: drive names it.
win_path() {
    printf 'Z:%s' "$1" | tr / '\\'
}

user_dir() {
    for d in "$PREFIX"/drive_c/users/*; do
        [ "$(basename "$d")" = Public ] || { printf '%s' "$d"; return; }
    done
}
local_app_data() { printf '%s/AppData/Local' "$(user_dir)"; }
# The Program Files folder of the DLL's bitness, as Windows and as Unix name it.
windows_program_files() {
    case "$ARCH" in x86) printf 'C:\\Program Files (x86)' ;; *) printf 'C:\\Program Files' ;; esac
}
program_files() {
    case "$ARCH" in x86) printf '%s/drive_c/Program Files (x86)' "$PREFIX" ;; *) printf '%s/drive_c/Program Files' "$PREFIX" ;; esac
}
# install_dir [user|machine]: the install folder of the scope, SCOPE's by default.
install_dir() {
    case "${1:-$SCOPE}" in
        machine) printf '%s/%s/OfficeAddins/%s' "$(program_files)" "$COMPANY" "$ARCH" ;;
        *) printf '%s/%s/OfficeAddins/%s' "$(local_app_data)" "$COMPANY" "$ARCH" ;;
    esac
}
# The install folder as Windows Installer names it.
windows_install_dir() {
    case "$SCOPE" in
        machine) printf '%s\\%s\\OfficeAddins\\%s' "$(windows_program_files)" "$COMPANY" "$ARCH" ;;
        *) printf 'C:\\users\\%s\\AppData\\Local\\%s\\OfficeAddins\\%s' "$(basename "$(user_dir)")" "$COMPANY" "$ARCH" ;;
    esac
}
# reg_text TEXT: the text as a .reg file quotes it.
reg_text() {
    printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g'
}

tab=$(printf '\t')
# each_host COMMAND: runs COMMAND TAG APPLICATION CLSID PROGID FRIENDLY_NAME
# CONTROL_CLSID CONTROL_PROGID for every host of the definition; the last two
# are empty for a host without task panes.
each_host() {
    while IFS="$tab" read -r tag application clsid progid friendly control_clsid control_progid <&3; do
        "$1" "$tag" "$application" "$clsid" "$progid" "$friendly" "$control_clsid" "$control_progid"
    done 3<"$HOSTS_FILE"
}

# msiexec ARGS...: its exit code, its output in the log, and Windows
# Installer's own log of the call, which fail shows in part when the last
# call failed: an exit code alone does not say which action failed.
msiexec() {
    status=0
    printf '+ msiexec %s\n' "$*" >>"$log"
    rm -f "$WORK/msiexec.log"
    wine_run msiexec "$@" /qn /l*v "$(win_path "$WORK/msiexec.log")" >>"$log" 2>&1 || status=$?
    echo "  exit code $status" >>"$log"
    last_msiexec_failed=""
    if [ "$status" -ne 0 ]; then last_msiexec_failed="msiexec $* ended with $status"; fi
    return "$status"
}
install() { msiexec /i "$(win_path "$1")"; }
uninstall() { msiexec /x "$(win_path "$1")"; }

# company_files FOLDER: every file below the company's folder in FOLDER with
# its checksum.
company_files() {
    if [ -d "$1/$COMPANY" ]; then
        (cd "$1" && find "$COMPANY" | LC_ALL=C sort | while IFS= read -r f; do
            if [ -f "$f" ]; then echo "$f $(sha256sum <"$f" | cut -d' ' -f1)"; else echo "$f/"; fi
        done)
    fi
}

# The keys registration touches, as reg exports them, and every file below
# the company's folder in %LOCALAPPDATA% with its checksum; for the machine
# scope also those keys below HKEY_LOCAL_MACHINE in both views and the
# company's folder in Program Files.
snapshot() {
    for key in 'HKCU\Software\Classes' 'HKCU\Software\Microsoft\Office'; do
        echo "== $key"
        exported=false
        # A key that is there but did not export is tried again: Wine's reg
        # has failed so now and then under load, which read as a missing key.
        for attempt in 1 2 3; do
            rm -f "$WORK/export.reg"
            if wine_run reg export "$key" "$(win_path "$WORK/export.reg")" /y >/dev/null 2>&1; then
                exported=true
                break
            fi
            wine_run reg query "$key" </dev/null >/dev/null 2>&1 || break
            sleep 1
        done
        if $exported; then
            iconv -f UTF-16LE -t UTF-8 "$WORK/export.reg" | tr -d '\r' | sed '1s/^\xEF\xBB\xBF//'
        elif wine_run reg query "$key" </dev/null >/dev/null 2>&1; then
            echo "(there, but reg export failed three times)"
        else
            echo "(no such key)"
        fi
    done
    if [ "$SCOPE" = machine ]; then
        echo "== HKEY_LOCAL_MACHINE"
        machine_dump "$WORK/hklm.snapshot"
        cat "$WORK/hklm.snapshot"
    fi
    echo "== files"
    company_files "$(local_app_data)"
    if [ "$SCOPE" = machine ]; then
        echo "== machine files"
        company_files "$(program_files)"
    fi
}

# hive_dump HIVE FILE: every key of the hive and every value with its key,
# as regedit exports them, a line each and sorted: what one dump holds and
# another does not is what was written or removed in between.
hive_dump() {
    rm -f "$WORK/hive.reg"
    wine_run regedit /E "$(win_path "$WORK/hive.reg")" "$1" </dev/null >/dev/null 2>&1 &&
        [ -s "$WORK/hive.reg" ] || fail "regedit did not export $1"
    iconv -f UTF-16LE -t UTF-8 "$WORK/hive.reg" | tr -d '\r' | sed '1s/^\xEF\xBB\xBF//' |
        awk '/^\[/ { key = $0; print key; next } /^$/ { next } { print key " " $0 }' | LC_ALL=C sort >"$2"
}

# machine_dump FILE: as hive_dump, the keys and values of
# HKEY_LOCAL_MACHINE where registration writes, in both views: the classes
# (less Windows Installer's own records, which msi_products reads) and
# Office's keys. They are read from the registry file the prefix's
# wineserver writes as it ends, where both views lie side by side under
# their own names; regedit took over ten seconds a time for the whole hive,
# and shows only one view. A value written over several lines is one line.
machine_dump() {
    wait_for_wineserver "$PREFIX" || fail "the prefix's registry was not written out"
    awk '
        /^#/ { next }
        /^\[/ {
            sub(/\] [0-9]+$/, "]")
            gsub(/\\\\/, "\\")
            key = "[HKEY_LOCAL_MACHINE\\" substr($0, 2)
            print key
            next
        }
        /^$/ { next }
        {
            line = $0
            while (line ~ /\\$/ && (getline more) > 0) {
                sub(/\\$/, "", line)
                sub(/^ +/, "", more)
                line = line more
            }
            print key " " line
        }' "$PREFIX/system.reg" |
        grep -E '^\[HKEY_LOCAL_MACHINE\\Software\\(Wow6432Node\\)?(Classes|Microsoft\\Office)[]\\]' |
        grep -vE '^\[HKEY_LOCAL_MACHINE\\Software\\(Wow6432Node\\)?Classes\\Installer[]\\]' |
        LC_ALL=C sort >"$1"
}
hkcu_dump() { hive_dump HKEY_CURRENT_USER "$1"; }

# install_and_dump_writes: installs the MSI; what it wrote below
# HKEY_CURRENT_USER is then in $WORK/hkcu.written.
install_and_dump_writes() {
    hkcu_dump "$WORK/hkcu.before"
    install "$MSI" || fail "install ended with $status"
    hkcu_dump "$WORK/hkcu.installed"
    LC_ALL=C comm -13 "$WORK/hkcu.before" "$WORK/hkcu.installed" >"$WORK/hkcu.written"
}

# expect_written LINE: the install wrote this key or value, as hkcu_dump shows it.
expect_written() {
    grep -qxF -- "$1" "$WORK/hkcu.written" || fail "the install did not write $1"
}

# expect_class CLSID PROGID NAME: a class the install folder's module serves,
# with its ProgId both ways.
expect_class() {
    classes="[HKEY_CURRENT_USER\\Software\\Classes"
    expect_written "$classes\\CLSID\\$1] @=\"$(reg_text "$3")\""
    expect_written "$classes\\CLSID\\$1\\InprocServer32] @=\"$(reg_text "$(windows_install_dir)\\$MODULE_FILE")\""
    expect_written "$classes\\CLSID\\$1\\InprocServer32] \"ThreadingModel\"=\"Apartment\""
    expect_written "$classes\\CLSID\\$1\\ProgID] @=\"$2\""
    expect_written "$classes\\$2\\CLSID] @=\"$1\""
}

# The host's class, ProgId and Office entry, with the definition's names;
# for a host with task panes, its control's class and ProgId too, and no
# Office entry of the control's.
expect_host_registration() {
    addin="[HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\$2\\Addins\\$4]"
    expect_class "$3" "$4" "$5"
    expect_written "$addin \"FriendlyName\"=\"$(reg_text "$5")\""
    expect_written "$addin \"Description\"=\"$(reg_text "$5")\""
    expect_written "$addin \"LoadBehavior\"=dword:00000003"
    [ -n "$6" ] || return 0
    expect_class "$6" "$7" "$5 task pane"
    ! grep -qiF -- "\\Addins\\$7]" "$WORK/hkcu.written" || fail "the install wrote an Office Addins key for the control $7"
}

# The host's task pane control's keys, gone after the uninstall.
expect_control_removed() {
    [ -n "$6" ] || return 0
    for key in "CLSID\\$6" "$7"; do
        ! grep -qiF -e "[HKEY_CURRENT_USER\\Software\\Classes\\$key]" -e "[HKEY_CURRENT_USER\\Software\\Classes\\$key\\" \
            "$WORK/hkcu.uninstalled" || fail "the uninstall left HKCU\\Software\\Classes\\$key"
    done
}

registry_part() {
    sed '/^== files$/,$d' "$1"
}

# same_as EXPECTED ACTUAL WHAT: fails with the difference.
same_as() {
    if ! diff -u "$1" "$2" >"$WORK/$case_name.diff"; then
        cat "$WORK/$case_name.diff" >&2
        fail "$3"
    fi
}

# products [UPGRADE_CODE]: what Windows Installer has installed for the code, UPGRADE_CODE's by default.
products() {
    wine_run "$PRODUCTS" "${1:-$UPGRADE_CODE}" | tr -d '\r'
}

# expect_products EXPECTED WHEN [UPGRADE_CODE]
expect_products() {
    actual=$(products "${3:-}")
    [ "$actual" = "$1" ] || fail "$2: installed products are '$actual', expected '$1'"
}

# expect_installed_files [user|machine]: the shipped files, installed in the
# scope's folder and identical to the build's.
expect_installed_files() {
    dir=$(install_dir "${1:-}")
    [ -d "$dir" ] || fail "no install folder $dir"
    actual=$(cd "$dir" && ls | LC_ALL=C sort | tr '\n' ' ')
    expected=$(printf '%s\n' $FILES | LC_ALL=C sort | tr '\n' ' ')
    [ "$actual" = "$expected" ] || fail "installed files are '$actual', expected '$expected'"
    for f in $FILES; do
        cmp -s "$OUT_DIR/$f" "$dir/$f" || fail "the installed $f differs from the build's"
    done
}

# Starts from the baseline: whatever an earlier case left installed is
# removed first, and then nothing may differ.
start_from_baseline() {
    uninstall "$MSI" || true
    uninstall "$OLDER_MSI" || true
    if [ "$SCOPE" = machine ]; then uninstall "$OTHER_MSI" || true; fi
    snapshot >"$WORK/$case_name.start"
    same_as "$WORK/baseline" "$WORK/$case_name.start" "the prefix is not in its starting state"
    expect_products "" "before the case"
}

end_at_baseline() {
    uninstall "$MSI" || fail "uninstall ended with $status"
    snapshot >"$WORK/$case_name.end"
    same_as "$WORK/baseline" "$WORK/$case_name.end" "the uninstall did not leave the registry and folders as they were"
    expect_products "" "after the uninstall"
}

# smoke_installed_and_built TAG: the installed tool drives the installed
# module through the same calls, with the same results, as the built tool
# drives the built one; the install of smoke_scope, SCOPE's when unset.
smoke_installed_and_built() {
    host=$1
    control_clsid=$6
    wine_run "$(install_dir "${smoke_scope:-}")/$TOOL_FILE" smoke "$host" </dev/null >"$WORK/installed-$host.smoke" 2>&1 ||
        { cat "$WORK/installed-$host.smoke" >&2; fail "smoke $host against the installed module failed"; }
    built_status=0
    wine_run "$OUT_DIR/$TOOL_FILE" smoke "$host" </dev/null >"$WORK/built-$host.smoke" 2>&1 || built_status=$?
    if [ -z "$control_clsid" ]; then
        [ "$built_status" -eq 0 ] ||
            { cat "$WORK/built-$host.smoke" >&2; fail "smoke $host against the built module failed"; }
    else
        # The MSI registered the pane's control to the installed DLL: smoke of
        # the built module rightly makes no control registered elsewhere.
        grep -q "task panes the add-in asked for: 1" "$WORK/installed-$host.smoke" ||
            fail "smoke $host against the installed module reports no pane"
        ! grep -q ": FAILED: " "$WORK/installed-$host.smoke" ||
            fail "the installed module's pane has no control: $(grep ': FAILED: ' "$WORK/installed-$host.smoke")"
        [ "$built_status" -ne 0 ] && grep -q "is registered to .*OfficeAddins.$ARCH.$MODULE_FILE, not to this DLL" \
            "$WORK/built-$host.smoke" ||
            { cat "$WORK/built-$host.smoke" >&2; fail "smoke $host of the built module made the installed module's control"; }
    fi
    grep -q "OfficeAddins.$ARCH.$MODULE_FILE" "$WORK/installed-$host.smoke" ||
        fail "the installed tool did not drive the installed module"
    grep -q '^result:' "$WORK/installed-$host.smoke" || fail "no result line in the smoke output"
    smoke_calls <"$WORK/installed-$host.smoke" >"$WORK/installed-$host.calls"
    smoke_calls <"$WORK/built-$host.smoke" >"$WORK/built-$host.calls"
    grep -q 'OnConnection' "$WORK/installed-$host.calls" || fail "no calls in the smoke output"
    same_as "$WORK/built-$host.calls" "$WORK/installed-$host.calls" "smoke $host differs between the build and the install"
}

# delete_keys KEY...: each key and all below it, where it exists.
delete_keys() {
    for key in "$@"; do
        wine_run reg delete "$key" /f </dev/null >/dev/null 2>&1 || true
    done
}

# delete_host_keys TAG APPLICATION CLSID PROGID FRIENDLY_NAME CONTROL_CLSID
# CONTROL_PROGID: the host's registration, its task pane control's too,
# should the copied prefix hold any.
delete_host_keys() {
    delete_keys "HKCU\\Software\\Classes\\CLSID\\$3" "HKCU\\Software\\Classes\\$4" \
        "HKCU\\Software\\Microsoft\\Office\\$2\\Addins\\$4"
    [ -z "$6" ] || delete_keys "HKCU\\Software\\Classes\\CLSID\\$6" "HKCU\\Software\\Classes\\$7"
}

# status_names_both_installs TAG: with a per-user and a per-machine install,
# status says Office loads the per-user class and names the per-machine one.
status_names_both_installs() {
    wine_run "$(install_dir user)/$TOOL_FILE" status "$1" </dev/null >"$WORK/status-both-$1.txt" 2>&1 || true
    grep -q "Office loads the per-user class above" "$WORK/status-both-$1.txt" ||
        fail "status $1 does not say which install Office loads: $(cat "$WORK/status-both-$1.txt")"
    grep -A2 "also registered for every user in" "$WORK/status-both-$1.txt" | grep -qi "Program Files.*OfficeAddins.$ARCH.$MODULE_FILE" ||
        fail "status $1 does not name the per-machine install: $(cat "$WORK/status-both-$1.txt")"
}

# The registry view of the DLL's bitness, as reg names it.
dll_view() {
    case "$ARCH" in x86) printf '/reg:32' ;; *) printf '/reg:64' ;; esac
}

# delete_machine_host_keys TAG APPLICATION CLSID PROGID FRIENDLY_NAME
# CONTROL_CLSID CONTROL_PROGID: as delete_host_keys, below
# HKEY_LOCAL_MACHINE in the DLL's view.
delete_machine_host_keys() {
    for key in "Classes\\CLSID\\$3" "Classes\\$4" "Microsoft\\Office\\$2\\Addins\\$4" \
        ${6:+"Classes\\CLSID\\$6"} ${7:+"Classes\\$7"}; do
        wine_run reg delete "HKLM\\Software\\$key" /f "$(dll_view)" </dev/null >/dev/null 2>&1 || true
    done
}

# expect_only_in_dll_view TAG APPLICATION CLSID PROGID ...: the host's class
# and Office entry are below HKEY_LOCAL_MACHINE in the DLL's view, and not
# in the other one.
expect_only_in_dll_view() {
    case "$ARCH" in x86) other_view=/reg:64 ;; *) other_view=/reg:32 ;; esac
    for key in "Classes\\CLSID\\$3\\InprocServer32" "Microsoft\\Office\\$2\\Addins\\$4"; do
        wine_run reg query "HKLM\\Software\\$key" "$(dll_view)" </dev/null >/dev/null 2>&1 ||
            fail "HKLM\\Software\\$key is not in the DLL's view ($(dll_view))"
        if wine_run reg query "HKLM\\Software\\$key" "$other_view" </dev/null >/dev/null 2>&1; then
            fail "HKLM\\Software\\$key is in the other view ($other_view) too"
        fi
    done
}

# values_only: the value lines of a hive_dump, without the key lines, which
# differ where a parent key was there before.
values_only() {
    grep -v '^\[[^]]*\]$' || true
}

# The sample's start needs the managed runtime, which a prefix may lack.
skip_without_managed_runtime() {
    if [ ! -f "$PREFIX/drive_c/windows/mono/mono-2.0/.archive-sha256" ]; then
        echo "*** $case_name SKIPPED: NO MANAGED RUNTIME in this Wine prefix (C:\\windows\\mono\\mono-2.0 is missing) ***"
        exit 77
    fi
}

# The calls and results of a smoke run, without times and paths: its table
# of calls, without the panes, the result and a root cause above the table,
# which tell the install from the build where a pane's control is registered
# to the installed DLL.
smoke_calls() {
    awk '/^(task panes|result:)/ { exit } NR > 1 && !/^(root cause|next step):/ { print }' | sed 's/  *[0-9][0-9.]* ms.*$//' | sed 's/  */ /g'
}

case "$case_name" in
    prefix)
        remove_wine_prefix "$PREFIX" || fail "the earlier prefix could not be removed"
        # The runtime prefix's last test may have ended moments ago.
        wait_for_wineserver "$SOURCE_PREFIX" || fail "the runtime prefix is still in use"
        mkdir -p "$(dirname "$PREFIX")"
        cp -a "$SOURCE_PREFIX" "$PREFIX" || fail "cannot copy $SOURCE_PREFIX"
        # Our own files, should the copied prefix hold any: removed while no
        # program of the copy runs.
        rm -rf "$(local_app_data)/$COMPANY"
        # Our own registration and trace, likewise.
        each_host delete_host_keys
        wine_run reg delete "HKCU\\$TRACE_ROOT" /f </dev/null >/dev/null 2>&1 || true
        # What else a user's registry holds there, which must stay.
        wine_run reg add 'HKCU\Software\Classes\CLSID\{6F1D2C3B-0A4E-4B5C-9D8E-7F6A5B4C3D2E}\InprocServer32' \
            /ve /d 'C:\Program Files\Fabrikam\fabrikam.dll' /f >/dev/null
        for app in Word Excel PowerPoint; do
            wine_run reg add "HKCU\\Software\\Microsoft\\Office\\$app\\Addins\\Fabrikam.Addin" \
                /v LoadBehavior /t REG_DWORD /d 3 /f >/dev/null
        done
        if [ "$SCOPE" = machine ]; then
            each_host delete_machine_host_keys
            wine_run reg add 'HKLM\Software\Classes\CLSID\{6F1D2C3B-0A4E-4B5C-9D8E-7F6A5B4C3D2E}\InprocServer32' \
                /ve /d 'C:\Program Files\Fabrikam\fabrikam.dll' /f "$(dll_view)" >/dev/null
            for app in Word Excel PowerPoint; do
                wine_run reg add "HKLM\\Software\\Microsoft\\Office\\$app\\Addins\\Fabrikam.Addin" \
                    /v LoadBehavior /t REG_DWORD /d 3 /f "$(dll_view)" >/dev/null
            done
            rm -rf "$(program_files)/$COMPANY"
        fi
        snapshot >"$WORK/baseline"
        grep -q 'Fabrikam.Addin' "$WORK/baseline" || fail "the baseline lacks the other add-ins"
        if [ "$SCOPE" = machine ]; then
            grep -q '^\[HKEY_LOCAL_MACHINE\\.*Fabrikam.Addin\] "LoadBehavior"' "$WORK/baseline" ||
                fail "the baseline lacks the other add-ins below HKEY_LOCAL_MACHINE"
        fi
        ;;
    cleanup)
        remove_wine_prefix "$PREFIX" || fail "the prefix could not be removed"
        ;;
    install_writes_what_register_writes)
        start_from_baseline
        install "$MSI" || fail "install ended with $status"
        expect_products "{$PRODUCT_CODE} $VERSION 5" "after the install"
        expect_installed_files
        snapshot >"$WORK/installed"
        grep -qF "OfficeAddins\\\\$ARCH\\\\$MODULE_FILE" "$WORK/installed" || fail "no InprocServer32 naming the installed module"
        # The installed tool takes away exactly what the MSI wrote, and puts
        # back exactly that: the two write the same values, key for key.
        diag="$(install_dir)/$TOOL_FILE"
        wine_run "$diag" unregister all >>"$log" 2>&1 || fail "$TOOL_FILE unregister all failed"
        snapshot >"$WORK/unregistered"
        registry_part "$WORK/baseline" >"$WORK/baseline.registry"
        registry_part "$WORK/unregistered" >"$WORK/unregistered.registry"
        same_as "$WORK/baseline.registry" "$WORK/unregistered.registry" \
            "$TOOL_FILE unregister all left the registry other than before the install"
        wine_run "$diag" register all >>"$log" 2>&1 || fail "$TOOL_FILE register all failed"
        snapshot >"$WORK/registered"
        same_as "$WORK/installed" "$WORK/registered" "$TOOL_FILE register all writes other values than the MSI"
        end_at_baseline
        ;;
    install_writes_the_plan_in_the_dlls_view)
        start_from_baseline
        machine_dump "$WORK/hklm.before"
        hkcu_dump "$WORK/hkcu.before"
        install "$MSI" || fail "install ended with $status"
        expect_products "{$PRODUCT_CODE} $VERSION 5" "after the install"
        expect_installed_files
        each_host expect_only_in_dll_view
        # What register --machine writes is there already, value for value,
        # in the view it writes: the MSI and the tool write one plan.
        wine_run "$(install_dir)/$TOOL_FILE" register all --machine </dev/null >"$WORK/register-machine.txt" 2>&1 ||
            fail "$TOOL_FILE register all --machine failed: $(cat "$WORK/register-machine.txt")"
        [ "$(grep -c ': already registered: ' "$WORK/register-machine.txt")" -eq "$(wc -l <"$HOSTS_FILE")" ] ||
            fail "register --machine found values the MSI did not write: $(cat "$WORK/register-machine.txt")"
        machine_dump "$WORK/hklm.installed"
        hkcu_dump "$WORK/hkcu.installed"
        LC_ALL=C comm -13 "$WORK/hkcu.before" "$WORK/hkcu.installed" >"$WORK/hkcu.written"
        if [ -s "$WORK/hkcu.written" ]; then
            head -n 20 "$WORK/hkcu.written" >&2
            fail "the per-machine install wrote below HKEY_CURRENT_USER (all in $WORK/hkcu.written)"
        fi
        LC_ALL=C comm -13 "$WORK/hklm.before" "$WORK/hklm.installed" | values_only \
            >"$WORK/hklm.written"
        # The plan for the installed module, as the installed tool writes it
        # to a .reg file, moved to HKEY_LOCAL_MACHINE and imported into the
        # DLL's view: where Windows puts what register writes there.
        diag="$(install_dir)/$TOOL_FILE"
        wine_run "$diag" register all --reg-file "$(win_path "$WORK/plan.reg")" --force >>"$log" 2>&1 ||
            fail "$TOOL_FILE register all --reg-file failed"
        uninstall "$MSI" || fail "uninstall ended with $status"
        iconv -f UTF-16LE -t UTF-8 "$WORK/plan.reg" | sed 's/^\[HKEY_CURRENT_USER\\/[HKEY_LOCAL_MACHINE\\/' |
            iconv -f UTF-8 -t UTF-16LE >"$WORK/plan-machine.reg"
        wine_run reg import "$(win_path "$WORK/plan-machine.reg")" "$(dll_view)" </dev/null >>"$log" 2>&1 ||
            fail "reg import of the plan failed"
        machine_dump "$WORK/hklm.imported"
        each_host delete_machine_host_keys
        LC_ALL=C comm -13 "$WORK/hklm.before" "$WORK/hklm.imported" | values_only \
            >"$WORK/hklm.planned"
        grep -qF "OfficeAddins\\\\$ARCH\\\\$MODULE_FILE" "$WORK/hklm.planned" || fail "no planned InprocServer32 naming the installed module"
        same_as "$WORK/hklm.planned" "$WORK/hklm.written" "the per-machine install wrote other values than the plan, or in another view"
        snapshot >"$WORK/$case_name.end"
        same_as "$WORK/baseline" "$WORK/$case_name.end" "the uninstall did not leave the registry and folders as they were"
        ;;
    side_by_side_with_the_per_user_install)
        # Each install alone, then both: removing either leaves the other as
        # it was alone, and its module still passes smoke.
        skip_without_managed_runtime
        start_from_baseline
        install "$MSI" || fail "install ended with $status"
        snapshot >"$WORK/machine-only"
        uninstall "$MSI" || fail "uninstall ended with $status"
        install "$OTHER_MSI" || fail "the per-user install ended with $status"
        snapshot >"$WORK/user-only"
        install "$MSI" || fail "install beside the per-user one ended with $status"
        expect_products "{$PRODUCT_CODE} $VERSION 5" "with both installed"
        [ -n "$(products "$OTHER_UPGRADE_CODE")" ] || fail "the per-user product is gone after the per-machine install"
        expect_installed_files user
        expect_installed_files machine
        each_host status_names_both_installs
        uninstall "$MSI" || fail "uninstall ended with $status"
        snapshot >"$WORK/after-machine-removed"
        same_as "$WORK/user-only" "$WORK/after-machine-removed" "removing the per-machine install changed the per-user one"
        smoke_scope=user
        each_host smoke_installed_and_built
        install "$MSI" || fail "install beside the per-user one ended with $status"
        uninstall "$OTHER_MSI" || fail "the per-user uninstall ended with $status"
        expect_products "" "after the per-user uninstall" "$OTHER_UPGRADE_CODE"
        snapshot >"$WORK/after-user-removed"
        same_as "$WORK/machine-only" "$WORK/after-user-removed" "removing the per-user install changed the per-machine one"
        smoke_scope=machine
        each_host smoke_installed_and_built
        end_at_baseline
        ;;
    installed_module_activates_the_sample)
        skip_without_managed_runtime
        start_from_baseline
        install "$MSI" || fail "install ended with $status"
        each_host smoke_installed_and_built
        end_at_baseline
        ;;
    upgrade_replaces_an_older_version)
        start_from_baseline
        install "$OLDER_MSI" || fail "installing $OLDER_VERSION ended with $status"
        expect_products "{$OLDER_PRODUCT_CODE} $OLDER_VERSION 5" "after installing $OLDER_VERSION"
        [ -f "$(install_dir)/older-only.txt" ] || fail "version $OLDER_VERSION did not install its own file"
        install "$MSI" || fail "the upgrade ended with $status"
        expect_products "{$PRODUCT_CODE} $VERSION 5" "after the upgrade"
        expect_installed_files
        snapshot >"$WORK/upgraded"
        # Against a plain install of this version.
        uninstall "$MSI" || fail "uninstall ended with $status"
        install "$MSI" || fail "install ended with $status"
        snapshot >"$WORK/fresh"
        same_as "$WORK/fresh" "$WORK/upgraded" "the upgrade left other values or files than a fresh install"
        end_at_baseline
        ;;
    older_version_does_not_replace_a_newer)
        start_from_baseline
        install "$MSI" || fail "install ended with $status"
        snapshot >"$WORK/installed"
        if install "$OLDER_MSI"; then fail "version $OLDER_VERSION installed over $VERSION"; fi
        # 1603, the launch condition's fatal error, cut to 8 bits as Wine hands it on.
        [ "$status" -eq $((1603 % 256)) ] || fail "the refused downgrade ended with $status, not 1603"
        expect_products "{$PRODUCT_CODE} $VERSION 5" "after the refused downgrade"
        snapshot >"$WORK/after"
        same_as "$WORK/installed" "$WORK/after" "the refused downgrade changed something"
        end_at_baseline
        ;;
    second_install_of_the_same_version_ends_cleanly)
        start_from_baseline
        install "$MSI" || fail "install ended with $status"
        snapshot >"$WORK/first"
        install "$MSI" || fail "the second install ended with $status"
        snapshot >"$WORK/second"
        same_as "$WORK/first" "$WORK/second" "the second install changed something"
        expect_products "{$PRODUCT_CODE} $VERSION 5" "after the second install"
        end_at_baseline
        ;;
    uninstall_of_a_product_not_installed_ends_cleanly)
        start_from_baseline
        for target in "$(win_path "$MSI")" "{$PRODUCT_CODE}"; do
            status=0
            msiexec /x "$target" || true
            # 1605: "This action is only valid for products that are currently
            # installed"; Wine hands exit codes on as Unix does, cut to 8 bits.
            [ "$status" -eq 0 ] || [ "$status" -eq $((1605 % 256)) ] || fail "uninstalling $target ended with $status"
            snapshot >"$WORK/after"
            same_as "$WORK/baseline" "$WORK/after" "uninstalling $target changed something"
        done
        ;;
    install_writes_each_hosts_registration)
        start_from_baseline
        install_and_dump_writes
        each_host expect_host_registration
        end_at_baseline
        # Nothing the install wrote below HKEY_CURRENT_USER stays but Windows
        # Installer's own keys for every product's records, left empty.
        hkcu_dump "$WORK/hkcu.uninstalled"
        each_host expect_control_removed
        LC_ALL=C comm -12 "$WORK/hkcu.written" "$WORK/hkcu.uninstalled" |
            grep -vxE '\[HKEY_CURRENT_USER\\Software\\Microsoft\\Installer(\\(Features|Products|UpgradeCodes))?\]' \
                >"$WORK/hkcu.left" || true
        if [ -s "$WORK/hkcu.left" ]; then
            head -n 20 "$WORK/hkcu.left" >&2
            fail "the uninstall left $(wc -l <"$WORK/hkcu.left") keys and values the install wrote (all in $WORK/hkcu.left)"
        fi
        ;;
    install_writes_no_name_of_the_default_product)
        start_from_baseline
        install_and_dump_writes
        # The dump holds the install's writes: finding no name in it means something.
        each_host expect_host_registration
        # Windows Installer notes the folder the MSI came from, and the
        # install folder lies in the user's profile: both name this machine,
        # not the product.
        MSI_FOLDER=$(reg_text "$(win_path "$(dirname "$MSI")")") PROFILE=$(reg_text "C:\\users\\$(basename "$(user_dir)")") \
            awk 'function cut(line, text, at) {
                     while (text != "" && (at = index(line, text)) > 0)
                         line = substr(line, 1, at - 1) substr(line, at + length(text))
                     return line
                 }
                 { print cut(cut($0, ENVIRON["MSI_FOLDER"]), ENVIRON["PROFILE"]) }' "$WORK/hkcu.written" |
            grep -iF -- "$FOREIGN_NAME" >"$WORK/$case_name.foreign" || true
        if [ -s "$WORK/$case_name.foreign" ]; then
            head -n 20 "$WORK/$case_name.foreign" >&2
            fail "the install wrote $(wc -l <"$WORK/$case_name.foreign") keys and values naming $FOREIGN_NAME: take those names from the product definition (all in $WORK/$case_name.foreign)"
        fi
        end_at_baseline
        ;;
    package_carries_no_name_of_the_default_product)
        # The tables, the summary and the stream names, in any case.
        {
            msiinfo suminfo "$MSI" | sed 's/^/summary: /'
            msiinfo streams "$MSI" | sed 's/^/stream: /'
            for table in $(msiinfo tables "$MSI" | tr -d '\r'); do
                case "$table" in _*) continue ;; esac
                msiinfo export "$MSI" "$table" | sed "s/^/$table: /"
            done
        } | tr -d '\r' >"$WORK/package.text"
        grep -q '^Registry: ' "$WORK/package.text" || fail "no Registry table read from $MSI"
        grep -iF -- "$FOREIGN_NAME" "$WORK/package.text" >"$WORK/$case_name.foreign" || true
        # The package's bytes and the installed files as its cabinet holds
        # them: their narrow and UTF-16 texts, for the names as they are
        # spelt. The sources' C++ namespace (type-info names such as
        # "N8kestrane9ShimAddinE") and the Linux registry file's variable
        # (KESTRANE_REGISTRY_FILE) are the source's names, no product's.
        rm -rf "$WORK/extracted"
        mkdir -p "$WORK/extracted"
        msiextract -C "$WORK/extracted" "$MSI" >/dev/null || fail "msiextract could not unpack $MSI"
        find "$WORK/extracted" -type f | LC_ALL=C sort >"$WORK/extracted.list"
        [ "$(wc -l <"$WORK/extracted.list")" -eq "$(echo $FILES | wc -w)" ] ||
            fail "the cabinet holds $(wc -l <"$WORK/extracted.list") files, not the $(echo $FILES | wc -w) of '$FILES'"
        { echo "$MSI"; cat "$WORK/extracted.list"; } | while IFS= read -r f; do
            { strings -a "$f"; strings -a -el "$f"; } | grep -F -e "$FOREIGN_NAME" -e "$FOREIGN_TOOL" |
                sed "s|^|$(basename "$f"): |" || true
        done >>"$WORK/$case_name.foreign"
        if [ -s "$WORK/$case_name.foreign" ]; then
            head -n 20 "$WORK/$case_name.foreign" >&2
            fail "$(wc -l <"$WORK/$case_name.foreign") texts of the package name $FOREIGN_NAME or $FOREIGN_TOOL: take those names from the product definition (all in $WORK/$case_name.foreign)"
        fi
        ;;
    package_is_per_user_without_elevation)
        # What Windows Installer reads before it starts: no Wine needed.
        msiinfo suminfo "$MSI" | tr -d '\r' >"$WORK/suminfo"
        word_count=$(sed -n 's/^Source: \([0-9]*\).*/\1/p' "$WORK/suminfo")
        [ -n "$word_count" ] || fail "no word count in the summary information"
        [ $((word_count & 8)) -eq 8 ] || fail "word count $word_count: the package asks for elevation"
        [ $((word_count & 2)) -eq 2 ] || fail "word count $word_count: the files are not compressed into the package"
        case "$ARCH" in x64) platform=x64 bits=64 ;; *) platform=Intel bits=32 ;; esac
        grep -q "^Template: $platform;1033$" "$WORK/suminfo" || fail "not a $platform package: $(grep Template "$WORK/suminfo")"
        msiinfo export "$MSI" Property | tr -d '\r' >"$WORK/properties"
        grep -q '^ALLUSERS' "$WORK/properties" && fail "ALLUSERS is set: not a per-user package"
        grep -q "^ProductVersion	$VERSION$" "$WORK/properties" || fail "ProductVersion is not $VERSION"
        grep -q "^ProductCode	{$PRODUCT_CODE}$" "$WORK/properties" || fail "ProductCode is not {$PRODUCT_CODE}"
        grep -q "^UpgradeCode	$UPGRADE_CODE$" "$WORK/properties" || fail "UpgradeCode is not $UPGRADE_CODE"
        grep -qxF "ProductName	$PRODUCT (${bits}-bit)" "$WORK/properties" || fail "ProductName is not $PRODUCT (${bits}-bit)"
        grep -qxF "Manufacturer	$COMPANY" "$WORK/properties" || fail "Manufacturer is not $COMPANY"
        # %LOCALAPPDATA%\<company>\OfficeAddins\<arch>
        msiinfo export "$MSI" Directory | tr -d '\r' >"$WORK/directories"
        company_folder=$(awk -F "$tab" -v company="$COMPANY" \
            '$2 == "LocalAppDataFolder" && $3 == company { print $1 }' "$WORK/directories")
        [ -n "$company_folder" ] || fail "no directory row for $COMPANY below LocalAppDataFolder"
        for row in "OfficeAddinsFolder	$company_folder	OfficeAddins" "INSTALLFOLDER	OfficeAddinsFolder	$ARCH"; do
            grep -q "^$row$" "$WORK/directories" || fail "no directory row '$row'"
        done
        ;;
    package_is_per_machine)
        msiinfo suminfo "$MSI" | tr -d '\r' >"$WORK/suminfo"
        word_count=$(sed -n 's/^Source: \([0-9]*\).*/\1/p' "$WORK/suminfo")
        [ -n "$word_count" ] || fail "no word count in the summary information"
        [ $((word_count & 8)) -eq 0 ] || fail "word count $word_count: the package does not ask for elevation"
        [ $((word_count & 2)) -eq 2 ] || fail "word count $word_count: the files are not compressed into the package"
        case "$ARCH" in
            x64) platform=x64 bits=64 root_folder=ProgramFiles64Folder ;;
            *) platform=Intel bits=32 root_folder=ProgramFilesFolder ;;
        esac
        grep -q "^Template: $platform;1033$" "$WORK/suminfo" || fail "not a $platform package: $(grep Template "$WORK/suminfo")"
        msiinfo export "$MSI" Property | tr -d '\r' >"$WORK/properties"
        grep -qxF "ALLUSERS	1" "$WORK/properties" || fail "ALLUSERS is not 1: not a per-machine package"
        grep -q "^ProductVersion	$VERSION$" "$WORK/properties" || fail "ProductVersion is not $VERSION"
        grep -q "^ProductCode	{$PRODUCT_CODE}$" "$WORK/properties" || fail "ProductCode is not {$PRODUCT_CODE}"
        grep -q "^UpgradeCode	$UPGRADE_CODE$" "$WORK/properties" || fail "UpgradeCode is not $UPGRADE_CODE"
        [ "$UPGRADE_CODE" != "$OTHER_UPGRADE_CODE" ] || fail "the per-machine and per-user MSIs share an upgrade code"
        grep -qxF "ProductName	$PRODUCT (${bits}-bit, all users)" "$WORK/properties" ||
            fail "ProductName is not $PRODUCT (${bits}-bit, all users)"
        # <Program Files of the bitness>\<company>\OfficeAddins\<arch>
        msiinfo export "$MSI" Directory | tr -d '\r' >"$WORK/directories"
        company_folder=$(awk -F "$tab" -v company="$COMPANY" -v root="$root_folder" \
            '$2 == root && $3 == company { print $1 }' "$WORK/directories")
        [ -n "$company_folder" ] || fail "no directory row for $COMPANY below $root_folder"
        for row in "OfficeAddinsFolder	$company_folder	OfficeAddins" "INSTALLFOLDER	OfficeAddinsFolder	$ARCH"; do
            grep -q "^$row$" "$WORK/directories" || fail "no directory row '$row'"
        done
        # Every registry row below HKEY_LOCAL_MACHINE (root 2).
        msiinfo export "$MSI" Registry | tr -d '\r' | tail -n +4 >"$WORK/registry"
        [ -s "$WORK/registry" ] || fail "no Registry rows"
        awk -F "$tab" '$2 != 2' "$WORK/registry" >"$WORK/registry.other"
        [ ! -s "$WORK/registry.other" ] || fail "registry rows outside HKEY_LOCAL_MACHINE: $(head -n 3 "$WORK/registry.other")"
        ;;
    *)
        fail "unknown case"
        ;;
esac
echo "ok $case_name"
