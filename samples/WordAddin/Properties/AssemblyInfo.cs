using System.Reflection;
using System.Runtime.InteropServices;

[assembly: AssemblyTitle("KestraneDOCXCOM")]
[assembly: AssemblyDescription("Word add-in loaded by the Kestrane shim")]
[assembly: AssemblyVersion("1.0.0.0")]
[assembly: AssemblyFileVersion("1.0.0.0")]
// Only the types marked ComVisible face COM: Connect and the interfaces.
[assembly: ComVisible(false)]
