' A script client of the add-in: creates it by the ProgId given as the first
' argument and clicks two of its ribbon callbacks with the text given as the
' second: OnE2EEcho, which gives a text back, and OnE2EThrow, which throws.
' Prints one line per call: what came back, or the error object's number (in
' hexadecimal) and description.
Option Explicit
Dim progId, text, addin, result
progId = WScript.Arguments(0)
text = WScript.Arguments(1)

Function Failure(callName, number, description)
    Failure = callName & " failed: 0x" & Hex(number) & " " & description
End Function

On Error Resume Next
Set addin = CreateObject(progId)
If Err.Number <> 0 Then
    WScript.Echo Failure("CreateObject", Err.Number, Err.Description)
    WScript.Quit 1
End If
result = addin.OnE2EEcho(text)
If Err.Number <> 0 Then
    WScript.Echo Failure("OnE2EEcho", Err.Number, Err.Description)
    Err.Clear
Else
    WScript.Echo "OnE2EEcho returned: " & result
End If
addin.OnE2EThrow text
If Err.Number <> 0 Then
    WScript.Echo Failure("OnE2EThrow", Err.Number, Err.Description)
    Err.Clear
Else
    WScript.Echo "OnE2EThrow returned"
End If
WScript.Quit 0
