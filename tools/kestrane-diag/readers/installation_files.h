#pragma once
// The files of an installation folder as support needs them: each file's
// Mark of the Web (its Zone.Identifier stream), and for the support bundle
// its size, version, SHA-256 and signature.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/file_system.h"
#include "tools/kestrane-diag/readers/binary_image.h"

namespace kestrane::diag {

inline constexpr const WChar* kZoneStream = WIDE("Zone.Identifier");

// The ZoneId of a Zone.Identifier stream ("[ZoneTransfer]" then "ZoneId=3"),
// in UTF-8 or UTF-16 with its byte order mark; none when it holds none.
std::optional<int> ParseZoneId(const std::string& stream);
// "Local machine" (0), "Local intranet" (1), "Trusted sites" (2), "Internet" (3), "Restricted sites" (4).
const char* ZoneName(int zone);
// Zones 3 and 4: the .NET Framework refuses such an assembly (0x80131515).
inline bool IsBlockingZone(int zone) { return zone == 3 || zone == 4; }

struct MarkOfTheWeb {
    bool present = false;       // the file has a Zone.Identifier stream, or something stands in its place
    std::optional<int> zoneId;  // when the stream names one
    std::string problem;        // why what is there was not read
    bool refused = false;       // it is no regular file: not a stream to read or remove
};
MarkOfTheWeb ReadMarkOfTheWeb(const WString& path);

// What the support bundle tells of a file's contents.
struct FileDetails {
    std::optional<PeDetails> pe;  // for PE files
    std::string sha256;
    std::string notHashed;  // why there is no SHA-256: "too big to hash: ...", ...
};

// Each file's details, read once per run: the hosts that share one
// installation folder list the same files. A file is known by its path,
// size and last write, so one changed in between is read again.
class FileDetailCache {
public:
    const FileDetails& Of(const WString& path, const FileFacts& facts);

private:
    std::map<std::tuple<WString, uint64_t, int64_t>, FileDetails> known_;
};

struct InstalledFile {
    WString name;
    WString path;
    uint64_t size = 0;
    MarkOfTheWeb mark;
    FileDetails details;  // with a cache given to ListInstallation
};

struct InstallationListing {
    WString folder;
    bool listed = false;
    std::string problem;               // why the folder could not be listed
    std::vector<InstalledFile> files;  // regular files directly in it, by name
    size_t leftOut = 0;                // beyond kMaxListedFiles
};

inline constexpr size_t kMaxListedFiles = 1000;

// The folder's files (not its subfolders, nor Wine's stream files); with
// `details` also each file's version, signature and SHA-256.
InstallationListing ListInstallation(const WString& folder, FileDetailCache* details);

}  // namespace kestrane::diag
