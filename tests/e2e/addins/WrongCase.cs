using System.Runtime.InteropServices;
using KestraneE2E;
using KestraneTest;

// The Connect type under a namespace that differs from the expected one in
// case only: the lookup is case-sensitive.
namespace KestraneDocx
{
    [ComVisible(true), Guid("6A3C1E52-0B7D-4F19-8C2E-5D4B3A291E02"), ClassInterface(ClassInterfaceType.None)]
    public class Connect : QuietExtensibility
    {
    }
}
