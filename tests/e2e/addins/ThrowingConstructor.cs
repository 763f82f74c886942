using System;
using System.Runtime.InteropServices;
using KestraneE2E;
using KestraneTest;

namespace KestraneDOCX
{
    [ComVisible(true), Guid("6A3C1E52-0B7D-4F19-8C2E-5D4B3A291E03"), ClassInterface(ClassInterfaceType.None)]
    public class Connect : QuietExtensibility, IRibbonExtensibility
    {
        public Connect() { throw new InvalidOperationException("the end-to-end Connect refuses to be created"); }
        public string GetCustomUI(string ribbonId) { return ""; }
    }
}
