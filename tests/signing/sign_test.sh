#!/bin/sh
# scripts/sign against a throwaway CA and code-signing certificate made here
# with openssl, on copies of the built files.
#
#   sign_test.sh certificates WORK_DIR
#       makes the CA, the signer and its PFX in WORK_DIR/certs
#   sign_test.sh CASE WORK_DIR BUILT_FILES_DIR [MSI...]
#       runs one case in WORK_DIR/CASE on a copy of BUILT_FILES_DIR (and
#       of the MSIs, when given)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
sign="$here/../../scripts/sign"
case_name=$1
work=$2
certs="$work/certs"
# Spaces, quotes and shell syntax: a password that leaks into a command
# line or is evaluated by a shell shows at once.
password='p@ss w0rd;$(touch pwned) "x" `y`'

fail() {
    echo "FAILED $case_name: $*" >&2
    exit 1
}

skip() {
    echo "*** $case_name SKIPPED: $* ***"
    exit 77
}

make_certificates() {
    rm -rf "$certs"
    mkdir -p "$certs"
    cat >"$certs/openssl.cnf" <<'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Kestrane Throwaway Root
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
    for ca in ca other-ca; do
        openssl req -x509 -new -newkey rsa:2048 -nodes -keyout "$certs/$ca.key" -out "$certs/$ca.pem" -days 2 \
            -config "$certs/openssl.cnf" -extensions ca -subj "/CN=Kestrane Throwaway $ca" 2>/dev/null
    done
    openssl req -new -newkey rsa:2048 -nodes -keyout "$certs/signer.key" -out "$certs/signer.csr" \
        -subj "/CN=Kestrane Throwaway Signer/O=Kestrane" 2>/dev/null
    openssl x509 -req -in "$certs/signer.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca.key" -CAcreateserial \
        -out "$certs/signer.pem" -days 2 -extfile "$certs/openssl.cnf" -extensions signer 2>/dev/null
    openssl pkcs12 -export -inkey "$certs/signer.key" -in "$certs/signer.pem" -certfile "$certs/ca.pem" \
        -out "$certs/signer.pfx" -passout fd:3 3<<EOF
$password
EOF
    echo "certificates in $certs"
}

if [ "$case_name" = certificates ]; then
    make_certificates
    exit 0
fi

