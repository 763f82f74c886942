// What the registry file holds besides the current user's keys, and files
// that are not registry files at all: what the registry does not own stays
// byte for byte; a file it cannot read is refused and left alone; keys
// deeper than the registry allows are refused without a crash.

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/regedit_format.h"
#include "platform/testing/registry.h"
#include "platform/unique_hkey.h"
#include "tests/registry_file/file_fixture.h"

namespace kestrane {

namespace {

// The path is relative to HKEY_CURRENT_USER. MixedFile and other file texts below spell the same
// key out by hand in their section lines, so a change here has to be made there too.
const WString kKey = WIDE("Software\\Kestrane\\FileTest\\Content");

constexpr LSTATUS kNotRegistryFile = 1017;  // ERROR_NOT_REGISTRY_FILE
constexpr LSTATUS kBadDatabase = 1009;      // ERROR_BADDB

// Pieces of a file the registry does not own, each of which must come
// through every write unchanged and in this order.
const std::vector<std::string> kForeignPieces = {
    "; exported by hand, do not lose this comment\r\n",
    "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\r\n\"Machine\"=\"wide\"\r\n\"Flag\"=dword:1\r\n"
    "\"Odd\"=hex:01,\\\r\n  02\r\n",
    "[HKEY_USERS\\S-1-5-21-1\\Software\\Vendor]\r\n\"User\"=\"other\"\r\n",
    "[-HKEY_LOCAL_MACHINE\\Software\\Gone]\r\n",
    "[HKEY_CLASSES_ROOT\\.kestrane]\r\n@=\"Kestrane.File\"\r\n",
};
// Lines inside the current user's sections that the registry cannot read.
const std::vector<std::string> kUnknownLines = {
    "\"Broken\"=hex:zz,01\r\n",
    "; a note beside the values\r\n",
    "this line means nothing\r\n",
};

// The foreign pieces go in by index order, because ExpectAllKeptInOrder compares their positions
// in that order. Between them stand two sections of the current user: the first two unknown lines
// lie under Content and the third under Sub, so deleting Sub must remove the third and nothing
// else from these lists.
std::string MixedFile() {
    std::string text = kRegeditHeader;
    text += "\r\n" + kForeignPieces[0] + "\r\n";
    text += "[HKEY_CURRENT_USER\\Software\\Kestrane\\FileTest\\Content]\r\n\"Mine\"=\"user value\"\r\n";
    text += kUnknownLines[0] + kUnknownLines[1] + "\r\n";
    text += kForeignPieces[1] + "\r\n" + kForeignPieces[2] + "\r\n";
    text += "[HKEY_CURRENT_USER\\Software\\Kestrane\\FileTest\\Content\\Sub]\r\n" + kUnknownLines[2] +
            "\"Deeper\"=dword:00000002\r\n\r\n";
    text += kForeignPieces[3] + "\r\n" + kForeignPieces[4];
    return text;
}

// The name serves twice: it labels the case, and Positions compares it to decide how many mark
// bytes to cut. Renaming a case means changing Positions as well.
struct Encoding {
    const char* name;
    std::string (*encode)(const std::string& utf8);
};
// GoogleTest finds this by argument-dependent lookup and prints the name in its messages; without
// it the struct would be shown as raw bytes.
void PrintTo(const Encoding& c, std::ostream* os) { *os << c.name; }

const Encoding kEncodings[] = {
    {"Utf8", [](const std::string& text) { return text; }},
    {"Utf8WithByteOrderMark", [](const std::string& text) { return "\xEF\xBB\xBF" + text; }},
    {"Utf16AsRegeditSavesIt", [](const std::string& text) { return regedit::EncodeUtf16LeWithBom(FromUtf8(text)); }},
};

// Where each piece lies in `text`; npos for a piece that is gone.
std::vector<size_t> Positions(const std::string& text, const std::vector<std::string>& pieces, const Encoding& e) {
    std::vector<size_t> positions;
    for (const auto& piece : pieces) {
        // Encoding a piece by itself puts a byte order mark before it, but the file has one only
        // at its start. The mark is cut off again, two bytes for UTF-16 and three for UTF-8, or no
        // piece would be found. The positions are byte offsets of the first match, so the pieces
        // must differ from each other.
        std::string encoded = e.encode(piece);
        if (std::string(e.name) == "Utf16AsRegeditSavesIt") {
            encoded = encoded.substr(2);
        } else if (std::string(e.name) == "Utf8WithByteOrderMark") {
            encoded = encoded.substr(3);
        }
        positions.push_back(text.find(encoded));
    }
    return positions;
}

void ExpectAllKeptInOrder(const std::string& text, const Encoding& e) {
    auto foreign = Positions(text, kForeignPieces, e);
    for (size_t i = 0; i < foreign.size(); ++i) {
        EXPECT_NE(std::string::npos, foreign[i]) << "lost: " << kForeignPieces[i];
        // Order is checked only between two neighbours that were both found. npos is the largest
        // size_t, so a lost piece would otherwise be reported a second time, as standing after its
        // successor. The unknown lines below are checked for presence alone.
        if (i > 0 && foreign[i] != std::string::npos && foreign[i - 1] != std::string::npos) {
            EXPECT_LT(foreign[i - 1], foreign[i]) << "out of order: " << kForeignPieces[i];
        }
    }
    auto unknown = Positions(text, kUnknownLines, e);
    for (size_t i = 0; i < unknown.size(); ++i)
        EXPECT_NE(std::string::npos, unknown[i]) << "lost: " << kUnknownLines[i];
}

class ForeignContentTest : public RegistryFileTest, public ::testing::WithParamInterface<Encoding> {};

TEST_P(ForeignContentTest, StaysByteForByteThroughAppendsAndRewrites) {
    const Encoding& e = GetParam();
    WriteFileBytes(file_, e.encode(MixedFile()));
    EXPECT_EQ(std::optional<WString>(WIDE("user value")), GetString(kKey, WIDE("Mine")));
    auto deeper = GetValue(kKey + WIDE("\\Sub"), WIDE("Deeper"));
    ASSERT_TRUE(deeper);
    // The file says dword:00000002, and the registry hands a REG_DWORD out as four bytes with the
    // lowest first.
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 0, 0}), deeper->bytes);
    // Other roots are the file's, not this registry's.
    EXPECT_FALSE(posix_registry::KeyExists(HKEY_LOCAL_MACHINE, WIDE("Software\\Vendor")));

    ASSERT_EQ(ERROR_SUCCESS, SetRaw(kKey, {WIDE("Small"), REG_DWORD, {1, 0, 0, 0}}));
    {
        SCOPED_TRACE("after a small write");
        ExpectAllKeptInOrder(ReadFileBytes(file_), e);
    }
    {
        // The watch has to be made before the writes: it holds the present file open and later
        // asks whether that file has lost its name.
        const ReplacementWatch watch(file_);
        // Each write replaces the data of the same value, 2000000 bytes over the four rounds, and
        // the fill byte differs each time so that no write repeats the data before it.
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(ERROR_SUCCESS,
                      SetRaw(kKey, {WIDE("Large"), REG_BINARY, std::vector<uint8_t>(500000, uint8_t(i))}));
        // Without this check the test could pass with nothing but appends, and the block below
        // would prove nothing about a rewrite.
        ASSERT_TRUE(watch.Replaced()) << "the file was never written anew";
    }
    {
        SCOPED_TRACE("after the file was written anew");
        const std::string text = ReadFileBytes(file_);
        ExpectAllKeptInOrder(text, e);
        // Four bytes are enough to tell the three encodings apart: four plain characters of the
        // header, three mark bytes and one character, or two mark bytes and one UTF-16 unit.
        EXPECT_EQ(e.encode(kRegeditHeader).substr(0, 4), text.substr(0, 4)) << "the encoding changed";
    }
    // Deleting a key takes the lines that were in its sections with it.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, (kKey + WIDE("\\Sub")).c_str()));
    {
        // A second watch is needed, since the first one was tied to the file that has already been
        // replaced. The fill bytes now run from 9 to 14, so none equals the data left by the first
        // loop.
        const ReplacementWatch watch(file_);
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(ERROR_SUCCESS,
                      SetRaw(kKey, {WIDE("Large"), REG_BINARY, std::vector<uint8_t>(500000, uint8_t(i + 9))}));
        ASSERT_TRUE(watch.Replaced()) << "the file was never written anew after the deletion";
    }
    // The checks that follow must be answered from the file, not from what this process still
    // holds in memory.
    ReadAsANewProcess();
    EXPECT_EQ(std::optional<WString>(WIDE("user value")), GetString(kKey, WIDE("Mine")));
    EXPECT_FALSE(KeyPresent(kKey + WIDE("\\Sub")));
    const std::string text = ReadFileBytes(file_);
    EXPECT_EQ(std::string::npos, Positions(text, {kUnknownLines[2]}, e)[0]) << "a deleted key's line stayed";
    // ExpectAllKeptInOrder cannot be used at this point, because it would demand the line that
    // went away with Sub.
    auto foreign = Positions(text, kForeignPieces, e);
    for (size_t i = 0; i < foreign.size(); ++i)
        EXPECT_NE(std::string::npos, foreign[i]) << "lost: " << kForeignPieces[i];
}

