// Clicks two of the stand-in Connect's callbacks through the add-in, as a
// ribbon would: one that describes its arguments (a string, a number and an
// object) and one that throws. Prints what came back, one line each.
var addin = WScript.CreateObject(WScript.Arguments(0));
var described = addin.Describe("text", 42, WScript);
WScript.Echo("result " + described);
try {
    addin.Fail("boom");
    WScript.Echo("no error");
} catch (e) {
    var number = e.number < 0 ? e.number + 0x100000000 : e.number;
    WScript.Echo("error " + number.toString(16) + " " + e.description);
}
// Lets go of the add-in before the script host ends, which would not release it.
addin = null;
CollectGarbage();
