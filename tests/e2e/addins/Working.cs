using System;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;
using KestraneE2E;
using KestraneTest;

namespace KestraneDOCX
{
    // Everything the shim asks for, with chosen results: S_FALSE from
    // OnAddInsUpdate, an exception from OnStartupComplete, a failure code
    // from OnBeginShutdown.
    [ComVisible(true), Guid("6A3C1E52-0B7D-4F19-8C2E-5D4B3A291E01"), ClassInterface(ClassInterfaceType.None)]
    public class Connect : IDTExtensibility2, IRibbonExtensibility
    {
        public const int BeginShutdownResult = unchecked((int)0x80041234);
        public const int StartupCompleteResult = unchecked((int)0x80040201);

        public Connect() { Journal.Write("constructed"); }

        public void OnConnection(object application, int connectMode, object addInInst, IntPtr custom)
        {
            Journal.Write("OnConnection application=" + Journal.Identity(application) + " mode=" + connectMode
                          + " addInInst=" + Journal.Identity(addInInst)
                          + " custom=" + (custom == IntPtr.Zero ? "null" : "set"));
            string folder = Path.GetDirectoryName(typeof(Connect).Assembly.Location);
            Assembly plugin = Assembly.LoadFrom(Path.Combine(Path.Combine(folder, "plugins"), "KestraneE2EPlugin.dll"));
            Journal.Write((string)plugin.GetType("KestraneE2E.Plugin", true).GetMethod("Describe").Invoke(null, null));
        }

        public void OnDisconnection(int removeMode, IntPtr custom) { Journal.Write("OnDisconnection mode=" + removeMode); }
        public int OnAddInsUpdate(IntPtr custom) { return 1; }

        public void OnStartupComplete(IntPtr custom)
        {
            throw new COMException("the end-to-end add-in refuses OnStartupComplete", StartupCompleteResult);
        }

        public int OnBeginShutdown(IntPtr custom) { return BeginShutdownResult; }

        public string GetCustomUI(string ribbonId)
        {
            Journal.Write("GetCustomUI " + ribbonId);
            return "<customUI xmlns=\"http://schemas.microsoft.com/office/2009/07/customui\"><!-- " + ribbonId
                 + " --></customUI>";
        }

        // Ribbon callbacks, reached through the COM wrapper's IDispatch: a
        // button's onAction with the control Office passes, one that takes a
        // text and gives one back, and one that throws.
        public void OnE2EButton([MarshalAs(UnmanagedType.IDispatch)] object control)
        {
            Journal.Write("OnE2EButton control=" + Journal.Identity(control));
        }

        public string OnE2EEcho(string text)
        {
            Journal.Write("OnE2EEcho " + text);
            return "echo: " + text;
        }

        public string OnE2EThrow(string text)
        {
            Journal.Write("OnE2EThrow " + text);
            throw new InvalidOperationException("the end-to-end callback refuses " + text);
        }
    }
}