INSTANTIATE_TEST_SUITE_P(Encodings, ForeignContentTest, ::testing::ValuesIn(kEncodings), CaseName());

TEST_F(RegistryFileTest, BytesThatAreNotUtf8InAForeignLineStayAsTheyAre) {
    // None of this is valid UTF-8: 0xC3 opens a two-byte character that 0x28 cannot continue, 0xFF
    // and 0xFE never occur, 0x80 continues nothing, and 0xE9 is followed by no continuation byte.
    // Decoding the line and encoding it again would change it.
    const std::string odd = "[HKEY_LOCAL_MACHINE\\Software\\\xC3\x28\xFF\xFE\x80 Latin-1 caf\xE9]\r\n";
    WriteFileBytes(file_, std::string(kRegeditHeader) + "\r\n" + odd + "\"A\"=\"\xE9t\xE9\"\r\n");
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(kKey, {WIDE("Small"), REG_DWORD, {1, 0, 0, 0}}));
    const ReplacementWatch watch(file_);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(ERROR_SUCCESS, SetRaw(kKey, {WIDE("Large"), REG_BINARY, std::vector<uint8_t>(500000, uint8_t(i))}));
    ASSERT_TRUE(watch.Replaced()) << "the file was never written anew";
    const std::string text = ReadFileBytes(file_);
    // Searching for the section line and its value as one string also proves that nothing was put
    // between them.
    EXPECT_NE(std::string::npos, text.find(odd + "\"A\"=\"\xE9t\xE9\"\r\n"));
}

