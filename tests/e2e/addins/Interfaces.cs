using System;
using System.IO;
using System.Runtime.InteropServices;

// The Office interfaces as the end-to-end add-ins declare them. Dual, with
// `custom` as IntPtr, as Mono's COM callable wrappers need. Two methods keep
// their HRESULT (PreserveSig) so an add-in can hand back any code it likes,
// success codes other than S_OK included.
namespace KestraneE2E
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

    // What the add-in saw, one line per event, in journal.txt beside the
    // assembly, where the native test reads it back.
    public static class Journal
    {
        public static void Write(string line)
        {
            string folder = Path.GetDirectoryName(typeof(Journal).Assembly.Location);
            File.AppendAllText(Path.Combine(folder, "journal.txt"), line + "\n");
        }

        // The COM identity of an object handed in by the native side, as hex.
        public static string Identity(object comObject)
        {
            if (comObject == null) return "null";
            IntPtr unknown = Marshal.GetIUnknownForObject(comObject);
            Marshal.Release(unknown);
            return unknown.ToInt64().ToString("x");
        }
    }
}
