/*
 * Writes an already gathered status as indented text lines to the stream the caller supplies; it
 * looks up no registry value or file itself. PrintMachine and PrintHost are the entry points, and
 * the helpers split into two kinds: those that return a fragment for the middle of a line, often
 * empty when there is nothing to tell, and those that print whole lines. PrintHost goes from the
 * verdict down to the evidence: causes, latest step, Office, registrations, add-in entries,
 * policies and the installation folder.
 */
#include "tools/kestrane-diag/status/status_text.h"

#include "diagnostics/trace_text.h"
#include "registration/office_keys.h"
#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/cli/terminal_text.h"
#include "tools/kestrane-diag/trace/trace_lines.h"

namespace kestrane::diag {
namespace {

std::string ViewSuffix(RegistryView view) {
    return view == RegistryView::Own ? "" : std::string(" (") + ViewName(view) + " view)";
}

// The checks run from least to most known: no file, unreadable file, unknown format, then a full
// description. Each early return protects the next step, above all the dereference of the image.
std::string DescribeImage(const ClassRegistration& r) {
    if (!r.moduleExists) return "missing";
    if (!r.image) return "exists, unreadable";
    const BinaryImage& image = *r.image;
    if (image.format == "unknown") return "exists, not a PE or ELF module";
    std::string text = "exists, " + image.format + " " + image.machine + (image.isLibrary ? " library" : " executable");
    text += (r.matchesProcess ? ", matches" : ", does not match") + std::string(" this ") +
            std::to_string(ProcessBits()) + "-bit tool";
    return r.matchesProcess ? text : text + ": " + WhyNotLoadableHere(image);
}

// Version and signature are reported independently, so a file without version data still shows
// whether it is signed.
std::string DescribePe(const std::optional<PeDetails>& pe) {
    if (!pe) return "";
    std::string text = pe->version ? "version " + pe->version->fileVersion : "no version (" + pe->versionProblem + ")";
    switch (pe->signature.state) {
    case CodeSignature::State::Unsigned: text += ", not signed"; break;
    case CodeSignature::State::Signed: text += ", signed by " + Shown(pe->signature.subject); break;
    case CodeSignature::State::Unreadable: text += ", signature unreadable (" + pe->signature.problem + ")"; break;
    }
    return text;
}

// The result carries its own leading semicolon, so callers append it straight to a line and an
// unmarked file adds nothing. A stream that could not be read is told apart from one that was read
// but holds no ZoneId.
std::string DescribeMark(const MarkOfTheWeb& mark) {
    if (!mark.present) return "";
    if (!mark.problem.empty()) return "; a Zone.Identifier stream that was not read: " + mark.problem;
    if (!mark.zoneId) return "; a Zone.Identifier stream without a ZoneId";
    return "; Mark of the Web: ZoneId " + std::to_string(*mark.zoneId) + " (" + ZoneName(*mark.zoneId) + ")";
}

void PrintRegistration(const char* label, const ClassRegistration& r, std::ostream& out) {
    out << "  " << label << " " << DisplayPath(r.root, r.keyPath) << ViewSuffix(r.view) << "\n";
    out << "    file " << Shown(r.modulePath) << ": " << DescribeImage(r);
    if (r.pe) out << "; " << DescribePe(r.pe);
    out << DescribeMark(r.mark) << "\n";
    out << "    ThreadingModel: " << (r.threadingModel ? Shown(*r.threadingModel) : "(not set)") << "\n";
    for (const FileBeside* file : {&r.managedAssembly, &r.activationHelper}) {
        out << "    beside it: " << Shown(file->path) << ": " << (file->exists ? "present" : "missing");
        if (file->pe) out << ", " << DescribePe(file->pe);
        out << DescribeMark(file->mark) << "\n";
    }
}

void PrintControl(const ControlRegistration& c, const std::optional<ClassRegistration>& addin, std::ostream& out) {
    out << "  task pane control " << ToUtf8(GuidToString(c.control->clsid)) << ": ";
    // classRoot decides the branch because FindControlRegistration sets it only together with
    // modulePath, which is dereferenced below. The ProgId line follows in both cases, since it can
    // be registered without the class.
    if (!c.classRoot) {
        out << "not registered (no file named under HKCU or HKLM " << ToUtf8(c.classKeyPath) << ViewSuffix(c.view)
            << ")\n";
    } else {
        out << "registered in " << DisplayPath(*c.classRoot, c.classKeyPath) << ViewSuffix(c.view) << "\n";
        // Has three outcomes: with no add-in registration to compare against, nothing is said
        // about whose DLL this is.
        const auto sameModule = ControlInAddinsModule(c, addin);
        out << "    file " << Shown(*c.modulePath) << ": " << (c.moduleExists ? "exists" : "missing")
            << (!sameModule   ? ""
                : *sameModule ? ", the add-in's"
                              : ", not the add-in's")
            << "\n";
        out << "    ThreadingModel: " << (c.threadingModel ? Shown(*c.threadingModel) : "(not set)") << "\n";
    }
    out << "    ProgId " << ToUtf8(c.control->progId) << ": ";
    if (!c.progIdRoot) out << "not registered (no HKCU or HKLM " << ToUtf8(c.progIdKeyPath) << ")\n";
    else
        out << DisplayPath(*c.progIdRoot, c.progIdKeyPath) << " = " << Shown(*c.progIdClsid)
            << (c.progIdNamesControl ? "" : ", another class") << "\n";
}

void PrintCauses(const std::vector<Cause>& causes, std::ostream& out) {
    for (const auto& cause : causes) {
        out << "  " << cause.severity << ": " << Shown(cause.text) << "\n";
        if (!cause.remedy.empty()) out << "    remedy: " << Shown(cause.remedy) << "\n";
    }
}

}  // namespace

void PrintMachine(const MachineFacts& m, const StatusOptions& options, const std::vector<Cause>& causes,
                  std::ostream& out) {
    out << "machine: " << Shown(m.operatingSystem) << ", " << m.systemBits << "-bit; this tool is " << m.toolBits
        << "-bit" << (m.elevated ? ", elevated" : ", not elevated") << "\n";
    // The line appears when there is a product name or the machine is ARM64. In the second case
    // the name may be empty, and "Windows" stands in for it.
    if (!m.windows.productName.empty() || m.windows.IsArm64())
        out << "  " << Shown(m.windows.productName.empty() ? "Windows" : m.windows.productName)
            << (m.windows.architecture.empty() ? "" : " on " + Shown(m.windows.architecture)) << "\n";
    out << "  .NET Framework: ";
    // Setup writes the Release value only from .NET Framework 4.5 on, so its absence does not rule
    // out an older version such as 3.5.
    if (m.dotNetRelease) out << DotNetName(*m.dotNetRelease) << " (release " << *m.dotNetRelease << ")";
    else out << "none of 4.5 or later (no NDP\\v4\\Full Release)";
    out << "; the add-in needs " << options.minimumDotNet << "\n";
    const FusionLogState& f = m.fusionLog;
    out << "  assembly binding log: " << (f.on ? "on" : "off");
    // Printed even when the log is off, since a path can be configured without logging being
    // enabled.
    if (f.logPath) out << ", LogPath " << Shown(*f.logPath);
    out << "\n";
    PrintCauses(causes, out);
}

void PrintHost(const HostStatus& s, std::ostream& out) {
    const AddinSpec& host = *s.host;
    out << HostTag(host) << " - " << ToUtf8(host.officeApp) << " - " << ToUtf8(host.progId) << "\n";
    out << "  verdict: " << Shown(s.verdict.text) << "\n";
    // What the verdict already says is not said again below it.
    std::vector<Cause> others;
    // A cause is dropped when its exact text occurs anywhere inside the verdict, and its remedy
    // line goes with it. A cause worded even slightly differently from the verdict is still
    // printed.
    for (const auto& cause : s.causes)
        if (s.verdict.text.find(cause.text) == std::string::npos) others.push_back(cause);
    PrintCauses(others, out);
    out << "  diagnostics: " << (s.switchOn ? "on" : "off");
    out << (s.switchValue ? " (Enabled = " + Shown(DescribeValue(*s.switchValue)) + ")" : " (no Enabled value)")
        << "\n";

    out << "  latest step:\n";
    for (const auto& entry : s.snapshot) {
        std::string name = ToUtf8(entry.name);
        std::string text = entry.text ? Shown(*entry.text) : "(not recorded)";
        // The number is replaced by its descriptive form only if it parses as a result code;
        // otherwise the recorded text, or "(not recorded)", stands.
        if (name == "LastHResult") {
            if (auto code = entry.Code()) text = HResultText(*code);
        }
        // Pads names to 28 columns: LastHResult has 11 characters and gets 17 spaces. A name of 28
        // or more gets a single space, and the test also keeps the unsigned subtraction from
        // wrapping round to a huge count.
        out << "    " << name << std::string(name.size() < 28 ? 28 - name.size() : 1, ' ') << text << "\n";
    }

    out << "  Office (" << ToUtf8(host.officeApp) << "): ";
    if (s.office.source.empty()) {
        out << "not found (no ClickToRun configuration, InstallRoot or App Paths entry)\n";
    } else {
        out << (s.office.bits ? std::to_string(s.office.bits) + "-bit" : "bitness unknown");
        if (!s.office.version.empty()) out << ", version " << Shown(s.office.version);
        out << ", from " << s.office.source << " (" << Shown(s.office.where) << ")\n";
    }

    const std::string clsid = ToUtf8(GuidToString(host.clsid));
    if (!s.registration) {
        out << "  class " << clsid << ": not registered (no file named under HKCU or HKLM "
            << ToUtf8(InprocServerKey(host)) << ViewSuffix(s.officeView) << ")\n";
    } else {
        // The label is a temporary string, but it lives until the end of this statement, so the
        // pointer stays valid throughout the call.
        PrintRegistration(("class " + clsid + ": registered in").c_str(), *s.registration, out);
    }
    // Set only when the registration printed just before is HKCU's, which is what "above" refers
    // to.
    if (s.machineRegistration) {
        out << "  Office loads the per-user class above; an elevated Office ignores per-user classes and loads the "
               "per-machine one:\n";
        PrintRegistration("also registered for every user in", *s.machineRegistration, out);
    }
    if (s.otherRegistration) PrintRegistration("also registered in", *s.otherRegistration, out);
    if (s.control) PrintControl(*s.control, s.registration, out);

    out << "  Office's add-in entry:\n";
    // Separates three cases: no key, a key without LoadBehavior, and a value. The HKCU entry is
    // gathered with the Own view, so ViewSuffix adds nothing to its path.
    for (const auto& entry : s.loadBehavior) {
        out << "    " << DisplayPath(entry.root, entry.keyPath) << ViewSuffix(entry.view) << ": ";
        if (!entry.keyExists) out << "not present\n";
        else if (!entry.value) out << "no LoadBehavior value\n";
        else {
            const char* meaning = LoadBehaviorMeaning(*entry.value);
            out << "LoadBehavior " << *entry.value << " (" << (meaning ? meaning : "not a value Office uses") << ")\n";
        }
    }
    for (const auto& copy : s.clickToRunCopies)
        out << "    Click-to-Run copy " << DisplayPath(HKEY_LOCAL_MACHINE, copy.keyPath) << ViewSuffix(copy.view)
            << "\n";
    if (s.officeVersions.empty()) out << "    no Office version keys (Software\\Microsoft\\Office\\<version>) found\n";
    for (const auto& version : s.officeVersions) {
        out << "    " << Shown(version.version) << ": ";
        // One entry naming the add-in is enough to report it as disabled. DoNotDisableAddinList is
        // reported separately, so both can appear on the same line.
        size_t ours = 0;
        for (const auto& item : version.disabledItems) ours += item.namesAddin ? 1 : 0;
        if (ours == 0) out << "not in DisabledItems (" << version.disabledItemCount << " value(s))";
        else out << "DISABLED by Office (DisabledItems holds it in " << ours << " value(s))";
        if (version.doNotDisable) {
            const char* reason = DoNotDisableReason(*version.doNotDisable);
            out << "; in DoNotDisableAddinList (" << *version.doNotDisable << ": "
                << (reason ? reason : "not a reason Office records") << ")\n";
        } else {
            out << "; not in DoNotDisableAddinList\n";
        }
        for (const auto& item : version.disabledItems) {
            out << "      DisabledItems " << Shown(item.valueName) << ": ";
            // An entry that could not be decoded shows its problem instead of a path. Its mention
            // of the add-in is a hint only: the count above looks at namesAddin, not at
            // mentionsAddin.
            if (item.readable)
                out << DisabledItemTypeName(item.type) << " " << Shown(item.path) << " (" << Shown(item.friendlyName)
                    << ")\n";
            else
                out << "unreadable: " << item.problem
                    << (item.mentionsAddin ? "; mentions " + LowerAscii(KESTRANE_WINDOWS_MODULE_FILE) : "") << "\n";
        }
        if (version.disabledItemsLeftOut) out << "      and " << version.disabledItemsLeftOut << " more left out\n";
        for (const auto& entry : version.crashingAddins)
            out << "      CrashingAddinList " << Shown(entry.valueName) << " = " << Shown(entry.value)
                << (entry.namesAddin ? " (the add-in)" : "") << "\n";
        if (version.crashingLeftOut) out << "      and " << version.crashingLeftOut << " more left out\n";
    }
    for (const auto& policy : s.policies)
        out << "    policy " << DisplayPath(policy.root, policy.keyPath) << " " << Shown(policy.name) << " = "
            << policy.value << ": " << policy.effect << "\n";
    // Nothing is printed without a registration, because no folder was listed then, nor when the
    // listing did not succeed.
    if (s.installation && s.installation->listed) {
        size_t marked = 0;
        // Counts the presence of the stream, so a file whose zone could not be read is included.
        for (const auto& file : s.installation->files) marked += file.mark.present ? 1 : 0;
        out << "  installation folder " << Shown(s.installation->folder) << ": " << s.installation->files.size()
            << " file(s), " << marked << " with a Zone.Identifier stream\n";
    }
}

}  // namespace kestrane::diag
