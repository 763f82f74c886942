using System;
using System.Runtime.InteropServices;
using KestraneE2E;
using KestraneTest;

// A Connect type that notes its connection for its pane's control, creates a
// pane with that control as soon as Office offers the factory, and refuses a
// call that brings none.
namespace KestraneDOCX
{
    [ComVisible(true), Guid("6A3C1E52-0B7D-4F19-8C2E-5D4B3A291E06"), ClassInterface(ClassInterfaceType.None)]
    public class Connect : QuietExtensibility, IRibbonExtensibility, ICustomTaskPaneConsumer
    {
        public const int NoFactoryResult = unchecked((int)0x80040202);
        public const string ControlProgId = "Kestrane.DOCXCOM.TaskPane";

        public override void OnConnection(object application, int connectMode, object addInInst, IntPtr custom)
        {
            PaneState.ConnectionNote = "OnConnection mode=" + connectMode + " domain=" + AppDomain.CurrentDomain.Id;
        }

        public string GetCustomUI(string ribbonId) { return "<customUI/>"; }

        public void CTPFactoryAvailable(ICTPFactory CTPFactoryInst)
        {
            if (CTPFactoryInst == null)
                throw new COMException("the task pane add-in got no factory", NoFactoryResult);
            Journal.Write("CTPFactoryAvailable factory=" + Journal.Identity(CTPFactoryInst));
            object pane = CTPFactoryInst.CreateCTP(ControlProgId, "E2E pane", Type.Missing);
            Journal.Write("CreateCTP gave " + (pane == null ? "no pane" : "a pane"));
        }
    }
}
