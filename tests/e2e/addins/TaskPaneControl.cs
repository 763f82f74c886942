using System;
using System.Runtime.InteropServices;
using KestraneE2E;

// The add-in's task pane control, which Office creates by its ProgId once the
// add-in asks for a pane. Its answers show where it came from: the assembly
// file it was loaded from, and the note the Connect left at OnConnection,
// which it reads only when both share one loaded assembly in one domain.
namespace KestraneDOCX
{
    [ComVisible(true), Guid("6A3C1E52-0B7D-4F19-8C2E-5D4B3A291E07"), ClassInterface(ClassInterfaceType.None)]
    public class TaskPaneControl : IPaneControlProbe
    {
        public TaskPaneControl() { Journal.Write("control constructed"); }
        public string ConnectionNote() { return PaneState.ConnectionNote ?? ""; }
        public int DomainId() { return AppDomain.CurrentDomain.Id; }
        public string AssemblyLocation() { return GetType().Assembly.Location; }
    }
}

namespace KestraneE2E
{
    // Dual, so the native test reaches it through the vtable on every runtime
    // and through IDispatch where the runtime's wrappers carry out Invoke.
    [ComVisible(true), Guid("6A3C1E52-0B7D-4F19-8C2E-5D4B3A291E08")]
    [InterfaceType(ComInterfaceType.InterfaceIsDual)]
    public interface IPaneControlProbe
    {
        [DispId(1)] string ConnectionNote();
        [DispId(2)] int DomainId();
        [DispId(3)] string AssemblyLocation();
    }

    // What the Connect leaves for its controls.
    public static class PaneState
    {
        public static string ConnectionNote;
    }
}