// Files that are not in the registry editor's format at all.
struct NotRegistryText {
    const char* name;
    std::string bytes;
};
void PrintTo(const NotRegistryText& c, std::ostream* os) { *os << c.name; }

// Takes the first 4096 bytes of the running test program as a sample of a binary file. Were the
// read to come up short, the rest would stay zero.
std::string ProgramStart() {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    std::string bytes(4096, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::vector<NotRegistryText> NotRegistryTexts() {
    std::string random;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The
    // multiplication wraps at 32 bits, which is well defined for unsigned numbers. The top byte is
    // taken because the low bits of such a generator repeat after a few steps. The first step
    // gives 3554416254, whose top byte is 211.
    uint32_t x = 12345;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1103515245 + 12345;
        random.push_back(static_cast<char>(x >> 24));
    }
    // The last two are near misses: a proper section with no header before it, and the header's
    // words on the second line instead of the first.
    return {
        {"RandomBytes", random},
        {"PlainText", "Dear diary,\nthe registry file is where I keep my notes.\n"},
        {"Program", ProgramStart()},
        {"Json", "{\"HKEY_CURRENT_USER\": {\"Software\": {}}}\n"},
        {"SectionsWithoutTheHeader", "[HKEY_CURRENT_USER\\Software\\Kestrane]\r\n\"V\"=\"v\"\r\n"},
        {"HeaderAfterALine", "notes\r\nWindows Registry Editor Version 5.00\r\n"},
    };
}

class NotRegistryTextTest : public RegistryFileTest, public ::testing::WithParamInterface<NotRegistryText> {};

TEST_P(NotRegistryTextTest, IsRefusedAndLeftAlone) {
    const std::string& bytes = GetParam().bytes;
    WriteFileBytes(file_, bytes);
    // Equal bytes alone would not reveal a file that was replaced by a copy of itself; the inode
    // number would.
    const ino_t inode = StatOf(file_).st_ino;
    // The second round shows that the first refusal left nothing in memory that lets a later call
    // through, such as an empty registry taken for the file's content.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        RawValue value;
        EXPECT_EQ(kNotRegistryFile, QueryRaw(kKey, WIDE("V"), value));
        EXPECT_EQ(kNotRegistryFile, SetRaw(kKey, {WIDE("V"), REG_DWORD, {1, 0, 0, 0}}));
        UniqueHKey key;
        EXPECT_EQ(kNotRegistryFile, RegCreateKeyExW(HKEY_CURRENT_USER, kKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                                    key.put(), nullptr));
        EXPECT_EQ(kNotRegistryFile, RegDeleteTreeW(HKEY_CURRENT_USER, WIDE("Software")));
    }
    EXPECT_EQ(bytes, ReadFileBytes(file_));
    EXPECT_EQ(inode, StatOf(file_).st_ino);
    // Once it is a registry file again, it is used.
    WriteFileBytes(file_, std::string(kRegeditHeader));
    // Memory is not reset before this call: the same process, having refused the file twice, must
    // notice by itself that the content is now different.
    EXPECT_EQ(ERROR_SUCCESS, SetRaw(kKey, {WIDE("V"), REG_DWORD, {1, 0, 0, 0}}));
    EXPECT_TRUE(GetValue(kKey, WIDE("V")));
}

