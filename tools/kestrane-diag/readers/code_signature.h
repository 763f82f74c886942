#pragma once
// The signer of an Authenticode signature, read from a PE file's attribute
// certificate table: WIN_CERTIFICATE, then PKCS #7 SignedData in DER, then
// the certificate the first signer names, then its subject. Nothing is
// verified; no cryptography library is needed to say who signed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::diag {

// The Authenticode signature in the PE security directory. It is read, not
// verified: "signed" says a signature is there and who it names as signer.
struct CodeSignature {
    enum class State { Unsigned, Signed, Unreadable };
    State state = State::Unsigned;
    std::string subject;  // the signer certificate's subject, "CN=..., O=..., C=..."
    std::string problem;  // why a signature that is there could not be read
};

const char* SignatureStateName(CodeSignature::State state);  // "unsigned", "signed", "unreadable"

// `table` is the security directory's bytes.
CodeSignature ReadAuthenticode(std::string_view table);

// One DER element: its tag byte, where its contents lie, and where it ends.
struct DerElement {
    uint8_t tag = 0;
    std::string_view contents;
    std::string_view whole;  // tag, length and contents, for comparing elements
};

// The element at the start of `bytes` (definite lengths only, as DER has
// them); `rest` is what follows it. None when it is cut or malformed.
std::optional<DerElement> ReadDer(std::string_view bytes, std::string_view* rest = nullptr);

// An X.500 name (a SEQUENCE of RDN SETs) as text, most specific part first:
// "CN=Kestrane Test, O=Kestrane, C=DE". None when it cannot be read.
std::optional<std::string> NameText(const DerElement& name);

}  // namespace kestrane::diag
