#pragma once
// What a test and the stand-in mscoree.dll agree on: the environment
// variables through which a test picks the stand-in's behaviour (read again on
// every call, so a test may change them between calls and a child process
// inherits them), the marker export that tells the stand-in from any other
// mscoree.dll, the text format of a stand-in "assembly" file, and the
// dispatch members of the stand-in's Connect object.
//
// Journal lines (one per call, UTF-8, appended to the file named by
// kJournalVariable) read "<source> <call> key=value ... -> <result>", where
// source is "clr" (hosting API), "helper" (the managed helper's entry points),
// "connect<N>" (the N-th Connect object) or "fault" (a broken contract).
// Pointers are written "@" and the hexadecimal digits of the full pointer
// width, "@null" for none; texts are quoted with \\, \", \0 and \uXXXX escapes.

// The journal file; without it nothing is journaled.
#define KESTRANE_STANDIN_JOURNAL_VARIABLE L"KESTRANE_STANDIN_JOURNAL"
// One of the scenario names below; empty or unset is "success".
#define KESTRANE_STANDIN_SCENARIO_VARIABLE L"KESTRANE_STANDIN_SCENARIO"
// A result code as hexadecimal digits, with or without 0x, for the scenarios that take one.
#define KESTRANE_STANDIN_CODE_VARIABLE L"KESTRANE_STANDIN_CODE"
// The text of an exception; the two characters \0 stand for a NUL.
#define KESTRANE_STANDIN_TEXT_VARIABLE L"KESTRANE_STANDIN_TEXT"
// Scripted results of the Connect's methods: "OnConnection=0x00000001,Invoke=0x80020003".
// A method with a scripted result journals its arguments, writes no output and returns it.
#define KESTRANE_STANDIN_RESULTS_VARIABLE L"KESTRANE_STANDIN_RESULTS"
// The ribbon XML GetCustomUI hands out; the two characters \0 stand for a NUL.
#define KESTRANE_STANDIN_RIBBON_VARIABLE L"KESTRANE_STANDIN_RIBBON"

// Exported by the stand-in alone; returns kStandinMarkerValue.
#define KESTRANE_STANDIN_MARKER_EXPORT "KestraneStandinMarker"
namespace kestrane {

inline constexpr int kStandinMarkerValue = 0x4B535449;

// Scenarios. The hosting ones fail the named call and matter once per
// process (the shim starts the runtime once); the others shape the activation
// attempt that sees them.
#define KESTRANE_STANDIN_SCENARIOS(X)                                                                      \
    X(Success, "success")                               /* everything as the managed helper does it */     \
    X(CreateInstanceFails, "clr-create-fails")          /* CLRCreateInstance returns the code (E_FAIL) */  \
    X(GetRuntimeFails, "get-runtime-fails")             /* the version is not installed */                 \
    X(GetInterfaceFails, "get-interface-fails")         /* GetInterface returns the code (0x80131700) */   \
    X(StartFails, "start-fails")                        /* Start returns the code (E_FAIL); the runtime is \
                                                           unusable afterwards */                          \
    X(StartNotImplemented, "start-not-implemented")     /* Start returns E_NOTIMPL, the runtime starts on  \
                                                           first use */                                    \
    X(StartedElsewhere, "start-already-started")        /* another host started it: S_FALSE at once */     \
    X(ExecuteFails, "execute-fails")                    /* ExecuteInDefaultAppDomain returns the code      \
                                                           (HOST_E_TIMEOUT) */                             \
    X(ActivateReturns, "activate-returns")              /* Activate returns the code, record untouched */  \
    X(RecordMissingAssembly, "record-missing-assembly") /* File.Exists false: the file went away */        \
    X(RecordAssemblyNull, "record-assembly-null")       /* Assembly.LoadFrom gave back null */             \
    X(RecordTypeNull, "record-type-null")               /* Assembly.GetType gave back null */              \
    X(RecordInstanceNull, "record-instance-null")       /* Activator.CreateInstance gave back null */      \
    X(RecordUnknownNull, "record-unknown-null")         /* Marshal.GetIUnknownForObject gave back null */  \
    X(RecordException, "record-exception")              /* an exception with the code and the text */      \
    X(RecordUnknownStep, "record-unknown-step")         /* a step value (the code) no build of ours writes */

// A stand-in assembly is a UTF-8 text file whose first line is this one;
// every further line names one type it contains, optionally followed by
// behaviours: "throws" (its constructor throws) and "refuses-<interface>"
// (its COM wrapper refuses IDTExtensibility2, IRibbonExtensibility or IDispatch).
#define KESTRANE_STANDIN_ASSEMBLY_HEADER "Kestrane stand-in assembly"

// The Connect's ribbon callbacks, resolved by GetIDsOfNames without regard to case.
enum StandinDispatchId : long {
    kDescribeId = 1,  // returns a text describing its arguments: "a|b|c"
    kFailId = 2,      // fills EXCEPINFO and returns DISP_E_EXCEPTION
    kUpdateId = 3,    // writes through every by-reference argument
    kRejectId = 4,    // stores 0 in *puArgErr and returns DISP_E_TYPEMISMATCH
};

// What Fail puts into EXCEPINFO.
#define KESTRANE_STANDIN_FAIL_SOURCE L"Kestrane stand-in Connect"
#define KESTRANE_STANDIN_FAIL_DESCRIPTION L"the stand-in callback failed"
#define KESTRANE_STANDIN_FAIL_HELP_FILE L"kestrane-standin.chm"
inline constexpr unsigned long kStandinFailHelpContext = 4711;
inline constexpr long kStandinFailCode = static_cast<long>(0x80041234);
// What Update stores in a by-reference VARIANT.
#define KESTRANE_STANDIN_UPDATED_TEXT L"updated by the stand-in"

}  // namespace kestrane