INSTANTIATE_TEST_SUITE_P(Files, NotRegistryTextTest, ::testing::ValuesIn(NotRegistryTexts()), CaseName());

TEST_F(RegistryFileTest, TheOlderHeaderIsARegistryFileToo) {
    WriteFileBytes(
        file_, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kestrane\\FileTest\\Content]\r\n\"Mine\"=\"old\"\r\n");
    EXPECT_EQ(std::optional<WString>(WIDE("old")), GetString(kKey, WIDE("Mine")));
    // Reading the older format is not enough; a write to such a file has to be accepted as well.
    EXPECT_EQ(ERROR_SUCCESS, SetRaw(kKey, {WIDE("V"), REG_DWORD, {1, 0, 0, 0}}));
}

// A key's value lines are taken in order, whatever else comes between them:
// a name written again (in any case) keeps its place and takes the new
// data, a deleted one goes, and one written after its deletion comes last,
// as the registry lists values in the order they were created.
TEST_F(RegistryFileTest, AKeysValueLinesAreTakenInOrder) {
    // Traced line by line: a=1, b=2, then A=3 changes a in its place, b goes, c=4 and B=5 are
    // added, which leaves a=3, c=4, B=5. The second Order section continues from there: c goes,
    // d=6 is added and a becomes 7, so the list is a=7, B=5, d=6. The section Other in between
    // must not disturb this.
    WriteFileBytes(file_,
                   std::string(kRegeditHeader) +
                       "\r\n[HKEY_CURRENT_USER\\Software\\Kestrane\\FileTest\\Order]\r\n"
                       "\"a\"=\"1\"\r\n\"b\"=\"2\"\r\n\"A\"=\"3\"\r\n\"b\"=-\r\n\"c\"=\"4\"\r\n\"B\"=\"5\"\r\n"
                       "\r\n[HKEY_CURRENT_USER\\Software\\Kestrane\\FileTest\\Other]\r\n\"x\"=\"9\"\r\n"
                       "\r\n[HKEY_CURRENT_USER\\Software\\Kestrane\\FileTest\\Order]\r\n\"c\"=-\r\n\"d\"=\"6\"\r\n"
                       "\"a\"=\"7\"\r\n");
    UniqueHKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_CURRENT_USER, WIDE("Software\\Kestrane\\FileTest\\Order"), 0, KEY_READ, key.put()));
    std::vector<std::string> listed;
    for (DWORD index = 0;; ++index) {
        WChar name[64];
        // The call takes the buffer's size here and returns the name's length without its
        // terminator, so it must be set again for each value.
        DWORD chars = 64;
        if (RegEnumValueW(key.get(), index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // A value that is listed but cannot be read shows up as a question mark in the comparison
        // below instead of ending the loop.
        const WString text = GetString(WIDE("Software\\Kestrane\\FileTest\\Order"), name).value_or(WIDE("?"));
        listed.push_back(ToUtf8(WStringView(name, chars)) + "=" + ToUtf8(text));
    }
    EXPECT_EQ((std::vector<std::string>{"a=7", "B=5", "d=6"}), listed);
    EXPECT_EQ(std::optional<WString>(WIDE("9")), GetString(WIDE("Software\\Kestrane\\FileTest\\Other"), WIDE("x")));
}

// Windows allows 512 levels of keys below a root.
WString KeyPathOfDepth(size_t depth) {
    WString path;
    // The separator comes before each part but the first: depth 3 gives d\d\d. A path of depth n
    // has 2n - 1 characters, so 512 levels take 1023 and 20000 take 39999.
    for (size_t i = 0; i < depth; ++i) path += i == 0 ? WIDE("d") : WIDE("\\d");
    return path;
}

// Runs `body` on a thread with a small stack, as an add-in host's threads may have.
std::string OnSmallStack(const std::function<std::string()>& body) {
    // Carries the body in and its result out through the single pointer a thread receives. It lies
    // on this function's stack, which is sound because the thread is joined before the function
    // returns.
    struct Call {
        const std::function<std::string()>* body;
        std::string result;
    } call{&body, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 256 KiB shared among 20000 levels is about 13 bytes a level, so code that called itself once
    // per level would overflow here, though it might pass on a main thread's larger stack.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    if (pthread_create(
            &thread, &attributes,
            [](void* p) -> void* {
                auto* c = static_cast<Call*>(p);
                // An exception that leaves the body ends the whole process, since the handlers in
                // RunInChild guard another thread; the parent then sees a child that died of a
                // signal.
                c->result = (*c->body)();
                return nullptr;
            },
            &call) != 0)
        return "no thread";
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return call.result;
}

