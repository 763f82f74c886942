// What comes back from the helper's record, and runtime texts, on every platform.

#include <gtest/gtest.h>

#include "platform/managed_helper.h"

namespace kestrane {

namespace {

// Covers the two conversions on the native side of the managed helper: a pointer with a length
// into a WString, and an activation record into an outcome. The record tests fill a record by hand
// as the helper would, pass it to TakeActivationRecord and look at both sides afterwards, since
// the call also changes the record. The last test sets a failure directly, without a record.
struct TextCase {
    const char* name;
    const WChar* chars;
    int32_t length;
    WString expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase.
std::ostream& operator<<(std::ostream& out, const TextCase& c) { return out << c.name; }

class RuntimeTextConversion : public testing::TestWithParam<TextCase> {};

TEST_P(RuntimeTextConversion, TakesEveryCharacterByLength) {
    const TextCase& c = GetParam();
    EXPECT_EQ(ToWString({c.chars, c.length}), c.expected);
}

// The array holds five characters, the literal's own terminator included. A length of 4 takes both
// written zeros and leaves that one out.
const WChar kWithNuls[] = WIDE("a\0b\0");

// A null pointer gives an empty text even with a length of 5, so the pointer has to be tested
// before the length is used.
INSTANTIATE_TEST_SUITE_P(Cases, RuntimeTextConversion,
                         testing::Values(TextCase{"None", nullptr, 0, WString()},
                                         TextCase{"NoneWithALength", nullptr, 5, WString()},
                                         TextCase{"Empty", WIDE("abc"), 0, WString()},
                                         TextCase{"Whole", WIDE("abc"), 3, WString(WIDE("abc"))},
                                         TextCase{"EmbeddedNulsKept", kWithNuls, 4, WString(kWithNuls, 4)},
                                         TextCase{"LengthShorterThanTheText", WIDE("abcdef"), 2, WString(WIDE("ab"))}),
                         [](const testing::TestParamInfo<TextCase>& param) { return std::string(param.param.name); });

// A text the way the helper hands it over: task memory the native side frees.
void* TaskMemoryText(WStringView text) {
    // One character more than the text, for the terminator that copy does not write. The record's
    // length leaves it out.
    auto* memory = static_cast<WChar*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WChar)));
    text.copy(memory, text.size());
    memory[text.size()] = 0;
    return memory;
}

TEST(ActivationRecordOutcome, ExceptionTextIsTakenWholeAndItsMemoryFreed) {
    // The count of 30 is 23 characters, the zero and 6 more. Without it the constructor would stop
    // at the zero and the test would lose its point.
    const WString text(WIDE("System.Exception: first\0second"), 30);
    ActivationRecord record = MakeActivationRecord({WIDE("dir"), WIDE("dir/a.dll"), WIDE("A.Connect")});
    record.step = static_cast<int32_t>(ActivationStep::Exception);
    record.hresult = static_cast<int32_t>(0x80131604u);
    record.errorText = TaskMemoryText(text);
    record.errorTextLength = static_cast<int32_t>(text.size());

    ActivationOutcome outcome;
    TakeActivationRecord(record, outcome);

    EXPECT_EQ(outcome.step, ActivationStep::Exception);
    EXPECT_EQ(static_cast<uint32_t>(outcome.hresult), 0x80131604u);
    EXPECT_EQ(outcome.errorText, text);
    // The pointer is cleared once the text is taken, so the same memory cannot be freed a second
    // time through the record.
    EXPECT_EQ(record.errorText, nullptr);
    EXPECT_EQ(outcome.unknown, nullptr);
}

TEST(ActivationRecordOutcome, UnknownStepBecomesAnExceptionThatSaysSo) {
    ActivationRecord record = MakeActivationRecord({WIDE("dir"), WIDE("dir/a.dll"), WIDE("A.Connect")});
    // 9 is no known step. The record's code of 0 would read as success, so both it and the text
    // are expected to be replaced.
    record.step = 9;
    record.hresult = 0;
    record.errorText = TaskMemoryText(WIDE("stale"));
    record.errorTextLength = 5;

    ActivationOutcome outcome;
    TakeActivationRecord(record, outcome);

    EXPECT_EQ(outcome.step, ActivationStep::Exception);
    EXPECT_EQ(outcome.hresult, E_UNEXPECTED);
    EXPECT_NE(ToUtf8(outcome.errorText).find("activation step"), std::string::npos) << ToUtf8(outcome.errorText);
}

TEST(ActivationRecordOutcome, FailureWithANonNegativeCodeIsStillAFailure) {
    for (HRESULT code : {S_OK, S_FALSE, E_ACCESSDENIED}) {
        ActivationOutcome outcome;
        SetExceptionOutcome(outcome, code, WIDE("what failed"));
        EXPECT_EQ(outcome.step, ActivationStep::Exception);
        // S_OK and S_FALSE are 0 and 1, which FAILED would not see as errors, so they become
        // E_FAIL. E_ACCESSDENIED is negative and stays.
        EXPECT_EQ(outcome.hresult, code < 0 ? code : E_FAIL) << code;
        EXPECT_EQ(outcome.errorText, WString(WIDE("what failed")));
    }
}

}  // namespace

}  // namespace kestrane