built=$3
dir="$work/$case_name"
files="$dir/dist"
# A case that failed may have left folders it made unreadable.
if [ -d "$dir" ]; then chmod -R u+rwX "$dir" 2>/dev/null || true; fi
rm -rf "$dir"
mkdir -p "$files/sub"
cp "$built"/* "$files/"
if [ $# -ge 4 ]; then shift 3 && cp "$@" "$files/"; fi
# Debug symbols are PE files too; signing them would break the debug link.
if [ -f "$built/../symbols/Kestrane.dll.debug" ]; then
    mkdir -p "$files/symbols"
    cp "$built/../symbols/Kestrane.dll.debug" "$files/symbols/"
fi
# Not PE files: left alone.
printf 'read me\n' >"$files/README.txt"
printf 'MZ but no PE header\n' >"$files/sub/fake.dll"
cd "$dir"

# What scripts/sign signs: the PE files and the MSI.
pe_files() {
    for f in "$files"/*.dll "$files"/*.exe "$files"/*.msi; do
        [ -f "$f" ] && printf '%s\n' "$f"
    done
}
[ -n "$(pe_files)" ] || fail "no built PE files in $built"

# Fingerprints of every file, to show that a refused run changed nothing.
snapshot() {
    (cd "$files" && find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}

# Every entry of a tree with its type, mode and link target, and every
# file's content: a changed byte or mode and a left-over entry all show.
tree_state() {
    (cd "$1" && find . -printf '%p %y %m %l\n' | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}

# same_tree FOLDER: as it was when tree_state wrote $dir/before.
same_tree() {
    tree_state "$1" >"$dir/after"
    diff "$dir/before" "$dir/after" >&2 || fail "a refused run changed $1 (above: before, after)"
}

verifies() {
    osslsigncode verify -CAfile "$certs/ca.pem" -in "$1" >"$dir/verify.log" 2>&1 ||
        { cat "$dir/verify.log" >&2; fail "$1 does not verify"; }
}

# Permissions bite only for a user other than root: a root run signs as user
# nobody (65534), in a folder nobody can reach, with a copy of the script and
# of the certificate that nobody may read. Any other user signs as itself.
as_user() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
    else
        "$@"
    fi
}
unprivileged_area() {
    area="$dir/area"
    if [ "$(id -u)" -eq 0 ]; then
        command -v setpriv >/dev/null || skip "no setpriv (util-linux) to sign as user nobody"
        if ! as_user test -x "$dir"; then
            area=$(mktemp -d)
            trap 'rm -rf "$area"' EXIT
        fi
    fi
    mkdir -p "$area/tmp"
    chmod 755 "$area"
    cp "$sign" "$area/sign"
    cp "$certs/signer.pfx" "$area/signer.pfx"
    chmod 644 "$area/signer.pfx"
    give_to_user "$area/tmp"
}
give_to_user() {
    if [ "$(id -u)" -eq 0 ]; then chown -R 65534:65534 "$@"; fi
}
# run_sign_as_user ARG...: exit code in $status.
run_sign_as_user() {
    status=0
    (export KESTRANE_SIGN_PASSWORD="$password" TMPDIR="$area/tmp" &&
        as_user "$area/sign" --pfx "$area/signer.pfx" "$@") >"$dir/sign.log" 2>&1 || status=$?
}
# run_sign_as_user_with MODE ENTRY ARG...: with ENTRY of MODE meanwhile.
run_sign_as_user_with() {
    mode=$(stat -c %a "$2")
    chmod "$1" "$2"
    entry=$2
    shift 2
    run_sign_as_user "$@"
    chmod "$mode" "$entry"
}
# expect_refused_as_user FOLDER: the run failed, and FOLDER is as it was.
expect_refused_as_user() {
    if [ "$status" -eq 0 ]; then
        cat "$dir/sign.log" >&2
        fail "signing succeeded"
    fi
    same_tree "$1"
    grep -q "nothing was changed" "$dir/sign.log" || fail "no word that nothing changed: $(cat "$dir/sign.log")"
}
# two_folders: $two/a and $two/b, each with a signable DLL and EXE, the user's.
two_folders() {
    two="$area/two"
    mkdir -p "$two/a" "$two/b"
    for f in a b; do cp "$files/Kestrane.dll" "$files/kestrane-diag.exe" "$two/$f/"; done
    give_to_user "$two"
}

verify_all() {
    ca=$1
    pe_files | while IFS= read -r f; do
        if ! osslsigncode verify -CAfile "$ca" -in "$f" >"$dir/verify.log" 2>&1; then
            cat "$dir/verify.log" >&2
            fail "$(basename "$f") does not verify against $(basename "$ca")"
        fi
        grep -q "Kestrane Throwaway Signer" "$dir/verify.log" || fail "$(basename "$f"): signer not named"
    done
}

run_sign() {
    KESTRANE_SIGN_PASSWORD=$password "$sign" --pfx "$certs/signer.pfx" "$@" >"$dir/sign.log" 2>&1
}

expect_refused() {
    before=$(snapshot)
    if run_sign "$@"; then
        cat "$dir/sign.log" >&2
        fail "signing succeeded"
    fi
    [ "$(snapshot)" = "$before" ] || fail "a refused run changed files"
    grep -q "nothing was changed\|sign: " "$dir/sign.log" || fail "no reason given"
    [ ! -e "$dir/pwned" ] || fail "the password was run as a command"
}

case "$case_name" in
    signs_every_pe_file)
        text_before=$(sha256sum <"$files/README.txt")
        symbols_before=$(cat "$files"/symbols/*.debug 2>/dev/null | sha256sum)
        fake_before=$(sha256sum <"$files/sub/fake.dll")
        mode_before=$(stat -c %a "$files/Kestrane.dll")
        run_sign "$files" || { cat "$dir/sign.log" >&2; fail "scripts/sign failed"; }
        verify_all "$certs/ca.pem"
        count=$(pe_files | wc -l)
        grep -q "sign: $count file(s) signed" "$dir/sign.log" || fail "expected $count files signed: $(cat "$dir/sign.log")"
        [ "$(sha256sum <"$files/README.txt")" = "$text_before" ] || fail "a text file was changed"
        [ "$(sha256sum <"$files/sub/fake.dll")" = "$fake_before" ] || fail "a file without a PE header was changed"
        [ "$(cat "$files"/symbols/*.debug 2>/dev/null | sha256sum)" = "$symbols_before" ] || fail "debug symbols were changed"
        [ "$(stat -c %a "$files/Kestrane.dll")" = "$mode_before" ] || fail "the file mode changed"
        [ ! -e "$dir/pwned" ] || fail "the password was run as a command"
        ;;
    tampered_file_fails_verification)
        run_sign "$files" || { cat "$dir/sign.log" >&2; fail "scripts/sign failed"; }
        verify_all "$certs/ca.pem"
        # One byte of code changed after signing.
        size=$(stat -c %s "$files/Kestrane.dll")
        offset=$((size / 3))
        byte=$(od -An -tu1 -j "$offset" -N 1 "$files/Kestrane.dll" | tr -d ' ')
        printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
            dd of="$files/Kestrane.dll" bs=1 seek="$offset" conv=notrunc 2>/dev/null
        if osslsigncode verify -CAfile "$certs/ca.pem" -in "$files/Kestrane.dll" >"$dir/verify.log" 2>&1; then
            fail "a tampered Kestrane.dll still verifies"
        fi
        # And a file signed by us does not verify against another CA.
        if osslsigncode verify -CAfile "$certs/other-ca.pem" -in "$files/kestrane-diag.exe" >"$dir/verify.log" 2>&1; then
            fail "kestrane-diag.exe verifies against a CA that did not issue its signer"
        fi
        ;;
    password_stays_off_command_lines)
        # osslsigncode on PATH records what it was started with, as ps and
        # /proc show it, then runs the real one.
        real=$(command -v osslsigncode)
        mkdir -p "$dir/bin"
        cat >"$dir/bin/osslsigncode" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$dir/argv.log"
cat /proc/\$\$/cmdline | tr '\\0' ' ' >>"$dir/argv.log"
echo >>"$dir/argv.log"
env >>"$dir/environ.log"
exec "$real" "\$@"
EOF
        chmod +x "$dir/bin/osslsigncode"
        PATH="$dir/bin:$PATH" run_sign "$files" || { cat "$dir/sign.log" >&2; fail "scripts/sign failed"; }
        [ -s "$dir/argv.log" ] || fail "the recording osslsigncode was not used"
        grep -q -- "-readpass" "$dir/argv.log" || fail "osslsigncode was not given a password file"
        grep -qF "p@ss w0rd" "$dir/argv.log" && fail "the password shows on a command line"
        grep -qF "p@ss w0rd" "$dir/environ.log" && fail "the password is in osslsigncode's environment"
        verify_all "$certs/ca.pem"
        # The password file is gone once the script ends.
        for f in $(grep -o -- "-readpass [^ ]*" "$dir/argv.log" | cut -d' ' -f2 | sort -u); do
            [ ! -e "$f" ] || fail "the password file $f is left behind"
        done
        ;;
    signing_again_replaces_the_signature)
        run_sign "$files" || fail "first signing failed"
        run_sign "$files" || { cat "$dir/sign.log" >&2; fail "second signing failed"; }
        verify_all "$certs/ca.pem"
        osslsigncode verify -CAfile "$certs/ca.pem" -in "$files/Kestrane.dll" >"$dir/verify.log" 2>&1
        grep -q "Number of verified signatures: 1" "$dir/verify.log" || fail "not exactly one signature after signing twice"
        ;;
    wrong_password_changes_nothing)
        before=$(snapshot)
        if KESTRANE_SIGN_PASSWORD=wrong "$sign" --pfx "$certs/signer.pfx" "$files" >"$dir/sign.log" 2>&1; then
            fail "signing with a wrong password succeeded"
        fi
        [ "$(snapshot)" = "$before" ] || fail "a refused run changed files"
        grep -q "nothing was changed" "$dir/sign.log" || fail "no word that nothing changed: $(cat "$dir/sign.log")"
        ;;
    unreachable_timestamp_changes_nothing)
        # Port 9 on the loopback interface: nothing answers.
        expect_refused --timestamp http://127.0.0.1:9/ "$files"
        grep -q "127.0.0.1:9" "$dir/sign.log" || fail "the timestamp authority was not asked"
        ;;
    other_ca_changes_nothing)
        expect_refused --verify-ca "$certs/other-ca.pem" "$files"
        grep -q "does not verify against" "$dir/sign.log" || fail "no verification failure reported"
        ;;
    one_unsignable_file_changes_nothing)
        # osslsigncode refuses the file that sorts last, after the others
        # were signed: none of them may be replaced.
        cp "$files/Kestrane.dll" "$files/zz-refused.dll"
        real=$(command -v osslsigncode)
        mkdir -p "$dir/bin"
        cat >"$dir/bin/osslsigncode" <<EOF
#!/bin/sh
case "\$*" in *zz-refused.dll*) echo "refused for the test" >&2; exit 1 ;; esac
exec "$real" "\$@"
EOF
        chmod +x "$dir/bin/osslsigncode"
        (PATH="$dir/bin:$PATH" && export PATH && expect_refused "$files")
        grep -q "could not sign .*zz-refused.dll" "$dir/sign.log" || fail "the refused file is not named: $(cat "$dir/sign.log")"
        grep -q "^signed .*Kestrane.dll" "$dir/sign.log" || fail "the other files were not signed first"
        ;;
    missing_password_variable)
        before=$(snapshot)
        status=0
        env -u KESTRANE_SIGN_PASSWORD "$sign" --pfx "$certs/signer.pfx" "$files" >"$dir/sign.log" 2>&1 || status=$?
        [ "$status" -eq 2 ] || fail "expected exit code 2, got $status"
        grep -q "set KESTRANE_SIGN_PASSWORD" "$dir/sign.log" || fail "no hint at the variable"
        [ "$(snapshot)" = "$before" ] || fail "files changed"
        ;;
    unwritable_folder_changes_nothing)
        # Nothing can be staged in b, after a was: a must stay as it was too.
        unprivileged_area
        two_folders
        tree_state "$two" >"$dir/before"
        run_sign_as_user_with 555 "$two/b" "$two"
        expect_refused_as_user "$two"
        grep -q "could not stage the signed .*/two/b/Kestrane.dll" "$dir/sign.log" ||
            fail "the file that could not be staged is not named: $(cat "$dir/sign.log")"
        ;;
    refused_replacement_puts_back_the_others)
        # b is sticky and its file root's: nobody may stage beside it but
        # not replace it, after a's files were replaced. They are put back.
        [ "$(id -u)" -eq 0 ] || skip "only root can give the file to another user than the one who signs"
        unprivileged_area
        two_folders
        chown -R 0:0 "$two/b"
        chmod 1777 "$two/b"
        chmod 644 "$two/b/Kestrane.dll"
        rm "$two/b/kestrane-diag.exe"
        tree_state "$two" >"$dir/before"
        run_sign_as_user "$two"
        expect_refused_as_user "$two"
        grep -q "could not replace .*/two/b/Kestrane.dll" "$dir/sign.log" ||
            fail "the file that could not be replaced is not named: $(cat "$dir/sign.log")"
        grep -q "put back" "$dir/sign.log" || fail "no word that the others were put back"
        ;;
    unreadable_folder_changes_nothing)
        # A folder that cannot be listed might hold a PE file.
        unprivileged_area
        cp -R "$files" "$area/dist"
        mkdir "$area/dist/locked"
        cp "$files/Kestrane.dll" "$area/dist/locked/"
        give_to_user "$area/dist"
        tree_state "$area/dist" >"$dir/before"
        run_sign_as_user_with 000 "$area/dist/locked" "$area/dist"
        expect_refused_as_user "$area/dist"
        grep -q "could not read all of .*/dist" "$dir/sign.log" || fail "no word of the unreadable folder: $(cat "$dir/sign.log")"
        ;;
    unreadable_file_changes_nothing)
        unprivileged_area
        cp -R "$files" "$area/dist"
        cp "$files/Kestrane.dll" "$area/dist/zz-unread.dll"
        give_to_user "$area/dist"
        tree_state "$area/dist" >"$dir/before"
        run_sign_as_user_with 000 "$area/dist/zz-unread.dll" "$area/dist"
        expect_refused_as_user "$area/dist"
        grep -q "cannot read .*/dist/zz-unread.dll" "$dir/sign.log" || fail "the unreadable file is not named: $(cat "$dir/sign.log")"
        ;;
    names_of_any_bytes_stay_inside_the_folder)
        # Read line by line, d/q<LF>../outside/v.dll would be "d/q" and
        # "../outside/v.dll": the real ../outside/v.dll would be signed.
        nl='
