using System.Runtime.InteropServices;
using KestraneE2E;
using KestraneTest;

// A Connect type without the ribbon interface.
namespace KestraneDOCX
{
    [ComVisible(true), Guid("6A3C1E52-0B7D-4F19-8C2E-5D4B3A291E04"), ClassInterface(ClassInterfaceType.None)]
    public class Connect : QuietExtensibility
    {
    }
}
