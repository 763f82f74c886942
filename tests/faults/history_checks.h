#pragma once
// What a "RecentTrace" must look like whatever happened while it was written.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "diagnostics/trace_step.h"
#include "tests/support/registry_fixture.h"

namespace kestrane {

// "YYYY-MM-DDTHH:MM:SS.mmmZ [STATUS] stage ... :: 0xXXXXXXXX".
bool IsWellFormedLine(WStringView line);

// The line without its 24-character timestamp.
WString WithoutStamp(WStringView line);

// A REG_MULTI_SZ of at most 40 lines, each terminated, one more zero at the
// end and no empty string before it; gives the lines.
::testing::AssertionResult IsBoundedHistory(const std::optional<RawValue>& stored, std::vector<WString>& lines);

// Every line of `lines` appears in `road`, in the same order, timestamps
// aside; lines of `road` may be missing.
::testing::AssertionResult IsInOrderWithin(const std::vector<WString>& lines, const std::vector<WString>& road);

// `count` well-formed lines that an earlier session left, stamped in 2020.
std::vector<WString> EarlierLines(int count);

}  // namespace kestrane
