// An automation client of the add-in: creates it by the ProgId given as the
// first argument and calls one lifecycle method by name. The exit code is the
// COM error number of the step that failed, 0 when both succeeded.
var progId = WScript.Arguments(0);
var addin;
try {
    addin = WScript.CreateObject(progId);
} catch (e) {
    WScript.Echo("CreateObject(" + progId + ") failed: " + e.number);
    WScript.Quit(e.number);
}
try {
    addin.OnStartupComplete(null);
} catch (e) {
    WScript.Echo("OnStartupComplete failed: " + e.number);
    WScript.Quit(e.number);
}
WScript.Quit(0);
