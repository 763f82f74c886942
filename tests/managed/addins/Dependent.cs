using System;
using System.Runtime.InteropServices;
using KestraneTest;

namespace KestraneDependent
{
    // Needs KestraneTestDependency.dll, which never lies beside this assembly.
    [ComVisible(true), Guid("3E0B9C1A-6F4D-4B8E-9A57-1C2D3E4F5A66"), ClassInterface(ClassInterfaceType.None)]
    public class Connect : IDTExtensibility2, IRibbonExtensibility
    {
        private readonly string greeting = KestraneTestDependency.Greeting.Text();

        public void OnConnection(object application, int connectMode, object addInInst, IntPtr custom) {}
        public void OnDisconnection(int removeMode, IntPtr custom) {}
        public int OnAddInsUpdate(IntPtr custom) { return 0; }
        public void OnStartupComplete(IntPtr custom) {}
        public int OnBeginShutdown(IntPtr custom) { return 0; }
        public string GetCustomUI(string ribbonId) { return greeting; }
    }
}
