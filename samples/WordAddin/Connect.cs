using System;
using System.Diagnostics;
using System.IO;
using System.Runtime.InteropServices;

// The shim creates the add-in by the two names its product definition gives
// the host: the assembly (AssemblyName in WordAddin.csproj, here
// KestraneDOCXCOM, file KestraneDOCXCOM.dll) and this class's full name
// (here KestraneDOCX.Connect). Rename both together with the definition.
namespace KestraneDOCX
{
    [ComVisible(true), Guid("20B2B1FB-575A-4366-A358-D03AF2457622"), ClassInterface(ClassInterfaceType.None)]
    [ComDefaultInterface(typeof(IRibbonCallbacks))]
    public class Connect : IRibbonCallbacks, IDTExtensibility2, IRibbonExtensibility
    {
        // The manifest name WordAddin.csproj gives Ribbon.xml.
        private const string RibbonResource = "KestraneDOCX.Ribbon.xml";

        private object application;
        private IRibbonUI ribbon;
        private string name = "";
        private bool formal;
        private string lastGreeting = "";

        public void OnConnection(object application, ext_ConnectMode connectMode, object addInInst, IntPtr custom)
        {
            this.application = application;
        }

        public void OnDisconnection(ext_DisconnectMode removeMode, IntPtr custom)
        {
            application = null;
            ribbon = null;
        }

        public void OnAddInsUpdate(IntPtr custom) {}
        public void OnStartupComplete(IntPtr custom) {}
        public void OnBeginShutdown(IntPtr custom) {}

        // Office asks once per kind of window; the same ribbon serves them all.
        public string GetCustomUI(string ribbonId)
        {
            using (Stream stream = typeof(Connect).Assembly.GetManifestResourceStream(RibbonResource))
            {
                if (stream == null)
                    throw new InvalidOperationException("the assembly has no resource " + RibbonResource
                                                        + "; check Ribbon.xml's LogicalName in WordAddin.csproj");
                using (StreamReader reader = new StreamReader(stream))
                    return reader.ReadToEnd();
            }
        }

        public void OnRibbonLoad(IRibbonUI ribbon)
        {
            this.ribbon = ribbon;
        }

        public void OnNameChanged(IRibbonControl control, string text)
        {
            name = text == null ? "" : text.Trim();
            Invalidate("GreetButton");
        }

        public void OnFormalToggled(IRibbonControl control, bool pressed)
        {
            formal = pressed;
            Invalidate("GreetButton");
        }

        public bool GetFormalPressed(IRibbonControl control)
        {
            return formal;
        }

        public string GetLabel(IRibbonControl control)
        {
            switch (control.Id)
            {
                case "GreetButton":
                    string greeting = formal ? "Say good day" : "Say hello";
                    return name.Length == 0 ? greeting : greeting + " to " + name;
                case "LastGreeting":
                    return lastGreeting.Length == 0 ? "No greeting yet" : lastGreeting;
                default:
                    return "";
            }
        }

        public bool GetGreetEnabled(IRibbonControl control)
        {
            return name.Length > 0;
        }

        public void OnGreet(IRibbonControl control)
        {
            lastGreeting = formal ? "Good day, " + name + "." : "Hello, " + name + "!";
            Trace.WriteLine("Word add-in: " + lastGreeting + (application == null ? " (not connected)" : ""));
            Invalidate("LastGreeting");
        }

        // Office shows a control's new label, state or text only once asked
        // to; before onLoad there is nothing to ask.
        private void Invalidate(string controlId)
        {
            if (ribbon != null) ribbon.InvalidateControl(controlId);
        }
    }
}
