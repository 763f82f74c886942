/*
 * Reads the signer's name out of a PE file's certificate table. ReadAuthenticode strips the table
 * entry's header, and ReadSignedData walks the nested DER to the first signer, finds that signer's
 * certificate among those enclosed and turns its subject into text with NameText. ReadDer takes
 * one element off the front of a byte view, and Children repeats it over an element's contents;
 * damage they meet comes back as none, which ReadSignedData turns into an Unreadable state with a
 * reason. Signed means that this walk succeeded: no digest, certificate chain or expiry date is
 * checked here.
 */
#include "tools/kestrane-diag/readers/code_signature.h"

#include <vector>

#include "platform/text.h"

#include "tools/kestrane-diag/readers/byte_reader.h"

namespace kestrane::diag {

const char* SignatureStateName(CodeSignature::State state) {
    switch (state) {
    case CodeSignature::State::Unsigned: return "unsigned";
    case CodeSignature::State::Signed: return "signed";
    case CodeSignature::State::Unreadable: return "unreadable";
    }
    // Reached only by a value that is none of the enumerators.
    return "unreadable";
}

namespace {

constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kOid = 0x06;
// Tag number 0x10 plus 0x20, the bit that marks an element made of other elements; a SET is 0x11
// plus the same bit.
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kSet = 0x31;
constexpr uint8_t kContext0 = 0xA0;  // [0], constructed
constexpr uint8_t kContext3 = 0xA3;
// Number 0 again, but without the constructed bit: 0xA0 - 0x20 = 0x80. A signer named by key
// identifier carries this tag.
constexpr uint8_t kContext0Primitive = 0x80;

constexpr uint16_t kPkcsSignedData = 0x0002;  // WIN_CERT_TYPE_PKCS_SIGNED_DATA

// 1.2.840.113549.1.7.2 and 2.5.29.14 in DER.
constexpr std::string_view kSignedDataOid("\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 9);
// Contents only, without tag and length, because they are compared with an element's `contents`.
// The first byte packs two numbers: 0x55 is 85 = 2 * 40 + 5.
constexpr std::string_view kSubjectKeyIdOid("\x55\x1D\x0E", 3);

// The children of a constructed element, in order; none when one is malformed.
std::optional<std::vector<DerElement>> Children(const DerElement& parent) {
    // Empty contents give an empty list, not none, so callers check the size before they index.
    std::vector<DerElement> children;
    std::string_view rest = parent.contents;
    // A certificate table of a few KiB holds tens of elements at a level;
    // the cap keeps a hostile one from costing more than a glance.
    while (!rest.empty() && children.size() < 4096) {
        auto child = ReadDer(rest, &rest);
        if (!child) return std::nullopt;
        children.push_back(*child);
    }
    // Bytes are left over only when the cap stopped the loop; a shortened list is refused rather
    // than passed off as whole.
    if (!rest.empty()) return std::nullopt;
    return children;
}

// Each number is stored in groups of 7 bits, high group first, with the top bit set on all bytes
// but its last. 86 48 gives 6 * 128 + 72 = 840.
std::string OidText(std::string_view oid) {
    std::string text;
    uint64_t value = 0;
    bool first = true;
    for (size_t i = 0; i < oid.size(); ++i) {
        const auto byte = static_cast<uint8_t>(oid[i]);
        // Tested before the shift: a value up to 2^56 moved by 7 bits still fits in 64.
        if (value > (uint64_t{1} << 56)) return "?";
        value = (value << 7) | (byte & 0x7F);
        if (byte & 0x80) continue;
        // Appended piece by piece: gcc 12 at -O3 warns of an overlapping
        // copy in "." + text (-Wrestrict).
        if (first) {
            // The first stored number holds two, as top * 40 + second, and the top one is at most
            // 2. So 42 gives "1.2" and 85 gives "2.5".
            const uint64_t top = value < 40 ? 0 : value < 80 ? 1 : 2;
            text = std::to_string(top);
            text += '.';
            text += std::to_string(value - top * 40);
            first = false;
        } else {
            text += '.';
            text += std::to_string(value);
        }
        value = 0;
    }
    return text;
}

const char* AttributeName(const std::string& oid) {
    struct Known {
        const char* oid;
        const char* name;
    };
    static constexpr Known kKnown[] = {
        {"2.5.4.3", "CN"},
        {"2.5.4.4", "SN"},
        {"2.5.4.5", "SERIALNUMBER"},
        {"2.5.4.6", "C"},
        {"2.5.4.7", "L"},
        {"2.5.4.8", "ST"},
        {"2.5.4.9", "STREET"},
        {"2.5.4.10", "O"},
        {"2.5.4.11", "OU"},
        {"2.5.4.12", "T"},
        {"2.5.4.42", "GN"},
        {"1.2.840.113549.1.9.1", "E"},
        {"0.9.2342.19200300.100.1.25", "DC"},
    };
    for (const auto& known : kKnown)
        if (oid == known.oid) return known.name;
    // NameText writes the dotted number instead.
    return nullptr;
}

// A directory string as UTF-8: UTF8String, PrintableString, IA5String and
// TeletexString as their bytes (Latin-1 for Teletex), BMPString as UTF-16BE.
std::string DirectoryText(const DerElement& value) {
    switch (value.tag) {
    case 0x1E: {  // BMPString
        WString text;
        // High byte first, so 00 41 is "A". An odd last byte is dropped.
        for (size_t i = 0; i + 1 < value.contents.size(); i += 2)
            text.push_back(static_cast<WChar>((static_cast<uint8_t>(value.contents[i]) << 8) |
                                              static_cast<uint8_t>(value.contents[i + 1])));
        return ToUtf8(text, LoneSurrogate::Replace);
    }
    case 0x14: {  // TeletexString, read as Latin-1
        WString text;
        // The step through uint8_t keeps bytes from 0x80 up from being sign-extended: 0xE9 has to
        // become U+00E9.
        for (char c : value.contents) text.push_back(static_cast<WChar>(static_cast<uint8_t>(c)));
        return ToUtf8(text);
    }
    default: return std::string(value.contents);
    }
}

// Backslashes before the characters a name's text format reserves.
std::string Escaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A space needs a backslash only at either end and '#' only at the start, while the others
        // need it anywhere: "a, b" becomes "a\, b".
        const bool reserved = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' || c == ';' ||
                              c == '=' || (i == 0 && (c == '#' || c == ' ')) || (i + 1 == text.size() && c == ' ');
        if (reserved) out += '\\';
        out += c;
    }
    return out;
}

// A certificate's issuer and serial number, and its subject and subject key
// identifier, as elements of its tbsCertificate.
struct CertificateParts {
    // Kept as whole elements, since ReadSignedData compares issuer and serial by their full
    // encoding, tag and length included.
    DerElement issuer;
    DerElement serial;
    DerElement subject;
    // Contents only: the certificate and the signer wrap the same identifier in different tags,
    // 0x04 and 0x80.
    std::optional<std::string_view> keyId;
};

std::optional<CertificateParts> ReadCertificate(const DerElement& certificate) {
    auto parts = Children(certificate);
    if (!parts || parts->empty() || (*parts)[0].tag != kSequence) return std::nullopt;
    auto tbs = Children((*parts)[0]);
    if (!tbs) return std::nullopt;
    // [0] version is optional; then serial, signature, issuer, validity, subject.
    size_t i = !tbs->empty() && (*tbs)[0].tag == kContext0 ? 1 : 0;
    // The sixth field, the public key, must be there too, though it is not read. With a version, i
    // is 1 and serial, issuer and subject are fields 1, 3 and 5; without one they are 0, 2 and 4.
    if (tbs->size() < i + 6) return std::nullopt;
    CertificateParts found{(*tbs)[i + 2], (*tbs)[i], (*tbs)[i + 4], std::nullopt};
    if (found.serial.tag != kInteger || found.issuer.tag != kSequence || found.subject.tag != kSequence)
        return std::nullopt;
    // Optional fields follow the public key; the extensions are the one tagged [3]. Damage in them
    // only leaves `keyId` empty, as the certificate can still be matched by issuer and serial.
    for (size_t j = i + 6; j < tbs->size(); ++j) {
        if ((*tbs)[j].tag != kContext3) continue;
        auto wrapped = Children((*tbs)[j]);
        if (!wrapped || wrapped->size() != 1) break;
        auto extensions = Children((*wrapped)[0]);
        if (!extensions) break;
        for (const auto& extension : *extensions) {
            auto fields = Children(extension);
            // An extension is an OID, an optional critical flag and a value, so the value is taken
            // from the back, not from a fixed place.
            if (!fields || fields->size() < 2 || (*fields)[0].tag != kOid || (*fields)[0].contents != kSubjectKeyIdOid)
                continue;
            // The value is an OCTET STRING that holds another one: in 04 16 04 14 and 20 bytes,
            // the identifier is those 20 bytes.
            auto inner = ReadDer(fields->back().contents);
            if (fields->back().tag == kOctetString && inner && inner->tag == kOctetString)
                found.keyId = inner->contents;
        }
    }
    return found;
}

CodeSignature Unreadable(const char* problem) { return {CodeSignature::State::Unreadable, "", problem}; }

// Expects ContentInfo, then its [0] wrapper, then the SignedData sequence, and checks the tag at
// each layer before going deeper.
CodeSignature ReadSignedData(std::string_view der) {
    // Bytes after this first element, such as padding, are ignored.
    auto contentInfo = ReadDer(der);
    if (!contentInfo || contentInfo->tag != kSequence) return Unreadable("the signature is not PKCS #7 data");
    auto info = Children(*contentInfo);
    if (!info || info->size() < 2 || (*info)[0].tag != kOid || (*info)[0].contents != kSignedDataOid ||
        (*info)[1].tag != kContext0)
        return Unreadable("the signature is not PKCS #7 SignedData");
    auto explicitContent = Children((*info)[1]);
    if (!explicitContent || explicitContent->size() != 1 || (*explicitContent)[0].tag != kSequence)
        return Unreadable("the SignedData is damaged");
    auto signedData = Children((*explicitContent)[0]);
    // version, digestAlgorithms, encapContentInfo, [0] certificates, [1] crls, signerInfos.
    if (!signedData || signedData->size() < 4 || signedData->back().tag != kSet)
        return Unreadable("the SignedData is damaged");
    // A certificate that ReadCertificate cannot read is skipped; that matters only if it is the
    // signer's, and then no match is found below.
    std::vector<CertificateParts> certificates;
    for (const auto& field : *signedData) {
        if (field.tag != kContext0) continue;
        auto list = Children(field);
        if (!list) return Unreadable("the certificate list is damaged");
        for (const auto& certificate : *list)
            if (auto parts = ReadCertificate(certificate)) certificates.push_back(*parts);
    }
    // signerInfos is the last field whichever optional ones come before it, hence back().
    auto signers = Children(signedData->back());
    if (!signers || signers->empty()) return Unreadable("the signature names no signer");
    // Only the first signer is reported. Its fields start with a version, then the identifier of
    // its certificate.
    auto signer = Children((*signers)[0]);
    if (!signer || signer->size() < 2) return Unreadable("the signer information is damaged");
    const DerElement& id = (*signer)[1];
    // Points into `certificates`, which must not grow from here on.
    const CertificateParts* match = nullptr;
    if (id.tag == kSequence) {  // issuerAndSerialNumber
        auto pair = Children(id);
        if (!pair || pair->size() != 2) return Unreadable("the signer information is damaged");
        // Byte for byte: an issuer that reads the same but is encoded differently does not match.
        for (const auto& certificate : certificates)
            if (certificate.issuer.whole == (*pair)[0].whole && certificate.serial.whole == (*pair)[1].whole)
                match = &certificate;
    } else if (id.tag == kContext0Primitive) {  // subjectKeyIdentifier
        for (const auto& certificate : certificates)
            if (certificate.keyId && *certificate.keyId == id.contents) match = &certificate;
    }
    // An identifier with any other tag ends here as well.
    if (match == nullptr) return Unreadable("the signer's certificate is not in the signature");
    auto subject = NameText(match->subject);
    if (!subject) return Unreadable("the signer's certificate subject is damaged");
    return {CodeSignature::State::Signed, *subject, ""};
}

}  // namespace

