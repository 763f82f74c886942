using System;
using System.Runtime.InteropServices;

// The Office add-in interfaces, declared here instead of referencing Office's
// interop assemblies, so the sample builds anywhere mcs runs.
//
// Both are dual: the vtable is IUnknown, IDispatch, then the methods, on the
// .NET Framework and on Mono alike, which is the layout the shim calls.
// `custom` is a SAFEARRAY** that no host fills for COM add-ins; it is declared
// as IntPtr (the same ABI) because Mono cannot marshal `ref Array` in a COM
// callable wrapper. On the .NET Framework alone, `ref Array custom` works too.
namespace KestraneSample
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

    [ComVisible(true), Guid("000C0396-0000-0000-C000-000000000046")]
    [InterfaceType(ComInterfaceType.InterfaceIsDual)]
    public interface IRibbonExtensibility
    {
        [DispId(1)] string GetCustomUI(string ribbonId);
    }

    // Office's custom task pane factory, which Office implements and hands
    // the add-in: imported, not implemented here. CTPAxID is the control's
    // ProgId (or CLSID); CreateCTP gives back Office's _CustomTaskPane.
    [ComImport, Guid("000C033D-0000-0000-C000-000000000046")]
    [InterfaceType(ComInterfaceType.InterfaceIsDual)]
    public interface ICTPFactory
    {
        [DispId(1)]
        [return: MarshalAs(UnmanagedType.IDispatch)]
        object CreateCTP(string CTPAxID, string CTPTitle, [Optional] object CTPParentWindow);
    }

    // What an add-in implements to receive that factory; Office calls it once
    // after OnConnection, for hosts whose add-in object answers it.
    [ComImport, Guid("000C033E-0000-0000-C000-000000000046")]
    [InterfaceType(ComInterfaceType.InterfaceIsDual)]
    public interface ICustomTaskPaneConsumer
    {
        [DispId(1)] void CTPFactoryAvailable(ICTPFactory CTPFactoryInst);
    }

    // The ribbon's callbacks. Office finds them by name through IDispatch;
    // with ClassInterface None the object's IDispatch is its default
    // interface's, so each Connect makes this its default interface.
    [ComVisible(true), Guid("ADF8C381-A1F9-41AC-9ED5-A8D172E1056C")]
    [InterfaceType(ComInterfaceType.InterfaceIsDual)]
    public interface IRibbonCallbacks
    {
        // `control` is Office's IRibbonControl.
        [DispId(1)] void OnKestraneButton([MarshalAs(UnmanagedType.IDispatch)] object control);
    }
}
