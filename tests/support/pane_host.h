#pragma once
// Word with task panes: Kestrane's own definition gives no host a pane
// control, so the suites written against its names take this host to see
// what a control adds to registration and to `status`.

#include "hosts/host_table.h"

namespace kestrane {

inline constexpr TaskPaneControlSpec kWordPaneControl = {
    {0x3E2A1B0C, 0x5D4F, 0x4A61, {0x90, 0x83, 0xB2, 0xC4, 0xD6, 0xE8, 0xF0, 0x19}},
    WIDE("Kestrane.DOCXCOM.TaskPane"),
    WIDE("KestraneDOCX.TaskPaneControl")};

inline constexpr AddinSpec kWordWithPanes = [] {
    AddinSpec host = DOCX_SPEC;
    host.taskPaneControl = &kWordPaneControl;
    return host;
}();

}  // namespace kestrane
