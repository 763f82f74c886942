/*
 * Lays one product out in a folder, loads its module from there and drives it through COM. Install
 * must succeed first, because Connect takes the class object from the loaded module. Connect keeps
 * the instance in shim_, which Report then asks for its ribbon text. Failures while copying or
 * loading are fatal test failures; later ones come back as an HRESULT or in the report's text.
 */
#include "tests/two_products/product_installation.h"

#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "platform/text.h"
#include "platform/unique_bstr.h"

namespace kestrane {

namespace fs = std::filesystem;

namespace {

const char* KindFolder(LibraryKind kind) { return kind == LibraryKind::Signed ? "signed" : "unsigned"; }

void Copy(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    // Without options copy_file fails when the target exists, so each installation needs a fresh
    // folder. It also resets `error`, so a folder that could not be created shows up as the failed
    // copy.
    fs::copy_file(from, to, error);
    ASSERT_FALSE(error) << "copying " << Utf8(from) << " to " << Utf8(to) << ": " << error.message();
}

std::vector<WString> Lines(WStringView text) {
    std::vector<WString> lines;
    // The `<=` keeps the piece after the last newline: "a\nb" gives two lines, "a\n" gives "a" and
    // an empty one, and empty text gives one empty line. With no newline left, `end` is the text's
    // size, and the next start lies past it.
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find(WIDE('\n'), start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

fs::path PathOf(const WString& text) {
#ifdef _WIN32
    return fs::path(text);
#else
    return fs::path(ToUtf8(text));
#endif
}

std::string CodeText(HRESULT hr) {
    char text[16];
    FormatAscii(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

}  // namespace

void ProductInstallation::Install(const fs::path& folder) {
    Install(folder, BuildFile(product_.module), BuildFile(product_.helper));
}

void ProductInstallation::Install(const fs::path& folder, const fs::path& module, const fs::path& helper) {
    folder_ = folder;
    const fs::path built = BuildFile(product_.fixtures);
    const fs::path library = built / KindFolder(library_);
    const std::string plugin = std::string(product_.stem) + "PairPlugin.dll";
    // The module of a product lies under the product's own file name, even
    // where the case builds it differently.
    ASSERT_NO_FATAL_FAILURE(Copy(module, folder / BuildFile(product_.module).filename()));
    // Unlike the module, the helper keeps the file name it was built with.
    ASSERT_NO_FATAL_FAILURE(Copy(helper, folder / helper.filename()));
    ASSERT_NO_FATAL_FAILURE(Copy(built / product_.assemblyFile, folder / product_.assemblyFile));
    ASSERT_NO_FATAL_FAILURE(Copy(library / "PairLibrary.dll", folder / "PairLibrary.dll"));
    ASSERT_NO_FATAL_FAILURE(Copy(library / "plugins" / plugin, folder / "plugins" / plugin));

    std::string error;
    const fs::path installed = folder / BuildFile(product_.module).filename();
#ifdef _WIN32
    module_ = LoadModule(installed.wstring(), error);
#else
    module_ = LoadModule(FromUtf8(installed.string()), error);
#endif
    ASSERT_TRUE(module_) << "loading " << Utf8(installed) << ": " << error;
}

HRESULT ProductInstallation::Connect() {
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    auto getClassObject = reinterpret_cast<GetClassObject>(GetExport(module_, "DllGetClassObject"));
    if (getClassObject == nullptr) return E_NOINTERFACE;
    CLSID clsid{};
    HRESULT hr = CLSIDFromString(WidenAscii(product_.clsid).c_str(), &clsid);
    if (FAILED(hr)) return hr;
    ComPtr<IClassFactory> factory;
    hr = getClassObject(clsid, IID_IClassFactory, factory.put_void());
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(nullptr, IID_IDTExtensibility2, shim_.put_void());
    if (FAILED(hr)) return hr;
    // shim_ is already set here, so it stays set even when OnConnection fails, and Report would
    // still query it.
    return shim_->OnConnection(nullptr, ext_cm_Startup, nullptr, nullptr);
}

AddinReport ProductInstallation::Report() {
    AddinReport report;
    if (!shim_) {
        report.text = "not connected";
        return report;
    }
    ComPtr<IRibbonExtensibility> ribbon;
    HRESULT hr = shim_->QueryInterface(IID_IRibbonExtensibility, ribbon.put_void());
    UniqueBstr xml;
    if (SUCCEEDED(hr)) hr = ribbon->GetCustomUI(nullptr, xml.put());
    // A call that succeeds but returns no string counts as a failure too; with S_OK the text ends
    // in 0x00000000.
    if (FAILED(hr) || !xml) {
        report.text = "GetCustomUI failed: " + CodeText(hr);
        return report;
    }
    const WStringView text(xml.get(), SysStringLen(xml.get()));
    report.text = ToUtf8(text);
    const std::vector<WString> lines = Lines(text);
    // Any other number of lines leaves the four fields empty, and the whole answer stays in `text`
    // for the failure message.
    if (lines.size() != 4) return report;
    report.addin = ToUtf8(lines[0]);
    report.addinFolder = PathOf(lines[1]);
    report.library = ToUtf8(lines[2]);
    report.libraryFolder = PathOf(lines[3]);
    return report;
}

bool SameFolder(const fs::path& a, const fs::path& b) {
    std::error_code error;
    // Compares the folders themselves, not their spelling. An empty path or a failed lookup counts
    // as different.
    return !a.empty() && !b.empty() && fs::equivalent(a, b, error) && !error;
}

}  // namespace kestrane
