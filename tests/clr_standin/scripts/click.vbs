' Clicks two of the stand-in Connect's callbacks through the add-in, as a
' ribbon would: one that describes its arguments (a string, a number and an
' object) and one that throws. Prints what came back, one line each.
Option Explicit
Dim addin, described
Set addin = CreateObject(WScript.Arguments(0))
described = addin.Describe("text", 42, WScript)
WScript.Echo "result " & described
On Error Resume Next
addin.Fail "boom"
If Err.Number <> 0 Then
    WScript.Echo "error " & LCase(Hex(Err.Number)) & " " & Err.Description
Else
    WScript.Echo "no error"
End If
' Lets go of the add-in before the script host ends, which would not release it.
Set addin = Nothing
