#pragma once
// The three Office hosts this module serves, one record per class identifier:
// what COM, the managed add-in and Office each know the host by.

#include "platform/win32.h"

namespace kestrane {

struct AddinSpec {
    CLSID clsid;
    const WChar* hostTag;
    const WChar* progId;
    const WChar* friendlyName;
    const WChar* managedAssemblyFile;
    const WChar* managedTypeName;
    const WChar* officeApp;  // Word: its key below Software\Microsoft\Office
    const WChar* ribbonId;   // what Office passes to GetCustomUI
};

inline constexpr CLSID CLSID_DOCX = {0x44D7E739, 0x2B37, 0x4D6B, {0xBB, 0x95, 0x93, 0xD2, 0xBA, 0x78, 0x4A, 0x2F}};
inline constexpr CLSID CLSID_XLSX = {0x0D0D2A2E, 0x04F6, 0x4D8B, {0xA6, 0xD9, 0x4E, 0xEA, 0x03, 0xB8, 0xD0, 0x91}};
inline constexpr CLSID CLSID_PPTX = {0xB9456A95, 0x078A, 0x4266, {0x8F, 0x45, 0xC1, 0x2A, 0xD5, 0x8A, 0x08, 0x9D}};

inline constexpr AddinSpec DOCX_SPEC = {CLSID_DOCX,
                                        WIDE("DOCX"),
                                        WIDE("Kestrane.DOCXCOM.Addin"),
                                        WIDE("Kestrane Word COM Add-in"),
                                        WIDE("KestraneDOCXCOM.dll"),
                                        WIDE("KestraneDOCX.Connect"),
                                        WIDE("Word"),
                                        WIDE("Microsoft.Word.Document")};
inline constexpr AddinSpec XLSX_SPEC = {CLSID_XLSX,
                                        WIDE("XLSX"),
                                        WIDE("Kestrane.XLSXCOM.Addin"),
                                        WIDE("Kestrane Excel COM Add-in"),
                                        WIDE("KestraneXLSXCOM.dll"),
                                        WIDE("KestraneXLSX.Connect"),
                                        WIDE("Excel"),
                                        WIDE("Microsoft.Excel.Workbook")};
inline constexpr AddinSpec PPTX_SPEC = {CLSID_PPTX,
                                        WIDE("PPTX"),
                                        WIDE("Kestrane.PPTXCOM.Addin"),
                                        WIDE("Kestrane PowerPoint COM Add-in"),
                                        WIDE("KestranePPTXCOM.dll"),
                                        WIDE("KestranePPTX.Connect"),
                                        WIDE("PowerPoint"),
                                        WIDE("Microsoft.PowerPoint.Presentation")};

// Every host, in the order the tool lists them.
inline constexpr const AddinSpec* kAllHosts[] = {&DOCX_SPEC, &XLSX_SPEC, &PPTX_SPEC};

// Where the host's managed assembly must lie: `folder` (the shim module's
// own, without a trailing separator) joined with its file name.
WString AssemblyPathIn(WStringView folder, const AddinSpec& spec);

// The record whose class identifier equals `clsid` on all 16 bytes, or null.
const AddinSpec* ResolveSpec(REFCLSID clsid) noexcept;

}  // namespace kestrane
