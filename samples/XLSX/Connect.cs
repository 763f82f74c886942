using System.Runtime.InteropServices;
using KestraneSample;

namespace KestraneXLSX
{
    // The type the shim creates for Excel: KestraneXLSXCOM.dll, KestraneXLSX.Connect.
    [ComVisible(true), Guid("F9A2B485-9872-4C4D-9023-E13CDD3AEA19"), ClassInterface(ClassInterfaceType.None)]
    [ComDefaultInterface(typeof(IRibbonCallbacks))]
    public class Connect : SampleConnect
    {
        public Connect() : base("Excel") {}

        // Declared again on this class: Mono's IDispatch looks a callback up
        // among the object's own class's methods only, not inherited ones.
        public override void OnKestraneButton(object control) { base.OnKestraneButton(control); }
    }
}
