using System;
using System.Runtime.InteropServices;
using KestraneE2E;

namespace KestraneDOCX
{
    [ComVisible(true), Guid("6A3C1E52-0B7D-4F19-8C2E-5D4B3A291E03"), ClassInterface(ClassInterfaceType.None)]
    public class Connect : IDTExtensibility2, IRibbonExtensibility
    {
        public Connect()
        {
            Journal.Write("constructed");
            throw new InvalidOperationException("the end-to-end Connect refuses to be created");
        }

        public void OnConnection(object application, int connectMode, object addInInst, IntPtr custom) {}
        public void OnDisconnection(int removeMode, IntPtr custom) {}
        public int OnAddInsUpdate(IntPtr custom) { return 0; }
        public void OnStartupComplete(IntPtr custom) {}
        public int OnBeginShutdown(IntPtr custom) { return 0; }
        public string GetCustomUI(string ribbonId) { return ""; }
    }
}
