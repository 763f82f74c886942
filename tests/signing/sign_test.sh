#!/bin/sh
# scripts/sign against a throwaway CA and code-signing certificate made here
# with openssl, on copies of the built files.
#
#   sign_test.sh certificates WORK_DIR
#       makes the CA, the signer and its PFX in WORK_DIR/certs
#   sign_test.sh CASE WORK_DIR BUILT_FILES_DIR [MSI]
#       runs one case in WORK_DIR/CASE on a copy of BUILT_FILES_DIR (and
#       of the MSI, when given)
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
rm -rf "$dir"
mkdir -p "$files/sub"
cp "$built"/* "$files/"
if [ $# -ge 4 ]; then cp "$4" "$files/"; fi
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
    *)
        fail "unknown case"
        ;;
esac
echo "ok $case_name"
