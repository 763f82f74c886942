using System;
using System.Runtime.InteropServices;

// The Office interfaces the add-in implements and calls, declared from
// Office's documentation, so the project needs no Office interop assembly.
// All are dual: COM callers reach the methods through the vtable after
// IUnknown and IDispatch, in the order declared here.
namespace KestraneDOCX
{
    public enum ext_ConnectMode
    {
        ext_cm_AfterStartup = 0,
        ext_cm_Startup = 1,
        ext_cm_External = 2,
        ext_cm_CommandLine = 3,
        ext_cm_Solution = 4,
        ext_cm_UISetup = 5,
    }

    public enum ext_DisconnectMode
    {
        ext_dm_HostShutdown = 0,
        ext_dm_UserClosed = 1,
        ext_dm_UISetupComplete = 2,
        ext_dm_SolutionClosed = 3,
    }

    // The add-in's lifecycle (AddInDesignerObjects). `custom` is a
    // SAFEARRAY** that Office does not fill for COM add-ins: IntPtr has the
    // same ABI, and Mono cannot marshal `ref Array` in a COM callable wrapper.
    [ComVisible(true), Guid("B65AD801-ABAF-11D0-BB8B-00A0C90F2744")]
    [InterfaceType(ComInterfaceType.InterfaceIsDual)]
    public interface IDTExtensibility2
    {
        [DispId(1)]
        void OnConnection([MarshalAs(UnmanagedType.IDispatch)] object application, ext_ConnectMode connectMode,
                          [MarshalAs(UnmanagedType.IDispatch)] object addInInst, IntPtr custom);
        [DispId(2)] void OnDisconnection(ext_DisconnectMode removeMode, IntPtr custom);
        [DispId(3)] void OnAddInsUpdate(IntPtr custom);
        [DispId(4)] void OnStartupComplete(IntPtr custom);
        [DispId(5)] void OnBeginShutdown(IntPtr custom);
    }

    // Office asks for the ribbon XML once per kind of window it opens.
    [ComVisible(true), Guid("000C0396-0000-0000-C000-000000000046")]
    [InterfaceType(ComInterfaceType.InterfaceIsDual)]
    public interface IRibbonExtensibility
    {
        [DispId(1)] string GetCustomUI(string ribbonId);
    }

    // The control a callback is for, as Office passes it. Office's
    // interface goes on with Context and Tag, which this add-in does not read.
    [ComImport, Guid("000C0395-0000-0000-C000-000000000046")]
    [InterfaceType(ComInterfaceType.InterfaceIsDual)]
    public interface IRibbonControl
    {
        [DispId(1)] string Id { get; }
    }

    // The ribbon as onLoad hands it over: Office asks a control's get*
    // callbacks again only after the add-in has invalidated the control.
    // Office's interface goes on with InvalidateControlMso and ActivateTab*,
    // which this add-in does not call.
    [ComImport, Guid("000C03A7-0000-0000-C000-000000000046")]
    [InterfaceType(ComInterfaceType.InterfaceIsDual)]
    public interface IRibbonUI
    {
        [DispId(1)] void Invalidate();
        [DispId(2)] void InvalidateControl(string controlId);
    }
}
