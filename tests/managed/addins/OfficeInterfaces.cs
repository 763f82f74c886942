using System;
using System.Runtime.InteropServices;

// The Office interfaces as Mono can serve them: dual, so the vtable is
// IUnknown, IDispatch, then the methods; `custom` as IntPtr because a
// `ref Array` parameter kills Mono's COM callable wrapper. Two methods keep
// their HRESULT (PreserveSig), so an add-in can hand back any code it likes,
// success codes other than S_OK included. Shared by the runtime and the
// end-to-end add-ins.
namespace KestraneTest
{
    [ComVisible(true), Guid("B65AD801-ABAF-11D0-BB8B-00A0C90F2744")]
    [InterfaceType(ComInterfaceType.InterfaceIsDual)]
    public interface IDTExtensibility2
    {
        [DispId(1)]
        void OnConnection([MarshalAs(UnmanagedType.IDispatch)] object application, int connectMode,
                          [MarshalAs(UnmanagedType.IDispatch)] object addInInst, IntPtr custom);
        [DispId(2)] void OnDisconnection(int removeMode, IntPtr custom);
        [DispId(3), PreserveSig] int OnAddInsUpdate(IntPtr custom);
        [DispId(4)] void OnStartupComplete(IntPtr custom);
        [DispId(5), PreserveSig] int OnBeginShutdown(IntPtr custom);
    }

    [ComVisible(true), Guid("000C0396-0000-0000-C000-000000000046")]
    [InterfaceType(ComInterfaceType.InterfaceIsDual)]
    public interface IRibbonExtensibility
    {
        [DispId(1)] string GetCustomUI(string ribbonId);
    }

    // Office's task pane factory, a native object the add-in calls: imported.
    // CreateCTP gives back Office's _CustomTaskPane, a dual interface.
    [ComImport, Guid("000C033D-0000-0000-C000-000000000046")]
    [InterfaceType(ComInterfaceType.InterfaceIsDual)]
    public interface ICTPFactory
    {
        [DispId(1)]
        [return: MarshalAs(UnmanagedType.IDispatch)]
        object CreateCTP(string CTPAxID, string CTPTitle, [Optional] object CTPParentWindow);
    }

    [ComImport, Guid("000C033E-0000-0000-C000-000000000046")]
    [InterfaceType(ComInterfaceType.InterfaceIsDual)]
    public interface ICustomTaskPaneConsumer
    {
        [DispId(1)] void CTPFactoryAvailable(ICTPFactory CTPFactoryInst);
    }
}
