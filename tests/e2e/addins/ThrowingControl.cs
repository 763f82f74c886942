using System;
using System.Runtime.InteropServices;

// A task pane control whose constructor fails, as a control does whose
// resources or settings are missing: Office gets the runtime's code.
namespace KestraneDOCX
{
    [ComVisible(true), Guid("6A3C1E52-0B7D-4F19-8C2E-5D4B3A291E09"), ClassInterface(ClassInterfaceType.None)]
    public class TaskPaneControl
    {
        public TaskPaneControl() { throw new InvalidOperationException("the end-to-end control refuses to be created"); }
    }
}
