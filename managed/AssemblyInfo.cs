using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

[assembly: AssemblyTitle("Kestrane.Activation")]
[assembly: AssemblyDescription("Managed half of the Kestrane shim's add-in activation")]
// The version attributes come from the build (KestraneVersion.cs).
// Nothing here is a COM type; the native side calls in through the hosting API.
[assembly: ComVisible(false)]
// The tests' probe add-in reads the resolver's state and checks its file-name
// rule directly: most names it refuses never get past Mono's own AssemblyName
// parser.
[assembly: InternalsVisibleTo("KestraneTestAddins")]