// Takes one element off the front of `bytes`. `rest` may be null; it is written only on success,
// and the input is a copy of the view, so Children can pass the same variable for both.
std::optional<DerElement> ReadDer(std::string_view bytes, std::string_view* rest) {
    const ByteReader b(bytes);
    auto tag = b.U8(0), first = b.U8(1);
    // Five set low bits announce a tag number that continues in further bytes.
    if (!tag || !first || (*tag & 0x1F) == 0x1F) return std::nullopt;  // no high-tag-number forms here
    size_t length = 0;
    size_t header = 2;
    if (*first < 0x80) {
        length = *first;
    } else {
        // From 0x80 up, the low 7 bits say how many length bytes follow, high byte first: 82 01 2C
        // means 300, with a header of 4 bytes.
        const size_t count = *first & 0x7F;
        if (count == 0 || count > 4) return std::nullopt;  // indefinite, or beyond any table we read
        if (!b.Holds(2, count)) return std::nullopt;
        for (size_t i = 0; i < count; ++i) length = (length << 8) | *b.U8(2 + i);
        header += count;
    }
    auto contents = b.Slice(header, length);
    if (!contents) return std::nullopt;
    if (rest != nullptr) *rest = bytes.substr(header + length);
    // `whole` includes the header, which the issuer and serial comparison relies on.
    return DerElement{*tag, *contents, bytes.substr(0, header + length)};
}

