// kestrane-diag's readers of bytes from outside: a PE file's resource tree
// and certificate table, a DisabledItems value, a Zone.Identifier stream.
// None may crash or read out of bounds, and each keeps its promises: a
// DisabledItems value read as readable follows the layout byte for byte.

#include "tests/fuzz/fuzz_input.h"
#include "tools/kestrane-diag/office/resiliency.h"
#include "tools/kestrane-diag/readers/binary_image.h"
#include "tools/kestrane-diag/readers/code_signature.h"
#include "tools/kestrane-diag/readers/installation_files.h"

namespace kestrane {

namespace {

void CheckDisabledItem(const std::vector<uint8_t>& bytes) {
    const diag::DisabledItem item = diag::DecodeDisabledItem(WIDE("v"), {REG_BINARY, bytes}, std::nullopt);
    if (!item.readable) {
        Require(!item.problem.empty(), "an unreadable DisabledItems value has a reason");
        return;
    }
    // Readable means: 12 header bytes and exactly the two texts with their NULs.
    const size_t expected = 12 + (item.path.size() + 1) * 2 + (item.friendlyName.size() + 1) * 2;
    Require(expected == bytes.size(), "a DisabledItems value read as readable follows its layout");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t which = input.Byte();
    const std::vector<uint8_t> rest = input.Rest();
    const std::string bytes(rest.begin(), rest.end());
    switch (which % 4) {
    case 0: {
        // Given a PE header, whatever follows.
        std::string image = bytes;
        if (image.size() >= 2) image[0] = 'M', image[1] = 'Z';
        diag::ReadPeDetails(image);
        break;
    }
    case 1: CheckDisabledItem(rest); break;
    case 2: diag::ParseZoneId(bytes); break;
    default: {
        diag::ReadAuthenticode(bytes);
        if (auto element = diag::ReadDer(bytes)) diag::NameText(*element);
        break;
    }
    }
    return 0;
}

}  // namespace kestrane
