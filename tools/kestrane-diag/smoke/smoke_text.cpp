/*
 * Turns a finished SmokeResult into lines of text on a stream. PrintSmokeResult at the bottom is
 * the way in and fixes the order of the sections; the helpers above it write one section each or
 * format a piece of a row. Nothing is kept between calls, so what is printed depends only on the
 * arguments. Strings that came from the add-in, its XML or the system pass through Shown before
 * they are written, and a width that has to match printed text is measured after that step.
 */
#include "tools/kestrane-diag/smoke/smoke_text.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/cli/terminal_text.h"

namespace kestrane::diag {
namespace {

// Without a code the column is empty; a code without a known name is given as hex alone.
std::string CodeColumn(std::optional<HRESULT> hr) {
    if (!hr) return "";
    const char* name = HResultName(*hr);
    return HexCode(static_cast<uint32_t>(*hr)) + (name ? std::string(" ") + name : "");
}

// The order of the tests matters: a skipped step may also lack a code and would otherwise read as
// "ok" or "FAILED". The words stand in only where a call returns no code.
std::string ResultColumn(const SmokeStep& step) {
    if (step.skipped) return "skipped";
    if (!step.hr) return step.failed ? "FAILED" : "ok";
    return CodeColumn(step.hr);
}

void PrintRow(const std::string& call, const std::string& result, double milliseconds, bool failed,
              const std::string& note, std::ostream& out) {
    // The padded columns take 92 characters (2+44+1+32+1+9+3), and snprintf cuts a longer row at
    // 159. The note has no bound on its length, so it goes straight to the stream instead of
    // through this buffer.
    char line[160];
    std::snprintf(line, sizeof line, "  %-44s %-32s %9.3f ms", call.c_str(), result.c_str(), milliseconds);
    out << line << (failed ? "  FAILED" : "") << (note.empty() ? "" : "  " + Shown(note)) << "\n";
}

// The failed calls that gave the same code as another: a failing activation
// is retried by every forwarded call, and each gives its code back.
std::map<HRESULT, std::vector<size_t>> FailedAlike(const std::vector<SmokeStep>& steps) {
    // Indices are added in step order, so the front of each group is its earliest failure;
    // PrintSteps relies on that.
    std::map<HRESULT, std::vector<size_t>> byCode;
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i].failed && !steps[i].skipped && steps[i].hr) byCode[*steps[i].hr].push_back(i);
    // Groups of one are dropped, so a lone failure keeps its ordinary row. Failures at steps 2, 5
    // and 7 with codes A, B and A leave just A with {2, 7}. The iterator advances either through
    // erase or through std::next, because an erased one can't be incremented.
    for (auto group = byCode.begin(); group != byCode.end();)
        group = group->second.size() < 2 ? byCode.erase(group) : std::next(group);
    return byCode;
}

void PrintSteps(const std::vector<SmokeStep>& steps, bool verbose, std::ostream& out) {
    // With verbose the map is empty, so each lookup below misses and each step gets its own row.
    const auto alike = verbose ? std::map<HRESULT, std::vector<size_t>>() : FailedAlike(steps);
    for (size_t i = 0; i < steps.size(); ++i) {
        const SmokeStep& step = steps[i];
        auto group = step.hr ? alike.find(*step.hr) : alike.end();
        // Sharing a code with a group is not enough: a step that carries the same code but was not
        // marked as failed, or was skipped, is still printed by itself.
        if (group == alike.end() || !step.failed || step.skipped) {
            PrintRow(step.call, ResultColumn(step), step.milliseconds, step.failed, step.note, out);
            continue;
        }
        if (group->second.front() != i) continue;  // told in the first one's line
        // The joint row shows the group's total time, and the calls' own notes give way to the
        // list of their names.
        double milliseconds = 0;
        std::string calls;
        for (size_t member : group->second) {
            milliseconds += steps[member].milliseconds;
            calls += (calls.empty() ? "" : ", ") + steps[member].call;
        }
        PrintRow(std::to_string(group->second.size()) + " calls failed alike", ResultColumn(step), milliseconds, true,
                 calls + " (--verbose shows each)", out);
    }
}

void PrintIgnoredCallbacks(const std::vector<RibbonCallback>& callbacks, std::ostream& out) {
    // Two conditions: the name stands in the XML, and the lookup gave exactly DISP_E_UNKNOWNNAME.
    // A name given only on the command line, or a lookup that failed with another code, is not
    // counted here.
    const auto isIgnored = [](const RibbonCallback& callback) {
        return callback.fromXml && callback.lookup == DISP_E_UNKNOWNNAME;
    };
    const size_t ignored = static_cast<size_t>(std::count_if(callbacks.begin(), callbacks.end(), isIgnored));
    if (ignored == 0) return;
    out << "callbacks the ribbon XML names and the Connect class lacks (Office would ignore them): " << ignored << "\n";
    for (const auto& callback : callbacks) {
        if (!isIgnored(callback)) continue;
        std::string uses;
        for (const auto& use : callback.namedBy) uses += (uses.empty() ? "" : ", ") + use;
        out << "  " << Shown(callback.name) << "  " << CodeColumn(callback.lookup) << "  " << Shown(uses) << "\n";
    }
}

