// Telling a module's format, machine and bitness from its header, and a PE
// file's version resource and signer from its bytes.

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/tools/diag_fixture.h"
#include "tests/tools/module_images.h"
#include "tools/kestrane-diag/readers/binary_image.h"
#include "tools/kestrane-diag/readers/code_signature.h"

namespace kestrane {

namespace {

// InspectBinary tells three outcomes apart: a known format, a file it can read but not place
// (unknown, no machine, 0 bits), and no result at all when the file is absent.
TEST(BinaryImageTest, ReadsFormatMachineAndKind) {
    struct Case {
        const char* label;
        std::string bytes;
        const char* format;
        const char* machine;
        int bits;
        bool isLibrary;
    };
    // The MZ header keeps the PE header's offset at byte 60. In the 102-byte image that offset is
    // 0 and leads back to MZ; in the next one, 2 + 58 bytes put FF FF 00 00 exactly there, which
    // reads as 65535 in a file of 128 bytes. A PE for another machine keeps its format and library
    // flag, while the machine is given as a number and the bits as 0.
    const Case cases[] = {
        {"PE x86 DLL", PeImage(0x014C, true), "PE", "x86", 32, true},
        {"PE x64 DLL", PeImage(0x8664, true), "PE", "x64", 64, true},
        {"PE x64 program", PeImage(0x8664, false), "PE", "x64", 64, false},
        {"PE arm64 DLL", PeImage(0xAA64, true), "PE", "arm64", 64, true},
        {"PE of another machine", PeImage(0x0200, true), "PE", "machine 0x0200", 0, true},
        {"ELF64 library", ElfImage(64, 62, false), "ELF", "x64", 64, true},
        {"ELF64 program", ElfImage(64, 62, true), "ELF", "x64", 64, false},
        {"ELF32 library", ElfImage(32, 3, false), "ELF", "x86", 32, true},
        {"MZ without a PE header", std::string("MZ") + std::string(100, '\0'), "unknown", "", 0, false},
        {"PE header offset beyond the file",
         std::string("MZ") + std::string(58, '\0') + std::string("\xFF\xFF\0\0", 4) + std::string(64, '\0'), "unknown",
         "", 0, false},
        {"text", "Windows Registry Editor Version 5.00", "unknown", "", 0, false},
        {"empty file", "", "unknown", "", 0, false},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(folder.path() / "image", c.bytes);
        auto image = diag::InspectBinary(FromUtf8(folder.File("image")));
        ASSERT_TRUE(image);
        EXPECT_EQ(c.format, image->format);
        EXPECT_EQ(c.machine, image->machine);
        EXPECT_EQ(c.bits, image->bits);
        EXPECT_EQ(c.isLibrary, image->isLibrary);
    }
    EXPECT_FALSE(diag::InspectBinary(FromUtf8(folder.File("absent"))));
}

TEST(BinaryImageTest, TheFakeServerIsALibraryOfThisProcess) {
    auto image = diag::InspectBinary(FromUtf8(FakeServerPath()));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isLibrary);
    EXPECT_EQ(diag::ProcessBits(), image->bits);
    // ELF gives position-independent programs the same file type as shared libraries, so for such
    // a program the type alone does not show that it is no library.
    auto program = diag::InspectBinary(FromUtf8(TestProgramPath()));
    ASSERT_TRUE(program);
    EXPECT_FALSE(program->isLibrary);
}

}  // namespace

// The version resource and the signature of PE files, read from their bytes.
namespace {

using diag::CodeSignature;

// One image and what ReadPeDetails must say of it. Version and signature are judged apart: a case
// expects either both version texts or a version problem, and its signature state whichever of
// these it is.
struct PeDetailCase {
    const char* name;
    std::string image;
    const char* fileVersion;  // null: no version expected
    const char* productVersion;
    const char* versionProblem;  // expected when there is no version
    CodeSignature::State signature;
    const char* signatureProblem;
};

void PrintTo(const PeDetailCase& c, std::ostream* out) { *out << c.name; }

// Overwrites as many bytes as it is given, so the image keeps its length and later offsets hold.
// The bytes must fit between `at` and the end; otherwise replace would lengthen the image, or
// throw when `at` itself lies beyond it.
std::string Damaged(std::string image, size_t at, const std::string& bytes) {
    image.replace(at, bytes.size(), bytes);
    return image;
}

// Low byte first: 0x00900000 gives 00 00 90 00. The braces make a string of exactly four
// characters, so zero bytes count.
std::string Le32(uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
            static_cast<char>(v >> 24)};
}

PeImageParts Versioned(uint16_t machine) {
    PeImageParts parts;
    parts.machine = machine;
    parts.versionResource = VersionResource({});
    return parts;
}

