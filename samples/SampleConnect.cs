using System;
using System.Diagnostics;

namespace KestraneSample
{
    // What the three hosts' Connect classes share: the add-in lifecycle and a
    // ribbon tab with one button. Start your own add-in here.
    public abstract class SampleConnect : IRibbonCallbacks, IDTExtensibility2, IRibbonExtensibility
    {
        private readonly string hostName;
        private object application;
        private int clicks;

        protected SampleConnect(string hostName)
        {
            this.hostName = hostName;
        }

        public void OnConnection(object application, ext_ConnectMode connectMode, object addInInst, IntPtr custom)
        {
            this.application = application;
        }

        public void OnDisconnection(ext_DisconnectMode removeMode, IntPtr custom)
        {
            application = null;
        }

        public void OnAddInsUpdate(IntPtr custom) {}
        public void OnStartupComplete(IntPtr custom) {}
        public void OnBeginShutdown(IntPtr custom) {}

        // Office asks once per ribbon it shows; the same XML serves them all.
        public string GetCustomUI(string ribbonId)
        {
            return "<customUI xmlns=\"http://schemas.microsoft.com/office/2009/07/customui\">"
                 + "<ribbon><tabs><tab id=\"KestraneTab\" label=\"Kestrane\">"
                 + "<group id=\"KestraneGroup\" label=\"Kestrane " + hostName + "\">"
                 + "<button id=\"KestraneButton\" label=\"Say hello\" size=\"large\""
                 + " imageMso=\"HappyFace\" onAction=\"OnKestraneButton\"/>"
                 + "</group></tab></tabs></ribbon></customUI>";
        }

        public virtual void OnKestraneButton(object control)
        {
            ++clicks;
            Trace.WriteLine("Kestrane " + hostName + " sample: button clicked " + clicks + " time(s); "
                            + (application == null ? "not connected" : "connected") + ".");
        }
    }
}
