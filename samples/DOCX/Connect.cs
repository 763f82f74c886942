using System.Runtime.InteropServices;
using KestraneSample;

namespace KestraneDOCX
{
    // The type the shim creates for Word: KestraneDOCXCOM.dll, KestraneDOCX.Connect.
    [ComVisible(true), Guid("C3E7707C-9EEC-4E17-BDDE-CCC902FFEEE3"), ClassInterface(ClassInterfaceType.None)]
    [ComDefaultInterface(typeof(IRibbonCallbacks))]
    public class Connect : SampleConnect
    {
        public Connect() : base("Word") {}

        // Declared again on this class: Mono's IDispatch looks a callback up
        // among the object's own class's methods only, not inherited ones.
        public override void OnKestraneButton(object control) { base.OnKestraneButton(control); }
    }
}