// A certificate table entry: dwLength, wRevision 2.0, wCertificateType, bytes.
std::string CertificateEntry(uint16_t type, const std::string& bytes) {
    // The length counts the 8-byte header too: 32 bytes of content give 40. The revision 0x0200 is
    // stored low byte first and so starts with a zero, hence the explicit length 2.
    std::string entry = Le32(static_cast<uint32_t>(8 + bytes.size())) + std::string("\x00\x02", 2);
    entry.push_back(static_cast<char>(type & 0xFF));
    entry.push_back(static_cast<char>(type >> 8));
    return entry + bytes;
}

std::vector<PeDetailCase> PeDetailCases() {
    const auto ok = CodeSignature::State::Unsigned;
    const auto unreadable = CodeSignature::State::Unreadable;
    std::vector<PeDetailCase> cases;
    cases.push_back({"X86DllWithVersion", PeImageWithResources(Versioned(0x014C)), "1.2.3.4", "1.2.0.0", "", ok, ""});
    cases.push_back({"X64DllWithVersion", PeImageWithResources(Versioned(0x8664)), "1.2.3.4", "1.2.0.0", "", ok, ""});
    {
        PeImageParts parts = Versioned(0x8664);
        VersionResourceParts version;
        version.fileVersion[0] = 65535;
        version.fileVersion[3] = 9;
        version.productVersion[1] = 0;
        parts.versionResource = VersionResource(version);
        cases.push_back({"LargestNumbers", PeImageWithResources(parts), "65535.2.3.9", "1.0.0.0", "", ok, ""});
    }
    cases.push_back({"NoResources", PeImageWithResources({}), nullptr, nullptr, "no version resource", ok, ""});
    {
        PeImageParts parts = Versioned(0x8664);
        parts.resourceType = 3;  // an icon, not a version
        cases.push_back({"OnlyAnIcon", PeImageWithResources(parts), nullptr, nullptr, "no version resource", ok, ""});
    }
    const std::string x64 = PeImageWithResources(Versioned(0x8664));
    // The type, name and language directories take 16 bytes of header and 8 of entry each, 0x48 in
    // all; the 16-byte data entry ends at 0x58, where the version data starts.
    const size_t blob = kImageResourceStart + 0x58;
    // Three 2-byte fields come before the key, so byte 6 is the V of VS_VERSION_INFO.
    cases.push_back({"WrongRootKey", Damaged(x64, blob + 6, std::string("X\0", 2)), nullptr, nullptr,
                     "the version resource is damaged", ok, ""});
    // The key's 15 characters and its zero take 32 bytes after the 6 of the header; 38 is padded
    // to 40, where the fixed information opens with its signature.
    cases.push_back({"NoFixedInfoSignature", Damaged(x64, blob + 40, Le32(0x12345678)), nullptr, nullptr,
                     "the version resource has no fixed file information", ok, ""});
    // The data entry's size runs past the section.
    cases.push_back({"DataBeyondTheSection", Damaged(x64, kImageResourceStart + 0x48 + 4, Le32(0x7FFFFFFF)), nullptr,
                     nullptr, "the version resource is damaged", ok, ""});
    // The type directory points back at the root: a loop ends as damage.
    cases.push_back({"LoopInTheTree", Damaged(x64, kImageResourceStart + 16 + 4, Le32(0x80000000u)), nullptr, nullptr,
                     "the version resource is damaged", ok, ""});
    // wLength larger than the resource.
    cases.push_back({"RootLengthTooLarge", Damaged(x64, blob, std::string("\xFF\xFF", 2)), nullptr, nullptr,
                     "the version resource is damaged", ok, ""});
    // Entry 2 of the data directories locates the resources. Its address is replaced by one
    // outside the image, so the expected answer names the directory and not the version resource.
    cases.push_back({"ResourceDirectoryOutsideTheFile", Damaged(x64, DirectoryEntryOffset(0x8664, 2), Le32(0x00900000)),
                     nullptr, nullptr, "the resource directory lies outside the file", ok, ""});
    {
        // Keeps the directories, the data entry and the first 8 bytes of the version data, so the
        // tree is whole and the data it leads to is short.
        const std::string cut = x64.substr(0, kImageResourceStart + 0x60);
        cases.push_back({"FileCutInsideTheResource", cut, nullptr, nullptr, "the version resource is damaged", ok, ""});
    }
    {
        PeImageParts parts = Versioned(0x8664);
        parts.certificateTable = CertificateEntry(0x0001, std::string(32, 'x'));
        cases.push_back({"X509CertificateEntry", PeImageWithResources(parts), "1.2.3.4", "1.2.0.0", "", unreadable,
                         "the certificate table holds no PKCS #7 signature"});
        // In DER, 30 opens a sequence and 82 says that two length bytes follow; they claim 65535
        // bytes where 12 are left.
        parts.certificateTable = CertificateEntry(0x0002, std::string("\x30\x82\xFF\xFF", 4) + std::string(12, '\0'));
        cases.push_back({"SignatureLengthBeyondItsBytes", PeImageWithResources(parts), "1.2.3.4", "1.2.0.0", "",
                         unreadable, "the signature is not PKCS #7 data"});
        // A well-formed sequence of 3 bytes with a one-byte object identifier, which is not that
        // of SignedData. The 3 zeros bring the entry to 16 bytes, a multiple of 8.
        parts.certificateTable =
            CertificateEntry(0x0002, std::string("\x30\x03\x06\x01\x2A", 5) + std::string(3, '\0'));
        cases.push_back({"NotSignedData", PeImageWithResources(parts), "1.2.3.4", "1.2.0.0", "", unreadable,
                         "the signature is not PKCS #7 SignedData"});
        // A bare header written by hand, as CertificateEntry would fill in the true length: it
        // claims 65535 bytes in a table of 8.
        parts.certificateTable = Le32(0xFFFF) + std::string("\x00\x02\x02\x00", 4);
        cases.push_back({"CertificateLengthBeyondTheTable", PeImageWithResources(parts), "1.2.3.4", "1.2.0.0", "",
                         unreadable, "the certificate table is damaged"});
        // Entry 4 is the security directory, which unlike the other entries holds a file offset
        // and not a loaded address; 0x7FFFFFF0 is far past the end. The image still carries the
        // table of the case before, but the directory no longer leads to it.
        const std::string signedImage = PeImageWithResources(parts);
        cases.push_back({"SecurityDirectoryOutsideTheFile",
                         Damaged(signedImage, DirectoryEntryOffset(0x8664, 4), Le32(0x7FFFFFF0)), "1.2.3.4", "1.2.0.0",
                         "", unreadable, "the security directory lies outside the file"});
    }
    return cases;
}