// Gives none when any part is malformed, but an empty text for a name without parts.
std::optional<std::string> NameText(const DerElement& name) {
    auto sets = Children(name);
    if (!sets || name.tag != kSequence) return std::nullopt;
    std::vector<std::string> parts;
    for (const auto& set : *sets) {
        auto attributes = Children(set);
        if (!attributes || set.tag != kSet) return std::nullopt;
        std::string rdn;
        for (const auto& attribute : *attributes) {
            auto pair = Children(attribute);
            if (!pair || pair->size() != 2 || (*pair)[0].tag != kOid) return std::nullopt;
            const std::string oid = OidText((*pair)[0].contents);
            const char* known = AttributeName(oid);
            // Attributes that share one set form a single part of the name and are joined with
            // '+'.
            if (!rdn.empty()) rdn += '+';
            rdn += known ? std::string(known) : oid;
            rdn += '=';
            rdn += Escaped(DirectoryText((*pair)[1]));
        }
        parts.push_back(rdn);
    }
    std::string text;
    // The encoding runs from the broadest part to the narrowest, and the text is written the other
    // way round: C=US, O=Example, CN=App becomes "CN=App, O=Example, C=US".
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!text.empty()) text += ", ";
        text += *it;
    }
    return text;
}

// An entry starts with a 4-byte length, a 2-byte revision and a 2-byte type. Only the first entry
// of the table is read.
CodeSignature ReadAuthenticode(std::string_view table) {
    const ByteReader b(table);
    const auto length = b.U32(0);
    const auto type = b.U16(6);
    if (!length || !type || *length < 8 || *length > table.size())
        return Unreadable("the certificate table is damaged");
    if (*type != kPkcsSignedData) return Unreadable("the certificate table holds no PKCS #7 signature");
    // The stated length counts the 8-byte header, so 8 is the least accepted above and the
    // subtraction cannot wrap.
    return ReadSignedData(table.substr(8, *length - 8));
}

}  // namespace kestrane::diag