// One key that is too deep makes the whole file unreadable, so the expected status is that of
// reading kKey, a shallow key in the same file.
struct DeepFile {
    const char* name;
    size_t depth;
    LSTATUS expected;  // of a read of another key
};
void PrintTo(const DeepFile& c, std::ostream* os) { *os << c.name; }

const DeepFile kDeepFiles[] = {
    {"AtTheLimit", 512, ERROR_SUCCESS},
    {"OneBeyond", 513, kBadDatabase},
    {"TwentyThousandLevels", 20000, kBadDatabase},
};

class DeepFileTest : public RegistryFileTest, public ::testing::WithParamInterface<DeepFile> {};

TEST_P(DeepFileTest, IsReadUpToTheLimitAndRefusedBeyondWithoutACrash) {
    const DeepFile& c = GetParam();
    const std::string text = std::string(kRegeditHeader) +
                             "\r\n[HKEY_CURRENT_USER\\Software\\Kestrane\\FileTest\\Content]\r\n"
                             "\"Mine\"=\"here\"\r\n\r\n[HKEY_CURRENT_USER\\" +
                             ToUtf8(KeyPathOfDepth(c.depth)) + "]\r\n\"Deep\"=\"bottom\"\r\n";
    WriteFileBytes(file_, text);
    // A stack overflow would take the test program down with it, so the work is done in a child.
    // Expectations that fail there would not reach the parent; the returned text does, and an
    // empty one means success.
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        return OnSmallStack([&]() -> std::string {
            RawValue value;
            LSTATUS status = QueryRaw(kKey, WIDE("Mine"), value);
            if (status != c.expected) return "a read gave " + std::to_string(status);
            status = SetRaw(kKey, {WIDE("V"), REG_DWORD, {1, 0, 0, 0}});
            if (status != c.expected) return "a write gave " + std::to_string(status);
            if (c.expected == ERROR_SUCCESS) {
                if (QueryRaw(KeyPathOfDepth(c.depth), WIDE("Deep"), value) != ERROR_SUCCESS)
                    return "the deep value is missing";
                // Written anew, the file still holds the deep key.
                for (int i = 0; i < 4; ++i)
                    if (SetRaw(kKey, {WIDE("Large"), REG_BINARY, std::vector<uint8_t>(500000, uint8_t(i))}) !=
                        ERROR_SUCCESS)
                        return "a large write failed";
                // Drops the memory inside the child, so the deep value must now come from the
                // file.
                ReadAsANewProcess();
                if (QueryRaw(KeyPathOfDepth(c.depth), WIDE("Deep"), value) != ERROR_SUCCESS)
                    return "the deep value is gone";
            }
            return "";
        });
    }));
    // A refused file must be untouched, even though a write was tried. At the limit the writes
    // succeeded, so the text has rightly changed.
    if (c.expected != ERROR_SUCCESS) {
        EXPECT_EQ(text, ReadFileBytes(file_));
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepFileTest, ::testing::ValuesIn(kDeepFiles), CaseName());