// Where a pane's control came from, or why it has none.
std::string ControlText(const PaneControl& control) {
    switch (control.origin) {
    case ControlOrigin::ThisModule:
        return "its control came from this DLL, which its class " + control.clsid + " names";
    case ControlOrigin::NotRegistered: return "no control: nothing is registered under that id";
    case ControlOrigin::NoServer: return "no control: its class " + control.clsid + " names no InprocServer32";
    case ControlOrigin::OtherModule:
        return "no control: its class " + control.clsid + " is registered to " + control.registeredModule +
               ", not to this DLL";
    case ControlOrigin::NotCreated: return "no control: " + control.failedCall + " gave " + CodeColumn(control.hr);
    }
    // Reached only by a value outside the enumeration; a new ControlOrigin needs a case above, or
    // its pane is printed without a reason.
    return "";
}

void PrintTaskPanes(const TaskPaneSummary& summary, std::ostream& out) {
    // A refusal is explained only when the host has no task panes by definition. Refused with task
    // panes defined, like NotOffered, prints nothing in this section.
    if (summary.factory == PaneFactoryState::Refused && !summary.hostHasTaskPanes) {
        out << "task panes: none for this host: the product definition names no taskPaneControl for it\n";
        return;
    }
    if (summary.factory != PaneFactoryState::Given) return;
    if (summary.panes.empty()) {
        out << "task panes the add-in asked for: none\n";
        return;
    }
    out << "task panes the add-in asked for: " << summary.panes.size() << "\n";
    for (const auto& pane : summary.panes) {
        out << "  " << Shown(pane.axId) << " \"" << Shown(pane.title) << "\": ";
        // A pane without its control was never made, so it has no visibility.
        if (pane.Failed()) out << "FAILED: ";
        else out << (pane.visible ? "visible, " : "hidden, ");
        out << Shown(ControlText(pane.control));
        if (!pane.unknownMembers.empty()) {
            std::string names;
            for (const auto& name : pane.unknownMembers) names += (names.empty() ? "" : ", ") + name;
            out << "; it asked the pane for " << Shown(names) << ", which smoke's stand-in lacks";
        }
        out << "\n";
    }
}

// The XML's line `line`, near `column`, with a mark under the column.
void PrintXmlLine(const std::string& xml, long line, long column, std::ostream& out) {
    size_t start = 0;
    for (long at = 1; at < line && start != std::string::npos; ++at) {
        start = xml.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (line < 1 || start == std::string::npos) return;
    // On the last line find gives npos; the difference is still larger than what is left, so
    // substr stops at the end of the text.
    std::string text = xml.substr(start, xml.find('\n', start) - start);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // Columns count characters; the window is cut in bytes, so long lines
    // of other scripts may show a little more or less around the mark.
    constexpr size_t kBefore = 60, kAfter = 20;
    // Columns count from 1, and zero or less falls back to the line's start. The clamp below is
    // needed because substr throws for a position past the end.
    size_t at = column > 0 ? static_cast<size_t>(column - 1) : 0;
    at = std::min(at, text.size());
    // Column 101 gives at = 100 and from = 40, so bytes 40 to 99 stand before the mark and up to
    // 20 bytes follow from byte 100.
    const size_t from = at > kBefore ? at - kBefore : 0;
    const std::string shown = Shown(text.substr(from, at - from));
    out << "  line " << line << ": " << (from > 0 ? "..." : "") << shown << Shown(text.substr(at, kAfter))
        << (at + kAfter < text.size() ? "..." : "") << "\n";
    out << "  " << std::string(std::to_string(line).size() + 7 + (from > 0 ? 3 : 0) + shown.size(), ' ') << "^\n";
}

void PrintXml(const std::string& xml, std::ostream& out) {
    out << "ribbon XML:\n";
    size_t start = 0;
    // Text that ends in a line break gets a last empty row, and empty XML gets one empty row:
    // start may equal the size, where substr still gives an empty string.
    while (start <= xml.size()) {
        size_t end = xml.find('\n', start);
        std::string text = xml.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        out << "  " << Shown(text) << "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

}  // namespace

// The faulty XML line is shown only beneath a root cause, and only when both the parse error and
// the XML are there. Without a cause the output begins with the steps.
void PrintSmokeResult(const SmokeResult& result, const std::optional<RootCause>& cause, const SmokeTextOptions& options,
                      std::ostream& out) {
    if (cause) {
        out << "root cause: " << Shown(cause->stage);
        if (cause->hr) out << " " << CodeColumn(cause->hr);
        out << ": " << Shown(cause->text) << "\n";
        if (result.xmlError && result.ribbonXml)
            PrintXmlLine(*result.ribbonXml, result.xmlError->line, result.xmlError->column, out);
        out << "next step: " << Shown(cause->nextStep) << "\n";
    }
    PrintSteps(result.steps, options.verbose, out);
    PrintTaskPanes(result.taskPanes, out);
    PrintIgnoredCallbacks(result.callbacks, out);
    if (options.showXml) {
        if (result.ribbonXml) PrintXml(*result.ribbonXml, out);
        else out << "ribbon XML: none came back\n";
    }
}

}  // namespace kestrane::diag