'
        run="$dir/run"
        q="$run/d/q$nl.."
        mkdir -p "$q/outside" "$dir/outside" "$run/d/x$nl"
        cp "$files/Kestrane.dll" "$dir/outside/v.dll"
        outside_before=$(sha256sum <"$dir/outside/v.dll")
        set -- "$q/outside/v.dll" "$run/d/x$nl/in.dll" "$run/d/with space.dll" "$run/d/-dash.dll" \
            "$run/d/back\slash.dll" "$run/d/back\n.dll" "$run/d/new${nl}line.dll" "$run/d/tab	.dll" \
            "$run/d/star*.dll" "$run/d/\$(touch pwned).dll"
        for f in "$@"; do cp "$files/Kestrane.dll" "$f"; done
        # Started with sh, as scripts/demo does.
        (cd "$run" && KESTRANE_SIGN_PASSWORD=$password sh "$sign" --pfx "$certs/signer.pfx" --verify-ca "$certs/ca.pem" d) \
            >"$dir/sign.log" 2>&1 || { cat "$dir/sign.log" >&2; fail "scripts/sign failed"; }
        [ "$(sha256sum <"$dir/outside/v.dll")" = "$outside_before" ] || fail "a file outside the folder was signed"
        for f in "$@"; do verifies "$f"; done
        grep -q "sign: $# file(s) signed" "$dir/sign.log" || fail "expected $# files signed: $(cat "$dir/sign.log")"
        ! grep -q "^\.\./outside" "$dir/sign.log" || fail "a name with a newline reads as two lines: $(cat "$dir/sign.log")"
        [ ! -e "$run/pwned" ] || fail "a file name was run as a command"
        ;;
    paths_beginning_with_a_dash)
        # Taken for options, "-delete" made find delete everything here.
        run="$dir/run"
        mkdir -p "$run/-delete"
        cp "$files/Kestrane.dll" "$run/-delete/"
        cp "$files/Kestrane.dll" "$run/-lone.dll"
        printf 'keep me\n' >"$run/keep.txt"
        (cd "$run" && run_sign -- -delete -lone.dll) || { cat "$dir/sign.log" >&2; fail "scripts/sign failed"; }
        [ -f "$run/keep.txt" ] || fail "a file beside the named ones was deleted"
        verifies "$run/-delete/Kestrane.dll"
        verifies "$run/-lone.dll"
        grep -q "sign: 2 file(s) signed" "$dir/sign.log" || fail "expected 2 files signed: $(cat "$dir/sign.log")"
        ;;
    planted_staging_name_is_left_alone)
        # A link planted where the signed copy used to be staged
        # (FILE.signed-PID): writing through it reached any file this user
        # may write. The script keeps the PID that sh -c had.
        mkdir -p "$dir/outside"
        printf 'not for signing\n' >"$dir/outside/victim"
        victim_before=$(sha256sum <"$dir/outside/victim")
        KESTRANE_SIGN_PASSWORD=$password sh -c 'ln -s "$1" "$2/Kestrane.dll.signed-$$" && shift 2 && exec "$@"' sh \
            "$dir/outside/victim" "$files" "$sign" --pfx "$certs/signer.pfx" "$files" >"$dir/sign.log" 2>&1 ||
            { cat "$dir/sign.log" >&2; fail "scripts/sign failed"; }
        [ "$(sha256sum <"$dir/outside/victim")" = "$victim_before" ] || fail "the file behind the planted link was written"
        [ ! -L "$files/Kestrane.dll" ] || fail "Kestrane.dll became a link"
        verify_all "$certs/ca.pem"
        ;;
    signs_what_named_links_point_to)
        # A named link used to become a signed file of the link's mode
        # (0777), its target unsigned; a named link to a folder gave nothing.
        mkdir -p "$dir/real" "$dir/links" "$dir/realdir"
        cp "$files/Kestrane.dll" "$dir/real/"
        chmod 640 "$dir/real/Kestrane.dll"
        ln -s ../real/Kestrane.dll "$dir/links/Kestrane.dll"
        cp "$files/kestrane-diag.exe" "$dir/realdir/"
        ln -s realdir "$dir/dirlink"
        run_sign "$dir/links/Kestrane.dll" "$dir/dirlink" || { cat "$dir/sign.log" >&2; fail "scripts/sign failed"; }
        [ "$(readlink "$dir/links/Kestrane.dll")" = ../real/Kestrane.dll ] || fail "the link to the file was replaced"
        [ "$(readlink "$dir/dirlink")" = realdir ] || fail "the link to the folder was replaced"
        verifies "$dir/real/Kestrane.dll"
        verifies "$dir/realdir/kestrane-diag.exe"
        [ "$(stat -c %a "$dir/real/Kestrane.dll")" = 640 ] || fail "the file's mode changed"
        grep -q "sign: 2 file(s) signed" "$dir/sign.log" || fail "expected 2 files signed: $(cat "$dir/sign.log")"
        ;;
    *)
        fail "unknown case"
        ;;
esac
echo "ok $case_name"
