using System;
using System.Diagnostics;
using System.Runtime.InteropServices;

namespace KestraneSample
{
    // What the hosts' Connect classes share: the add-in lifecycle, a ribbon
    // tab with one button, and, for a host with a task pane control, one
    // task pane. Start your own add-in here.
    public abstract class SampleConnect : IRibbonCallbacks, IDTExtensibility2, IRibbonExtensibility, ICustomTaskPaneConsumer
    {
        private readonly string hostName;
        private readonly string paneControlProgId;  // null: the host shows no task pane
        private object application;
        private ICTPFactory paneFactory;
        private object pane;
        private int clicks;

        protected SampleConnect(string hostName, string paneControlProgId = null)
        {
            this.hostName = hostName;
            this.paneControlProgId = paneControlProgId;
        }

        public void OnConnection(object application, ext_ConnectMode connectMode, object addInInst, IntPtr custom)
        {
            this.application = application;
        }

        public void OnDisconnection(ext_DisconnectMode removeMode, IntPtr custom)
        {
            pane = null;
            paneFactory = null;
            application = null;
        }

        public void OnAddInsUpdate(IntPtr custom) {}

        // The host has started: the pane is created now, once.
        public void OnStartupComplete(IntPtr custom)
        {
            ShowPane();
        }

        public void OnBeginShutdown(IntPtr custom) {}

        // Office hands the factory over once, after OnConnection; it stays
        // valid for as long as the add-in is connected.
        public void CTPFactoryAvailable(ICTPFactory CTPFactoryInst)
        {
            paneFactory = CTPFactoryInst;
        }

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

        // Office creates the pane's control by its ProgId inside CreateCTP.
        // A pane that cannot be made leaves the rest of the add-in working.
        private void ShowPane()
        {
            if (paneFactory == null || paneControlProgId == null) return;
            try
            {
                pane = paneFactory.CreateCTP(paneControlProgId, "Kestrane " + hostName, Type.Missing);
                TaskPaneProperties.Set(pane, "Visible", true);
            }
            catch (COMException e)
            {
                Trace.WriteLine("Kestrane " + hostName + " sample: the task pane could not be shown: 0x"
                                + e.ErrorCode.ToString("X8") + " " + e.Message);
            }
        }
    }
}
