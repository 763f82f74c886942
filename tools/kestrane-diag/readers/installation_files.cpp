/*
 * Lists the regular files directly in a folder, with each one's Zone.Identifier mark and, when a
 * cache is passed, its SHA-256 and PE details. ListInstallation walks the directory, takes a
 * file's size and last write, reads its mark, then asks FileDetailCache for the contents, which
 * calls ReadDetails only for a path, size and last write it has not met. A stream or content that
 * cannot be read becomes a text in that file's entry, and the walk goes on. The files are sorted
 * by name once the walk is over.
 */
#include "tools/kestrane-diag/readers/installation_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tools/kestrane-diag/cli/tool_paths.h"
#include "tools/kestrane-diag/readers/sha256.h"

namespace kestrane::diag {
namespace {

WString NameOf(const std::filesystem::path& path) {
#ifdef _WIN32
    return path.filename().wstring();
#else
    return FromUtf8(path.filename().string());
#endif
}

std::string StreamText(const std::string& stream) {
    // The casts matter where char is signed: a raw 0xFF byte would then compare as -1 and the
    // UTF-16 mark would never match.
    if (stream.size() >= 2 && static_cast<uint8_t>(stream[0]) == 0xFF && static_cast<uint8_t>(stream[1]) == 0xFE)
        return ToUtf8(FromUtf16Le(std::string_view(stream).substr(2)));
    if (stream.size() >= 3 && stream.compare(0, 3, "\xEF\xBB\xBF") == 0) return stream.substr(3);
    return stream;
}

// Strips '\r' along with blanks, as ParseZoneId splits at '\n' only and a CRLF line still ends in
// '\r'. A blank line comes back empty.
std::string Trimmed(std::string text) {
    const char* space = " \t\r";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Fills either the SHA-256 and PE details or, for each other read state, the reason in notHashed.
FileDetails ReadDetails(const WString& path) {
    FileDetails details;
    const FileBytes file = ReadRegularFile(path, kMaxInspectedBytes);
    switch (file.state) {
    case FileBytes::State::Read:
        details.sha256 = Sha256Hex(file.bytes);
        details.pe = ReadPeDetails(file.bytes);
        break;
    case FileBytes::State::TooLarge:
        details.notHashed = "too big to hash: more than " + std::to_string(kMaxInspectedBytes) + " bytes";
        break;
    case FileBytes::State::Missing: details.notHashed = "not hashed: it is gone"; break;
    case FileBytes::State::NotRegular: details.notHashed = "not hashed: it is no regular file"; break;
    case FileBytes::State::Failed: details.notHashed = "not hashed: it could not be read"; break;
    }
    return details;
}

}  // namespace

// Splits the text into lines and takes the first ZoneId inside the section.
// "[ZoneTransfer]\r\nZoneId=3\r\n" turns inSection on at the first line, finds '=' at index 6 of
// the second and returns 3. A ZoneId before the section or after another heading is passed over.
std::optional<int> ParseZoneId(const std::string& stream) {
    const std::string text = StreamText(stream);
    bool inSection = false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trimmed(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.front() == '[') {
            inSection = EqualsIgnoringAsciiCase(line, "[ZoneTransfer]");
            continue;
        }
        const size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos) continue;
        if (!EqualsIgnoringAsciiCase(Trimmed(line.substr(0, equals)), "ZoneId")) continue;
        const std::string number = Trimmed(line.substr(equals + 1));
        // At most five digits and nothing else, so std::stoi can neither throw nor overflow: 99999
        // is the largest result. A malformed number ends the search; no later ZoneId is tried.
        if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::stoi(number);
    }
    return std::nullopt;
}

const char* ZoneName(int zone) {
    switch (zone) {
    case 0: return "Local machine";
    case 1: return "Local intranet";
    case 2: return "Trusted sites";
    case 3: return "Internet";
    case 4: return "Restricted sites";
    default: return "a zone of its own";
    }
}

MarkOfTheWeb ReadMarkOfTheWeb(const WString& path) {
    MarkOfTheWeb mark;
    const FileBytes stream = ReadFileStream(path, kZoneStream);
    // Whatever stands there counts as present, even when it could not be read or holds no ZoneId.
    mark.present = stream.state != FileBytes::State::Missing;
    switch (stream.state) {
    case FileBytes::State::Read: mark.zoneId = ParseZoneId(stream.bytes); break;
    case FileBytes::State::Missing: break;
    case FileBytes::State::NotRegular:
        mark.problem = "it is no regular file, so it was not read";
        mark.refused = true;
        break;
    case FileBytes::State::TooLarge:
        mark.problem = "it holds " + std::to_string(stream.size) + " bytes, too many for a mark, so it was not read";
        break;
    case FileBytes::State::Failed: mark.problem = "it could not be read"; break;
    }
    return mark;
}

// The reference stays valid as later files are added, since std::map does not move its entries. A
// failed read is kept as well, and is not tried again while path, size and last write stay the
// same.
const FileDetails& FileDetailCache::Of(const WString& path, const FileFacts& facts) {
    auto key = std::make_tuple(path, facts.size, facts.lastWrite);
    auto found = known_.find(key);
    if (found == known_.end()) found = known_.emplace(std::move(key), ReadDetails(path)).first;
    return found->second;
}

InstallationListing ListInstallation(const WString& folder, FileDetailCache* details) {
    InstallationListing listing;
    listing.folder = folder;
    std::error_code error;
    std::filesystem::directory_iterator it(FileSystemPath(folder), error), end;
    if (error) {
        listing.problem = error.message();
        return listing;
    }
    listing.listed = true;
    for (; it != end; it.increment(error)) {
        if (error) {
            listing.problem = error.message();
            break;
        }
        // With an error code, an entry whose status cannot be had is skipped instead of throwing
        // and ending the listing.
        std::error_code statusError;
        if (!it->is_regular_file(statusError)) continue;
        const WString name = NameOf(it->path());
        if (IsStreamEntryName(name)) continue;
        // Past the limit, files are counted but not opened. The limit applies in directory order,
        // before the sort, so those left out are not necessarily the last by name.
        if (listing.files.size() >= kMaxListedFiles) {
            ++listing.leftOut;
            continue;
        }
        InstalledFile file;
        file.name = name;
        file.path = JoinPath(folder, name);
        // Its size before anything is read: a file too big to hash is not read at all.
        const auto facts = RegularFileFacts(file.path);
        if (!facts) continue;  // gone, or replaced by something else, since the listing
        file.size = facts->size;
        file.mark = ReadMarkOfTheWeb(file.path);
        // Without a cache the details stay empty: neither a SHA-256 nor a reason for its absence.
        if (details) file.details = details->Of(file.path, *facts);
        listing.files.push_back(std::move(file));
    }
    std::sort(listing.files.begin(), listing.files.end(), [](const InstalledFile& a, const InstalledFile& b) {
        return CompareIgnoringAsciiCase(a.name, b.name) < 0;
    });
    return listing;
}

}  // namespace kestrane::diag