std::string PeDetailCaseName(const ::testing::TestParamInfo<PeDetailCase>& info) { return info.param.name; }

class PeDetailsTest : public ::testing::TestWithParam<PeDetailCase> {};

TEST_P(PeDetailsTest, ReadsTheVersionAndSignatureOrSaysWhyNot) {
    const PeDetailCase& c = GetParam();
    auto details = diag::ReadPeDetails(c.image);
    ASSERT_TRUE(details);
    if (c.fileVersion) {
        ASSERT_TRUE(details->version) << details->versionProblem;
        EXPECT_EQ(c.fileVersion, details->version->fileVersion);
        EXPECT_EQ(c.productVersion, details->version->productVersion);
        EXPECT_EQ("Kestrane", details->version->strings["CompanyName"]);
        EXPECT_EQ("1.2.3.4", details->version->strings["FileVersion"]);
    } else {
        EXPECT_FALSE(details->version);
        EXPECT_EQ(c.versionProblem, details->versionProblem);
    }
    EXPECT_EQ(diag::SignatureStateName(c.signature), std::string(diag::SignatureStateName(details->signature.state)));
    EXPECT_EQ(c.signatureProblem, details->signature.problem);
    EXPECT_EQ("", details->signature.subject);

    // Every shorter piece of the image reads without a crash: as no PE at
    // all, or with its parts missing.
    for (size_t length = 0; length < c.image.size(); length += 7) diag::ReadPeDetails(c.image.substr(0, length));
}

INSTANTIATE_TEST_SUITE_P(Images, PeDetailsTest, ::testing::ValuesIn(PeDetailCases()), PeDetailCaseName);

TEST(PeDetailsTest, NoPeImageGivesNoDetails) {
    EXPECT_FALSE(diag::ReadPeDetails(""));
    EXPECT_FALSE(diag::ReadPeDetails(ElfImage(64, 62, false)));
    EXPECT_FALSE(diag::ReadPeDetails(std::string("MZ") + std::string(100, '\0')));
    // The old header-only images have no optional header worth the name.
    auto old = diag::ReadPeDetails(PeImage(0x8664, true));
    EXPECT_FALSE(old && old->version);
}

#ifdef _WIN32
// Windows' own version API reads the generated images as ours does.
TEST(PeDetailsTest, WindowsVersionApiAgreesOnTheGeneratedImages) {
    ScratchFolder folder;
    for (uint16_t machine : {uint16_t{0x014C}, uint16_t{0x8664}}) {
        SCOPED_TRACE(machine);
        WriteFile(folder.path() / "versioned.dll", PeImageWithResources(Versioned(machine)));
        const WString path = FromUtf8(folder.File("versioned.dll"));
        DWORD handle = 0;
        // The size is asked for first because the buffer must be allocated to fit; 0 means
        // failure, with the reason in GetLastError.
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        ASSERT_NE(0u, size) << GetLastError();
        std::vector<uint8_t> data(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT fixedSize = 0;
        // The backslash names the root block. The pointer it gives leads into `data`, so `data`
        // must outlive its use.
        ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
        auto ours = diag::InspectPeDetails(path);
        ASSERT_TRUE(ours && ours->version);
        // Two parts share a DWORD, the first in the high word: 0x00010002 and 0x00030004 read as
        // 1.2.3.4.
        const std::string theirs =
            std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
            "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
        EXPECT_EQ(theirs, ours->version->fileVersion);
    }
}
#endif

}  // namespace

