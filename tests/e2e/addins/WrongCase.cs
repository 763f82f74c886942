using System;
using System.Runtime.InteropServices;
using KestraneE2E;

// The Connect type under a namespace that differs from the expected one in
// case only: the lookup is case-sensitive.
namespace KestraneDocx
{
    [ComVisible(true), Guid("6A3C1E52-0B7D-4F19-8C2E-5D4B3A291E02"), ClassInterface(ClassInterfaceType.None)]
    public class Connect : IDTExtensibility2
    {
        public Connect() { Journal.Write("constructed"); }
        public void OnConnection(object application, int connectMode, object addInInst, IntPtr custom) {}
        public void OnDisconnection(int removeMode, IntPtr custom) {}
        public int OnAddInsUpdate(IntPtr custom) { return 0; }
        public void OnStartupComplete(IntPtr custom) {}
        public int OnBeginShutdown(IntPtr custom) { return 0; }
    }
}