TEST_F(RegistryFileTest, KeysBeyondTheDepthLimitCannotBeCreated) {
    UniqueHKey key;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, KeyPathOfDepth(512).c_str(), 0, nullptr, 0,
                                             KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr));
    UniqueHKey deeper;
    // The limit counts from the root and not from the handle: the handle is already at level 512,
    // so the first part of this path would be level 513.
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegCreateKeyExW(key.get(), WIDE("one\\more"), 0, nullptr, 0, KEY_READ, nullptr, deeper.put(), nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyExW(HKEY_CURRENT_USER, KeyPathOfDepth(20000).c_str(), 0, nullptr, 0,
                                                       KEY_READ, nullptr, deeper.put(), nullptr));
    // Every path made here repeats the same name, so if the refused call with 20000 levels had
    // created keys until it met the limit and one more, this would find it.
    EXPECT_FALSE(KeyPresent(KeyPathOfDepth(513)));
    ReadAsANewProcess();
    EXPECT_TRUE(KeyPresent(KeyPathOfDepth(512)));
}

TEST_F(RegistryFileTest, KeyNamesThatWouldBreakTheFileAreRefused) {
    // A line break in a key name would end its section line and start
    // another of the writer's choosing.
    const WString hostile = WIDE("Software\\Evil]\r\n\"Enabled\"=dword:00000001\r\n[HKEY_CURRENT_USER\\Other");
    UniqueHKey key;
    EXPECT_NE(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, hostile.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                             key.put(), nullptr));
    ReadAsANewProcess();
    EXPECT_FALSE(KeyPresent(WIDE("Other")));
    // If no file was written at all, the text read is empty and the check holds too.
    EXPECT_EQ(std::string::npos, ReadFileBytes(file_).find("Enabled"));
}

}  // namespace

}  // namespace kestrane