// A real Authenticode signature names its signer.
namespace {

// The subject is given last part first, so the certificate's C, O, CN come out as CN, O, C. The
// comma inside O is escaped with a backslash to tell it from the separators.
constexpr char kTestSigner[] = "CN=Kestrane Test Signing, O=Kestrane\\, Tests, C=DE";

#ifndef _WIN32
// Signs `unsigned` with a throwaway certificate made here; the signed copy's path.
std::string SignWithThrowawayCertificate(const ScratchFolder& folder, const std::string& unsignedFile) {
    const std::string key = folder.File("key.pem"), cert = folder.File("cert.pem"), out = unsignedFile + ".signed";
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout " + key + " -out " + cert +
                             " -subj '/C=DE/O=Kestrane, Tests/CN=Kestrane Test Signing'"
                             " -addext extendedKeyUsage=codeSigning >/dev/null 2>&1";
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. The tool's
    // output is discarded, so a failure prints the command instead.
    EXPECT_EQ(0, std::system(make.c_str())) << make;
    const std::string sign = "osslsigncode sign -certs " + cert + " -key " + key + " -n 'Kestrane test' -in " +
                             unsignedFile + " -out " + out + " >/dev/null 2>&1";
    EXPECT_EQ(0, std::system(sign.c_str())) << sign << " (scripts/setup installs osslsigncode and openssl)";
    return out;
}

TEST(CodeSignatureTest, ASignedImageNamesItsSigner) {
    ScratchFolder folder;
    // 32-bit and 64-bit images have optional headers of different sizes, so the security directory
    // lies at another offset in each.
    for (uint16_t machine : {uint16_t{0x014C}, uint16_t{0x8664}}) {
        SCOPED_TRACE(machine);
        const std::string file = folder.File(machine == 0x8664 ? "x64.dll" : "x86.dll");
        WriteFile(file, PeImageWithResources(Versioned(machine)));
        auto unsignedDetails = diag::InspectPeDetails(FromUtf8(file));
        ASSERT_TRUE(unsignedDetails);
        EXPECT_EQ(CodeSignature::State::Unsigned, unsignedDetails->signature.state);

        auto details = diag::InspectPeDetails(FromUtf8(SignWithThrowawayCertificate(folder, file)));
        ASSERT_TRUE(details);
        EXPECT_EQ(CodeSignature::State::Signed, details->signature.state) << details->signature.problem;
        EXPECT_EQ(kTestSigner, details->signature.subject);
        ASSERT_TRUE(details->version) << "signing lost the version resource: " << details->versionProblem;
        EXPECT_EQ("1.2.3.4", details->version->fileVersion);
    }
}
#else
// The build signed a copy of a DLL that windres gave a version resource.
TEST(CodeSignatureTest, ASignedImageNamesItsSigner) {
    auto versioned = diag::InspectPeDetails(FromUtf8(VersionedModulePath()));
    ASSERT_TRUE(versioned && versioned->version) << "the versioned test module was not read";
    EXPECT_EQ(CodeSignature::State::Unsigned, versioned->signature.state);
    EXPECT_EQ("7.6.5.4", versioned->version->fileVersion);
    EXPECT_EQ("Kestrane Tests", versioned->version->strings["CompanyName"]);

    auto details = diag::InspectPeDetails(FromUtf8(SignedModulePath()));
    ASSERT_TRUE(details);
    EXPECT_EQ(CodeSignature::State::Signed, details->signature.state) << details->signature.problem;
    EXPECT_EQ(kTestSigner, details->signature.subject);
    ASSERT_TRUE(details->version);
    EXPECT_EQ("7.6.5.4", details->version->fileVersion);

    // And Windows' version API reads the linker's image as ours does.
    const WString path = FromUtf8(SignedModulePath());
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_NE(0u, size);
    std::vector<uint8_t> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    // 7 in the high word and 6 in the low one make 0x00070006; the second DWORD holds 5 and 4
    // likewise.
    EXPECT_EQ(DWORD{(7u << 16) | 6u}, fixed->dwFileVersionMS);
    EXPECT_EQ(DWORD{(5u << 16) | 4u}, fixed->dwFileVersionLS);
}
#endif

}  // namespace

}  // namespace kestrane
