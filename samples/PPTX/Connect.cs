using System.Runtime.InteropServices;
using KestraneSample;

namespace KestranePPTX
{
    // The type the shim creates for PowerPoint: KestranePPTXCOM.dll, KestranePPTX.Connect.
    [ComVisible(true), Guid("FB8DDD1B-2EC6-4AB5-BDB1-7E9C8D9EB40D"), ClassInterface(ClassInterfaceType.None)]
    [ComDefaultInterface(typeof(IRibbonCallbacks))]
    public class Connect : SampleConnect
    {
        public Connect() : base("PowerPoint") {}

        // Declared again on this class: Mono's IDispatch looks a callback up
        // among the object's own class's methods only, not inherited ones.
        public override void OnKestraneButton(object control) { base.OnKestraneButton(control); }
    }
}
