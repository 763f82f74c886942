// A script client of the add-in: creates it by the ProgId given as the first
// argument and clicks two of its ribbon callbacks with the text given as the
// second: OnE2EEcho, which gives a text back, and OnE2EThrow, which throws.
// Prints one line per call: what came back, or the error object's number (in
// hexadecimal) and description.
var progId = WScript.Arguments(0);
var text = WScript.Arguments(1);

function failure(call, e) {
    var number = e.number < 0 ? e.number + 0x100000000 : e.number;
    return call + " failed: 0x" + number.toString(16).toUpperCase() + " " + e.description;
}

var addin;
try {
    addin = WScript.CreateObject(progId);
} catch (e) {
    WScript.Echo(failure("CreateObject", e));
    WScript.Quit(1);
}
try {
    WScript.Echo("OnE2EEcho returned: " + addin.OnE2EEcho(text));
} catch (e) {
    WScript.Echo(failure("OnE2EEcho", e));
}
try {
    addin.OnE2EThrow(text);
    WScript.Echo("OnE2EThrow returned");
} catch (e) {
    WScript.Echo(failure("OnE2EThrow", e));
}
WScript.Quit(0);
