' An automation client of the add-in: creates it by the ProgId given as the
' first argument and calls one lifecycle method by name. The exit code is the
' COM error number of the step that failed, 0 when both succeeded.
Option Explicit
Dim progId, addin
progId = WScript.Arguments(0)
On Error Resume Next
Set addin = CreateObject(progId)
If Err.Number <> 0 Then
    WScript.Echo "CreateObject(" & progId & ") failed: " & Err.Number
    WScript.Quit Err.Number
End If
addin.OnStartupComplete Nothing
If Err.Number <> 0 Then
    WScript.Echo "OnStartupComplete failed: " & Err.Number
    WScript.Quit Err.Number
End If
WScript.Quit 0
